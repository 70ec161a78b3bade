// The macro manager, offscreen, on a real profile store; its questions and file dialogs
// answered by a scripted prompter.

#include "MacroSupport.h"
#include "support/ScriptedPrompter.h"
#include "support/TestSupport.h"
#include "uOrvMacro.h"
#include "uOrvMacroEd.h"

#include "Stream.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Each test starts from a profile file in its own temporary folder that holds three macros, Logon,
// Menu and Report, and from a manager dialog already shown on them.
class MacroDlg : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The file name is set before the loop because StoreMacro writes into this store.
        Store.SetFileName(Path("profiles.dat"));
        for (const char* name : {"Logon", "Menu", "Report"}) {
            TTMMacro m(name);
            m.AddAction(atNone);
            StoreMacro(Store, name, m);
        }
        // The store is filled and attached before the dialog is built, so that
        // ShowListsTheStoredMacros sees all three names without a refresh.
        Macro.SetOrvProfiles(&Store);
        Dialog = std::make_unique<TfrmMacros>(Macro);
        Dialog->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The dialog goes first because it was built on Macro; the store is then unhooked while it
        // still exists.
        Dialog.reset();
        Macro.SetOrvProfiles(nullptr);
    }

    std::string Path(const std::string& Name) const { return Dir.filePath(QString::fromStdString(Name)).toStdString(); }
    // Sorted, so tests compare names without depending on the list's order; kThree is already
    // sorted for that reason.
    std::vector<std::string> Listed() const
    {
        std::vector<std::string> r;
        for (int i = 0; i < Dialog->lvMacros->count(); ++i)
            r.push_back(Dialog->lvMacros->item(i)->text().toStdString());
        std::sort(r.begin(), r.end());
        return r;
    }
    // Reads the "OrvMacro" section, the same section StoreMacro wrote in SetUp, so it shows what
    // the dialog left in the store.
    std::vector<std::string> Stored()
    {
        std::vector<std::string> r;
        Store.Enum("OrvMacro", r);
        std::sort(r.begin(), r.end());
        return r;
    }
    // ASSERT_EQ in a void helper ends only this helper on failure; the calling test carries on.
    void Select(const std::string& Name)
    {
        const auto items = Dialog->lvMacros->findItems(QString::fromStdString(Name), Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1);
        Dialog->lvMacros->setCurrentItem(items.front());
    }

    // Members are destroyed in reverse order: the dialog first, then the prompter, the component
    // and the store, and the temporary folder last, so the profile file outlives every user.
    QTemporaryDir Dir;
    TOrvProfiles Store;
    TOrvMacro Macro;
    // Receives the dialog's questions and file choices; the tests script Answer and File and read
    // Log.
    TScriptedPrompter Prompter;
    std::unique_ptr<TfrmMacros> Dialog;
};

const std::vector<std::string> kThree = {"Logon", "Menu", "Report"};

} // namespace

TEST_F(MacroDlg, ShowListsTheStoredMacros)
{
    EXPECT_EQ(Listed(), kThree);
    EXPECT_EQ(Dialog->windowTitle().toStdString(), "Macros");
    // The screenshot below relies on this fixed size.
    EXPECT_EQ(Dialog->size(), QSize(389, 271));
    const std::string shot = TestOutputPath("macro-manager.png");
    // A selected item and an edited name make the saved image show more than an empty form.
    Select("Menu");
    Dialog->eMacroName->setText("Main menu");
    QApplication::processEvents();
    ASSERT_TRUE(Dialog->grab().save(QString::fromStdString(shot)));
}

TEST_F(MacroDlg, Rename)
{
    // Without a new name, or without a selection, nothing happens.
    Select("Menu");
    // The first case goes through the button with an empty name; the second calls the handler
    // directly with no selection.
    Dialog->eMacroName->clear();
    Dialog->bRename->click();
    Dialog->lvMacros->clearSelection();
    Dialog->eMacroName->setText("Other");
    Dialog->Rename1Click();
    EXPECT_EQ(Listed(), kThree);
    EXPECT_EQ(Stored(), kThree);
    // Neither refusal shows a message.
    EXPECT_TRUE(Prompter.Log.empty());

    // A name that is taken keeps the old one.
    Select("Menu");
    Dialog->eMacroName->setText("Logon");
    Dialog->bRename->click();
    EXPECT_EQ(Prompter.Log, std::vector<std::string>{"error:Invalid macro name or the name already exist!"});
    EXPECT_EQ(Listed(), kThree);
    EXPECT_EQ(Stored(), kThree);

    // Menu is still selected, because the refused rename kept it.
    Dialog->eMacroName->setText("Main");
    Dialog->bRename->click();
    const std::vector<std::string> renamed = {"Logon", "Main", "Report"};
    EXPECT_EQ(Listed(), renamed);
    EXPECT_EQ(Stored(), renamed);
}

// Delete asks first; No keeps the macro, Yes removes it from the store and the list.
TEST_F(MacroDlg, DeleteAsksFirst)
{
    Select("Report");
    // Answering No first shows that the question comes before any removal; the log then has the
    // question twice.
    Prompter.Answer = TOrvPrompter::paNo;
    Dialog->bDelete->click();
    EXPECT_EQ(Stored(), kThree);
    Prompter.Answer = TOrvPrompter::paYes;
    Dialog->bDelete->click();
    EXPECT_EQ(Prompter.Log, (std::vector<std::string>{"box:Confirm|Are you sure?", "box:Confirm|Are you sure?"}));
    const std::vector<std::string> left = {"Logon", "Menu"};
    EXPECT_EQ(Stored(), left);
    EXPECT_EQ(Listed(), left);
}

// Export needs a selection and then writes that macro; import stores and lists a file
// under its name, once however often it comes, and a file that is no macro is refused.
TEST_F(MacroDlg, ExportAndImport)
{
    // Both the selection and the current item are cleared, so nothing counts as chosen.
    Dialog->lvMacros->clearSelection();
    Dialog->lvMacros->setCurrentItem(nullptr);
    Prompter.File = Path("never.tnm");
    Dialog->File1Click();
    EXPECT_EQ(Prompter.Log, std::vector<std::string>{"error:One macro must be selected."});
    Prompter.Log.clear();

    Select("Menu");
    Prompter.File = Path("out.tnm");
    Dialog->File1Click();
    ASSERT_EQ(Prompter.Log.size(), 1u);
    // The first 30 characters cover the filter, the extension and the leading "/" of an absolute
    // folder.
    EXPECT_EQ(Prompter.Log[0].substr(0, 30), "save:Macros file (*.tnm)|tnm|/");
    TTMMacro exported;
    exported.LoadFromFile(Path("out.tnm"));
    EXPECT_EQ(exported.Name(), "Menu");
    struct stat st {};
    ASSERT_EQ(::stat(Path("out.tnm").c_str(), &st), 0);
    // The exported file is readable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Logon.tnm from another folder, into a store that has no Logon yet.
    Store.Delete("OrvMacro", "Logon");
    // Refreshes the list after the store was changed behind the dialog's back.
    Dialog->EnumMacros();
    QTemporaryDir other;
    const std::string logon = other.filePath("Logon.tnm").toStdString();
    WriteTestFile(logon, LoadFileBytes(FixturePath("macro/Logon.tnm")));
    Prompter.File = logon;
    Dialog->Import1Click();
    // Importing the same file twice still leaves a single Logon.
    Dialog->Import1Click();
    EXPECT_EQ(Listed(), kThree);
    EXPECT_EQ(Stored(), kThree);
    TOrvMacro reader;
    reader.SetOrvProfiles(&Store);
    reader.ReadProfile("Logon");
    // The fixture's Logon macro has four actions, not the one action of the macro it replaced.
    EXPECT_EQ(reader.Macro()->GetActionCount(), 4);
    reader.SetOrvProfiles(nullptr);

    Prompter.Log.clear();
    const std::string junk = other.filePath("Junk.tnm").toStdString();
    WriteTestFile(junk, "not a macro");
    Prompter.File = junk;
    Dialog->Import1Click();
    EXPECT_EQ(Prompter.Log, (std::vector<std::string>{"open:Macros file (*.tnm)", "error:Error importing macro file."}));
    EXPECT_EQ(Stored(), kThree);
}

// ShowEditor opens the dialog modally with a store, and nothing without one.
TEST(MacroEditor, ShowEditorNeedsAStore)
{
    QTemporaryDir dir;
    TOrvProfiles store;
    store.SetFileName(dir.filePath("profiles.dat").toStdString());
    TOrvMacro macro;
    int seen = 0;
    // Runs from the timer inside the modal loop; it counts and closes each visible manager dialog.
    auto closeDialog = [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = qobject_cast<TfrmMacros*>(w); dlg && dlg->isVisible()) {
                ++seen;
                dlg->btnClose->click();
            }
    };
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, closeDialog);
    timer.start(20);
    // Without a store no dialog opens, so the timer finds nothing.
    macro.ShowEditor();
    EXPECT_EQ(seen, 0);
    macro.SetOrvProfiles(&store);
    // With a store, the dialog runs modally until the timer closes it, once.
    macro.ShowEditor();
    EXPECT_EQ(seen, 1);
    macro.SetOrvProfiles(nullptr);
}
