// Names that may be file names (a hotspot list, a macro, the auto-start macro of the
// preferences, the screens file of the template manager) open and read back the file of
// their own letters, from the Qt properties that forms, Designer and scripts use.

#include "support/TestSupport.h"

#include "ByteString.h"
#include "Stream.h"
#include "uORVPreferences.h"
#include "uOrv3270e.h"
#include "uOrvHolder.h"
#include "uOrvHotSpots.h"
#include "uOrvMacro.h"
#include "uOrvProfiles.h"
#include "uOvAdmin.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

namespace {

// What a property read back, and how many hotspots or macro actions it loaded (-1: the
// property only keeps the name).
using TOutcome = std::pair<QString, int>;

// Sends Name through a save and load of the preferences. It sets AutoStartMacro, saves to memory,
// optionally copies the raw record to Record, and reads it into a fresh object. The result is that
// object's property paired with -1, since no count applies.
TOutcome ThroughPreferencesRecord(const QString& Name, std::string* Record = nullptr)
{
    TORVPreferences written;
    written.setProperty("AutoStartMacro", Name);
    TMemoryStream stream;
    written.SaveToStream(stream);
    if (Record)
        *Record = stream.Bytes();
    TORVPreferences read;
    // Rewinds so that the load starts at the first saved byte.
    stream.SetPosition(0);
    read.LoadFromStream(stream);
    return {read.property("AutoStartMacro").toString(), -1};
}

} // namespace

// Each case hands a file name with non-ASCII letters to one property. It checks that the name
// reads back unchanged and how many items came from the file of that name.
TEST(NamesOfFiles, PropertiesOpenAndKeepTheFileOfTheirLetters)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString grosse = dir.filePath(QString::fromUtf8("Gr\u00f6\u00dfe.tnh"));
    const QString report = dir.filePath(QString::fromUtf8("\u041e\u0442\u0447\u0451\u0442.tnh"));
    const QString missing = dir.filePath(QString::fromUtf8("Fehlt-\u00e4.tnh"));
    const QString logon = dir.filePath(QString::fromUtf8("Anmeldung-J\u00f6rg.tnm"));
    const QString reportMacro = dir.filePath(QString::fromUtf8("\u041e\u0442\u0447\u0451\u0442.tnm"));
    {
        TOrvHotSpots spots;
        spots.Items().Add()->Pattern = "PF3";
        spots.Items().Add()->Pattern = "PF12";
        spots.SaveToFile(grosse.toStdString());
        spots.SaveToFile(report.toStdString());
        TTMMacro macro;
        macro.AddAction(atNone);
        macro.AddAction(atNone);
        macro.SaveToFile(logon.toStdString());
    }
    TOrvProfiles store;
    store.SetFileName(dir.filePath("profiles.orv").toStdString());
    TOrv3270E session;

    // The holder already holds one "Old" hotspot. A count of 2 therefore shows the file's two
    // replaced it rather than being added (which would give 3), and 0 for a missing file shows the
    // old one dropped too.
    const auto hotSpots = [](const QString& Name) {
        TOrvHotSpotsHolder holder;
        holder.Loaded();
        holder.HotSpots()->Items().Add()->Pattern = "Old";
        holder.setHotSpotName(Name);
        return TOutcome{holder.HotSpotName(), holder.HotSpots()->Items().Count()};
    };
    // With WhileLoading the name is set before Loaded, otherwise after it. Either way the macro
    // must end up with the file's two actions.
    const auto macroName = [](const QString& Name, bool WhileLoading) {
        TOrvMacroHolder holder;
        if (WhileLoading)
            holder.setMacroName(Name);
        holder.Loaded();
        if (!WhileLoading)
            holder.setMacroName(Name);
        return TOutcome{holder.MacroName(), holder.Macro()->Macro()->GetActionCount()};
    };
    const struct {
        const char* Case;
        QString Name;
        std::function<TOutcome(const QString&)> Drive;
        int Loaded;
    } cases[] = {
        {"hotspots: a name Windows-1252 holds", grosse, hotSpots, 2},
        {"hotspots: a Cyrillic name", report, hotSpots, 2},
        {"hotspots: a file that is not there", missing, hotSpots, 0},
        {"macro name kept in the form until loading ends", logon,
         [&](const QString& Name) { return macroName(Name, true); }, 2},
        {"macro name set on a loaded form", logon, [&](const QString& Name) { return macroName(Name, false); }, 2},
        {"auto-start macro, read when the session connects", logon,
         [&](const QString& Name) {
             // The macro file is read when the session reports ceSessionConnected. The macro is
             // detached from the session again before the holder goes out of scope.
             TOrvMacroHolder holder;
             holder.Loaded();
             holder.Macro()->SetOrvProfiles(&store);
             holder.Macro()->SetOrvCom(&session);
             holder.setAutoStartMacro(Name);
             session.NotifyEvent(ceSessionConnected);
             holder.Macro()->SetOrvCom(nullptr);
             return TOutcome{holder.AutoStartMacro(), holder.Macro()->Macro()->GetActionCount()};
         },
         2},
        {"preferences: a name Windows-1252 holds", logon, [](const QString& Name) { return ThroughPreferencesRecord(Name); }, -1},
        {"preferences: a Cyrillic name", reportMacro, [](const QString& Name) { return ThroughPreferencesRecord(Name); },
         -1},
        {"template manager: screens file", report,
         [](const QString& Name) {
             // The name goes in through the Qt property and is compared both as the property's
             // text and as ScreensFile's std::string.
             TOVAdmin admin(nullptr);
             admin.setProperty("ScreensFile", Name);
             EXPECT_EQ(admin.ScreensFile(), Name.toStdString()) << "a file name is UTF-8";
             return TOutcome{admin.property("ScreensFile").toString(), -1};
         },
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        const TOutcome got = c.Drive(c.Name);
        EXPECT_EQ(got.first, c.Name);
        EXPECT_EQ(got.second, c.Loaded);
    }
}

// The preferences keep a name Windows-1252 holds in Windows-1252, as every record so far
// has it, and read such a record back as before.
TEST(NamesOfFiles, PreferencesKeepWindows1252Names)
{
    std::string record;
    // The record must hold the ö of the name as the single byte 0xF6. ToHex shows the whole record
    // when it does not.
    ThroughPreferencesRecord(QString::fromUtf8("Anmeldung-J\u00f6rg"), &record);
    EXPECT_NE(record.find("Anmeldung-J\xF6rg"), std::string::npos) << ToHex(record);

    // Sets the stored bytes directly, as an older record would leave them. Whatever those bytes
    // are, the property must equal BytesToQString of them.
    TORVPreferences old;
    for (const std::string& stored : {std::string("Anmeldung-J\xF6rg"), std::string("\xC3\xA9t\xC3\xA9")}) {
        old.AutoStartMacro = stored;
        EXPECT_EQ(old.property("AutoStartMacro").toString(), BytesToQString(stored));
    }
}
