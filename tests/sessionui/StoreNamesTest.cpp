// Names that become keys in a profile store, typed or taken from a file's name: one with a
// letter Windows-1252 lacks is refused where it is given, and the store keeps what it held.
// Kept with "?" for such letters, two names of one length would read as one name, and the
// second would silently replace the first.

#include "support/LogCapture.h"
#include "support/ScriptedPrompter.h"
#include "support/TestSupport.h"

#include "platform/ByteString.h"
#include "platform/Stream.h"
#include "uOrv3270e.h"
#include "uOrvHolder.h"
#include "uOrvHotSpots.h"
#include "uOrvHotSpotsDlgModel.h"
#include "uOrvMacro.h"
#include "uOrvMacroEd.h"
#include "uOrvProfiles.h"
#include "uOrvScreenProps.h"
#include "uOrvTelnetEd.h"
#include "uScrSettingsModel.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Letters that Windows-1252 lacks, and two names of one length made of them (UTF-8).
const char* const Cyrillic = "Тест";
const char* const OtherCyrillic = "Мост";

const std::string TypedRefused =
    "error:Names are kept in Windows-1252, and the text typed has letters outside it. The value stays as it was.";
const std::string ImportRefused = "error:Names are kept in Windows-1252, and the name taken from the file's name has "
                                  "letters outside it. Nothing was imported.";

// A profile store with one profile of each kind the entries name, each current.
class StoreNames : public testing::Test {
protected:
    void SetUp() override
    {
        Store.SetFileName(Path("profiles.orv"));
        TMemoryStream connection(std::string_view("prod.example;PORT=2300"));
        Store.Write(Session.SubKey(), "Prod", connection);
        Store.SetCurrent(Session.SubKey(), "Prod");

        TMemoryStream look;
        TScreenProps().SaveToStream(look);
        Store.Write("OrvScreen", "A", look);
        Store.SetCurrent("OrvScreen", "A");

        HotSpots.SetOrvProfiles(&Store);
        HotSpots.Items().Add()->Pattern = "PF([0-9]+)";
        HotSpots.WriteProfile("Main");
        Store.SetCurrent(HotSpots.SubKey(), "Main");
        HotSpots.SaveToFile(Path(std::string(Cyrillic) + ".tnh"));

        Macro.SetOrvProfiles(&Store);
        Macro.WriteProfile("Logon");
        for (const char* name : {Cyrillic, OtherCyrillic})
            Macro.SaveToFile(Path(std::string(name) + ".tnm"));
        Session.SetOrvProfiles(&Store);
    }
    void TearDown() override
    {
        Session.SetOrvProfiles(nullptr);
        HotSpots.SetOrvProfiles(nullptr);
        Macro.SetOrvProfiles(nullptr);
    }

    // File names are UTF-8 bytes here.
    std::string Path(const std::string& Name) const { return Dir.filePath(QString::fromStdString(Name)).toStdString(); }
    QByteArray StoreBytes() const
    {
        QFile f(QString::fromStdString(Path("profiles.orv")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir Dir;
    TOrvProfiles Store;
    TOrv3270E Session;
    TOrvHotSpots HotSpots;
    TOrvMacro Macro;
    TScriptedPrompter Prompter;
};

} // namespace

TEST_F(StoreNames, ANameTheStoreCannotHoldIsRefusedWhereItIsGiven)
{
    struct TEntry {
        const char* Name;
        std::function<void()> Give; // gives the place a name it cannot keep
        std::string Told;
    };
    const TEntry entries[] = {
        {"connection editor, Save As",
         [&] {
             TOrvConnDlg dlg;
             dlg.setAttribute(Qt::WA_DeleteOnClose, false);
             dlg.SetTelnet(ConnDlgSessionOf(&Session));
             Prompter.Inputs = {Cyrillic};
             dlg.bNew->click();
             EXPECT_EQ(dlg.cbProfiles->count(), 1);
         },
         TypedRefused},
        {"connection editor, Rename",
         [&] {
             TOrvConnDlg dlg;
             dlg.setAttribute(Qt::WA_DeleteOnClose, false);
             dlg.SetTelnet(ConnDlgSessionOf(&Session));
             Prompter.Inputs = {Cyrillic};
             dlg.bRename->click();
             EXPECT_EQ(dlg.CurrentProfile(), "Prod");
         },
         TypedRefused},
        {"macro manager, Rename",
         [&] {
             TfrmMacros dlg(Macro);
             dlg.show();
             ASSERT_EQ(dlg.lvMacros->count(), 1);
             dlg.lvMacros->setCurrentRow(0);
             dlg.eMacroName->setText(QString::fromUtf8(Cyrillic));
             dlg.Rename1Click();
             EXPECT_EQ(dlg.lvMacros->item(0)->text().toStdString(), "Logon");
         },
         TypedRefused},
        {"macro manager, Import of two files named alike",
         [&] {
             TfrmMacros dlg(Macro);
             dlg.show();
             for (const char* name : {Cyrillic, OtherCyrillic}) {
                 Prompter.File = Path(std::string(name) + ".tnm");
                 dlg.Import1Click();
             }
             EXPECT_EQ(dlg.lvMacros->count(), 1);
         },
         ImportRefused},
        {"screen settings, Add",
         [&] {
             TScrSettingsModel model;
             model.Begin(TScreenProps(), "A", &Store, "OrvScreen");
             Prompter.Inputs = {Cyrillic};
             EXPECT_FALSE(model.Add(nullptr));
             EXPECT_EQ(model.Current(), "A");
         },
         TypedRefused},
        {"screen settings, Rename",
         [&] {
             TScrSettingsModel model;
             model.Begin(TScreenProps(), "A", &Store, "OrvScreen");
             Prompter.Inputs = {Cyrillic};
             EXPECT_FALSE(model.Rename(nullptr, "A"));
             EXPECT_EQ(model.Current(), "A");
         },
         TypedRefused},
        {"hot spots, Add profile",
         [&] {
             TOrvHotSpotsDlgModel model;
             model.Begin(HotSpots);
             Prompter.Inputs = {Cyrillic};
             EXPECT_FALSE(model.AddProfile(nullptr));
             EXPECT_EQ(model.Current(), "Main");
         },
         TypedRefused},
        {"hot spots, Rename profile",
         [&] {
             TOrvHotSpotsDlgModel model;
             model.Begin(HotSpots);
             Prompter.Inputs = {Cyrillic};
             EXPECT_FALSE(model.RenameProfile(nullptr));
             EXPECT_EQ(model.Current(), "Main");
         },
         TypedRefused},
        {"hot spots, Import",
         [&] {
             TOrvHotSpotsDlgModel model;
             model.Begin(HotSpots);
             Prompter.File = Path(std::string(Cyrillic) + ".tnh");
             EXPECT_FALSE(model.Import(nullptr));
             EXPECT_EQ(model.Profiles(), std::vector<std::string>{"Main"});
         },
         ImportRefused},
    };
    for (const TEntry& e : entries) {
        SCOPED_TRACE(e.Name);
        const QByteArray held = StoreBytes();
        ASSERT_FALSE(held.isEmpty());
        Prompter.Log.clear();
        e.Give();
        EXPECT_EQ(Prompter.Log.empty() ? "(nothing said)" : Prompter.Log.back(), e.Told);
        EXPECT_TRUE(StoreBytes() == held) << "the store was written";
    }

    // Text the code page holds is still taken, letters beyond ASCII included.
    TScrSettingsModel model;
    model.Begin(TScreenProps(), "A", &Store, "OrvScreen");
    Prompter.Inputs = {"Änderung"};
    ASSERT_TRUE(model.Add(nullptr));
    std::vector<std::string> looks;
    Store.Enum("OrvScreen", looks);
    EXPECT_EQ(looks, (std::vector<std::string>{"A", "\xC4nderung"}));
}

// A form sets SubKey without a person to tell: the component keeps its own key and the log
// says why.
TEST_F(StoreNames, ASubKeyFromAFormIsNotTakenAndTheLogSaysWhy)
{
    TLogCapture logs(1);
    std::vector<std::unique_ptr<TOrvHolder>> holders;
    holders.push_back(std::make_unique<TOrv3270EHolder>());
    holders.push_back(std::make_unique<TOrv5250Holder>());
    holders.push_back(std::make_unique<TOrv3287Holder>());
    holders.push_back(std::make_unique<TOrv3812Holder>());
    holders.push_back(std::make_unique<TOrvAidHookHolder>());
    holders.push_back(std::make_unique<TOrvIndFileHolder>());
    for (const auto& h : holders) {
        SCOPED_TRACE(h->ComponentName().toStdString());
        ASSERT_TRUE(h->setProperty("SubKey", QStringLiteral("Left")));
        h->setProperty("SubKey", QString::fromUtf8(Cyrillic));
        EXPECT_EQ(h->property("SubKey").toString().toStdString(), "Left");
        EXPECT_NE(logs.Messages().find(h->ComponentName().toStdString() + ".SubKey of the form not taken"), std::string::npos)
            << logs.Messages();
        h->setProperty("SubKey", QString::fromUtf8("Änderung"));
        EXPECT_EQ(h->property("SubKey").toString().toStdString(), "Änderung");
    }
}
