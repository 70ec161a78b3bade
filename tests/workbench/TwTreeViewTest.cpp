// The model tree and list views: which nodes they show, where, and how they follow the
// template manager's change notice.

#include "support/TestSupport.h"
#include "uOvAdmin.h"
#include "TwTreeDump.h"
#include "uTWTreeView.h"
#include "uTwActionNodes.h"
#include "uTwClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>

#include <gtest/gtest.h>

#include <string>

namespace {

class TForm : public TQtComponent<QWidget> {
public:
    using TQtComponent::TQtComponent;
};

template <class T> T* Add(THostNode* Parent, const std::string& Desc)
{
    auto* node = new T(Parent);
    node->SetParentComponent(Parent);
    node->SetDesc(Desc);
    // The editor announces the name it gave the new node.
    if (auto* admin = dynamic_cast<TOVAdmin*>(Parent->Manager()))
        admin->NotifyChanged(node);
    return node;
}

// The template editor's form: a manager with an application, a tree of the model and a list.
struct TEditor {
    TForm Form;
    TOVAdmin* Admin;
    THostApp* App;
    TTWTreeView* Tree;
    TTWListView* List;
    THostGroup* Accounts;
    THostScreen* Logon;

    TEditor()
    {
        auto* layout = new QHBoxLayout(&Form);
        Tree = new TTWTreeView(&Form);
        List = new TTWListView(&Form);
        layout->addWidget(Tree);
        layout->addWidget(List);
        Admin = new TOVAdmin(&Form);
        App = Admin->App();
        App->SetDesc("Bank");
        for (const TNodeClass* cls : {&THostApp::StaticClass(), &THostGroup::StaticClass(), &THostScreen::StaticClass(),
                                      &THostRule::StaticClass()})
            Tree->AddClass(*cls);
        Accounts = Add<THostGroup>(App, "Accounts");
        Logon = Add<THostScreen>(Accounts, "Logon");
        Add<THostScreenField>(Logon, "User");
        Tree->ClearNodes();
        Tree->AddNode(App);
    }
};

} // namespace

TEST(TwTreeView, FollowsOwnershipAndTheChangeNotice)
{
    TEditor e;
    // Screen fields are not among the shown classes.
    EXPECT_EQ(Dump(*e.Tree), "Bank(Accounts(Logon))");
    EXPECT_EQ(e.Tree->FindItem(e.Logon)->data(0, ImageIndexRole).toInt(), e.Logon->RegistryIndex());
    EXPECT_EQ(e.Tree->NodeOf(e.Tree->FindItem(e.Logon)), e.Logon);

    auto* menu = Add<THostScreen>(e.Accounts, "Menu");
    auto* rule = Add<THostRule>(e.App, "Main menu");
    Add<THostRule>(menu, "Inner");
    EXPECT_EQ(Dump(*e.Tree), "Bank(Accounts(Logon,Menu(Inner)),Main menu)");

    menu->SetDesc("Main");
    e.Admin->NotifyChanged(menu);
    EXPECT_EQ(Dump(*e.Tree), "Bank(Accounts(Logon,Main(Inner)),Main menu)");

    // A freed node takes its item and those of what it owned along.
    delete menu;
    EXPECT_EQ(Dump(*e.Tree), "Bank(Accounts(Logon),Main menu)");
    delete e.Accounts;
    EXPECT_EQ(Dump(*e.Tree), "Bank(Main menu)");

    // While the manager updates, the views hear nothing.
    e.Admin->SetUpdating(true);
    auto* quiet = Add<THostGroup>(e.App, "Quiet");
    rule->SetDesc("Renamed");
    e.Admin->NotifyChanged(rule);
    delete quiet;
    e.Admin->SetUpdating(false);
    EXPECT_EQ(Dump(*e.Tree), "Bank(Main menu)");
}

TEST(TwTreeView, ShowsOnlyItsClassesAndPutsOrphansAtTheTop)
{
    TEditor e;
    TTWTreeView rules(&e.Form);
    rules.AddClass(THostApp::StaticClass());
    rules.AddClass(THostRule::StaticClass());
    rules.AddNode(e.App);
    EXPECT_EQ(Dump(rules), "Bank");

    // A screen is not shown; a rule owned by a screen without an item goes to the top.
    auto* menu = Add<THostScreen>(e.App, "Menu");
    auto* inner = Add<THostRule>(menu, "Inner");
    Add<THostRule>(e.App, "Outer");
    EXPECT_EQ(Dump(rules), "Bank(Outer) Inner");

    // Renaming or removing nodes without an item changes nothing; the others follow.
    menu->SetDesc("Still hidden");
    e.Admin->NotifyChanged(menu);
    rules.RenameNode(e.Logon);
    rules.RemoveNode(e.Logon);
    inner->SetDesc("Inside");
    e.Admin->NotifyChanged(inner);
    EXPECT_EQ(Dump(rules), "Bank(Outer) Inside");
    delete menu;
    EXPECT_EQ(Dump(rules), "Bank(Outer)");
    EXPECT_EQ(rules.FindItem(inner), nullptr);
}

TEST(TwTreeView, PastedSubtreeAppearsWithItsNames)
{
    TEditor e;
    TTWClipBoard clip;
    clip.CopyNodes({e.Accounts});
    std::vector<THostNode*> pasted;
    clip.PasteNodes(nullptr, e.App, pasted);
    ASSERT_EQ(pasted.size(), 1u);
    EXPECT_EQ(Dump(*e.Tree), "Bank(Accounts(Logon),Accounts(Logon))");
    EXPECT_NE(e.Tree->FindItem(pasted[0]), e.Tree->FindItem(e.Accounts));
    QGuiApplication::clipboard()->clear();
}

TEST(TwListView, ListsWhatOneNodeOwnsAndFollowsTheNotice)
{
    TEditor e;
    auto* menu = Add<THostScreen>(e.Accounts, "Menu");
    auto* elsewhere = Add<THostGroup>(e.App, "Elsewhere");
    e.List->SetNode(e.Accounts);
    EXPECT_EQ(Dump(*e.List), "Logon,Menu");
    EXPECT_EQ(e.List->NodeOf(e.List->item(1)), menu);
    EXPECT_EQ(e.List->item(1)->data(ImageIndexRole).toInt(), menu->RegistryIndex());

    // Any class owned by the shown node; nothing owned by another.
    Add<THostScreenLink>(e.Accounts, "Sign on");
    Add<THostScreen>(elsewhere, "Far");
    Add<THostScreenField>(e.Logon, "Password");
    EXPECT_EQ(Dump(*e.List), "Logon,Menu,Sign on");

    menu->SetDesc("Main");
    e.Admin->NotifyChanged(menu);
    e.Admin->NotifyChanged(elsewhere);
    EXPECT_EQ(Dump(*e.List), "Logon,Main,Sign on");
    delete menu;
    EXPECT_EQ(Dump(*e.List), "Logon,Sign on");

    // Showing the same node again keeps the list; another node replaces it.
    e.List->item(0)->setText("kept");
    e.List->SetNode(e.Accounts);
    EXPECT_EQ(Dump(*e.List), "kept,Sign on");
    e.List->SetNode(e.Logon);
    EXPECT_EQ(Dump(*e.List), "User,Password");
    EXPECT_TRUE(e.List->updatesEnabled());
    e.List->SetNode(nullptr);
    EXPECT_EQ(e.List->count(), 0);
}

TEST(TwTreeView, Pictures)
{
    TEditor e;
    auto* menu = Add<THostScreen>(e.Accounts, "Menu");
    Add<THostRule>(menu, "Menu rule");
    Add<THostRule>(e.App, "Sign-off rule");
    Add<THostScreenLink>(e.Accounts, "Sign on");
    e.Tree->expandAll();
    e.List->SetNode(e.Accounts);
    e.Form.resize(420, 220);
    e.Form.show();
    ASSERT_TRUE(e.Form.grab().save(QString::fromStdString(TestOutputPath("twtreeview.png"))));
}
