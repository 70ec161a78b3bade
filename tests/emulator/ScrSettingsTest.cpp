// The screen settings dialog: looks in the profile store, built-in looks, fonts, colour
// boxes, *.tns files and applying to the screen (pixels sampled with the test face).

#include "emulator/ScreenControlSupport.h"
#include "support/ScriptedPrompter.h"
#include "uOrvProfiles.h"
#include "uScrSettings.h"

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>

namespace {

constexpr TColor TealColor = 0x808000;
const std::vector<int> ScalableSizes { 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72 };

class ScrSettings : public ScreenTest {
protected:
    // A store holding the looks A (green background) and B (navy), A current.
    void WithStore()
    {
        Profiles.SetFileName(Dir.filePath("profiles.orv").toStdString());
        StoreLook("A", clGreen);
        StoreLook("B", clNavy);
        Profiles.SetCurrent("OrvScreen", "A");
        Screen->SetOrvProfiles(&Profiles);
        Screen->ReadProfile("A");
    }
    void StoreLook(const std::string& Name, TColor Back)
    {
        TScreenProps look;
        look.Assign(Screen->ScreenProps());
        look.SetBackColor(Back);
        TMemoryStream stream;
        look.SaveToStream(stream);
        Profiles.Write("OrvScreen", Name, stream);
    }
    TColor StoredBack(const std::string& Name)
    {
        TMemoryStream stream;
        Profiles.Read("OrvScreen", Name, stream);
        TScreenProps look;
        look.LoadFromStream(stream);
        return look.BackColor();
    }
    std::vector<std::string> Stored()
    {
        std::vector<std::string> names;
        Profiles.Enum("OrvScreen", names);
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::vector<std::string> Listed(const TScrSettings& Dialog)
    {
        std::vector<std::string> names;
        for (int i = 0; i < Dialog.LookList()->count(); ++i)
            names.push_back(Dialog.LookList()->item(i)->text().toStdString());
        return names;
    }
    static void Save(QWidget& Widget, const std::string& Name)
    {
        Widget.grab().save(QString::fromStdString(TestOutputPath(Name)));
    }

    QTemporaryDir Dir;
    TOrvProfiles Profiles;
    TScriptedPrompter Prompter;
};

TEST_F(ScrSettings, WithoutAStoreThePanelIsHiddenAndOkOnlyChangesTheScreen)
{
    Show({ NewField(1, 1, 5, "HELLO", ProtNormal) });
    const QColor before = Px(Grab("scrsettings-before.png"), 40, 10, 5, 8);
    TScrSettings dialog(*Screen);
    EXPECT_TRUE(dialog.ProfilesPanel()->isHidden());
    EXPECT_EQ(dialog.CurrentPage(), 2) << "the General page shows first";
    for (int page = 0; page < 3; ++page) {
        dialog.ShowPage(page);
        Save(dialog, "scrsettings-page" + std::to_string(page) + ".png");
    }
    dialog.BackBox()->SetColor(clMaroon);
    dialog.ApplyChanges();
    EXPECT_EQ(Screen->ScreenProps().Font().Charset, 0) << "the test face reports no Latin, yet Western stays";
    EXPECT_EQ(Screen->ScreenProps().BackColor(), clMaroon);
    const QColor after = Px(Grab("scrsettings-after.png"), 40, 10, 5, 8);
    EXPECT_NE(after, before);
    EXPECT_EQ(after, QColor(0x80, 0, 0));
    EXPECT_TRUE(Prompter.Log.empty());
}

TEST_F(ScrSettings, OkWithoutChangesKeepsEveryValueOfTheLook)
{
    for (const char* fixture : { "screenprops/v6.bin", "screenprops/v1-oldest.bin" }) {
        TMemoryStream file(LoadFileBytes(FixturePath(fixture)));
        Screen->ScreenProps().LoadFromStream(file);
        TMemoryStream before;
        Screen->ScreenProps().SaveToStream(before);
        TScrSettings dialog(*Screen);
        dialog.ApplyChanges();
        TMemoryStream after;
        Screen->ScreenProps().SaveToStream(after);
        EXPECT_EQ(after.Bytes(), before.Bytes()) << fixture;
    }
}

TEST_F(ScrSettings, BuiltInLooksAreReadOnlyAndNeverStored)
{
    WithStore();
    TScrSettings dialog(*Screen);
    EXPECT_EQ(Listed(dialog), (std::vector<std::string> { "Default", "Default GUI", "A", "B" }));
    EXPECT_EQ(dialog.LookList()->currentItem()->text(), "A");
    EXPECT_TRUE(dialog.RenameButton()->isEnabled());
    Save(dialog, "scrsettings-profiles.png");

    dialog.BackBox()->SetColor(clPurple);
    dialog.ChooseLook("Default");
    EXPECT_EQ(StoredBack("A"), clPurple) << "the look left is saved";
    for (QWidget* control : dialog.EditingControls())
        EXPECT_FALSE(control->isEnabled()) << control->metaObject()->className();
    EXPECT_FALSE(dialog.RenameButton()->isEnabled());
    EXPECT_FALSE(dialog.DeleteButton()->isEnabled());
    dialog.ApplyChanges();
    EXPECT_EQ(Screen->ScreenProps().BackColor(), clBlack) << "the look the screen had when loaded";
    EXPECT_EQ(Stored(), (std::vector<std::string> { "A", "B" }));
    EXPECT_EQ(Profiles.GetCurrent("OrvScreen"), "A") << "a built-in look is never recorded";

    dialog.ChooseLook("Default GUI");
    EXPECT_EQ(dialog.BackBox()->Color(), clBtnFace);
    EXPECT_FALSE(dialog.BackBox()->IsCustom()) << "system colours have names";
}

TEST_F(ScrSettings, SwitchingLooksSavesTheOneLeftEvenWhenCancelled)
{
    WithStore();
    {
        TScrSettings dialog(*Screen);
        dialog.BackBox()->SetColor(TealColor);
        dialog.ChooseLook("B");
        EXPECT_EQ(dialog.BackBox()->Color(), clNavy);
        EXPECT_TRUE(dialog.EditingControls().first()->isEnabled());
        dialog.reject();
    }
    EXPECT_EQ(StoredBack("A"), TealColor);
    EXPECT_EQ(StoredBack("B"), clNavy);
    EXPECT_EQ(Screen->ScreenProps().BackColor(), clGreen) << "cancel leaves the screen";

    TScrSettings dialog(*Screen);
    dialog.ChooseLook("B");
    dialog.BackBox()->SetColor(clRed);
    dialog.ApplyChanges();
    EXPECT_EQ(StoredBack("B"), clRed);
    EXPECT_EQ(Profiles.GetCurrent("OrvScreen"), "B");
    EXPECT_EQ(Screen->StyleName(), "B");
    EXPECT_EQ(Screen->ScreenProps().BackColor(), clRed);
}

TEST_F(ScrSettings, AddRenameAndDeleteRefuseClashingNames)
{
    WithStore();
    TScrSettings dialog(*Screen);
    struct TCase {
        const char* Answer;
        const char* Logged;
    } refused[] = {
        { "default gui", "box:Adding profile|Invalid profile name" },
        { "DEFAULT", "box:Adding profile|Invalid profile name" },
        { "b", "box:Adding profile|Profile name already exists!" },
        { "", "" },
    };
    for (const auto& c : refused) {
        Prompter.Log.clear();
        Prompter.Inputs = { c.Answer };
        dialog.AddLook();
        ASSERT_FALSE(Prompter.Log.empty());
        EXPECT_EQ(Prompter.Log.front(), "input:New Screen Profile|Enter profile name:|");
        EXPECT_EQ(Prompter.Log.back(), *c.Logged ? c.Logged : Prompter.Log.front()) << c.Answer;
    }
    EXPECT_EQ(Stored(), (std::vector<std::string> { "A", "B" }));
    EXPECT_EQ(StoredBack("B"), clNavy) << "refused adds never overwrite";

    Prompter.Inputs = { "C" };
    dialog.BackBox()->SetColor(clYellow);
    dialog.AddLook();
    EXPECT_EQ(Stored(), (std::vector<std::string> { "A", "B", "C" }));
    EXPECT_EQ(StoredBack("C"), clYellow);
    EXPECT_EQ(dialog.Model().Current(), "C");

    Prompter.Log.clear();
    Prompter.Inputs = { "a" };
    dialog.RenameLook();
    EXPECT_EQ(Prompter.Log, (std::vector<std::string> { "input:Renaming a Screen Profile|Enter the new profile name:|C",
                                                        "box:Renaming profile|Profile name already exists!" }));
    Prompter.Inputs = { "D" };
    dialog.RenameLook();
    EXPECT_EQ(Stored(), (std::vector<std::string> { "A", "B", "D" }));
    EXPECT_EQ(dialog.Model().Current(), "D");
    EXPECT_EQ(Listed(dialog), (std::vector<std::string> { "Default", "Default GUI", "A", "B", "D" }));

    Prompter.Log.clear();
    Prompter.Answer = TOrvPrompter::paNo;
    dialog.DeleteLook();
    EXPECT_EQ(Prompter.Log, (std::vector<std::string> { "box:Deleting profile \"D\"|Continue?" }));
    EXPECT_EQ(Stored().size(), 3u);
    Prompter.Answer = TOrvPrompter::paYes;
    dialog.DeleteLook();
    EXPECT_EQ(Stored(), (std::vector<std::string> { "A", "B" }));
    EXPECT_EQ(dialog.Model().Current(), "Default");
    EXPECT_FALSE(dialog.EditingControls().first()->isEnabled());
}

TEST_F(ScrSettings, FontListsFollowTheFaceAndMono)
{
    TScrSettings dialog(*Screen);
    auto names = [&] {
        std::vector<QString> list;
        for (int i = 0; i < dialog.FontNames()->count(); ++i)
            list.push_back(dialog.FontNames()->itemText(i));
        return list;
    };
    auto sizes = [&] {
        std::vector<int> list;
        for (int i = 0; i < dialog.Sizes()->count(); ++i)
            list.push_back(dialog.Sizes()->itemText(i).toInt());
        return list;
    };
    auto has = [](const std::vector<QString>& List, const char* Face) {
        return std::find(List.begin(), List.end(), QString(Face)) != List.end();
    };
    ASSERT_TRUE(dialog.MonoBox()->isChecked());
    EXPECT_TRUE(has(names(), "DejaVu Sans Mono"));
    EXPECT_FALSE(has(names(), "DejaVu Sans"));
    const std::vector<QString> monoFaces = names();
    EXPECT_TRUE(std::is_sorted(monoFaces.begin(), monoFaces.end(),
                               [](const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) < 0; }));

    dialog.FontNames()->setCurrentText("DejaVu Sans Mono");
    dialog.FontChosen();
    EXPECT_EQ(sizes(), ScalableSizes);
    EXPECT_EQ(dialog.CharSets()->itemData(0).toInt(), 0);
    std::vector<int> sets;
    for (int i = 0; i < dialog.CharSets()->count(); ++i)
        sets.push_back(dialog.CharSets()->itemData(i).toInt());
    EXPECT_NE(std::find(sets.begin(), sets.end(), 204), sets.end()) << "DejaVu covers Cyrillic";
    EXPECT_EQ(std::find(sets.begin(), sets.end(), 128), sets.end()) << "but not Japanese";

    dialog.FontNames()->setCurrentText("ORVANE");
    dialog.FontChosen();
    const std::vector<int> own = sizes();
    EXPECT_EQ(own, (std::vector<int> { 9, 12 })) << "the 12 and 16 pixel heights at 96 dpi, each once";

    dialog.MonoBox()->setChecked(false);
    dialog.MonoChanged();
    EXPECT_TRUE(has(names(), "DejaVu Sans"));
    EXPECT_EQ(dialog.FontNames()->currentText().toStdString(), Screen->ScreenProps().Font().Name)
        << "the working copy's face stays chosen";

    dialog.AutoBox()->setChecked(true);
    EXPECT_FALSE(dialog.Sizes()->isEnabled());
    dialog.AutoBox()->setChecked(false);
    EXPECT_TRUE(dialog.Sizes()->isEnabled());
}

TEST(ScrSettingsColorBox, AColourNoEntryNamesIsHeldByTheCustomEntry)
{
    struct TCase {
        TOrvColorBox::TExtra Extra;
        TColor Value;
        const char* Shown;
        bool Custom;
    } cases[] = {
        { TOrvColorBox::ceDefault, clRed, "Red", false },
        { TOrvColorBox::ceDefault, 0x20000000, "Default", false },
        { TOrvColorBox::ceNoneColor, clNone, "None", false },
        { TOrvColorBox::ceNone, clBtnFace, "Button Face", false },
        { TOrvColorBox::ceNone, 0x123456, "Custom...", true },
        { TOrvColorBox::ceNone, clNone, "Custom...", true },
    };
    for (const auto& c : cases) {
        TOrvColorBox box(c.Extra);
        box.SetColor(c.Value);
        EXPECT_EQ(box.currentText().toStdString(), c.Shown) << std::hex << c.Value;
        EXPECT_EQ(box.IsCustom(), c.Custom);
        EXPECT_EQ(box.Color(), c.Value);
    }
}

TEST_F(ScrSettings, TnsFilesRoundTripAndDamagedOnesChangeNothing)
{
    TScrSettings dialog(*Screen);
    dialog.BackBox()->SetColor(clAqua);
    const std::string file = Dir.filePath("look.tns").toStdString();
    Prompter.File = file;
    dialog.ExportFile();
    EXPECT_EQ(Prompter.Log.back().rfind("save:Screens properties (*.tns)|tns|", 0), 0u) << Prompter.Log.back();
    {
        TFileStream stream(file, fmOpenRead);
        TScreenProps read;
        read.LoadFromStream(stream);
        TMemoryStream a, b;
        read.SaveToStream(a);
        dialog.Model().Props().SaveToStream(b);
        EXPECT_EQ(a.Bytes(), b.Bytes());
        EXPECT_EQ(read.BackColor(), clAqua);
    }

    QFile damaged(Dir.filePath("damaged.tns"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    QFile whole(QString::fromStdString(file));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    damaged.write(whole.readAll().left(40));
    damaged.close();
    dialog.BackBox()->SetColor(clLime);
    dialog.ImportFile();
    Prompter.File = damaged.fileName().toStdString();
    Prompter.Log.clear();
    dialog.ImportFile();
    EXPECT_EQ(Prompter.Log.back(), "error:Error loading screen properties");
    EXPECT_EQ(dialog.Model().Props().BackColor(), clAqua) << "the working copy is as the good file left it";
    EXPECT_EQ(dialog.BackBox()->Color(), clAqua);

    Prompter.File = FixturePath("screenprops/v6.bin");
    Prompter.Log.clear();
    dialog.ImportFile();
    EXPECT_EQ(Prompter.Log, (std::vector<std::string> { "open:Screens properties (*.tns)" }));
    EXPECT_EQ(dialog.FontNames()->currentText(), "Liberation Mono");
    EXPECT_EQ(dialog.Model().Props().Font().Size, 12);
}

} // namespace
