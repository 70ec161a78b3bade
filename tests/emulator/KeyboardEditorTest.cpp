#include "KeyboardSupport.h"
#include "support/ScriptedPrompter.h"
#include "support/TestSupport.h"
#include "uKeyboardEditor.h"
#include "uOrvAidHook.h"
#include "uOrvKeyboardMap.h"
#include "uOrvProfiles.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr int kCaps = 0x3A, kLShift = 0x2A, kRShift = 0x36, kLCtrl = 0x1D, kRAlt = 0x138, kNumLock = 0x145;
constexpr int kA = 0x1E, kS = 0x1F, kD = 0x20, kF = 0x21, kR = 0x13, kKeypad8 = 0x48;

// A prompter that also runs a check whenever it is asked for a name.
class TWatchingPrompter : public TScriptedPrompter {
public:
    bool InputText(QWidget* Parent, const QString& Caption, const QString& Prompt, QString& Value) override
    {
        if (OnInput)
            OnInput();
        return TScriptedPrompter::InputText(Parent, Caption, Prompt, Value);
    }
    std::function<void()> OnInput;
};

// The editor on a 3270 map with the user keyboard "Mine" (a copy of the built-in one)
// made current.
class KeyboardEditorDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        Mine = Map.Keyboards().Add();
        Mine->SetKeyboardName("Mine");
        Mine->Assign(*Map.Keyboards().Items(0));
        Map.SetKeyboardIndex(1);
        Dlg.SetKeyboardMap(&Map);
    }

    template <class T>
    T* Child(const char* Name)
    {
        T* w = Dlg.findChild<T*>(Name);
        EXPECT_NE(w, nullptr) << Name;
        return w;
    }
    void Click(const char* Button) { Child<QPushButton>(Button)->click(); }
    void Trigger(const char* Text)
    {
        for (QAction* a : Dlg.findChildren<QAction*>())
            if (a->text() == Text)
                return a->trigger();
        ADD_FAILURE() << "no action " << Text;
    }
    QToolButton* Key(int Code) { return Dlg.KeyButton(TKeyboardEditorModel::KeyIndexOf(Code)); }
    void Press(std::initializer_list<int> Codes)
    {
        for (int c : Codes)
            Key(c)->click();
    }
    std::vector<int> DownKeys()
    {
        std::vector<int> codes;
        for (const TKeyboardKey& k : TKeyboardEditorModel::Keys())
            if (Key(k.Code)->isChecked())
                codes.push_back(k.Code);
        return codes;
    }
    void SelectFunction(const char* Name)
    {
        auto* list = Child<QTreeWidget>("vwFuncList");
        const auto items = list->findItems(Name, Qt::MatchExactly, 0);
        ASSERT_FALSE(items.isEmpty()) << Name;
        list->setCurrentItem(items.front());
    }
    void SelectMap(int Row)
    {
        auto* list = Child<QTreeWidget>("vwMapList");
        list->setCurrentItem(list->topLevelItem(Row));
    }
    QString MapRow(int Row) { return Child<QTreeWidget>("vwMapList")->topLevelItem(Row)->text(0); }
    TOrvKeybFunction* Function(const char* Name) { return Mine->Functions().FindFunction(Name); }

    TWatchingPrompter Prompter;
    TOrv3270KeyboardMap Map;
    TOrvKeyboard* Mine = nullptr;
    TKeyboardEditor Dlg;
};

TEST_F(KeyboardEditorDialog, AcceptTakesTheKeysThatAreDown)
{
    struct TCase {
        const char* What;
        std::vector<int> Clicks;
        int Scan;
        unsigned Flags;
        const char* Row;
    };
    const TCase cases[] = {
        {"Caps Lock comes before A in the button order", {kCaps, kA}, kCaps, 0, "Caps Lock"},
        {"a modifier alone is the key", {kLCtrl}, kLCtrl, LC, "Left Control + Ctrl"},
        {"modifiers with a key", {kLCtrl, kR}, kR, LC, "Left Control + R"},
        {"Num Lock and both sides", {kLShift, kRAlt, kNumLock, kKeypad8}, kKeypad8, LS | RA | NUM,
         "Left Shift + Right Alt + Num Lock + Keypad 8"},
        {"one ordinary key at a time", {kA, kS}, kS, 0, "S"},
        {"a second click releases a key", {kA, kA, kS, kS, kF, kLShift, kLShift}, kF, 0, "F"},
    };
    for (const TCase& c : cases) {
        SelectFunction("Dup");
        const int before = Function("Dup")->KeyMaps().Count();
        Click("btnNewMap");
        EXPECT_EQ(Dlg.Model().EditType(), etInsert) << c.What;
        EXPECT_EQ(MapRow(before), "New map");
        for (int code : c.Clicks)
            Key(code)->click();
        Click("btnKbdAccept");
        EXPECT_EQ(Dlg.Model().EditType(), etNone) << c.What;
        ASSERT_EQ(Function("Dup")->KeyMaps().Count(), before + 1) << c.What;
        const TOrvKeybMap& m = *Function("Dup")->KeyMaps().Items(before);
        EXPECT_EQ(m.ScanCode, c.Scan) << c.What;
        EXPECT_EQ(FlagsOf(m), c.Flags) << c.What;
        EXPECT_FALSE(m.ProccessOnKeyUp) << "not the editor's to set";
        EXPECT_EQ(MapRow(before).toStdString(), c.Row) << c.What;
    }
    EXPECT_TRUE(Prompter.Log.empty());
}

TEST_F(KeyboardEditorDialog, NothingDownIsRefusedAndTheCombinationStays)
{
    SelectFunction("Reset");
    SelectMap(1); // Left Ctrl + R
    EXPECT_EQ(DownKeys(), (std::vector<int>{kR, kLCtrl}));
    Click("btnEditMap");
    EXPECT_EQ(Dlg.Model().EditType(), etModify);
    Press({kR, kLCtrl});
    Click("btnKbdAccept");
    EXPECT_EQ(Prompter.Log, std::vector<std::string>{"box:Keyboard Mapping|The mapped key is not selected"});
    EXPECT_EQ(Dlg.Model().EditType(), etModify);
    const TOrvKeybMap& m = *Function("Reset")->KeyMaps().Items(1);
    EXPECT_EQ(m.ScanCode, kR) << "a refused accept changes nothing";
    EXPECT_EQ(FlagsOf(m), LC);

    // Cancelled, the changed combination keeps its keys and stays.
    Click("btnKbdCancel");
    EXPECT_EQ(Dlg.Model().EditType(), etNone);
    EXPECT_EQ(Function("Reset")->KeyMaps().Count(), 2);
    EXPECT_EQ(m.ScanCode, kR);
    EXPECT_EQ(DownKeys(), (std::vector<int>{kR, kLCtrl}));
}

TEST_F(KeyboardEditorDialog, CancelDropsANewCombination)
{
    SelectFunction("Dup");
    Click("btnNewMap");
    Press({kD});
    Click("btnKbdAccept"); // Dup now on D alone, then a second new one is cancelled
    Click("btnNewMap");
    Click("btnKbdAccept"); // refused: still inserting
    Press({kF});
    Click("btnKbdCancel");
    EXPECT_EQ(Function("Dup")->KeyMaps().DisplayName(), "Left Control + D or D");
    EXPECT_EQ(Child<QTreeWidget>("vwMapList")->topLevelItemCount(), 2);
    EXPECT_EQ(DownKeys(), std::vector<int>{kD}) << "the last combination is drawn";
}

TEST_F(KeyboardEditorDialog, TheCoverKeepsClicksOffTheKeysUntilEditing)
{
    Dlg.show();
    QWidget* panel = Child<QWidget>("pnlKeyboard");
    const QPoint onA = Key(kA)->geometry().center();
    EXPECT_EQ(panel->childAt(onA), Child<QWidget>("lblCover"));
    EXPECT_FALSE(Child<QPushButton>("btnKbdAccept")->isEnabled());
    Dlg.Model().ClickKey(TKeyboardEditorModel::KeyIndexOf(kA));
    EXPECT_FALSE(Dlg.Model().KeyDown(TKeyboardEditorModel::KeyIndexOf(kA)));

    SelectFunction("Dup");
    Click("btnNewMap");
    EXPECT_EQ(panel->childAt(onA), Key(kA));
    EXPECT_TRUE(Child<QPushButton>("btnKbdAccept")->isEnabled());
    EXPECT_FALSE(Child<QTreeWidget>("vwFuncList")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>("btnNewMap")->isEnabled());
    Click("btnKbdCancel");
    EXPECT_EQ(panel->childAt(onA), Child<QWidget>("lblCover"));

    // Hiding the keyboard shrinks the form; editing shows it again.
    const int tall = Dlg.height();
    Click("btnViewKeyb");
    EXPECT_FALSE(panel->isVisible());
    EXPECT_LT(Dlg.height(), tall);
    EXPECT_EQ(Child<QPushButton>("btnViewKeyb")->text(), "&Keyboard >>");
    Click("btnEditMap");
    EXPECT_TRUE(panel->isVisible());
    Click("btnKbdCancel");
}

TEST_F(KeyboardEditorDialog, TheBuiltInKeyboardCanOnlyBeCopied)
{
    auto* names = Child<QComboBox>("cmbListNames");
    EXPECT_EQ(names->count(), 2);
    names->setCurrentIndex(0);
    EXPECT_EQ(Map.KeyboardIndex(), 0);
    EXPECT_TRUE(Child<QPushButton>("btnCopyAs")->isEnabled());
    for (const char* b : {"btnDelete", "btnRename", "btnNewMap", "btnEditMap", "btnRemoveMap"})
        EXPECT_FALSE(Child<QPushButton>(b)->isEnabled()) << b;
    EXPECT_EQ(Dlg.windowTitle(), "3270 Keyboard Mapping");

    // A name that clashes, then a cancelled name prompt: no keyboard, no message.
    Prompter.Inputs = {"mine", "<cancel>"};
    Click("btnCopyAs");
    EXPECT_EQ(Map.Keyboards().Count(), 2);
    EXPECT_EQ(Prompter.Log, (std::vector<std::string>{"input:Keyboard Mapping|New name|Copy of Default",
                                                      "input:Profile name already exist|New profile name|mine"}));

    Prompter.Inputs = {"Copy"};
    Click("btnCopyAs");
    ASSERT_EQ(Map.Keyboards().Count(), 3);
    EXPECT_EQ(names->currentText(), "Copy");
    const TOrvKeyboard* copy = Map.CurrentKeyboard();
    EXPECT_EQ(copy->KeyboardName(), "Copy");
    EXPECT_FALSE(copy->ReadOnly());
    EXPECT_EQ(copy->GetCount(), 55);
    for (const char* b : {"btnDelete", "btnRename", "btnNewMap", "btnEditMap", "btnRemoveMap"})
        EXPECT_TRUE(Child<QPushButton>(b)->isEnabled()) << b;
}

TEST_F(KeyboardEditorDialog, RemovingACombinationAsksFirst)
{
    SelectFunction("Reset");
    SelectMap(1);
    Prompter.Answer = TOrvPrompter::paNo;
    Click("btnRemoveMap");
    EXPECT_EQ(Function("Reset")->KeyMaps().Count(), 2);
    Prompter.Answer = TOrvPrompter::paYes;
    Click("btnRemoveMap");
    EXPECT_EQ(Prompter.Log, std::vector<std::string>(2, "box:Confirm|Delete Map?"));
    EXPECT_EQ(Function("Reset")->KeyMaps().DisplayName(), "Left Control + Ctrl");
    EXPECT_EQ(Dlg.Model().MapIndex(), 0) << "the last row is selected";
    EXPECT_EQ(DownKeys(), std::vector<int>{kLCtrl});
}

TEST_F(KeyboardEditorDialog, ImportAsksForANameBeforeTheKeyboardAppears)
{
    QTemporaryDir dir;
    const std::string bad = dir.filePath("bad.kbd").toStdString();
    WriteTestFile(bad, "[Profile]\r\nid=nope\r\n");
    Prompter.File = bad;
    Trigger("&Import");
    EXPECT_EQ(Prompter.Log, (std::vector<std::string>{"open:Orvane keyboard files (*.kbd)",
                                                      "error:\"" + bad + "\" is not a valid Orvane keyboard file"}));
    EXPECT_EQ(Map.Keyboards().Count(), 2);

    // The fixture's keyboard is called "Mine" too.
    auto* names = Child<QComboBox>("cmbListNames");
    int shownAtPrompt = -1;
    Prompter.OnInput = [&] { shownAtPrompt = names->count(); };
    Prompter.File = FixturePath("keyboardfiles/mine.kbd");
    Prompter.Log.clear();
    Prompter.Inputs = {"<cancel>"};
    Trigger("&Import");
    EXPECT_EQ(shownAtPrompt, 2);
    EXPECT_EQ(Map.Keyboards().Count(), 2);
    EXPECT_EQ(Prompter.Log.back(), "input:Profile name already exist|New profile name|Mine") << "and no error";

    Prompter.Inputs = {"Imported"};
    Trigger("&Import");
    EXPECT_EQ(shownAtPrompt, 2);
    ASSERT_EQ(names->count(), 3);
    EXPECT_EQ(names->itemText(2), "Imported");
    EXPECT_EQ(Map.Keyboards().Items(2)->GetCount(), 3);
}

TEST_F(KeyboardEditorDialog, ExportWritesTheCurrentKeyboard)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("mine.kbd").toStdString();
    Prompter.File = path;
    Trigger("&Export");
    EXPECT_EQ(Prompter.Log, std::vector<std::string>{"save:Orvane keyboard files (*.kbd)|kbd|"});
    TOrvKeyboards back;
    back.Add()->LoadFromFile(path);
    EXPECT_EQ(back.Items(0)->KeyboardName(), "Mine");
    EXPECT_EQ(back.Items(0)->GetCount(), 55);

    // The file chosen is offered next time.
    Trigger("&Export");
    EXPECT_EQ(Prompter.Log.back(), "save:Orvane keyboard files (*.kbd)|kbd|" + path);
}

TEST_F(KeyboardEditorDialog, CaptionsFollowShiftCapsLockAndAltGr)
{
    SelectFunction("Dup");
    Click("btnNewMap");
    struct TCase {
        std::vector<int> Down;
        const char* A;
        const char* One;
        const char* Backslash102;
    };
    const TCase cases[] = {
        {{}, "a", "1", "\\"},
        {{kLShift}, "A", "!", "|"},
        {{kRShift}, "A", "!", "|"},
        {{kCaps}, "A", "1", "\\"},
        {{kCaps, kLShift}, "a", "!", "|"},
        {{kRAlt}, "", "", ""},
        {{kLCtrl}, "a", "1", "\\"},
    };
    for (const TCase& c : cases) {
        for (int code : c.Down)
            Key(code)->click();
        EXPECT_EQ(Key(kA)->text().toStdString(), c.A);
        EXPECT_EQ(Key(0x02)->text().toStdString(), c.One);
        EXPECT_EQ(Key(0x56)->text().toStdString(), c.Backslash102);
        EXPECT_EQ(Key(kA)->toolTip().toStdString(), c.A);
        for (int code : c.Down)
            Key(code)->click();
    }
    Key(kLShift)->click();
    EXPECT_EQ(Key(0x08)->text(), "&&") << "Shift+7 shows an ampersand, not a mnemonic";
    Click("btnKbdCancel");

    EXPECT_EQ(Dlg.Model().Caption(TKeyboardEditorModel::KeyIndexOf(0x149)), "PAGE UP");
    EXPECT_EQ(Key(0x153)->text(), "DELETE");
    EXPECT_EQ(Key(0x149)->toolTip(), "Page Up");
    EXPECT_EQ(Key(0x3B)->text(), "F1");
    EXPECT_EQ(Key(0x4A)->toolTip(), "Keypad -");
}

TEST_F(KeyboardEditorDialog, ScreenshotWithLeftCtrlAndR)
{
    SelectFunction("Reset");
    SelectMap(1);
    EXPECT_EQ(DownKeys(), (std::vector<int>{kR, kLCtrl}));
    EXPECT_EQ(Key(kR)->palette().color(QPalette::ButtonText), QColor(Qt::blue));
    EXPECT_EQ(Key(kA)->palette().color(QPalette::ButtonText), QColor(Qt::black));
    Dlg.show();
    const QString file = QString::fromStdString(TestOutputPath("keyboard-editor.png"));
    ASSERT_TRUE(Dlg.grab().save(file));
}

// Delete and Rename reach the profile store, so a fresh map from the store agrees.
TEST(KeyboardEditorStore, DeleteAndRenameChangeTheStore)
{
    TScriptedPrompter prompter;
    QTemporaryDir dir;
    TOrvProfiles store;
    store.SetFileName(dir.filePath("profiles.tnp").toStdString());
    {
        TOrv3270KeyboardMap seed;
        seed.SetOrvProfiles(&store);
        seed.Keyboards().Add()->SetKeyboardName("Mine");
        seed.Keyboards().Add()->SetKeyboardName("Other");
        seed.SetKeyboardIndex(2);
        seed.WriteToProfile();
    }
    auto storedNames = [&] {
        TOrv3270KeyboardMap fresh;
        fresh.SetOrvProfiles(&store);
        std::string names;
        for (int i = 0; i < fresh.Keyboards().Count(); ++i)
            names += (i ? "," : "") + fresh.Keyboards().Items(i)->KeyboardName();
        return names + " current " + fresh.GetCurrentProfile();
    };
    ASSERT_EQ(storedNames(), "Default,Mine,Other current Other");

    TOrv3270KeyboardMap map;
    map.SetOrvProfiles(&store);
    TKeyboardEditor dlg;
    dlg.SetKeyboardMap(&map);
    prompter.Inputs = {"Renamed"};
    dlg.findChild<QPushButton*>("btnRename")->click();
    EXPECT_EQ(dlg.findChild<QComboBox*>("cmbListNames")->currentText(), "Renamed");
    EXPECT_EQ(storedNames(), "Default,Mine,Renamed current Renamed");

    dlg.findChild<QComboBox*>("cmbListNames")->setCurrentIndex(1);
    dlg.findChild<QPushButton*>("btnDelete")->click();
    EXPECT_EQ(prompter.Log.back(), "box:Confirm|Delete Keyboard?");
    EXPECT_EQ(dlg.findChild<QComboBox*>("cmbListNames")->currentText(), "Renamed") << "the same index";
    EXPECT_EQ(storedNames(), "Default,Renamed current Renamed");
}

TEST(KeyboardEditorStore, ShowEditorWritesTheProfilesWhenAStoreIsAttached)
{
    TScriptedPrompter prompter;
    auto closeSoon = [] {
        QTimer::singleShot(0, [] {
            ASSERT_NE(KeyboardEditor, nullptr);
            EXPECT_EQ(KeyboardEditor->windowTitle(), "5250 Keyboard Mapping");
            KeyboardEditor->close();
        });
    };
    TOrvAidHook hook;
    hook.SetKbdKind(kbd5250);
    closeSoon();
    EXPECT_FALSE(hook.ShowEditor());
    EXPECT_EQ(KeyboardEditor, nullptr);

    QTemporaryDir dir;
    TOrvProfiles store;
    store.SetFileName(dir.filePath("profiles.tnp").toStdString());
    hook.SetOrvProfiles(&store);
    hook.Map5250().Keyboards().Add()->SetKeyboardName("Mine");
    closeSoon();
    EXPECT_TRUE(hook.ShowEditor());
    std::vector<std::string> names;
    store.Enum(hook.Map5250().SubKey(), names);
    EXPECT_EQ(names, std::vector<std::string>{"Mine"});
    hook.SetOrvProfiles(nullptr);
}

} // namespace
