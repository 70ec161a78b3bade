// The template editor frame: files, adding nodes per tab, the node clipboard, moving nodes,
// renaming, and the inspector.

#include "support/ScriptedPrompter.h"
#include "support/TestSupport.h"
#include "FolderContents.h"
#include "TemplateFrameFixture.h"
#include "TwNodeTestTree.h"
#include "TwTreeDump.h"
#include "uOvAdmin.h"
#include "uTemplateFrame.h"
#include "uTwActionNodes.h"
#include "uTwPropertyGrid.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QToolBar>
#include <QTemporaryDir>

#include "uTemplateScreenPanel.h"
#include "uBuilderScreenGrid.h"
#include <QListWidget>
#include <cstring>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> AddItems(const TfrmTemplate& Frame)
{
    std::vector<std::string> out;
    for (QAction* a : Frame.pmAddModels->actions())
        if (a->text().startsWith(QStringLiteral("Add ")))
            out.push_back(a->text().toStdString());
    return out;
}

std::vector<std::string> VisibleClassButtons(const TfrmTemplate& Frame)
{
    std::vector<std::string> out;
    for (QAction* a : Frame.tbClasses->actions())
        if (a->isVisible())
            out.push_back(a->text().toStdString());
    return out;
}

class TemplateFrame : public TTemplateFrameFixture {
protected:
    // Selects Node in the tree of Tab, as a click does.
    void Select(int Tab, THostNode* Node)
    {
        Frame.SetActiveTab(Tab);
        Frame.ActiveTree()->setCurrentItem(Frame.ActiveTree()->FindItem(Node));
        ASSERT_EQ(Frame.InspectedNode(), Node);
    }
    // Adds a child of Class under Node through the frame's own class button.
    template <class T> T* AddThroughButton(int Tab, THostNode* Node, const std::string& Desc)
    {
        Select(Tab, Node);
        const int before = Node->ComponentCount();
        QAction* button = Frame.ClassAction(&T::StaticClass());
        EXPECT_TRUE(button && button->isVisible());
        if (button)
            button->trigger();
        EXPECT_EQ(Node->ComponentCount(), before + 1);
        auto* added = dynamic_cast<T*>(Node->Components(Node->ComponentCount() - 1));
        if (added) {
            added->SetDesc(Desc);
            Frame.Manager()->NotifyChanged(added);
        }
        return added;
    }
    std::string File(const char* Name) { return Dir.filePath(QString::fromLatin1(Name)).toStdString(); }
};

} // namespace

TEST_F(TemplateFrame, OffersTheClassesTheActiveTreeShows)
{
    THostGroup* group = AddThroughButton<THostGroup>(1, App(), "Accounts");
    THostScreen* screen = AddThroughButton<THostScreen>(1, group, "Logon");
    THostRule* rule = AddThroughButton<THostRule>(0, App(), "Main");
    THostHotSpot* hotspot = AddThroughButton<THostHotSpot>(0, rule, "Menu");
    ASSERT_TRUE(group && screen && rule && hotspot);

    struct TCase {
        int Tab;
        THostNode* Node;
        std::vector<std::string> Items, Buttons;
        bool Html;
    };
    const TCase cases[] = {
        {1, App(), {"Add Group"}, {"Group"}, false},
        {1, group, {"Add Group", "Add Screen"}, {"Group", "Screen"}, false},
        {1, screen, {"Add Screen"}, {"Screen"}, true},
        {0, App(), {"Add Rule", "Add HotSpot"}, {"Rule", "HotSpot"}, false},
        {0, rule, {"Add Rule", "Add HotSpot"}, {"Rule", "HotSpot"}, false},
        {0, hotspot, {}, {}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Node->Desc() + " on tab " + std::to_string(c.Tab));
        Select(c.Tab, c.Node);
        EXPECT_EQ(AddItems(Frame), c.Items);
        EXPECT_EQ(VisibleClassButtons(Frame), c.Buttons);
        EXPECT_EQ(Frame.actGenerateHTML->isEnabled(), c.Html);
        // Delete is offered last, for every node but the application itself.
        EXPECT_EQ(Frame.pmAddModels->actions().contains(Frame.actDelete), c.Node != App());
        EXPECT_EQ(Frame.actDelete->isEnabled(), c.Node != App());
        if (c.Node != App())
            EXPECT_EQ(Frame.pmAddModels->actions().last(), Frame.actDelete);
    }
    // Both trees on the application: a tab change alone offers the classes of the new tab.
    Select(1, App());
    Select(0, App());
    for (const auto& [tab, buttons] : {std::pair{1, std::vector<std::string>{"Group"}},
                                       std::pair{0, std::vector<std::string>{"Rule", "HotSpot"}}}) {
        SCOPED_TRACE("tab " + std::to_string(tab));
        Frame.SetActiveTab(tab);
        EXPECT_EQ(VisibleClassButtons(Frame), buttons);
    }
    EXPECT_EQ(Dump(*Frame.tvScreens), "(Accounts(Logon))");
    EXPECT_EQ(Dump(*Frame.tvRules), "(Main(Menu))");
    EXPECT_TRUE(TemplateModified);
}

TEST_F(TemplateFrame, NewOpenSaveThroughATemplateFile)
{
    THostGroup* group = AddThroughButton<THostGroup>(1, App(), "Accounts");
    AddThroughButton<THostScreen>(1, group, "Logon");
    AddThroughButton<THostRule>(0, App(), "Main");

    // Save without a name asks for one.
    Prompter.File = File("app.twr");
    Frame.Save();
    EXPECT_EQ(Prompter.Log.back(), "save:Orvane Template Files (*.twr)|twr|");
    EXPECT_TRUE(QFile::exists(QString::fromStdString(Prompter.File)));
    EXPECT_EQ(Frame.FileName(), Prompter.File);
    EXPECT_EQ(Frame.windowTitle().toStdString(), "Orvane Template - " + Prompter.File);
    EXPECT_FALSE(TemplateModified);

    // A changed template asks first; Cancel keeps everything.
    TemplateModified = true;
    Prompter.Answer = TOrvPrompter::paCancel;
    Frame.New();
    EXPECT_EQ(Prompter.Log.back(), "box:|Save changes?");
    EXPECT_EQ(Dump(*Frame.tvScreens), "(Accounts(Logon))");
    EXPECT_TRUE(TemplateModified);

    // No: a new template, nothing of the old one left in either tree.
    Prompter.Answer = TOrvPrompter::paNo;
    Frame.New();
    EXPECT_EQ(Dump(*Frame.tvScreens), "");
    EXPECT_EQ(Dump(*Frame.tvRules), "");
    EXPECT_EQ(Frame.tvScreens->topLevelItemCount(), 1);
    EXPECT_TRUE(Frame.FileName().empty());
    EXPECT_FALSE(TemplateModified);

    Frame.Open();
    EXPECT_EQ(Prompter.Log.back(), "open:Orvane Template Files (*.twr)");
    EXPECT_EQ(Dump(*Frame.tvScreens), "(Accounts(Logon))");
    EXPECT_EQ(Dump(*Frame.tvRules), "(Main)");
    EXPECT_EQ(Frame.InspectedNode(), App());
    EXPECT_EQ(Frame.FileName(), Prompter.File);

    // A file that is no template: the message reaches the user, the name is not taken and
    // the trees keep nothing of the previous template.
    const std::string broken = File("broken.twr");
    WriteTestFile(broken, "not a compound file");
    Prompter.File = broken;
    Frame.actOpen->trigger();
    EXPECT_EQ(Prompter.Log.back().rfind("error:Can't load template file", 0), 0u) << Prompter.Log.back();
    EXPECT_TRUE(Frame.FileName().empty());
    EXPECT_EQ(Frame.tvScreens->topLevelItemCount(), 0);
    EXPECT_EQ(Frame.tvRules->topLevelItemCount(), 0);
}

// Save writes the new template beside the old one before anything is renamed. A save that
// fails, however often it is tried, leaves the template and its backup as they were, says
// so, and keeps the changes marked; the next save that succeeds rotates as usual.
TEST_F(TemplateFrame, ASaveThatFailsKeepsTheTemplateAndItsBackup)
{
    const std::string folder = Dir.path().toStdString();
    const auto said = [this] {
        std::vector<std::string> log;
        log.swap(Prompter.Log);
        return log;
    };
    // The box names the file the person chose and why it could not be written.
    const auto expectRefused = [&](const std::map<std::string, std::string>& Before, const std::string& Why, const char* Step) {
        const std::vector<std::string> log = said();
        ASSERT_FALSE(log.empty()) << Step;
        EXPECT_EQ(log.back().rfind("error:", 0), 0u) << Step << ": " << log.back();
        EXPECT_NE(log.back().find(Why), std::string::npos) << Step << ": " << log.back();
        EXPECT_EQ(FolderContents(folder), Before) << Step;
        EXPECT_TRUE(TemplateModified) << Step;
    };
    THostGroup* group = AddThroughButton<THostGroup>(1, App(), "Accounts");

    // The first save, on a full disk: no file appears.
    Prompter.File = File("app.twr");
    {
        TFileSizeLimit full(600);
        Frame.actSave->trigger();
    }
    expectRefused({}, "app.twr\". File too large", "first save");
    EXPECT_TRUE(Frame.FileName().empty());

    Frame.actSave->trigger();
    const std::string first = FolderContents(folder).at("app.twr");
    EXPECT_EQ(FolderContents(folder).size(), 1u);
    AddThroughButton<THostScreen>(1, group, "Logon");
    Frame.actSave->trigger();
    const std::map<std::string, std::string> saved = FolderContents(folder);
    ASSERT_EQ(saved.size(), 2u);
    ASSERT_EQ(saved.at("app.~wr"), first);
    said();

    AddThroughButton<THostRule>(0, App(), "Main");
    ASSERT_TRUE(TemplateModified);
    for (const char* press : {"full disk", "full disk, pressed again"}) {
        TFileSizeLimit full(600);
        Frame.actSave->trigger();
        expectRefused(saved, "app.twr\". File too large", press);
    }
    // Save As into a folder that is a file, or that is gone.
    for (const auto& [name, why] : {std::pair{"app.twr/new.twr", "Not a directory"}, {"gone/new.twr", "No such file or directory"}}) {
        Prompter.File = File(name);
        Frame.actSaveAs->trigger();
        expectRefused(saved, std::string(name) + "\". " + why, name);
        EXPECT_EQ(Frame.FileName(), File("app.twr"));
    }

    Frame.actSave->trigger();
    EXPECT_EQ(said(), std::vector<std::string>{});
    EXPECT_FALSE(TemplateModified);
    const std::map<std::string, std::string> after = FolderContents(folder);
    EXPECT_EQ(after.size(), 2u);
    EXPECT_EQ(after.at("app.~wr"), saved.at("app.twr"));
    TOVAdmin loaded(nullptr);
    loaded.Open(File("app.twr"));
    EXPECT_NE(THostNode::FindChild(loaded.App(), &THostRule::StaticClass()), nullptr);
}

// File names in node text (the HTML Directory, a form's file, a screen's name) are text like
// all node text: accented letters typed in the inspector or chosen in a dialog reach the
// disk as those letters, show as typed, and survive saving and reopening the template.
TEST_F(TemplateFrame, AccentedHtmlFolderAndFileNamesSurviveSaveAndReopen)
{
    const QString folder = Dir.filePath(QStringLiteral("Café"));
    ASSERT_TRUE(QDir().mkpath(folder));
    TTwPropertyGrid* oi = Frame.oiNode;
    const auto shown = [oi](const char* Property) {
        auto* edit = qobject_cast<QLineEdit*>(oi->EditorOf(QString::fromLatin1(Property)));
        return edit ? edit->text() : QStringLiteral("<no editor>");
    };
    const auto formOf = [](THostScreen* Screen) {
        THostHTMLModel* model = nullptr;
        for (int i = 0; i < Screen->ComponentCount(); ++i)
            if (auto* m = dynamic_cast<THostHTMLModel*>(Screen->Components(i)))
                model = m;
        return model;
    };
    Select(1, App());
    ASSERT_TRUE(oi->SetValueText(QStringLiteral("HTMLDir"), folder));
    THostGroup* group = AddThroughButton<THostGroup>(1, App(), "G");
    THostScreen* screen = AddThroughButton<THostScreen>(1, group, "S");
    Select(1, screen);
    ASSERT_TRUE(oi->SetValueText(QStringLiteral("Desc"), QStringLiteral("Menú")));
    AddField(screen, 1, 1, "MENU");

    // A screen without a form: the dialog starts at the screen's name in the folder; the
    // name chosen there is the form's file, shown in the inspector as chosen.
    Prompter.Log.clear();
    Prompter.File = (folder + QStringLiteral("/Señal")).toStdString();
    Frame.actGenerateHTML->trigger();
    ASSERT_FALSE(Prompter.Log.empty());
    EXPECT_EQ(Prompter.Log.front(),
              "save:Archivos HTML (*.htm *.html)|htm|" + (folder + QStringLiteral("/Menú.htm")).toStdString());
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Señal.htm")));
    EXPECT_EQ(Frame.StatusText(), QStringLiteral("HTML form written to ") + folder + QStringLiteral("/Señal.htm"));
    THostHTMLModel* model = formOf(screen);
    ASSERT_TRUE(model);
    Frame.SelectNode(model, false);
    EXPECT_EQ(shown("HtmlFile"), QStringLiteral("Señal.htm"));

    // Saved under an accented name, which the caption shows as it is.
    const QString file = Dir.filePath(QStringLiteral("Año.twr"));
    Prompter.File = file.toStdString();
    Frame.Save();
    EXPECT_EQ(Frame.windowTitle(), QStringLiteral("Orvane Template - ") + file);

    // Reopened: the names read back as typed, and the form is written again, unasked.
    Frame.New();
    Frame.Open();
    ASSERT_EQ(Frame.FileName(), file.toStdString());
    Select(1, App());
    EXPECT_EQ(shown("HTMLDir"), folder);
    THostScreen* reopened = nullptr;
    for (THostNode* g : App()->Children())
        for (THostNode* n : g->Children())
            if (auto* s = dynamic_cast<THostScreen*>(n))
                reopened = s;
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->DescText(), QStringLiteral("Menú"));
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/Señal.htm")));
    Select(1, reopened);
    Prompter.Log.clear();
    Frame.actGenerateHTML->trigger();
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Señal.htm")));
    EXPECT_TRUE(Prompter.Log.empty()) << Prompter.Log.front();

    // A form without a file name takes the screen's name.
    THostHTMLModel* form = formOf(reopened);
    ASSERT_TRUE(form);
    Frame.SelectNode(form, false);
    ASSERT_TRUE(oi->SetValueText(QStringLiteral("HtmlFile"), QString()));
    Select(1, reopened);
    Frame.actGenerateHTML->trigger();
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Menú.htm")));
    Frame.SelectNode(form, false);
    EXPECT_EQ(shown("HtmlFile"), QStringLiteral("Menú.htm"));
}

TEST_F(TemplateFrame, ClipboardCommandsFollowWhatTheSelectedNodeAccepts)
{
    THostGroup* accounts = AddThroughButton<THostGroup>(1, App(), "Accounts");
    THostGroup* archive = AddThroughButton<THostGroup>(1, App(), "Archive");
    THostScreen* logon = AddThroughButton<THostScreen>(1, accounts, "Logon");
    AddField(logon, 1, 1, "READY");

    // A screen on the clipboard: the application cannot take it, a group can.
    Select(1, logon);
    Frame.Copy();
    Select(1, App());
    EXPECT_FALSE(Frame.actPaste->isEnabled());
    Select(1, archive);
    EXPECT_TRUE(Frame.actPaste->isEnabled());
    Frame.Paste();
    EXPECT_EQ(Dump(*Frame.tvScreens), "(Accounts(Logon),Archive(Logon))");
    EXPECT_EQ(accounts->ComponentCount(), 1);
    // The copy's fields are its model children; fields get no tree items.
    auto* copy = dynamic_cast<THostScreen*>(archive->Child(0));
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->ChildCount(), 1);
    EXPECT_EQ(dynamic_cast<THostScreenField*>(copy->Child(0))->Data, "READY");

    // Cut and Paste moves.
    Select(1, logon);
    Frame.Cut();
    EXPECT_TRUE(Frame.IsMarkedCut(logon));
    Select(1, archive);
    Frame.Paste();
    EXPECT_EQ(logon->Owner(), archive);
    EXPECT_EQ(logon->GetParentComponent(), archive);
    EXPECT_FALSE(Frame.IsMarkedCut(logon));
    EXPECT_EQ(Dump(*Frame.tvScreens), "(Accounts,Archive(Logon,Logon))");

    // Copy after Cut cancels the move: Paste copies.
    Select(1, logon);
    Frame.Cut();
    Frame.Copy();
    EXPECT_FALSE(Frame.IsMarkedCut(logon));
    Select(1, accounts);
    Frame.Paste();
    EXPECT_EQ(logon->Owner(), archive);
    EXPECT_EQ(Dump(*Frame.tvScreens), "(Accounts(Logon),Archive(Logon,Logon))");

    // Delete asks; on Yes the node, its subtree, its items and references to it are gone.
    THostRule* main = AddThroughButton<THostRule>(0, App(), "Main");
    THostHotSpot* hotspot = AddThroughButton<THostHotSpot>(0, main, "Menu");
    hotspot->SetTargetScreen(logon);
    Select(1, archive);
    Prompter.Answer = TOrvPrompter::paNo;
    Frame.Delete();
    EXPECT_EQ(Prompter.Log.back(),
              "box:Delete element|You are about to delete an element and your childs.\r\nAre you sure?");
    EXPECT_EQ(Dump(*Frame.tvScreens), "(Accounts(Logon),Archive(Logon,Logon))");
    Prompter.Answer = TOrvPrompter::paYes;
    Frame.Delete();
    EXPECT_EQ(Dump(*Frame.tvScreens), "(Accounts(Logon))");
    EXPECT_EQ(hotspot->TargetScreen(), nullptr);
}

TEST_F(TemplateFrame, UpAndDownMoveAmongSiblingsOfTheSameClass)
{
    THostGroup* a = AddThroughButton<THostGroup>(1, App(), "A");
    THostGroup* b = AddThroughButton<THostGroup>(1, App(), "B");
    THostGroup* inner = AddThroughButton<THostGroup>(1, a, "Inner");
    THostScreen* s = AddThroughButton<THostScreen>(1, a, "S");

    Select(1, b);
    Frame.Up();
    EXPECT_EQ(Dump(*Frame.tvScreens), "(B,A(Inner,S))");
    EXPECT_EQ(App()->Child(0), b);

    // The item before is of another class: nothing moves.
    Select(1, s);
    Frame.Up();
    EXPECT_EQ(Dump(*Frame.tvScreens), "(B,A(Inner,S))");
    Select(1, inner);
    Frame.Down();
    EXPECT_EQ(Dump(*Frame.tvScreens), "(B,A(Inner,S))");

    Select(1, b);
    Frame.Down();
    EXPECT_EQ(Dump(*Frame.tvScreens), "(A(Inner,S),B)");
    EXPECT_EQ(App()->Child(0), a);
    // The application's item is top level: Down has no parent item to move within.
    Select(1, App());
    Frame.Down();
    EXPECT_EQ(Dump(*Frame.tvScreens), "(A(Inner,S),B)");
}

TEST_F(TemplateFrame, DragAndDropFollowsCanAccept)
{
    THostGroup* a = AddThroughButton<THostGroup>(1, App(), "A");
    THostGroup* inner = AddThroughButton<THostGroup>(1, a, "Inner");
    THostGroup* b = AddThroughButton<THostGroup>(1, App(), "B");
    THostScreen* s = AddThroughButton<THostScreen>(1, a, "S");
    TTWTreeView* tree = Frame.tvScreens;

    Select(1, s);
    Frame.StartDrag(tree);
    EXPECT_TRUE(Frame.DragAccepts(tree, tree->FindItem(b)));
    EXPECT_FALSE(Frame.DragAccepts(tree, tree->FindItem(s)));     // itself
    EXPECT_FALSE(Frame.DragAccepts(tree, tree->FindItem(App()))); // holds no screens
    EXPECT_FALSE(Frame.DragAccepts(tree, nullptr));
    Frame.DropOn(tree, tree->FindItem(b), tree);
    EXPECT_EQ(s->Owner(), b);
    EXPECT_EQ(s->GetParentComponent(), b);
    EXPECT_EQ(Dump(*tree), "(A(Inner),B(S))");
    EXPECT_EQ(Frame.InspectedNode(), b);

    // A group dropped into its own subtree would cut it off the model.
    Select(1, a);
    Frame.StartDrag(tree);
    EXPECT_FALSE(Frame.DragAccepts(tree, tree->FindItem(inner)));
    Frame.DropOn(tree, tree->FindItem(inner), tree);
    EXPECT_EQ(a->Owner(), App());
    EXPECT_EQ(Dump(*tree), "(A(Inner),B(S))");

    // The moved screen belongs to its new group alone: freeing the old one leaves it.
    QPointer<THostScreen> moved(s);
    Select(1, a);
    Frame.Delete();
    ASSERT_TRUE(moved);
    EXPECT_EQ(Dump(*tree), "(B(S))");
}

TEST_F(TemplateFrame, RenameInPlaceSetsTheName)
{
    THostGroup* a = AddThroughButton<THostGroup>(1, App(), "A");
    Select(1, a);
    TemplateModified = false;
    // Items changed by the program rename nothing.
    Frame.tvScreens->FindItem(a)->setText(0, QStringLiteral("Shown"));
    EXPECT_EQ(a->Desc(), "A");
    EXPECT_FALSE(TemplateModified);
    Frame.tvScreens->editItem(Frame.tvScreens->FindItem(a));
    auto* editor = Frame.tvScreens->viewport()->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    editor->setText(QStringLiteral("Accounts"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(editor, &enter);
    QCoreApplication::processEvents(); // the delegate commits from the event loop
    EXPECT_EQ(a->Desc(), "Accounts");
    EXPECT_TRUE(TemplateModified);
    auto* edit = qobject_cast<QLineEdit*>(Frame.oiNode->EditorOf(QStringLiteral("Desc")));
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->text(), QStringLiteral("Accounts"));
    EXPECT_TRUE(Frame.tvScreens->FindItem(a)->flags() & Qt::ItemIsEditable);
}

TEST_F(TemplateFrame, InspectorHonoursAliasesAndWritesBack)
{
    THostRule* rule = AddThroughButton<THostRule>(0, App(), "Main");
    THostHotSpot* hotspot = AddThroughButton<THostHotSpot>(0, rule, "Menu");
    THostGroup* group = AddThroughButton<THostGroup>(1, App(), "G");
    THostScreen* logon = AddThroughButton<THostScreen>(1, group, "Logon");
    TTwPropertyGrid* oi = Frame.oiNode;

    // Captions from the alias lines; NeverShow hides.
    Select(1, App());
    ASSERT_TRUE(oi->RowOf(QStringLiteral("HTMLDir")));
    EXPECT_EQ(oi->RowOf(QStringLiteral("HTMLDir"))->text(0), QStringLiteral("HTML Directory"));
    EXPECT_EQ(oi->RowOf(QStringLiteral("Desc"))->text(0), QStringLiteral("Name"));
    EXPECT_EQ(oi->RowOf(QStringLiteral("InitialScreen")), nullptr);
    Select(0, rule);
    EXPECT_EQ(oi->RowOf(QStringLiteral("RuleType"))->text(0), QStringLiteral("Rule Type"));
    EXPECT_EQ(oi->RowOf(QStringLiteral("Style")), nullptr);

    // Typing a name: the node and the trees take it, the template is changed.
    TemplateModified = false;
    auto* edit = qobject_cast<QLineEdit*>(oi->EditorOf(QStringLiteral("Desc")));
    ASSERT_TRUE(edit);
    edit->setText(QStringLiteral("Main rule"));
    edit->setModified(true);
    emit edit->editingFinished();
    EXPECT_EQ(rule->Desc(), "Main rule");
    EXPECT_EQ(Frame.tvRules->FindItem(rule)->text(0), QStringLiteral("Main rule"));
    EXPECT_TRUE(TemplateModified);

    EXPECT_TRUE(oi->SetValueText(QStringLiteral("RuleType"), QStringLiteral("Exclude")));
    EXPECT_EQ(rule->RuleType, hrExclude);
    EXPECT_TRUE(oi->SetValueText(QStringLiteral("Pattern"), QStringLiteral("^READY")));
    EXPECT_EQ(rule->Pattern, "^READY");

    // A value the node refuses is reported and the old one stays.
    Select(1, logon);
    EXPECT_FALSE(oi->SetValueText(QStringLiteral("CursorPos"), QStringLiteral("5000")));
    EXPECT_EQ(Prompter.Log.back(), "error:Value out of range");
    EXPECT_EQ(logon->CursorPos(), 1);

    // A hotspot hides its target; a screen action (not in either tree) offers it as a
    // reference: the screens and rules of the application, by name.
    Select(0, hotspot);
    EXPECT_EQ(oi->RowOf(QStringLiteral("TargetScreen")), nullptr);
    auto* link = new THostScreenLink(rule);
    link->SetParentComponent(rule);
    link->SetDesc("Go");
    Frame.SelectNode(link, false);
    auto* combo = qobject_cast<QComboBox*>(oi->EditorOf(QStringLiteral("TargetScreen")));
    ASSERT_TRUE(combo);
    QStringList offered;
    for (int i = 0; i < combo->count(); ++i)
        offered << combo->itemText(i);
    EXPECT_EQ(offered, QStringList({QString(), "Logon", "Main rule"}));
    EXPECT_EQ(oi->RowOf(QStringLiteral("TargetScreen"))->text(0), QStringLiteral("Target Screen"));
    EXPECT_TRUE(oi->SetValueText(QStringLiteral("TargetScreen"), QStringLiteral("Logon")));
    EXPECT_EQ(link->TargetScreen(), logon);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Logon"));
    // Names compare with letter case; an unknown one clears the reference.
    EXPECT_TRUE(oi->SetValueText(QStringLiteral("TargetScreen"), QStringLiteral("logon")));
    EXPECT_EQ(link->TargetScreen(), nullptr);
}

TEST_F(TemplateFrame, GrabsTheFrame)
{
    THostGroup* group = AddThroughButton<THostGroup>(1, App(), "Accounts");
    AddThroughButton<THostScreen>(1, group, "Logon");
    THostRule* rule = AddThroughButton<THostRule>(0, App(), "Main");
    AddThroughButton<THostHotSpot>(0, rule, "Menu");
    Select(0, rule);
    Frame.tvRules->expandAll();
    QCoreApplication::processEvents();
    EXPECT_TRUE(Frame.tbClasses->isVisible());
    EXPECT_GT(Frame.tbClasses->height(), 10);
    const QPixmap image = Frame.grab();
    EXPECT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(QString::fromStdString(TestOutputPath("template_frame.png"))));
}

// --- the screen panel ---------------------------------------------------------------------


TEST(TemplateScreenRows, FieldsLandAtTheirColumns)
{
    THostFields fields;
    auto add = [&](int Row, int Col, const char* Text) {
        auto* f = new THostBasicField(80, 24);
        f->SetRow(Row);
        f->SetCol(Col);
        f->SetLen(int(strlen(Text)));
        f->SetData(Text);
        fields.Add(f);
    };
    add(1, 1, "AB");
    add(1, 5, "C");
    add(3, 2, "D");
    // A field starting inside text already on its row is appended, not overlaid.
    add(3, 1, "E");
    EXPECT_EQ(ScreenRows(fields), (std::vector<std::string>{"AB  C", "", " DE"}));
}

TEST_F(TemplateFrame, ScreenPanelListsTheScreensThatPassTheRule)
{
    THostGroup* group = AddThroughButton<THostGroup>(1, App(), "G");
    THostScreen* logon = AddThroughButton<THostScreen>(1, group, "Logon");
    THostScreen* menu = AddThroughButton<THostScreen>(1, group, "Menu");
    THostScreen* blank = AddThroughButton<THostScreen>(1, group, "Blank");
    (void)blank;
    AddField(logon, 1, 1, "READY");
    AddField(logon, 2, 1, "LOGON PLEASE");
    AddField(menu, 1, 1, "READY");
    AddField(menu, 3, 1, "MAIN MENU");
    THostRule* ready = AddThroughButton<THostRule>(0, App(), "Ready");
    THostRule* logonRule = AddThroughButton<THostRule>(0, ready, "Logon");
    ready->Pattern = "READY";
    logonRule->Pattern = "LOGON";
    TTemplateScreenPanel* panel = Frame.ScreenPanel;

    auto listed = [&] {
        std::vector<std::string> names;
        for (const auto& s : panel->ScreenList())
            names.push_back(s ? s->Desc() : "<gone>");
        return names;
    };
    Select(0, ready);
    EXPECT_EQ(panel->CurrentRule(), ready);
    EXPECT_EQ(listed(), (std::vector<std::string>{"Logon", "Menu"}));
    EXPECT_EQ(panel->lvScreens->count(), 2);
    EXPECT_EQ(panel->ShownScreen(), nullptr);

    // A nested rule: only what passes it and the rule around it; one screen opens at once.
    Select(0, logonRule);
    EXPECT_EQ(listed(), (std::vector<std::string>{"Logon"}));
    EXPECT_EQ(panel->ShownScreen(), logon);
    EXPECT_TRUE(panel->LocalScreenGrid->isVisibleTo(panel));

    // Cells 10 to 14 of row 3 (from 0) become an identification item covering all five.
    panel->CopyArea(QRect(QPoint(10, 2), QPoint(14, 3))); // two rows: refused
    panel->CopyArea(QRect(QPoint(10, 3), QPoint(14, 3)));
    THostScreenId* id = nullptr;
    for (int i = 0; i < logonRule->ComponentCount(); ++i)
        if (auto* found = dynamic_cast<THostScreenId*>(logonRule->Components(i)))
            id = found;
    ASSERT_TRUE(id);
    EXPECT_EQ(int(id->Col), 11);
    EXPECT_EQ(int(id->Len), 5);
    EXPECT_EQ(int(id->Row), 4);
    EXPECT_EQ(logonRule->ComponentCount(), 1);

    // A click inside the item inspects it; one past its last cell inspects the rule.
    panel->GridClicked(14, 3);
    EXPECT_EQ(Frame.InspectedNode(), id);
    panel->GridClicked(15, 3);
    EXPECT_EQ(Frame.InspectedNode(), logonRule);

    // Leaving the rules for a screen clears the rule.
    Select(1, menu);
    EXPECT_EQ(panel->CurrentRule(), nullptr);
    Select(1, menu);
    Frame.SelectNode(menu, true);
    EXPECT_EQ(panel->ShownScreen(), menu);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Frame.grab().save(QString::fromStdString(TestOutputPath("template_frame_screen.png"))));
}

TEST_F(TemplateFrame, KeysOnTheTreeRunTheCommands)
{
    THostGroup* a = AddThroughButton<THostGroup>(1, App(), "A");
    THostGroup* b = AddThroughButton<THostGroup>(1, App(), "B");
    auto key = [&](int Key, Qt::KeyboardModifiers Mods) {
        QKeyEvent event(QEvent::KeyRelease, Key, Mods);
        QCoreApplication::sendEvent(Frame.tvScreens, &event);
    };
    Select(1, a);
    key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_TRUE(Frame.IsMarkedCut(a));
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_FALSE(Frame.IsMarkedCut(a));
    key(Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_TRUE(Frame.IsMarkedCut(a));
    Select(1, b);
    key(Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(a->Owner(), b);
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Dump(*Frame.tvScreens), "(B(A,A))");
    Prompter.Answer = TOrvPrompter::paNo;
    key(Qt::Key_Delete, Qt::NoModifier);
    EXPECT_EQ(Prompter.Log.back().rfind("box:Delete element|", 0), 0u);
    EXPECT_EQ(Dump(*Frame.tvScreens), "(B(A,A))");
}

// A captured screen's fields are reached for marking from the screen panel (a click, or a
// selected block and Mark Field) and from the screen's pop-up in the tree.
TEST_F(TemplateFrame, FieldsAreMarkedFromTheScreenPanelAndFromTheTree)
{
    THostGroup* group = AddThroughButton<THostGroup>(1, App(), "G");
    THostScreen* logon = AddThroughButton<THostScreen>(1, group, "Logon");
    AddField(logon, 6, 2, "User ID  . . . :");
    AddField(logon, 6, 22, "        ");
    AddField(logon, 7, 2, "Password . . . :");
    auto* user = dynamic_cast<THostScreenField*>(logon->Children()[1]);
    ASSERT_TRUE(user);
    user->SetDesc("USERID");
    Select(1, logon);
    TTemplateScreenPanel* panel = Frame.ScreenPanel;
    ASSERT_EQ(panel->ShownScreen(), logon);

    struct TCase {
        const char* Name;
        QRect Area; // 0-based cells
        THostNode* Want;
    } cases[] = {
        {"a cell of the field", QRect(23, 5, 1, 1), user},
        {"a block that starts in the field", QRect(28, 5, 10, 1), user},
        {"a block over two rows takes the first field met", QRect(0, 5, 40, 2), logon->Children()[0]},
        {"no field there", QRect(0, 10, 5, 1), nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Select(1, logon);
        EXPECT_EQ(panel->MarkArea(c.Area), c.Want);
        EXPECT_EQ(Frame.InspectedNode(), c.Want ? c.Want : logon);
    }
    // A plain click without a current rule inspects the field under it.
    Select(1, logon);
    panel->GridClicked(2, 6);
    EXPECT_EQ(Frame.InspectedNode(), logon->Children()[2]);
    EXPECT_TRUE(panel->pmGrid->actions().contains(panel->actMarkField));
    EXPECT_TRUE(panel->pmGrid->actions().contains(panel->actCopyArea));

    // The tree: the screen's pop-up lists its fields by name.
    Select(1, logon);
    QMenu* fields = Frame.pmAddModels->findChild<QMenu*>(QStringLiteral("pmFields"));
    ASSERT_TRUE(fields);
    QStringList names;
    for (QAction* a : fields->actions())
        names << a->text();
    EXPECT_EQ(names, QStringList({QString(), "USERID", QString()}));
    fields->actions()[1]->trigger();
    EXPECT_EQ(Frame.InspectedNode(), user);
    EXPECT_EQ(Frame.oiNode->Instance(), user);
}

// A short or narrow editor does not squeeze the shown screen: its cells keep a readable size
// and the screen scrolls; a large one gives the cells the room.
TEST_F(TemplateFrame, TheScreenPanelKeepsItsCellsAndScrollsInSmallPanels)
{
    THostGroup* group = AddThroughButton<THostGroup>(1, App(), "G");
    THostScreen* logon = AddThroughButton<THostScreen>(1, group, "Logon");
    AddField(logon, 1, 1, "LOGON PLEASE");
    AddField(logon, 24, 70, "READY");
    Select(1, logon);
    TTemplateScreenPanel* panel = Frame.ScreenPanel;
    ASSERT_EQ(panel->ShownScreen(), logon);
    QScrollArea* scroll = panel->ScreenScroll;
    ASSERT_EQ(scroll->widget(), panel->LocalScreenGrid);
    for (const QSize size : {QSize(500, 260), QSize(1900, 1000)}) {
        Frame.resize(size);
        QCoreApplication::processEvents();
        const QRect cell = panel->LocalScreenGrid->CellRect(0, 0);
        EXPECT_GE(cell.width(), TBuilderScreenGrid::MinCellWidth) << size.width();
        EXPECT_GE(cell.height(), TBuilderScreenGrid::MinCellHeight) << size.width();
        const bool small = size.width() < 1000;
        EXPECT_EQ(scroll->horizontalScrollBar()->isVisible(), small) << size.width();
        EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), small) << size.width();
        EXPECT_TRUE(Frame.grab().save(QString::fromStdString(
            TestOutputPath(small ? "template-screen-small.png" : "template-screen-large.png"))));
    }
}

namespace {

// A screen field as a template file stores it: positions are not range-checked there, so a
// screen captured from a larger host screen keeps its fields beyond row 24 and column 80.
void AddStoredField(THostScreen* Screen, int Row, int Col, const std::string& Text)
{
    static uint8_t nextGuid = 0x70;
    const TGuid guid = GuidOf(nextGuid++);
    const std::string bytes = Record([&](TWriter& w) {
        WriteHead(w, 0x0700 | 6, 9, "F", &guid);
        for (int i = 0; i < 3; ++i)
            w.WriteInteger(0);
        w.WriteInteger(Row);
        w.WriteInteger(Col);
        w.WriteInteger(int(Text.size()));
        w.WriteInteger(Attr2Int(TORVFieldAttribute{attProtected, attAlphanumeric, attNormal, attDisplay}));
        w.WriteChar(' ');
        w.WriteInteger(int(htDefault));
        w.WriteString(Text);
        w.WriteInteger(int(tfNone));
        w.WriteInteger(0);
        w.WriteString(Text);
    });
    auto* field = new THostScreenField(Screen);
    field->SetParentComponent(Screen);
    TMemoryStream stream(bytes);
    TReader reader(stream, 4096);
    field->ReadData(reader);
}

// The colour of the pixel at Point of the grid as painted now.
QColor GridPixel(TBuilderScreenGrid* Grid, QPoint Point)
{
    return Grid->grab().toImage().pixelColor(Point);
}

} // namespace

// The current rule's area is outlined in red on the rule tab; its identification items in
// orange, the inspected one in white, on the id tab.
TEST_F(TemplateFrame, TheScreenPanelDrawsTheRuleAreaRedAndTheIdItemsOrange)
{
    THostGroup* group = AddThroughButton<THostGroup>(1, App(), "G");
    THostScreen* logon = AddThroughButton<THostScreen>(1, group, "Logon");
    AddField(logon, 3, 5, "LOGON PLEASE");
    THostRule* rule = AddThroughButton<THostRule>(0, App(), "Logon");
    rule->Pattern = "LOGON";
    rule->Area().StartRow = 2;
    rule->Area().EndRow = 5;
    rule->Area().StartCol = 3;
    rule->Area().EndCol = 20;
    Select(0, rule);
    TTemplateScreenPanel* panel = Frame.ScreenPanel;
    ASSERT_EQ(panel->ShownScreen(), logon);
    TBuilderScreenGrid* grid = panel->LocalScreenGrid;
    panel->CopyArea(QRect(QPoint(30, 9), QPoint(35, 9)));
    panel->CopyArea(QRect(QPoint(30, 12), QPoint(35, 12)));
    ASSERT_EQ(rule->ComponentCount(), 2);
    auto* inspectedId = dynamic_cast<THostScreenId*>(rule->Components(1));
    ASSERT_TRUE(inspectedId);

    const QColor red(255, 0, 0), orange(255, 128, 0), white(255, 255, 255);
    panel->ScreenTab->setCurrentIndex(0);
    QCoreApplication::processEvents();
    // The corners and edges of cells (2, 1) to (19, 4), 0-based; none inside.
    const QRect first = grid->CellRect(2, 1), last = grid->CellRect(19, 4);
    EXPECT_EQ(GridPixel(grid, first.topLeft()), red);
    EXPECT_EQ(GridPixel(grid, last.bottomRight()), red);
    EXPECT_EQ(GridPixel(grid, QPoint(first.left(), last.center().y())), red);
    EXPECT_NE(GridPixel(grid, QPoint(first.left() + 2, first.top() + 2)), red);
    // The id items are not drawn on this tab.
    EXPECT_NE(GridPixel(grid, grid->CellRect(30, 9).topLeft()), orange);
    EXPECT_TRUE(grid->grab().save(QString::fromStdString(TestOutputPath("template-rule-area.png"))));

    panel->ScreenTab->setCurrentIndex(1);
    panel->GridClicked(31, 12);
    ASSERT_EQ(Frame.InspectedNode(), inspectedId);
    QCoreApplication::processEvents();
    EXPECT_EQ(GridPixel(grid, grid->CellRect(30, 9).topLeft()), orange);
    EXPECT_EQ(GridPixel(grid, grid->CellRect(35, 9).bottomRight()), orange);
    EXPECT_EQ(GridPixel(grid, grid->CellRect(30, 12).topLeft()), white);
    EXPECT_NE(GridPixel(grid, first.topLeft()), red);
    EXPECT_TRUE(grid->grab().save(QString::fromStdString(TestOutputPath("template-id-area.png"))));
}

// The rule tab outlines the cells the rule's matching reads: an end before its start reaches
// the last row or column, as the matching takes it; an area off the grid outlines nothing.
TEST_F(TemplateFrame, TheScreenPanelOutlinesTheCellsTheRuleReads)
{
    THostGroup* group = AddThroughButton<THostGroup>(1, App(), "G");
    THostScreen* logon = AddThroughButton<THostScreen>(1, group, "Logon");
    AddField(logon, 3, 5, "LOGON PLEASE");
    AddField(logon, 20, 40, "BOTTOM");
    THostRule* rule = AddThroughButton<THostRule>(0, App(), "Logon");
    Select(0, rule);
    TTemplateScreenPanel* panel = Frame.ScreenPanel;
    ASSERT_EQ(panel->ShownScreen(), logon);
    TBuilderScreenGrid* grid = panel->LocalScreenGrid;
    panel->ScreenTab->setCurrentIndex(0);
    const int lastRow = grid->RowCount() - 1, lastCol = grid->GetColCount() - 1;
    ASSERT_EQ(lastCol, 79);
    struct TCase {
        const char* What;
        int StartRow, EndRow, StartCol, EndCol;
        QRect Want; // 0-based cells
    } cases[] = {
        {"no area", 0, 0, 0, 0, QRect(QPoint(0, 0), QPoint(lastCol, lastRow))},
        {"a block", 2, 5, 3, 20, QRect(QPoint(2, 1), QPoint(19, 4))},
        {"one cell", 3, 3, 5, 5, QRect(4, 2, 1, 1)},
        {"end row before start row", 10, 4, 3, 20, QRect(QPoint(2, 9), QPoint(19, lastRow))},
        {"end column before start column", 2, 5, 30, 10, QRect(QPoint(29, 1), QPoint(lastCol, 4))},
        {"both ends before their starts", 10, 4, 30, 10, QRect(QPoint(29, 9), QPoint(lastCol, lastRow))},
        {"ends beyond the grid", 2, 99, 3, 200, QRect(QPoint(2, 1), QPoint(lastCol, lastRow))},
        {"start below the grid", 30, 0, 0, 0, QRect()},
        {"start right of the grid", 0, 0, 90, 0, QRect()},
    };
    const auto setArea = [rule](int StartRow, int EndRow, int StartCol, int EndCol) {
        rule->Area().StartRow = uint8_t(StartRow);
        rule->Area().EndRow = uint8_t(EndRow);
        rule->Area().StartCol = uint8_t(StartCol);
        rule->Area().EndCol = uint8_t(EndCol);
    };
    for (const TCase& c : cases) {
        setArea(c.StartRow, c.EndRow, c.StartCol, c.EndCol);
        EXPECT_EQ(panel->RuleOutline(), c.Want) << c.What;
    }

    // What is outlined is what the rule reads: text on row 20 passes a rule whose area
    // starts at row 10 and ends at row 4, and the outline reaches the last row.
    rule->Pattern = "BOTTOM";
    setArea(10, 4, 0, 0);
    EXPECT_TRUE(panel->ScreenPasses(*logon->GetFields()));
    setArea(10, 12, 0, 0);
    EXPECT_FALSE(panel->ScreenPasses(*logon->GetFields()));
    setArea(10, 4, 3, 20);
    const QColor red(255, 0, 0);
    EXPECT_EQ(GridPixel(grid, grid->CellRect(2, 9).topLeft()), red);
    EXPECT_EQ(GridPixel(grid, grid->CellRect(19, lastRow).bottomRight()), red);
    EXPECT_EQ(GridPixel(grid, QPoint(grid->CellRect(2, 19).left(), grid->CellRect(2, 19).center().y())), red);
    // Not one row: the bottom of row 10 is inside the outline.
    EXPECT_NE(GridPixel(grid, QPoint(grid->CellRect(10, 9).center().x(), grid->CellRect(10, 9).bottom())), red);
    EXPECT_TRUE(grid->grab().save(QString::fromStdString(TestOutputPath("template-rule-area-reversed.png"))));

    // Nothing is outlined for an area that lies off the grid.
    setArea(30, 0, 0, 0);
    const QImage image = grid->grab().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_NE(image.pixelColor(x, y), red) << x << "," << y;
}

// A screen captured from a 27 x 132 host screen is shown whole, in the panel and in its
// thumbnail of the screen list, and a rule without an end row or column covers all of it; a
// 24 x 80 screen shown after it gets the grid narrow again.
TEST_F(TemplateFrame, TheScreenPanelShowsAWideScreenWhole)
{
    THostGroup* group = AddThroughButton<THostGroup>(1, App(), "G");
    THostScreen* wide = AddThroughButton<THostScreen>(1, group, "Wide");
    wide->Rows = 27;
    wide->Cols = 132;
    AddField(wide, 1, 1, "WIDE SCREEN");
    AddStoredField(wide, 10, 100, "COLUMN 100");
    AddStoredField(wide, 27, 120, "LAST ROW");
    THostScreen* narrow = AddThroughButton<THostScreen>(1, group, "Narrow");
    AddField(narrow, 1, 1, "NARROW SCREEN");

    Select(1, wide);
    TTemplateScreenPanel* panel = Frame.ScreenPanel;
    ASSERT_EQ(panel->ShownScreen(), wide);
    TBuilderScreenGrid* grid = panel->LocalScreenGrid;
    EXPECT_EQ(grid->RowCount(), 27);
    EXPECT_EQ(grid->GetColCount(), 132);
    struct TCase {
        int Col, Row; // 0-based cell
        const char* Data;
    } cases[] = {{119, 26, "LAST ROW"}, {126, 26, "LAST ROW"}, {99, 9, "COLUMN 100"}, {0, 0, "WIDE SCREEN"}};
    QCoreApplication::processEvents();
    const QImage shown = grid->grab().toImage();
    const QColor background = shown.pixelColor(grid->CellRect(60, 20).center());
    // Whether any pixel of the cell differs from an empty cell's.
    const auto inked = [&](int Col, int Row) {
        const QRect cell = grid->CellRect(Col, Row);
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                if (shown.pixelColor(x, y) != background)
                    return true;
        return false;
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Data);
        TOrvField* f = grid->GetHostField(c.Col, c.Row);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->Data(), c.Data);
        EXPECT_TRUE(inked(c.Col, c.Row));
    }
    EXPECT_FALSE(inked(60, 21));

    THostRule* rule = AddThroughButton<THostRule>(0, App(), "Wide");
    // The rule reads the whole screen: its text at row 27, column 120 passes it.
    rule->Pattern = "LAST ROW";
    rule->Area().StartRow = 2;
    Select(0, rule);
    ASSERT_EQ(panel->ShownScreen(), wide);
    panel->ScreenTab->setCurrentIndex(0);
    QCoreApplication::processEvents();
    const QColor red(255, 0, 0);
    EXPECT_EQ(GridPixel(grid, grid->CellRect(0, 1).topLeft()), red);
    EXPECT_EQ(GridPixel(grid, grid->CellRect(0, 26).bottomLeft()), red);
    EXPECT_EQ(GridPixel(grid, grid->CellRect(131, 26).bottomRight()), red);
    EXPECT_TRUE(grid->grab().save(QString::fromStdString(TestOutputPath("template-wide-screen.png"))));

    Select(1, narrow);
    ASSERT_EQ(panel->ShownScreen(), narrow);
    // The grid shrinks back (a display with 5250 edit rules keeps one row below the screen
    // for its error line when it shrinks, so 24 or 25 rows).
    EXPECT_LT(grid->RowCount(), 27);
    EXPECT_EQ(grid->GetColCount(), 80);

    // In the list of a rule both screens pass, each thumbnail is drawn at its screen's size:
    // the wide screen's last row shows at the bottom right, and the narrow screen after it
    // fills its thumbnail again.
    rule->Area().StartRow = 0;
    rule->Pattern = "SCREEN";
    Select(0, rule);
    ASSERT_EQ(panel->lvScreens->count(), 2);
    ASSERT_EQ(panel->ScreenList().front(), wide);
    const QSize size = panel->lvScreens->iconSize();
    const QImage wideThumb = panel->lvScreens->item(0)->icon().pixmap(size).toImage();
    const QImage narrowThumb = panel->lvScreens->item(1)->icon().pixmap(size).toImage();
    EXPECT_TRUE(wideThumb.save(QString::fromStdString(TestOutputPath("template-wide-thumbnail.png"))));
    // Pixels of a part of the thumbnail that differ from its middle (an empty cell).
    const auto ink = [](const QImage& Thumb, QRect Part) {
        const QColor empty = Thumb.pixelColor(Thumb.rect().center());
        int count = 0;
        Part &= Thumb.rect();
        for (int y = Part.top(); y <= Part.bottom(); ++y)
            for (int x = Part.left(); x <= Part.right(); ++x)
                count += Thumb.pixelColor(x, y) != empty;
        return count;
    };
    const int w = size.width(), h = size.height();
    const struct {
        const char* What;
        const QImage& Thumb;
        QRect Part;
        bool Inked;
    } parts[] = {
        {"wide: column 100 of row 10", wideThumb, QRect(w / 2, h / 4, w / 2, h / 4), true},
        {"wide: row 27", wideThumb, QRect(w / 2, h * 3 / 4, w / 2, h / 4), true},
        {"narrow: row 1", narrowThumb, QRect(0, 0, w / 2, h / 4), true},
        {"narrow: the right half", narrowThumb, QRect(w / 2, 0, w / 2, h), false},
    };
    for (const auto& c : parts)
        EXPECT_EQ(ink(c.Thumb, c.Part) > 0, c.Inked) << c.What;
}
