// The template manager: template files and their backups, Id numbering, streams, the
// change notice to the program's windows, the shared application list and plug-ins.

#include "FolderContents.h"
#include "support/TestSupport.h"
#include "uOvAdmin.h"

#include <QFile>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The window that holds a manager, as the editor frame's form does.
class TForm : public TQtComponent<QWidget> {
public:
    using TQtComponent::TQtComponent;
};

// Records the change notices it receives.
template <class Base>
class TProbe : public Base {
public:
    using Base::Base;
    std::vector<std::pair<THostNode*, int>> Seen;

protected:
    bool event(QEvent* Event) override
    {
        if (Event->type() == TModelChangedEvent::EventType()) {
            auto* e = static_cast<TModelChangedEvent*>(Event);
            Seen.emplace_back(e->Node(), e->Kind());
            return true;
        }
        return Base::event(Event);
    }
};
using TLeaf = TProbe<QWidget>;
using TViewProbe = TProbe<QTreeView>;

template <class T>
T* Add(THostNode* Parent, const std::string& Desc)
{
    auto* node = new T(Parent);
    node->SetParentComponent(Parent);
    node->SetDesc(Desc);
    return node;
}

// A small template: a group with a screen and its field, and a rule.
struct TSample {
    THostGroup* Group;
    THostScreen* Screen;
    THostRule* Rule;
    explicit TSample(TOVAdmin& Admin)
    {
        THostApp* app = Admin.App();
        Group = Add<THostGroup>(app, "Accounts");
        Screen = Add<THostScreen>(Group, "Logon");
        Add<THostScreenField>(Screen, "User")->SetRow(5);
        Rule = Add<THostRule>(app, "Menu");
        Rule->Pattern = "MAIN MENU";
        app->SetInitialScreen(Rule);
        app->SetDefaultHTML("Start.htm");
        app->SetDefaultAsp("Run.asp");
    }
};

std::string ReadFile(const std::string& Name)
{
    std::ifstream in(Name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class OvAdmin : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    std::string Path(const char* Name) const { return Dir.filePath(Name).toStdString(); }
};

} // namespace

TEST_F(OvAdmin, SaveRenumbersKeepsABackupAndLoadsBack)
{
    const std::string file = Path("app.twr");
    const std::string backup = Path("app.~wr");
    WriteTestFile(backup, "an older backup");
    {
        TOVAdmin admin(nullptr);
        TSample sample(admin);
        // Ids as an editing session leaves them: arbitrary and clashing.
        sample.Group->SetId(40);
        sample.Screen->SetId(40);
        sample.Rule->SetId(0);
        admin.SaveTemplate(file);
        EXPECT_EQ(admin.App()->Id(), 1);
        // Ownership order, depth first: group 2, screen 3, field 4, rule 5.
        EXPECT_EQ(sample.Group->Id(), 2);
        EXPECT_EQ(sample.Screen->Id(), 3);
        EXPECT_EQ(sample.Screen->Child(0)->Id(), 4);
        EXPECT_EQ(sample.Rule->Id(), 5);
        // No file yet to keep: the older backup is untouched.
        EXPECT_EQ(ReadFile(backup), "an older backup");

        const std::string first = ReadFile(file);
        sample.Rule->SetDesc("Main menu");
        admin.SaveTemplate(file);
        EXPECT_EQ(ReadFile(backup), first);
        EXPECT_NE(ReadFile(file), first);
    }

    EXPECT_EQ(OlefilePaths(file), "THostApp.1\n"
                                "THostApp.1/NodeData\n"
                                "THostApp.1/THostGroup.2\n"
                                "THostApp.1/THostGroup.2/NodeData\n"
                                "THostApp.1/THostGroup.2/THostScreen.3\n"
                                "THostApp.1/THostGroup.2/THostScreen.3/NodeData\n"
                                "THostApp.1/THostGroup.2/THostScreen.3/NodeData1\n"
                                "THostApp.1/THostGroup.2/THostScreen.3/NodeData2\n"
                                "THostApp.1/THostGroup.2/THostScreen.3/NodeData3\n"
                                "THostApp.1/THostRule.5\n"
                                "THostApp.1/THostRule.5/NodeData\n");

    TOVAdmin admin(nullptr);
    admin.Open(file);
    THostApp* app = admin.App();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(admin.ChildCount(), 1);
    EXPECT_EQ(app->ParentNode(), &admin);
    EXPECT_FALSE(admin.Updating());
    EXPECT_FALSE(app->Updating());
    EXPECT_EQ(admin.StorageName(), file);
    EXPECT_EQ(admin.DefaultPage, "Start.htm");
    EXPECT_EQ(admin.FormAction, "Run.asp");
    // Children come back in the file's order of storage names, not the order saved.
    ASSERT_EQ(app->ChildCount(), 2);
    THostNode* group = THostNode::FindChild(app, &THostGroup::StaticClass());
    THostNode* rule = THostNode::FindChild(app, &THostRule::StaticClass());
    ASSERT_TRUE(group && rule);
    EXPECT_EQ(group->Desc(), "Accounts");
    ASSERT_EQ(group->ChildCount(), 1);
    auto* screen = dynamic_cast<THostScreen*>(group->Child(0));
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->ChildCount(), 1);
    EXPECT_EQ(screen->Child(0)->Desc(), "User");
    EXPECT_EQ(rule->Desc(), "Main menu");
    // The reference was resolved when loading ended.
    EXPECT_EQ(app->InitialScreen(), rule);
    EXPECT_EQ(screen->Manager(), &admin);
}

TEST_F(OvAdmin, BackupNames)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/t/app.twr", "/t/app.~wr"},
        {"/t/app.TWR", "/t/app.~WR"},
        {"/t/app.tw", "/t/app.~w"},
        {"/t/app.t", "/t/app.~"},
        {"/t.d/app", "/t.d/app.~"},
        {"/t/app.~wr", "/t/app.~wr"},
    };
    for (const auto& [name, backup] : cases)
        EXPECT_EQ(TOVAdmin::BackupName(name), backup) << name;
}

// Saving never merges into what the old file held, and never throws away a file that
// cannot be kept as a backup.
TEST_F(OvAdmin, SaveReplacesTheOldFileOrKeepsIt)
{
    const std::string file = Path("app.twr");
    {
        TRootStorage root(file, amReadWrite, smExclusive, tmDirect, true);
        THostGroup stray(nullptr);
        stray.SetId(9);
        stray.SaveToStorage(root);
        root.Commit();
    }
    const std::string old = ReadFile(file);
    // A folder holds the backup's name, so the old file cannot become the backup: the save
    // fails with both as they were, after the new file had already taken the old one's place.
    std::filesystem::create_directories(Path("app.~wr/keep"));
    const auto before = FolderContents(Dir.path().toStdString());
    TOVAdmin admin(nullptr);
    Add<THostGroup>(admin.App(), "New");
    EXPECT_EQ(ThrownMessage([&] { admin.SaveTemplate(file); }),
              "Cannot write file \"" + Path("app.~wr") + "\". Is a directory");
    EXPECT_EQ(FolderContents(Dir.path().toStdString()), before);
    EXPECT_TRUE(std::filesystem::is_directory(Path("app.~wr/keep")));
    EXPECT_TRUE(admin.TemplateFile().empty());

    // Once it can, the old content does not survive into the new file.
    std::filesystem::remove_all(Path("app.~wr"));
    admin.SaveTemplate(file);
    EXPECT_EQ(ReadFile(Path("app.~wr")), old);
    EXPECT_EQ(OlefilePaths(file), "THostApp.1\n"
                                  "THostApp.1/NodeData\n"
                                  "THostApp.1/THostGroup.2\n"
                                  "THostApp.1/THostGroup.2/NodeData\n");
    TOVAdmin loaded(nullptr);
    loaded.Open(file);
    ASSERT_EQ(loaded.App()->ChildCount(), 1);
    EXPECT_EQ(loaded.App()->Child(0)->Desc(), "New");

    // A file that is not a template: kept as the backup under an ordinary name, left alone
    // under a name that is its own backup name.
    struct Case {
        const char* Name;
        bool Saved;
    };
    for (const Case& c : {Case{"notes.twr", true}, Case{"notes.~wr", false}}) {
        const std::string name = Path(c.Name);
        WriteTestFile(name, "precious");
        if (c.Saved) {
            admin.SaveTemplate(name);
            EXPECT_EQ(ReadFile(TOVAdmin::BackupName(name)), "precious");
        } else {
            EXPECT_THROW(admin.SaveTemplate(name), ECompDocError);
            EXPECT_EQ(ReadFile(name), "precious");
        }
    }
}

// The backup is the old file as it was, permissions and time included, and the new file
// keeps the permissions the person gave the old one.
TEST_F(OvAdmin, TheBackupKeepsTheOldFilesModeAndTime)
{
    const std::string file = Path("app.twr");
    TOVAdmin admin(nullptr);
    TSample sample(admin);
    admin.SaveTemplate(file);
    EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms(0644));
    std::filesystem::permissions(file, std::filesystem::perms(0640));
    const auto stamp = std::filesystem::file_time_type::clock::now() - std::chrono::hours(50);
    std::filesystem::last_write_time(file, stamp);
    const std::string old = ReadFile(file);

    sample.Rule->SetDesc("Main menu");
    admin.SaveTemplate(file);
    const std::string backup = Path("app.~wr");
    EXPECT_EQ(ReadFile(backup), old);
    EXPECT_EQ(std::filesystem::last_write_time(backup), stamp);
    EXPECT_EQ(std::filesystem::status(backup).permissions(), std::filesystem::perms(0640));
    EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms(0640));
    EXPECT_NE(std::filesystem::last_write_time(file), stamp);
}

TEST_F(OvAdmin, DamagedOrMissingStreamsLeaveWhatWasRead)
{
    const std::string file = Path("damaged.twr");
    {
        TOVAdmin admin(nullptr);
        TSample sample(admin);
        admin.SaveTemplate(file);
    }
    {
        // The group's record cut short, the rule's record gone.
        TRootStorage root(file, amReadWrite, smExclusive, tmDirect, true);
        TStorage app("THostApp.1", &root, amReadWrite, tmDirect, false);
        {
            TStorage group("THostGroup.2", &app, amReadWrite, tmDirect, false);
            TStorageStream data("NodeData", &group, amReadWrite, true);
            data.Write("\x03\x01\x07\x02", 4);
        }
        {
            TStorage rule("THostRule.5", &app, amReadWrite, tmDirect, false);
            rule.DeleteElement("NodeData");
        }
        root.Commit();
    }
    TOVAdmin admin(nullptr);
    admin.Open(file);
    THostApp* app = admin.App();
    ASSERT_EQ(app->ChildCount(), 2);
    THostNode* group = THostNode::FindChild(app, &THostGroup::StaticClass());
    auto* rule = dynamic_cast<THostRule*>(THostNode::FindChild(app, &THostRule::StaticClass()));
    ASSERT_TRUE(group && rule);
    EXPECT_EQ(group->Desc(), "");
    // The load went on below and beside the damaged nodes.
    ASSERT_EQ(group->ChildCount(), 1);
    EXPECT_EQ(group->Child(0)->Desc(), "Logon");
    EXPECT_EQ(group->Child(0)->ChildCount(), 1);
    EXPECT_EQ(rule->Pattern, ".");
    EXPECT_EQ(admin.DefaultPage, "Start.htm");

    // A second application beside the first is not read: the first one stays whole.
    const std::string twoApps = Path("two.twr");
    {
        TRootStorage root(twoApps, amReadWrite, smExclusive, tmDirect, true);
        for (int id : {1, 2}) {
            TOVAdmin writer(nullptr);
            writer.App()->SetDesc("App " + std::to_string(id));
            Add<THostGroup>(writer.App(), "Group");
            writer.App()->SetId(id);
            writer.App()->SaveToStorage(root);
        }
        root.Commit();
    }
    TOVAdmin two(nullptr);
    two.Open(twoApps);
    EXPECT_EQ(two.ChildCount(), 1);
    EXPECT_EQ(two.App()->Desc(), "App 1");
    EXPECT_EQ(two.App()->ChildCount(), 1);
    EXPECT_FALSE(two.App()->Updating());
}

TEST_F(OvAdmin, UnreadableTemplatesFailWithTheFileName)
{
    const std::string text = Path("text.twr");
    WriteTestFile(text, "not a compound file");
    const std::string groupFirst = Path("group.twr");
    {
        TRootStorage root(groupFirst, amReadWrite, smExclusive, tmDirect, true);
        THostGroup group(nullptr);
        group.SetId(1);
        group.SetDesc("Lost");
        group.SaveToStorage(root);
        root.Commit();
    }
    const std::string missing = Path("missing.twr");
    struct Case {
        std::string File;
        int NodesLeft; // nodes created before the failure stay in the manager's tree
    };
    for (const Case& c : {Case{text, 0}, Case{missing, 0}, Case{groupFirst, 1}}) {
        TOVAdmin admin(nullptr);
        EXPECT_EQ(ThrownMessage([&] { admin.Open(c.File); }), "Can't load template file \"" + c.File + "\"");
        EXPECT_EQ(admin.ChildCount(), c.NodesLeft) << c.File;
        EXPECT_FALSE(admin.Updating());
        // The file that failed is left as it was.
        if (c.File == text)
            EXPECT_EQ(ReadFile(text), "not a compound file");
    }
}

TEST_F(OvAdmin, ChangesReachEveryLeafWidgetOfEveryWindowUnlessUpdating)
{
    TForm form;
    auto* panel = new TLeaf(&form);
    auto* inPanel = new TLeaf(panel);
    auto* alsoInPanel = new TLeaf(panel);
    auto* onForm = new TLeaf(&form);
    auto* view = new TViewProbe(&form);
    // A view with a widget of its own in a cell is still one control.
    QStandardItemModel model(1, 1);
    view->setModel(&model);
    auto* inCell = new TLeaf;
    view->setIndexWidget(model.index(0, 0), inCell);
    // Another window of the program, never shown.
    TForm other;
    auto* elsewhere = new TLeaf(&other);

    auto* admin = new TOVAdmin(&form);
    THostApp* app = admin->App();
    TemplateModified = false;
    auto* group = Add<THostGroup>(app, "Accounts");
    EXPECT_TRUE(TemplateModified);
    admin->NotifyChanged(group);

    const std::vector<std::pair<THostNode*, int>> expected = {{group, nkAdded}, {group, nkDescChanged}};
    for (TLeaf* leaf : {inPanel, alsoInPanel, onForm, elsewhere})
        EXPECT_EQ(leaf->Seen, expected);
    // A widget holding controls passes the notice on; an item view takes it itself.
    EXPECT_TRUE(panel->Seen.empty());
    EXPECT_EQ(view->Seen, expected);
    EXPECT_TRUE(inCell->Seen.empty());

    // Nothing while loading or pasting.
    admin->SetUpdating(true);
    Add<THostScreen>(group, "Logon");
    admin->NotifyChanged(group);
    admin->SetUpdating(false);
    EXPECT_EQ(onForm->Seen.size(), 2u);

    // Removal is told too, for the group and then for the screen it held.
    THostNode* screen = group->Child(0);
    delete group;
    ASSERT_EQ(onForm->Seen.size(), 4u);
    EXPECT_EQ(onForm->Seen[2], std::make_pair(static_cast<THostNode*>(group), int(nkRemoved)));
    EXPECT_EQ(onForm->Seen[3], std::make_pair(screen, int(nkRemoved)));

    // A manager on no window tells nobody.
    TOVAdmin loose(nullptr);
    Add<THostGroup>(loose.App(), "Unseen");
    EXPECT_EQ(onForm->Seen.size(), 4u);
}

TEST_F(OvAdmin, AnApplicationReplacesThePreviousOne)
{
    const std::string file = Path("replace.twr");
    TOVAdmin admin(nullptr);
    TSample sample(admin);
    QPointer<THostApp> first = admin.App();
    QPointer<THostNode> group = sample.Group;
    admin.SaveTemplate(file);

    admin.Open(file);
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(group.isNull());
    EXPECT_EQ(admin.ChildCount(), 1);
    QPointer<THostApp> second = admin.App();

    // Through a stream as well, with the same tree.
    TMemoryStream stream;
    admin.SaveToStream(stream);
    stream.SetPosition(0);
    admin.LoadFromStream(stream);
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(admin.ChildCount(), 1);
    EXPECT_FALSE(admin.App()->Updating());
    ASSERT_EQ(admin.App()->ChildCount(), 2);
    EXPECT_EQ(admin.App()->InitialScreen(), THostNode::FindChild(admin.App(), &THostRule::StaticClass()));

    admin.NewApp();
    EXPECT_EQ(admin.ChildCount(), 1);
    EXPECT_EQ(admin.App()->ChildCount(), 0);
    EXPECT_EQ(admin.App()->ParentNode(), &admin);

    // A manager read from a form takes the one application it holds.
    TOVAdmin read(nullptr);
    THostApp* held = read.App();
    read.Loaded();
    EXPECT_EQ(read.App(), held);
    EXPECT_TRUE(read.App()->OnChange == THostApp::TChangeHandler(&read, &TOVAdmin::BroadcastChange));
}

TEST_F(OvAdmin, SharedManagersShareEachTemplateOnce)
{
    const std::string file = Path("shared.twr");
    {
        TOVAdmin writer(nullptr);
        TSample sample(writer);
        writer.SaveTemplate(file);
    }
    EXPECT_EQ(SharedAppList(), nullptr);

    auto a = std::make_unique<TOVAdmin>(nullptr, 1);
    auto b = std::make_unique<TOVAdmin>(nullptr, 1);
    ASSERT_NE(SharedAppList(), nullptr);
    EXPECT_TRUE(a->Shared());
    a->Open(file);
    b->Open(file);
    QPointer<THostApp> app = a->App();
    ASSERT_FALSE(app.isNull());
    EXPECT_EQ(b->App(), app);
    EXPECT_EQ(app->OpenCount, 2);
    EXPECT_TRUE(app->Shared());
    EXPECT_TRUE(app->RunTime());
    EXPECT_EQ(b->DefaultPage, "Start.htm");

    // The manager that loaded it goes first; the other still has the whole tree.
    a.reset();
    ASSERT_FALSE(app.isNull());
    EXPECT_EQ(app->OpenCount, 1);
    EXPECT_EQ(app->ChildCount(), 2);

    // A changed file is loaded anew; the old application stays for its user.
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
    auto c = std::make_unique<TOVAdmin>(nullptr, 1);
    c->Open(file, true);
    ASSERT_NE(c->App(), app);
    EXPECT_EQ(c->App()->OpenCount, 2);
    TAppList* list = SharedAppList();
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ(list->Name(0), file + "*OLD");
    EXPECT_EQ(list->Item(0), app);
    EXPECT_EQ(list->Name(1), file);

    b.reset();
    EXPECT_TRUE(app.isNull());
    EXPECT_EQ(list->Count(), 1);
    // The pinned application outlives its manager until the last shared manager goes.
    QPointer<THostApp> pinned = c->App();
    c.reset();
    EXPECT_TRUE(pinned.isNull());
    EXPECT_EQ(SharedAppList(), nullptr);
}

// A file that changed into something unreadable leaves its users on the application they
// share, each of them counted.
TEST_F(OvAdmin, AFailedReloadKeepsTheSharedApplication)
{
    const std::string file = Path("spoilt.twr");
    {
        TOVAdmin writer(nullptr);
        TSample sample(writer);
        writer.SaveTemplate(file);
    }
    auto a = std::make_unique<TOVAdmin>(nullptr, 1);
    a->Open(file);
    QPointer<THostApp> app = a->App();
    WriteTestFile(file, "spoilt");
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
    auto b = std::make_unique<TOVAdmin>(nullptr, 1);
    b->Open(file);
    EXPECT_EQ(b->App(), app);
    EXPECT_EQ(app->OpenCount, 2);
    a.reset();
    ASSERT_FALSE(app.isNull());
    EXPECT_EQ(app->ChildCount(), 2);
    b.reset();
    EXPECT_TRUE(app.isNull());
}

TEST_F(OvAdmin, StartUpFillsTheRegistryAndLoadsPackages)
{
    TOVAdmin admin(nullptr);
    EXPECT_EQ(RegistryIndexOf(&THostApp::StaticClass()), 0);
    const int screen = RegistryIndexOf(&THostScreen::StaticClass());
    ASSERT_GE(screen, 0);
    EXPECT_FALSE(RegistryItem(screen).AddItems.empty());
    EXPECT_NE(FindNodeClass("THostRule"), nullptr);

    // A file that is no library is skipped; the next one is loaded.
    WriteTestFile(Path("a.TWL"), "not a library");
    const std::string library = "/usr/lib/x86_64-linux-gnu/libz.so.1";
    ASSERT_TRUE(std::filesystem::exists(library));
    std::filesystem::copy_file(library, Path("b.TWL"));
    WriteTestFile(Path("c.txt"), "not a package name");
    EXPECT_EQ(LoadPlugInPackages(Dir.path()), QStringList{"b.TWL"});
    EXPECT_NE(ReadFile("/proc/self/maps").find(Path("b.TWL")), std::string::npos);

    // A package's start-up enters its node classes into the program's registry.
    EXPECT_EQ(LoadPlugInPackages(ORV_TWL_DIR), QStringList{"SamplePlugIn.TWL"});
    const TNodeClass* sample = FindNodeClass("TSamplePlugInNode");
    ASSERT_NE(sample, nullptr);
    const int index = RegistryIndexOf(sample);
    ASSERT_GE(index, 0);
    EXPECT_EQ(RegistryItem(index).DisplayName, "Sample");
    EXPECT_TRUE(THostApp(nullptr).CanAccept(sample));
}

// Shared managers of a host process open and give up templates from their own threads.
TEST(OvAdminThreads, SharedManagersOnSeveralThreads)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath("threads.twr").toStdString();
    {
        TOVAdmin writer(nullptr);
        TSample sample(writer);
        writer.SaveTemplate(file);
    }
    // One manager stays for the whole run so that the list lives throughout.
    TOVAdmin keeper(nullptr, 1);
    keeper.Open(file);
    QPointer<THostApp> shared = keeper.App();
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                TOVAdmin admin(nullptr, 1);
                admin.Open(file);
                if (admin.App() != shared.data() || admin.App()->ChildCount() != 2)
                    ++wrong;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(shared->OpenCount, 1);
    EXPECT_EQ(SharedAppList()->Count(), 1);
}
