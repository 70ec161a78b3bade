// The node clipboard: copying and pasting subtrees through the system clipboard, and what
// paste does with data that another program put under our formats.

#include "TwNodeTestTree.h"
#include "support/TestSupport.h"
#include "uTwClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

class TwClipboard : public twtest::TRegisteredNodes {
protected:
    void SetUp() override { QGuiApplication::clipboard()->clear(); }
    void TearDown() override { QGuiApplication::clipboard()->clear(); }

    static void Put(const QString& Format, const QByteArray& Bytes)
    {
        auto* data = new QMimeData;
        data->setData(Format, Bytes);
        QGuiApplication::clipboard()->setMimeData(data);
    }
};

// A group holding a logon screen with its field and a link from it to a menu screen.
struct TSample {
    TTree Tree;
    THostGroup* Group;
    THostScreen* Logon;
    THostScreen* Menu;
    THostScreenField* User;
    THostScreenLink* Link;
    TSample()
    {
        Group = Tree.Add<THostGroup>(Tree.App, "Accounts");
        Logon = Tree.Add<THostScreen>(Group, "Logon");
        User = Tree.Add<THostScreenField>(Logon, "User");
        User->SetRow(5);
        User->SetCol(12);
        Menu = Tree.Add<THostScreen>(Group, "Menu");
        Link = Tree.Add<THostScreenLink>(Logon, "Sign on");
        Link->SetTargetScreen(Menu);
        Link->SetActionField(User);
    }
};

template <class T> T* ChildOf(THostNode* Parent, const std::string& Desc)
{
    for (THostNode* child : Parent->Children())
        if (auto* node = dynamic_cast<T*>(child); node && node->Desc() == Desc)
            return node;
    return nullptr;
}

void CollectGuids(THostNode* Node, std::vector<std::string>& Guids)
{
    Guids.push_back(GuidToString(Node->Guid()));
    for (THostNode* child : Node->Children())
        CollectGuids(child, Guids);
}

std::string Saved(THostNode* Node)
{
    TMemoryStream stream;
    Node->SaveToStream(stream);
    return stream.Bytes();
}

} // namespace

TEST_F(TwClipboard, CopiedSubtreePastesTwiceNextToItsOriginalWithFreshGuidsAndOwnReferences)
{
    TSample s;
    QGuiApplication::clipboard()->setText("kept");
    TTWClipBoard clip;
    clip.CopyNodes({s.Group});

    const QMimeData* held = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(held->data(TTWClipBoard::ClassFormat), QByteArray("THostGroup", 11));
    EXPECT_EQ(held->text(), "kept");
    EXPECT_EQ(clip.GetComponentClassName(), "THostGroup");
    // The clipboard fuzz target's seed.
    WriteTestFile(TestOutputPath("twclipboard-seed.bin"), held->data(TTWClipBoard::NodesFormat).toStdString());

    const std::string original = Saved(s.Group);
    std::vector<THostNode*> pasted;
    clip.PasteNodes(s.Tree.App, s.Tree.App, pasted);
    clip.PasteNodes(s.Tree.App, s.Tree.App, pasted);
    ASSERT_EQ(pasted.size(), 2u);

    std::vector<std::string> guids;
    CollectGuids(s.Group, guids);
    for (THostNode* copy : pasted) {
        ASSERT_EQ(copy->ParentNode(), s.Tree.App);
        EXPECT_EQ(copy->Owner(), s.Tree.App);
        EXPECT_EQ(copy->Desc(), "Accounts");
        auto* logon = ChildOf<THostScreen>(copy, "Logon");
        auto* menu = ChildOf<THostScreen>(copy, "Menu");
        ASSERT_TRUE(logon && menu);
        // Every node once, owned by and a child of the node that held it.
        ASSERT_EQ(logon->ChildCount(), 2);
        auto* user = ChildOf<THostScreenField>(logon, "User");
        auto* link = ChildOf<THostScreenLink>(logon, "Sign on");
        ASSERT_TRUE(user && link);
        EXPECT_EQ(user->Owner(), logon);
        EXPECT_EQ(link->Owner(), logon);
        EXPECT_EQ(user->Row(), 5);
        EXPECT_EQ(user->Col(), 12);
        EXPECT_EQ(copy->ComponentCount(), 2);
        // References inside the copy follow the copy.
        EXPECT_EQ(link->TargetScreen(), menu);
        EXPECT_EQ(link->ActionField(), user);
        CollectGuids(copy, guids);
    }
    EXPECT_EQ(std::set<std::string>(guids.begin(), guids.end()).size(), guids.size());
    // The original is untouched.
    EXPECT_EQ(s.Link->TargetScreen(), s.Menu);
    EXPECT_EQ(s.Link->ActionField(), s.User);
    EXPECT_EQ(Saved(s.Group), original);
    EXPECT_EQ(s.Tree.App->ChildCount(), 3);
}

TEST_F(TwClipboard, SeveralNodesPasteInOrderUnderAnotherParent)
{
    TSample s;
    auto* other = s.Tree.Add<THostGroup>(s.Tree.App, "Other");
    TTWClipBoard clip;
    clip.CopyNodes({s.Menu, s.Logon});
    EXPECT_EQ(clip.GetComponentClassName(), "THostScreen");
    // More than the count can say is refused, and the clipboard keeps what it held.
    EXPECT_THROW(clip.CopyNodes(std::vector<THostNode*>(65536, s.Group)), Exception);
    EXPECT_EQ(clip.GetComponentClassName(), "THostScreen");
    std::vector<THostNode*> pasted;
    clip.PasteNodes(nullptr, other, pasted);
    ASSERT_EQ(pasted.size(), 2u);
    EXPECT_EQ(pasted[0]->Desc(), "Menu");
    EXPECT_EQ(pasted[1]->Desc(), "Logon");
    // The link's target was outside the copy: it stays with the original menu.
    auto* link = ChildOf<THostScreenLink>(pasted[1], "Sign on");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->TargetScreen(), pasted[0]);
    EXPECT_EQ(link->ActionField(), ChildOf<THostScreenField>(pasted[1], "User"));
}

TEST_F(TwClipboard, PasteUnderAParentThatCannotHoldTheClassIsRefused)
{
    TSample s;
    auto* rule = s.Tree.Add<THostRule>(s.Tree.App, "Rule");
    auto* id = s.Tree.Add<THostScreenId>(rule, "Id");
    struct Case {
        THostNode* Copied;
        THostNode* Parent;
    };
    const Case cases[] = {
        {s.Group, s.Logon},      // a group under a screen
        {id, s.Group},           // a screen id belongs under a rule only
        {s.User, s.Group},       // a screen field under a group
        {s.Tree.App, s.Group},   // an application anywhere
    };
    for (const Case& c : cases) {
        TTWClipBoard clip;
        clip.CopyNodes({c.Copied});
        const int before = c.Parent->ChildCount();
        std::vector<THostNode*> pasted;
        EXPECT_THROW(clip.PasteNodes(nullptr, c.Parent, pasted), Exception) << c.Copied->ClassName();
        EXPECT_TRUE(pasted.empty());
        EXPECT_EQ(c.Parent->ChildCount(), before);
    }
}

TEST_F(TwClipboard, ForeignOrBrokenDataPastesNothingItCannotRead)
{
    TSample s;
    const QByteArray valid = TTWClipBoard::NodesData({s.Logon});
    QByteArray unknown("\x01\x00", 2);
    unknown += TTWClipBoard::NodesData({s.Logon}).mid(2);
    unknown.replace("THostScreenLink", "TSomeOtherThing");

    std::vector<QByteArray> cases = {
        QByteArray("hello, world"),
        QByteArray("\xFF\xFF", 2),                              // many nodes, none there
        QByteArray("\x01\x00\x06\x04TFoo", 8),                  // a class nobody knows
        valid + QByteArray("x"),                                // something after the nodes
        unknown,                                                // an unknown class deep inside
    };
    // Cut short anywhere.
    for (qsizetype n = 0; n < valid.size(); ++n)
        cases.push_back(valid.left(n));
    // Counts that say more than there is, the node data overwritten byte by byte.
    for (qsizetype i = 2; i < valid.size(); i += 3) {
        QByteArray bent = valid;
        bent[i] = static_cast<char>(0xFF);
        cases.push_back(bent);
    }

    for (const QByteArray& bytes : cases) {
        Put(TTWClipBoard::NodesFormat, bytes);
        const std::vector<THostNode*> before = s.Group->Children();
        std::vector<THostNode*> pasted;
        try {
            TTWClipBoard().PasteNodes(nullptr, s.Group, pasted);
        } catch (const Exception&) {
        }
        // What was read stays whole and in place; a failing entry leaves nothing behind.
        ASSERT_EQ(s.Group->ChildCount(), static_cast<int>(before.size() + pasted.size()));
        for (THostNode* node : pasted) {
            EXPECT_EQ(node->ParentNode(), s.Group);
            Saved(node);
            delete node;
        }
    }
    // Strict prefixes never read as complete.
    for (qsizetype n = 0; n < valid.size(); ++n) {
        std::vector<THostNode*> pasted;
        EXPECT_ANY_THROW(TTWClipBoard::ReadNodes(valid.left(n), nullptr, s.Group, pasted)) << n;
        for (THostNode* node : pasted)
            delete node;
    }
    EXPECT_EQ(s.Link->TargetScreen(), s.Menu);
}

TEST_F(TwClipboard, WithoutOurFormatsPasteDoesNothingAndTheClassNameIsEmpty)
{
    TSample s;
    QGuiApplication::clipboard()->setText("THostScreen");
    std::vector<THostNode*> pasted;
    TTWClipBoard clip;
    clip.PasteNodes(nullptr, s.Group, pasted);
    EXPECT_TRUE(pasted.empty());
    EXPECT_EQ(s.Group->ChildCount(), 2);
    EXPECT_EQ(clip.GetComponentClassName(), "");

    const std::pair<QByteArray, std::string> names[] = {
        {QByteArray("THostScreen", 12), "THostScreen"},
        {QByteArray("THostRule"), "THostRule"},                 // no NUL at all
        {QByteArray("THostRule\0junk", 14), "THostRule"},
        {QByteArray("<script>\0", 9), ""},
        {QByteArray(300, 'A'), ""},
        {QByteArray(), ""},
    };
    for (const auto& [bytes, expected] : names) {
        Put(TTWClipBoard::ClassFormat, bytes);
        EXPECT_EQ(clip.GetComponentClassName(), expected);
    }
}
