// The workbench's preferences record: its bytes, its trip through a profile file, and
// records that break off or carry wrong values.

#include "support/TestSupport.h"

#include "Stream.h"
#include "uORVPreferences.h"
#include "uOrvProfiles.h"
#include "uOrvValueStream.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Serializes Prefs into a fresh memory stream and returns every byte written, so tests compare
// whole records.
std::string RecordOf(const TORVPreferences& Prefs)
{
    TMemoryStream m;
    Prefs.SaveToStream(m);
    return m.Bytes();
}

// Feeds Bytes to LoadFromStream through a memory stream; any exception it raises reaches the
// caller.
void LoadRecord(TORVPreferences& Prefs, const std::string& Bytes)
{
    TMemoryStream m(Bytes);
    Prefs.LoadFromStream(m);
}

// Sets every field away from its default so each can be checked after a round trip; the Password
// is set only to prove that it never reaches a record or file.
void Fill(TORVPreferences& p)
{
    // The byte above 127 appears unchanged in the expected record, so the name is stored byte for
    // byte.
    p.ConnectionName = "Prod \xC9tude";
    p.ConnSubKey = "ORV5250";
    p.ConnString = "HOST=as400.example;PORT=23;USR=alice;PWD=s3cret";
    p.AutoStartMacro = "signon";
    p.Subkey = "Prefs";
    p.Autoconnect = true;
    p.CPEnabled = false;
    p.SPEnabled = true;
    p.Password = "never-stored";
}

} // namespace

TEST(Preferences, RecordBytes)
{
    // 300 bytes is more than the 255 that fits the short string form, which forces the long form.
    const std::string longText(300, 'x');
    const struct {
        const char* Case;
        std::function<void(TORVPreferences&)> Set;
        std::string Hex;
        // Hex covers the framing, while long text goes in Tail as raw bytes so it need not be
        // spelled out in hex.
        std::string Tail;  // raw bytes after Hex
    } cases[] = {
        { "defaults", [](TORVPreferences&) {},
          "03 01 01  06 00  06 00  06 00  06 00  06 0E 4F 52 56 50 72 65 66 65 72 65 6E 63 65 73  09 09 08", "" },
        { "every field set; the password stays out", Fill,
          "03 01 01  06 0A 50 72 6F 64 20 C9 74 75 64 65  06 07 4F 52 56 35 32 35 30"
          "  06 2F", "HOST=as400.example;PORT=23;USR=alice;PWD=s3cret" },
        { "a connection string beyond 255 bytes takes the long form",
          [&](TORVPreferences& p) { p.ConnString = longText; p.Subkey = ""; },
          "03 01 01  06 00  06 00  0C 2C 01 00 00", longText + Hex("06 00  06 00  09 09 08") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        TORVPreferences p;
        c.Set(p);
        const std::string bytes = RecordOf(p);
        const std::string head = Hex(c.Hex) + c.Tail;
        ASSERT_GE(bytes.size(), head.size()) << ToHex(bytes);
        EXPECT_EQ(ToHex(bytes.substr(0, head.size())), ToHex(head));
        // Only the defaults case has a fully known record; the others check just their leading
        // bytes.
        if (std::string(c.Case) == "defaults")
            EXPECT_EQ(bytes.size(), head.size());
        // Whatever the case, the password text must not appear anywhere in the bytes.
        EXPECT_EQ(bytes.find("never-stored"), std::string::npos);

        TORVPreferences back;
        // Different starting values show that loading overwrites Subkey but leaves Password alone.
        back.Subkey = "other";
        back.Password = "kept";
        LoadRecord(back, bytes);
        EXPECT_EQ(back.ConnectionName, p.ConnectionName);
        EXPECT_EQ(back.ConnSubKey, p.ConnSubKey);
        EXPECT_EQ(back.ConnString, p.ConnString);
        EXPECT_EQ(back.AutoStartMacro, p.AutoStartMacro);
        EXPECT_EQ(back.Subkey, p.Subkey) << "reading the record replaces the subkey";
        EXPECT_EQ(back.Autoconnect, p.Autoconnect);
        EXPECT_EQ(back.CPEnabled, p.CPEnabled);
        EXPECT_EQ(back.SPEnabled, p.SPEnabled);
        EXPECT_EQ(back.Password, "kept");
    }
    // The tail of the full record: AutoStartMacro, Subkey, SP, CP, Autoconnect.
    TORVPreferences p;
    Fill(p);
    // The last 18 bytes are 8 for AutoStartMacro, 7 for Subkey and 3 for the three switches.
    EXPECT_EQ(ToHex(RecordOf(p).substr(RecordOf(p).size() - 18)),
              ToHex(Hex("06 06 73 69 67 6E 6F 6E  06 05 50 72 65 66 73  09 08 09")));
}

TEST(Preferences, RoundTripThroughAProfileFileWithoutThePassword)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The temporary folder keeps the profile file apart from every other run.
    const std::string file = dir.filePath("Connections.ovp").toStdString();
    TOrvProfiles store;
    store.SetFileName(file);
    store.SetKey("Connections");

    TORVPreferences saved;
    saved.SetORVProfiles(&store);
    Fill(saved);
    saved.Subkey = "ORVPreferences";
    saved.Password = "pa55-in-memory-only";
    // Saving under the name Default stores the record in the store's section named by Subkey.
    saved.Save("Default");

    QFile raw(QString::fromStdString(file));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray content = raw.readAll();
    EXPECT_FALSE(content.contains("pa55-in-memory-only"));
    // The profile file must be readable and writable only by its owner, since it holds the
    // connection string.
    EXPECT_EQ(raw.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);

    TMemoryStream stored;
    store.Read("ORVPreferences", "Default", stored);
    // The store keeps exactly the bytes that SaveToStream produces.
    EXPECT_EQ(ToHex(stored.Bytes()), ToHex(RecordOf(saved)));

    TORVPreferences loaded;
    loaded.SetORVProfiles(&store);
    loaded.Load("Default");
    EXPECT_EQ(loaded.ConnectionName, saved.ConnectionName);
    EXPECT_EQ(loaded.ConnString, saved.ConnString);
    EXPECT_EQ(loaded.ConnSubKey, "ORV5250");
    EXPECT_TRUE(loaded.Autoconnect);
    EXPECT_FALSE(loaded.CPEnabled);
    // The password is not stored, so a fresh load leaves it empty.
    EXPECT_TRUE(loaded.Password.empty());

    std::vector<std::string> names;
    store.Enum("ORVPreferences", names);
    EXPECT_EQ(names, std::vector<std::string> { "Default" });
}

TEST(Preferences, WithoutAStoreLoadAndSaveDoNothingAndAMissingProfileRaises)
{
    TORVPreferences p;
    Fill(p);
    // Without a store, Save and Load return without effect, so the filled values survive.
    p.Save("Default");
    p.Load("Default");
    EXPECT_EQ(p.ConnSubKey, "ORV5250");

    QTemporaryDir dir;
    TOrvProfiles store;
    store.SetFileName(dir.filePath("Connections.ovp").toStdString());
    {
        TORVPreferences owned;
        owned.SetORVProfiles(&store);
        // Loading a profile that the store lacks must raise, and the fields keep their defaults,
        // with CPEnabled starting true.
        EXPECT_NE(ThrownMessage([&] { owned.Load("Default"); }), "<no error>");
        EXPECT_EQ(owned.ConnectionName, "");
        EXPECT_TRUE(owned.CPEnabled);
    }
    // A store freed first is dropped, not used.
    auto* gone = new TOrvProfiles;
    p.SetORVProfiles(gone);
    delete gone;
    // Deleting the store must clear the preferences' reference, so the later Save touches nothing.
    EXPECT_EQ(p.ORVProfiles(), nullptr);
    p.Save("Default");
}

TEST(Preferences, BrokenRecordsRaiseAndChangeNothing)
{
    TORVPreferences full;
    Fill(full);
    const std::string good = RecordOf(full);

    std::vector<std::pair<std::string, std::string>> cases;
    // Every prefix of the good record, from empty up to one byte short, must be rejected.
    for (size_t n = 0; n < good.size(); ++n)
        cases.emplace_back("cut after " + std::to_string(n) + " bytes", good.substr(0, n));
    // Dropping the three header bytes puts a string tag where the version is read.
    cases.emplace_back("a string where the version belongs", Hex("06 00") + good.substr(3));
    // The first 15 bytes are the header plus the length-prefixed connection name, which is
    // replaced here by an integer.
    cases.emplace_back("an integer where the name belongs", Hex("03 01 01 02 05") + good.substr(15));
    cases.emplace_back("a string length beyond the record", Hex("03 01 01 06 FF 41 42"));
    cases.emplace_back("a long string claiming 2 GB", Hex("03 01 01 0C FF FF FF 7F 41"));
    // Replaces the final switch byte with an integer tag and value.
    cases.emplace_back("an integer where a switch belongs", good.substr(0, good.size() - 1) + Hex("02 01"));
    // Replaces the three trailing switch bytes so an unknown tag is read first.
    cases.emplace_back("an unknown tag where a switch belongs", good.substr(0, good.size() - 3) + Hex("FE 09 09"));

    for (const auto& c : cases) {
        const std::string& what = c.first;
        const std::string& bytes = c.second;
        SCOPED_TRACE(what);
        TORVPreferences p;
        p.ConnectionName = "before";
        p.Subkey = "ORVPreferences";
        // A failed load must raise and leave every field, Subkey included, as it was.
        EXPECT_NE(ThrownMessage([&] { LoadRecord(p, bytes); }), "<no error>");
        EXPECT_EQ(p.ConnectionName, "before");
        EXPECT_EQ(p.Subkey, "ORVPreferences");
        EXPECT_TRUE(p.CPEnabled);
        // Still usable: a good record loads afterwards.
        LoadRecord(p, good);
        EXPECT_EQ(p.ConnectionName, full.ConnectionName);
    }
}
