// The host node base and the model's node classes: records, references, subtree streams,
// template-file storages and the node-class registry.

#include "TwNodeTestTree.h"
#include "support/TestSupport.h"
#include "uOrvScreenControl.h"
#include "uTWConst.h"
#include "uTwActionNodes.h"
#include "uTwNodes.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {


// The form that holds a manager; its slots are the methods a node's OnSelect can name.
class TSelectForm : public TQtComponent<QObject> {
    Q_OBJECT
public:
    using TQtComponent::TQtComponent;
public slots:
    // Does nothing when called; it exists so that a node's OnSelect can name a slot the form
    // really has, which the stream reader keeps when it loads the node again.
    void ScreenSelected(QObject*) {}
};

// Fixture name for every test below; it adds nothing, so all of its setup and teardown come from
// twtest::TRegisteredNodes.
class TwNode : public twtest::TRegisteredNodes {};

} // namespace

TEST_F(TwNode, RecordBytesMatchTheTable)
{
    TTree tree;
    auto* style = tree.Add<THostStyle>(tree.App);
    auto* group = tree.Add<THostGroup>(tree.App, "Main");
    // Fixed Ids and GUIDs make the written record predictable, so it can be compared byte for byte
    // with the expected table.
    group->SetId(5);
    group->SetGuid(GuidOf(0x10));
    style->SetId(300);
    style->SetGuid(GuidOf(0xA0));

    // The sixteen GUID bytes of GuidOf(0x10) as they appear in the record, in stored order; the
    // same value prints differently as text in the next test.
    const std::string guid = " 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F";
    // Version 0x0701 (class 1, base 7), Id, GUID, name, Desc, no style, no second ref, no referrers.
    EXPECT_EQ(ToHex(Record([&](TWriter& w) { group->WriteData(w); })),
              "03 01 07 02 05" + guid + " 06 00 06 04 4D 61 69 6E 02 00 02 00 02 00");

    // Once the group has a style, its record carries the style's Id and GUID where the empty
    // reference stood, and the two values after it are unchanged.
    group->SetStyle(style);
    EXPECT_EQ(ToHex(Record([&](TWriter& w) { group->WriteData(w); })),
              "03 01 07 02 05" + guid + " 06 00 06 04 4D 61 69 6E 03 2C 01 A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF 02 00 02 00");
    // The style counts its referrer; its own record has no style.
    EXPECT_TRUE(ToHex(Record([&](TWriter& w) { style->THostNode::WriteData(w); })).ends_with(" 02 00 02 00 02 01"));

    // A target without a positive Id cannot be told from no reference; its GUID would be
    // read as the values that follow, so none is written.
    style->SetId(0);
    // With Id 0 the reference is written exactly as if the group had no style, so the record
    // equals the very first one.
    EXPECT_EQ(ToHex(Record([&](TWriter& w) { group->WriteData(w); })),
              "03 01 07 02 05" + guid + " 06 00 06 04 4D 61 69 6E 02 00 02 00 02 00");
}

TEST_F(TwNode, GuidTextIsTheWindowsForm)
{
    // The first three groups print their bytes reversed (10 11 12 13 becomes 13121110); the last
    // two keep their stored order.
    EXPECT_EQ(GuidToString(GuidOf(0x10)), "{13121110-1514-1716-1819-1A1B1C1D1E1F}");
    EXPECT_TRUE(GuidIsEmpty(TGuid{0, 0, 0, 0, 9}));
    EXPECT_FALSE(GuidIsEmpty(CreateGuid()));
    // Two separate calls give different GUIDs, so each new node can get its own.
    EXPECT_NE(CreateGuid(), CreateGuid());
}

TEST_F(TwNode, SubtreeStreamRoundTripsTheTree)
{
    TTree source;
    auto* group = source.Add<THostGroup>(source.App, "Accounts");
    auto* screen = source.Add<THostScreen>(group, "Logon");
    // An arbitrary cursor position, read back below to show the screen's own data survives the
    // trip.
    screen->SetCursorPos(1841);
    auto* field = source.Add<THostScreenField>(screen, "User");
    field->SetRow(5);
    field->SetCol(20);
    field->Data = "ABC";
    // The flags {tfRow, tfData} are what give the field type tfRequired after reading, as checked
    // on the copy.
    field->SetTestFlags(THostTestFlags{tfRow, tfData});
    auto* rule = source.Add<THostRule>(source.App, "Main menu");
    rule->Pattern = "MAIN +MENU";
    rule->RuleType = hrExclude;
    rule->Area().StartRow = 2;
    auto* id = source.Add<THostScreenId>(rule, "Title");
    id->Row = 1;
    id->Col = 30;
    id->Len = 12;
    // DefaultHTML is changed from its default "Emulator.htm" so that a value really read from the
    // stream can be told from one set by construction.
    source.App->SetDefaultHTML("Other.htm");
    // The first screen added to an application becomes its initial screen without an explicit
    // call; this reference is what must travel as a GUID.
    EXPECT_EQ(source.App->InitialScreen(), screen);

    TMemoryStream stream;
    source.App->SaveToStream(stream);
    // The stream is rewound because SaveToStream leaves the position at the end, and Load reads
    // from the current position.
    stream.SetPosition(0);

    TTree copy;
    // Load reads into the copy's own application, so the children are rebuilt under a different
    // THostApp from the one written.
    copy.Load(copy.App, stream);

    ASSERT_EQ(copy.App->ChildCount(), 2);
    EXPECT_EQ(copy.App->DefaultHTML(), "Other.htm");
    THostNode* g = copy.App->Child(0);
    EXPECT_STREQ(g->ClassName(), "THostGroup");
    EXPECT_EQ(g->Desc(), "Accounts");
    ASSERT_EQ(g->ChildCount(), 1);
    auto* s = dynamic_cast<THostScreen*>(g->Child(0));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->CursorPos(), 1841);
    // The GUID is kept on read because nothing in the copy's tree holds it yet; the paste test
    // below shows the opposite case.
    EXPECT_EQ(s->Guid(), screen->Guid());
    // The reference travelled as a GUID and found the copy.
    EXPECT_EQ(copy.App->InitialScreen(), s);
    ASSERT_EQ(s->ChildCount(), 1);
    auto* f = dynamic_cast<THostScreenField*>(s->Child(0));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Desc(), "User");
    EXPECT_EQ(f->Row(), 5);
    EXPECT_EQ(f->Col(), 20);
    EXPECT_EQ(f->Data, "ABC");
    EXPECT_EQ(f->TestFieldType(), tfRequired);
    auto* r = dynamic_cast<THostRule*>(copy.App->Child(1));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Pattern, "MAIN +MENU");
    EXPECT_EQ(r->RuleType, hrExclude);
    EXPECT_EQ(r->Area().StartRow, 2);
    ASSERT_EQ(r->ChildCount(), 1);
    auto* i = dynamic_cast<THostScreenId*>(r->Child(0));
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->Row, 1);
    EXPECT_EQ(i->Col, 30);
    EXPECT_EQ(i->Len, 12);

    // Writing the copy gives the same bytes again.
    TMemoryStream again;
    copy.App->SaveToStream(again);
    // Equal bytes show that every value written is read back into a field that is written again,
    // with nothing lost or added.
    EXPECT_EQ(ToHex(again.Bytes()), ToHex(stream.Bytes()));
}

// A move shows in the tree (the owner's order) and is what a save keeps (the parent's
// children), and stops at either end.
TEST_F(TwNode, MovesChangeTheTreeAndWhatIsSaved)
{
    TTree source;
    auto* a = source.Add<THostGroup>(source.App, "A");
    auto* b = source.Add<THostGroup>(source.App, "B");
    auto* c = source.Add<THostGroup>(source.App, "C");
    // Collects names in two orders: Components is the owner's list that the tree shows, and
    // Children is the parent's list that a save walks; a move must change both alike.
    const auto order = [](const THostNode* Parent) {
        std::string owned, kids;
        for (int i = 0; i < Parent->ComponentCount(); ++i)
            owned += static_cast<THostNode*>(Parent->Components(i))->Desc();
        for (const THostNode* n : Parent->Children())
            kids += n->Desc();
        return owned + "/" + kids;
    };

    // MoveUp returns the node's index before the move: C sat at 2 and now sits between A and B.
    EXPECT_EQ(c->MoveUp(), 2);
    EXPECT_EQ(order(source.App), "ACB/ACB");
    // A node already first stays put and returns its current index, 0.
    EXPECT_EQ(a->MoveUp(), 0); // first already
    EXPECT_EQ(b->MoveDown(), 2); // last already
    // A, first in ACB, moves down one place, giving CAB, and returns its old index 0.
    EXPECT_EQ(a->MoveDown(), 0);
    EXPECT_EQ(order(source.App), "CAB/CAB");

    // A node with no parent has no siblings to swap with; MoveUp leaves it alone and returns 0.
    THostNode loose(nullptr);
    EXPECT_EQ(loose.MoveUp(), 0);

    TMemoryStream stream;
    source.App->SaveToStream(stream);
    stream.SetPosition(0);
    TTree copy;
    copy.Load(copy.App, stream);
    // The saved and reloaded tree keeps the moved order CAB in both lists.
    EXPECT_EQ(order(copy.App), "CAB/CAB");
}

TEST_F(TwNode, GuidClashOnReadGivesAFreshGuidAndTheReferenceFollowsIt)
{
    const TGuid shared = GuidOf(0x40);
    std::string bytes;
    {
        TTree source;
        auto* first = source.Add<THostScreen>(source.App, "First");
        auto* second = source.Add<THostScreen>(source.App, "Second");
        // The initial screen is set explicitly so that the saved reference points at the first
        // screen, whose GUID both screens will share.
        source.App->SetInitialScreen(first);
        // Standing outside any application, both may carry the same GUID.
        source.App->SetApp(nullptr);
        first->SetApp(nullptr);
        second->SetApp(nullptr);
        first->SetGuid(shared);
        second->SetGuid(shared);
        TMemoryStream stream;
        source.App->SaveToStream(stream);
        // Only the bytes are kept; the source tree is destroyed at the end of this block before
        // anything is read.
        bytes = stream.Bytes();
    }

    TTree tree;
    TMemoryStream stream(bytes);
    tree.Load(tree.App, stream);

    ASSERT_EQ(tree.App->ChildCount(), 2);
    THostNode* first = tree.App->Child(0);
    THostNode* second = tree.App->Child(1);
    EXPECT_EQ(first->Guid(), shared);
    // The second screen's GUID clashes with the first one already indexed, so it gets a fresh,
    // non-empty GUID on read.
    EXPECT_NE(second->Guid(), shared);
    EXPECT_FALSE(GuidIsEmpty(second->Guid()));
    // The pending initial-screen reference, written as the shared GUID, ends bound to the second
    // screen, which took the fresh GUID, and the stored GUID is updated to match.
    EXPECT_EQ(tree.App->InitialScreen(), second);
    EXPECT_EQ(tree.App->InitialScreenGuid(), second->Guid());
    // Once reading ends, neither the clash list nor the pending references keep any entry.
    EXPECT_TRUE(tree.App->Index().ClashedGuids.empty());
    EXPECT_TRUE(tree.App->Index().Fixups.empty());
}

TEST_F(TwNode, APasteNextToItsOriginalTakesFreshGuids)
{
    TTree tree;
    auto* group = tree.Add<THostGroup>(tree.App, "G");
    auto* screen = tree.Add<THostScreen>(group, "S");
    TMemoryStream stream;
    // Only the group's subtree is saved, the same way a copy of one node and its children is made.
    group->SaveToStream(stream);
    stream.SetPosition(0);

    // The paste target starts empty; Load fills it from the group's record, including the name
    // "G".
    auto* paste = tree.Add<THostGroup>(tree.App);
    tree.Load(paste, stream);
    ASSERT_EQ(paste->ChildCount(), 1);
    EXPECT_EQ(paste->Desc(), "G");
    // The originals stay in the same application's index, so the pasted group and its screen both
    // clash and take fresh GUIDs.
    EXPECT_NE(paste->Guid(), group->Guid());
    EXPECT_NE(paste->Child(0)->Guid(), screen->Guid());
    // The index still maps the original screen's GUID to the original, and the fresh GUID to the
    // pasted child.
    EXPECT_EQ(tree.App->Index().GuidIndex.at(GuidToString(screen->Guid())), screen);
    EXPECT_EQ(tree.App->Index().GuidIndex.at(GuidToString(paste->Child(0)->Guid())), paste->Child(0));
}

TEST_F(TwNode, ReferencesOfBaseVersion4AreMatchedById)
{
    const TGuid appGuid = GuidOf(0x01), screenGuid = GuidOf(0x21), otherGuid = GuidOf(0x31);
    const std::string bytes = Record([&](TWriter& w) {
        w.WriteInteger(1);
        // Base version 4, class version 8, Id 1; the reader picks the record layout from these
        // version bytes.
        WriteHead(w, 0x0408, 1, "Old", &appGuid);
        w.WriteInteger(0); // style Id
        w.WriteInteger(0); // second reference Id
        w.WriteString("html");
        // Base versions below 7 keep two strings after the directory (the tag and attribute
        // strings of the later application test); the reader drops them.
        w.WriteString("skipped 1");
        w.WriteString("skipped 2");
        w.WriteString("Start.asp");
        w.WriteString("Start.htm");
        // Old records name the initial screen only by Id, here 7, with no GUID after it.
        w.WriteInteger(7); // InitialScreen by Id only
        w.WriteInteger(2);
        // "Other" (Id 8) is written before "Logon" (Id 7), so binding to the second child proves
        // the match is by Id and not by position.
        for (auto [id, guid, desc] : {std::tuple{8, &otherGuid, "Other"}, std::tuple{7, &screenGuid, "Logon"}}) {
            w.WriteString("THostScreen");
            w.WriteInteger(1);
            WriteHead(w, 0x0403, id, desc, guid);
            w.WriteInteger(0);
            w.WriteInteger(0);
            w.WriteInteger(81);
            for (int i = 0; i < 5; ++i)
                w.WriteChar(char(i + 1));
            w.WriteInteger(0);
            w.WriteBoolean(false);
        }
    });

    TTree tree;
    TMemoryStream stream(bytes);
    // Reading while updating lets references wait until the records they name have been read,
    // which the group and style records below rely on.
    tree.App->SetUpdating(true);
    tree.App->LoadFromStream(stream);

    // A node of the same old format carries a style by Id.
    auto* styled = tree.Add<THostGroup>(tree.App);
    auto* style = tree.Add<THostStyle>(tree.App);
    const std::string groupRecord = Record([](TWriter& w) {
        // Base version 3 with no GUID; the Id after the name is this group's own Id 20, and the
        // value 9 after it is its style, named by Id only.
        WriteHead(w, 0x0301, 20, "Styled", nullptr);
        w.WriteInteger(9);
        w.WriteInteger(0);
    });
    const std::string styleRecord = Record([](TWriter& w) {
        // The style is given Id 9, the Id the group names, and its record is read after the
        // group's, so the reference cannot bind until this record has been read.
        WriteHead(w, 0x0301, 9, "Plug", nullptr);
        w.WriteInteger(0);
        w.WriteInteger(0);
        w.WriteInteger(0); // no plug-in reference
        // The three handler strings complete the style's own part of the record.
        for (const char* handler : {"TakeAction", "GenResponse", "ProcessRequest"})
            w.WriteString(handler);
    });
    TMemoryStream g(groupRecord), s(styleRecord);
    {
        TReader rg(g, 4096), rs(s, 4096);
        styled->ReadData(rg);
        style->ReadData(rs);
    }
    // By the time updating ends, the group's style Id 9 is bound to the style read after it, and
    // the style counts that referrer.
    tree.App->SetUpdating(false);

    // Two screens from the stream plus the group and style added afterwards make four children.
    ASSERT_EQ(tree.App->ChildCount(), 4);
    EXPECT_EQ(tree.App->DefaultAsp(), "Start.asp");
    EXPECT_EQ(tree.App->HTMLDirectory(), "html");
    EXPECT_EQ(tree.App->InitialScreen(), tree.App->Child(1));
    EXPECT_EQ(tree.App->Child(1)->Desc(), "Logon");
    EXPECT_EQ(styled->Style(), style);
    EXPECT_EQ(style->ReferrerCount(), 1);
}

TEST_F(TwNode, RecordVersionsDecideWhatIsRead)
{
    // Each record is the node head of one base version followed by a DictData part
    // (Col 5, Row 3, Len 10); a value read too many or too few shows in the part.
    struct Case {
        // Full version written in the head; its high byte selects which base values follow the
        // name.
        int32_t Version;
        // Writes the head and the base values of that version; every case then appends the same
        // three DictData integers.
        std::function<void(TWriter&)> Head;
    };
    const TGuid guid = GuidOf(0x50);
    const std::vector<Case> cases = {
        {0x0001, [](TWriter& w) { WriteHead(w, 0x0001, 4, "v0", nullptr); }},
        {0x0101, [](TWriter& w) { WriteHead(w, 0x0101, 4, "v1", nullptr); w.WriteInteger(0); }},
        // Base version 2 has a Boolean after the style Id.
        {0x0201, [](TWriter& w) { WriteHead(w, 0x0201, 4, "v2", nullptr); w.WriteInteger(0); w.WriteBoolean(true); }},
        {0x0301, [](TWriter& w) { WriteHead(w, 0x0301, 4, "v3", nullptr); w.WriteInteger(0); w.WriteInteger(0); }},
        {0x0401, [&](TWriter& w) { WriteHead(w, 0x0401, 4, "v4", &guid); w.WriteInteger(0); w.WriteInteger(0); }},
        {0x0601, [&](TWriter& w) { WriteHead(w, 0x0601, 4, "v6", &guid); w.WriteInteger(0); w.WriteInteger(0); w.WriteInteger(3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Version);
        TTree tree;
        auto* node = tree.Add<THostDictData>(tree.App);
        TMemoryStream stream(Record([&](TWriter& w) {
            c.Head(w);
            w.WriteInteger(5);
            w.WriteInteger(3);
            w.WriteInteger(10);
        }));
        TReader reader(stream, 4096);
        node->ReadData(reader);
        EXPECT_EQ(node->Version(), c.Version);
        // The name holds the base version: 0x0601 >> 8 is 6, so "v6".
        EXPECT_EQ(node->Desc(), "v" + std::to_string(c.Version >> 8));
        EXPECT_EQ(node->Col, 5);
        EXPECT_EQ(node->Row, 3);
        EXPECT_EQ(node->Len, 10);
        // Records without a GUID get a fresh one.
        EXPECT_FALSE(GuidIsEmpty(node->Guid()));
        // Only base versions 4 and above carry a GUID, so only those cases keep the written one;
        // older records get a fresh GUID.
        EXPECT_EQ(c.Version >= 0x0400, node->Guid() == guid);
    }
}

TEST_F(TwNode, DestroyingANodeClearsEveryReferenceToIt)
{
    TTree tree;
    auto* style = tree.Add<THostStyle>(tree.App);
    auto* group = tree.Add<THostGroup>(tree.App);
    auto* screen = tree.Add<THostScreen>(group);
    auto* rule = tree.Add<THostRule>(tree.App);
    group->SetStyle(style);
    screen->SetStyle(style);
    rule->SetStyle(style);
    // The screen became the initial screen on creation, which is the one referrer it counts on the
    // next line.
    EXPECT_EQ(tree.App->InitialScreen(), screen);
    // Group, screen and rule each hold the style, so it counts three referrers.
    EXPECT_EQ(style->ReferrerCount(), 3);
    EXPECT_EQ(screen->ReferrerCount(), 1);

    // Freeing the group frees its screen: the application forgets it and the style loses two referrers.
    delete group;
    // The application's initial-screen reference is cleared rather than left pointing at the freed
    // screen.
    EXPECT_EQ(tree.App->InitialScreen(), nullptr);
    EXPECT_EQ(style->ReferrerCount(), 1);
    // The style and the rule remain; the group and its screen are gone.
    EXPECT_EQ(tree.App->ChildCount(), 2);

    delete style;
    // Freeing the target also clears the reference held by the node that survives it.
    EXPECT_EQ(rule->Style(), nullptr);

    // A node freed while its reference waits for resolution leaves nothing behind.
    tree.App->SetUpdating(true);
    auto* waiting = tree.Add<THostGroup>(tree.App);
    const TGuid target = GuidOf(0x70);
    TMemoryStream record(Record([&](TWriter& w) {
        // Base version 7 record whose style reference carries Id 4 and a GUID that no node in the
        // tree has, so it is queued as a pending reference.
        WriteHead(w, 0x0701, 3, "waits", &target);
        w.WriteInteger(4);
        w.Write(target.data(), 16);
        w.WriteInteger(0);
        w.WriteInteger(0);
    }));
    {
        TReader reader(record, 4096);
        waiting->ReadData(reader);
    }
    // One pending reference waits, because updating is on and the target GUID is unknown.
    EXPECT_EQ(tree.App->Index().Fixups.size(), 1u);
    delete waiting;
    // Deleting the referrer removes its pending entry, so nothing later tries to bind into the
    // freed node.
    EXPECT_TRUE(tree.App->Index().Fixups.empty());
    tree.App->SetUpdating(false);
}

TEST_F(TwNode, UnknownClassInAStreamStopsReadingAndKeepsWhatWasRead)
{
    TTree source;
    auto* a = source.Add<THostGroup>(source.App, "A");
    source.Add<THostGroup>(a, "A1");
    source.Add<THostGroup>(a, "A2");
    source.Add<THostGroup>(source.App, "B");
    TMemoryStream stream;
    source.App->SaveToStream(stream);
    std::string bytes = stream.Bytes();
    // Rename the class of A2 to one nobody registered (same length keeps the stream well formed).
    const std::string marker = "THostGroup";
    size_t pos = 0;
    for (int i = 0; i < 3; ++i)
        pos = bytes.find(marker, pos) + 1;
    // The replacement has the same length, so only the class lookup fails and every byte around it
    // stays well formed.
    bytes.replace(pos - 1, marker.size(), "TNotAGroup");

    TTree tree;
    TMemoryStream in(bytes);
    tree.App->SetUpdating(true);
    // Reading stops at the unknown class without throwing; A2 and everything after it, including
    // B, are not read.
    EXPECT_NO_THROW(tree.App->LoadFromStream(in));
    tree.App->SetUpdating(false);
    ASSERT_EQ(tree.App->ChildCount(), 1);
    EXPECT_EQ(tree.App->Child(0)->Desc(), "A");
    ASSERT_EQ(tree.App->Child(0)->ChildCount(), 1);
    EXPECT_EQ(tree.App->Child(0)->Child(0)->Desc(), "A1");
    // The reading flag is cleared even though the load stopped early.
    EXPECT_FALSE(tree.App->Reading());
}

TEST_F(TwNode, HostileStreamsAreRefused)
{
    // A subtree nested far deeper than any template, and a node claiming 1000 records.
    std::string deep = Record([](TWriter& w) {
        // Each pass opens one more level of nesting, a thousand levels in all.
        for (int i = 0; i < 1000; ++i) {
            w.WriteInteger(0);
            w.WriteInteger(1);
            w.WriteString("THostGroup");
        }
    });
    const std::string many = Record([](TWriter& w) { w.WriteInteger(1000); });
    for (const std::string& bytes : {deep, many}) {
        TTree tree;
        TMemoryStream in(bytes);
        // Both inputs are rejected with EReadError instead of building the whole structure.
        EXPECT_THROW(tree.App->LoadFromStream(in), EReadError);
    }
}

TEST_F(TwNode, TemplateStoragesFollowTheTree)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath("app.twr").toStdString();
    TTree tree;
    auto* group = tree.Add<THostGroup>(tree.App, "Group");
    auto* screen = tree.Add<THostScreen>(tree.App, "Screen");
    tree.Add<THostScreenField>(screen, "F1")->SetRow(2);
    tree.Add<THostScreenField>(screen, "R3C1");
    auto* rule = tree.Add<THostRule>(tree.App, "Rule");
    // Not the first screen: the reference must come back from the file, not from construction.
    auto* second = tree.Add<THostScreen>(rule, "Second");
    tree.App->SetInitialScreen(second);
    // Each storage is named after the node's class and Id, so these Ids fix the names in the
    // expected layout.
    tree.App->SetId(1);
    group->SetId(2);
    screen->SetId(3);
    rule->SetId(6);
    second->SetId(7);
    {
        // Opened for read and write with exclusive sharing; the last argument creates the file,
        // and Commit writes it out before the root is closed.
        TRootStorage root(file, amReadWrite, smExclusive, tmDirect, true);
        tree.App->SaveToStorage(root);
        root.Commit();
    }

    // An independent reader sees the layout.
    EXPECT_EQ(OlefilePaths(file),
              "THostApp.1\n"
              "THostApp.1/NodeData\n"
              "THostApp.1/THostGroup.2\n"
              "THostApp.1/THostGroup.2/NodeData\n"
              "THostApp.1/THostRule.6\n"
              "THostApp.1/THostRule.6/NodeData\n"
              "THostApp.1/THostRule.6/THostScreen.7\n"
              "THostApp.1/THostRule.6/THostScreen.7/NodeData\n"
              "THostApp.1/THostRule.6/THostScreen.7/NodeData1\n"
              "THostApp.1/THostRule.6/THostScreen.7/NodeData2\n"
              "THostApp.1/THostRule.6/THostScreen.7/NodeData3\n"
              "THostApp.1/THostScreen.3\n"
              "THostApp.1/THostScreen.3/NodeData\n"
              "THostApp.1/THostScreen.3/NodeData1\n"
              "THostApp.1/THostScreen.3/NodeData2\n"
              "THostApp.1/THostScreen.3/NodeData3\n");

    TTree loaded;
    {
        // Opened read-only and without creating, as a second user of the file would open it.
        TRootStorage root(file, amRead, smDenyWrite, tmDirect, false);
        loaded.App->SetUpdating(true);
        loaded.App->LoadFromStorage("THostApp.1", root);
        loaded.App->SetUpdating(false);
    }
    EXPECT_EQ(loaded.App->StorageName(), "THostApp.1");
    ASSERT_EQ(loaded.App->ChildCount(), 3);
    std::vector<std::string> names;
    for (THostNode* child : loaded.App->Children())
        names.push_back(child->Desc());
    // The names are sorted so the check does not depend on the order children come back from the
    // storages.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Group", "Rule", "Screen"}));
    // The screen and the rule are found by class, since their positions among the children are not
    // fixed.
    auto* s = dynamic_cast<THostScreen*>(THostNode::FindChild(loaded.App, &THostScreen::StaticClass()));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->ChildCount(), 2);
    // The first field keeps its row 2, read from its own stream.
    EXPECT_EQ(dynamic_cast<THostScreenField*>(s->Child(0))->Row(), 2);
    auto* r = THostNode::FindChild(loaded.App, &THostRule::StaticClass());
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->ChildCount(), 1);
    // The initial screen comes back from the file as the rule's screen, not the first screen
    // found.
    EXPECT_EQ(loaded.App->InitialScreen(), r->Child(0));
}

TEST_F(TwNode, RegistryAnswersTheEditor)
{
    EXPECT_EQ(RegistryIndexOf(&THostApp::StaticClass()), 0);
    // Registry indexes follow the registration order: application, rule, group, screen, screen id,
    // screen field.
    EXPECT_EQ(RegistryIndexOf(&THostRule::StaticClass()), 1);
    EXPECT_EQ(RegistryIndexOf(&THostGroup::StaticClass()), 2);
    EXPECT_EQ(RegistryIndexOf(&THostScreen::StaticClass()), 3);
    EXPECT_EQ(RegistryIndexOf(&THostScreenId::StaticClass()), 4);
    EXPECT_EQ(RegistryIndexOf(&THostScreenField::StaticClass()), 5);
    // The abstract base class is not registered: it has no index, and it is not found by name.
    EXPECT_EQ(RegistryIndexOf(&THostScreenBase::StaticClass()), -1);
    // Class lookup by name ignores case.
    EXPECT_EQ(FindNodeClass("thostscreen"), &THostScreen::StaticClass());
    EXPECT_EQ(FindNodeClass("THostScreenBase"), nullptr);

    TTree tree;
    auto* screen = tree.Add<THostScreen>(tree.App);
    auto* rule = tree.Add<THostRule>(tree.App);
    std::vector<std::string> captions;
    // The callback gets the menu caption, class and index of each class a screen can hold as a
    // child, in registry order.
    screen->EnumChildClasses([&](const std::string& Caption, const TNodeClass*, int) { captions.push_back(Caption); });
    EXPECT_EQ(captions, (std::vector<std::string>{"Add Rule", "Add Screen", "Add screen field", "Add HTML Model", "Add HTML Part", "Add Script",
                                                  "Add Screen Action", "Add HotSpot", "Add Navigator", "Add Plug-in"}));
    EXPECT_TRUE(rule->CanAccept(&THostScreenId::StaticClass()));
    // A rule accepts screen ids but not screen fields.
    EXPECT_FALSE(rule->CanAccept(&THostScreenField::StaticClass()));
    EXPECT_FALSE(tree.App->CanAccept(&THostScreenBase::StaticClass()));
    EXPECT_EQ(screen->RegistryIndex(), 3);
    EXPECT_EQ(THostAspModel(nullptr).RegistryIndex(), 0);

    std::string aliases;
    tree.App->GetAliases(aliases);
    // Lines are joined with CR LF; a "name=caption" line renames a property, and a
    // "name,NeverShow" line hides it.
    EXPECT_EQ(aliases, "HTMLDir=HTML Directory\r\nDefaultASP=Default Script\r\nDefaultHTML=Default HTML\r\n"
                       "HTML Models Directory\r\nInitialScreen,NeverShow\r\nHTMLTag,NeverShow\r\nHTMLVarAttr,NeverShow\r\n"
                       "Desc=Name\r\nStyle=Plug-in\r\nStyle,NeverShow\r\nguid,NeverShow\r\nname,NeverShow\r\ntag,NeverShow");
    // The application has two children here, so both 2 and -1 are out of range and raise "Invalid
    // index".
    EXPECT_EQ(ThrownMessage([&] { tree.App->Child(2); }), "Invalid index");
    EXPECT_EQ(ThrownMessage([&] { tree.App->Child(-1); }), "Invalid index");
}

TEST_F(TwNode, FindNodeSearchesDownOnlyThroughEarlierClasses)
{
    TTree tree;
    auto* group = tree.Add<THostGroup>(tree.App, "G");
    auto* inGroup = tree.Add<THostScreen>(group, "Target");
    auto* rule = tree.Add<THostRule>(tree.App, "R");
    auto* screen = tree.Add<THostScreen>(tree.App, "S");
    auto* underScreen = tree.Add<THostScreen>(screen, "Deep");
    tree.Add<THostRule>(rule, "Inner");

    // Names compare without case; the search goes into the group, because groups rank before
    // screens.
    EXPECT_EQ(tree.App->FindNode("target", &THostScreen::StaticClass()), inGroup);
    // Screens rank after screens: the search does not go below one.
    EXPECT_EQ(tree.App->FindNode("Deep", &THostScreen::StaticClass()), nullptr);
    EXPECT_NE(underScreen, nullptr);
    // Rules rank before groups: searching for a group never looks inside a rule or a screen.
    EXPECT_EQ(screen->FindNode("G", &THostGroup::StaticClass()), group);
    // "Inner" lies inside a rule; searching for a rule never goes below one.
    EXPECT_EQ(tree.App->FindNode("Inner", &THostRule::StaticClass()), nullptr);
    // An empty name finds nothing.
    EXPECT_EQ(tree.App->FindNode("", &THostRule::StaticClass()), nullptr);
    // Paths compare component names, which nodes leave empty: empty segments take the first child.
    EXPECT_EQ(tree.App->FindNode("//", &THostRule::StaticClass()), inGroup);
    // The segment "G" is compared with component names, which are empty, so it never matches.
    EXPECT_EQ(tree.App->FindNode("/G", &THostRule::StaticClass()), nullptr);
}

TEST_F(TwNode, ParentingNotifiesTheApplicationUnlessUpdating)
{
    TTree tree;
    std::vector<std::pair<THostNode*, int>> seen;
    // Records each change as (node, kind); kind 0 is joining a parent and kind 1 is leaving one.
    tree.App->OnChange = THostApp::TChangeHandler::FromCallable([&](THostNode* Node, int Kind) { seen.emplace_back(Node, Kind); });
    auto* group = tree.Add<THostGroup>(tree.App);
    auto* screen = tree.Add<THostScreen>(tree.App);
    // Moving the screen into the group is reported as leaving the application and joining the
    // group.
    screen->SetParentComponent(group);
    tree.App->SetUpdating(true);
    // Added while updating, so the rule's parenting is not reported at all.
    tree.Add<THostRule>(group);
    tree.App->SetUpdating(false);
    delete screen;
    // Group joins, screen joins, screen leaves and joins again when it moves, and screen leaves
    // when deleted.
    EXPECT_EQ(seen, (std::vector<std::pair<THostNode*, int>>{{group, 0}, {screen, 0}, {screen, 1}, {screen, 0}, {screen, 1}}));
    EXPECT_EQ(group->ChildCount(), 1);
    // Making the group a child of its own child would form a cycle, and is refused with an
    // Exception.
    EXPECT_THROW(group->SetParentComponent(group->Child(0)), Exception);
    EXPECT_EQ(tree.App->Manager(), &tree.Manager);
    // The group has no manager of its own set; it reports the manager of the application above it.
    EXPECT_EQ(group->Manager(), &tree.Manager);
    // The handler is cleared here because it captures seen, which is destroyed before the tree and
    // would otherwise be written to during the tree's teardown.
    tree.App->OnChange = {};
}

TEST_F(TwNode, RuleMatchesTheTextOfItsArea)
{
    // Rows are 1-based in a rule's area: StartRow 2 is "  MAIN MENU   ", and columns 3 to 6 of
    // that row are "MAIN".
    const std::vector<std::string> rows = {"SIGN ON", "  MAIN MENU   ", "USER ===>", "", "READY"};
    struct Case {
        int StartRow, StartCol, EndRow, EndCol;
        const char* Pattern;
        bool Include, Expected;
    };
    const Case cases[] = {
        {0, 0, 0, 0, "READY", true, true},            // the whole screen
        {0, 0, 0, 0, "SIGN ON\r\n  MAIN", true, true}, // lines joined with CR LF
        {2, 3, 2, 6, "^MAIN\r\n$", true, true},       // one row, columns 3 to 6
        {2, 3, 2, 6, "MENU", true, false},
        {20, 0, 10, 0, "MAIN", true, false},           // end before start: to the last row, which is before row 20
        {50, 0, 0, 0, ".", true, false},               // start row 50 is row 43, beyond these rows
        {3, 0, 10, 0, "READY", true, true},            // an end beyond the rows stops at the last
        {0, 0, 0, 0, "USER", false, false},
        {0, 0, 0, 0, "(unclosed", true, false},        // a broken pattern matches nothing
        {0, 0, 0, 0, "(unclosed", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Pattern);
        // The rule has no parent, so only its own area and pattern decide the match.
        THostRule rule(nullptr);
        rule.Area().StartRow = uint8_t(c.StartRow);
        rule.Area().StartCol = uint8_t(c.StartCol);
        rule.Area().EndRow = uint8_t(c.EndRow);
        rule.Area().EndCol = uint8_t(c.EndCol);
        rule.Pattern = c.Pattern;
        rule.RuleType = c.Include ? hrInclude : hrExclude;
        // With hrExclude the result is inverted: "USER" is found, so the exclusion fails, and a
        // pattern that cannot compile matches nothing, so an exclusion with it passes.
        EXPECT_EQ(rule.Match(rows), c.Expected);
    }

    // An exclusion under an inclusion passes only when the parent matches and it does not.
    TTree tree;
    auto* outer = tree.Add<THostRule>(tree.App);
    outer->Pattern = "MAIN MENU";
    auto* inner = tree.Add<THostRule>(outer);
    inner->RuleType = hrExclude;
    inner->Pattern = "ERROR";
    // The outer rule matches "MAIN MENU" and "ERROR" is absent, so the exclusion passes.
    EXPECT_TRUE(inner->Match(rows));
    inner->Pattern = "READY";
    // "READY" is on the screen, so the exclusion fails even though the parent matches.
    EXPECT_FALSE(inner->Match(rows));
    inner->Pattern = "ERROR";
    outer->Pattern = "LOGOFF";
    // The outer rule no longer matches, so the inner exclusion fails even though its own text is
    // absent.
    EXPECT_FALSE(inner->Match(rows));
}

TEST_F(TwNode, ScreenFieldSettersKeepTheTestConsistent)
{
    THostScreenField field(nullptr);
    // Any test flags make the field type tfRequired.
    field.SetTestFlags(THostTestFlags{tfRow});
    EXPECT_EQ(field.TestFieldType(), tfRequired);
    field.SetTestFlags({});
    // Clearing every flag brings the type back to tfNone.
    EXPECT_EQ(field.TestFieldType(), tfNone);
    // A type set on a field without a test brings the default flags, even tfNone.
    field.SetTestFieldType(tfNone);
    EXPECT_EQ(field.TestFlags(), (THostTestFlags{tfRow, tfCol, tfData}));
    // Once the field has a test, setting a type no longer brings the defaults; tfNotRequired and
    // then tfNone leave the flags empty.
    field.SetTestFieldType(tfNotRequired);
    field.SetTestFieldType(tfNone);
    EXPECT_EQ(field.TestFlags(), THostTestFlags());
    field.SetAttr(TORVFieldAttribute{attUnProtected});
    // An unprotected attribute marks the field as variable.
    EXPECT_TRUE(field.Variable);

    // Row 24 is accepted, so 25 below is the first row out of range.
    field.SetRow(24);
    for (auto set : {std::function<void()>([&] { field.SetRow(25); }), std::function<void()>([&] { field.SetCol(0); }),
                     std::function<void()>([&] { field.SetLen(81); })})
        EXPECT_EQ(ThrownMessage(set), "Value out of range");
    // A refused value leaves the row as it was.
    EXPECT_EQ(field.Row(), 24);
    THostScreen screen(nullptr);
    EXPECT_EQ(ThrownMessage([&] { screen.SetCursorPos(1921); }), "Value out of range");
    // The refused position leaves the cursor at its default, 1.
    EXPECT_EQ(screen.CursorPos(), 1);
}

TEST_F(TwNode, ScreenFieldRecordsOfOlderVersions)
{
    const TGuid guid = GuidOf(0x60);
    auto record = [&](int Lo, const std::function<void(TWriter&)>& Tail) {
        return Record([&](TWriter& w) {
            // Base version 7 with the class version in the low byte; the three zeros after it are
            // the style Id, the second reference Id and the referrer count of a base-7 record.
            WriteHead(w, 0x0700 | Lo, 9, "F", &guid);
            w.WriteInteger(0);
            w.WriteInteger(0);
            w.WriteInteger(0);
            w.WriteInteger(3);  // Row
            w.WriteInteger(7);  // Col
            w.WriteInteger(5);  // Len
            w.WriteInteger(Attr2Int(TORVFieldAttribute{attProtected}));
            w.WriteChar('\x20');
            Tail(w);
        });
    };
    struct Case {
        const char* Name;
        std::string Bytes;
        THTMLType Html;
        bool ReadOnly;
        std::string Match;
    };
    const Case cases[] = {
        {"lo 4 read-only", record(4, [](TWriter& w) {
             // Class version 4: a Boolean false, the data, two integers and a final Boolean true,
             // read as an output field that is read-only.
             w.WriteBoolean(false); w.WriteString("DATA"); w.WriteInteger(1); w.WriteInteger(1); w.WriteBoolean(true); }),
         htOutput, true, "DATA"},
        {"lo 2 old references", record(2, [&](TWriter& w) {
             // Class version 2 carries two references, each as an Id followed by a GUID, and then
             // two further integers; the leading true makes the field variable.
             w.WriteBoolean(true); w.WriteString("DATA");
             w.WriteInteger(4); w.Write(guid.data(), 16); w.WriteInteger(0); w.WriteInteger(5); w.Write(guid.data(), 16);
             w.WriteInteger(0); w.WriteInteger(0); }),
         htVariable, false, "DATA"},
        {"lo 6", record(6, [](TWriter& w) {
             // Class version 6 writes an integer in place of the Boolean and ends with the match
             // value, here "MATCH".
             w.WriteInteger(7); w.WriteString("DATA"); w.WriteInteger(9); w.WriteInteger(0); w.WriteString("MATCH"); }),
         htDefault, false, "MATCH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TTree tree;
        auto* field = tree.Add<THostScreenField>(tree.App);
        TMemoryStream stream(c.Bytes);
        {
            TReader reader(stream, 4096);
            field->ReadData(reader);
        }
        // The whole record is consumed, so each class version reads exactly the tail written for
        // it.
        EXPECT_EQ(stream.Position(), stream.Size());
        EXPECT_EQ(field->Row(), 3);
        EXPECT_EQ(field->Col(), 7);
        EXPECT_EQ(field->Data, "DATA");
        EXPECT_EQ(field->HTMLType, c.Html);
        EXPECT_EQ(field->ReadOnly, c.ReadOnly);
        EXPECT_EQ(field->MatchValue, c.Match);
    }
}

TEST_F(TwNode, ApplicationRecordsOfOlderVersionsAndScriptForms)
{
    // One script shorter and one longer than 255 characters, so the string is read in both the
    // short and the long form.
    for (size_t length : {100u, 300u}) {
        for (int hi : {6, 7}) {
            SCOPED_TRACE(std::to_string(length) + " " + std::to_string(hi));
            const std::string script(length, 'x');
            const TGuid guid = GuidOf(0x80);
            TTree tree;
            TMemoryStream stream(Record([&](TWriter& w) {
                WriteHead(w, (hi << 8) | 8, 1, "App", &guid);
                w.WriteInteger(0);
                w.WriteInteger(0);
                w.WriteInteger(0);
                w.WriteString("dir");
                // Base versions below 7 still hold the tag and attribute strings; the reader drops
                // them, and the values after them must still land in the right fields.
                if (hi < 7) {
                    w.WriteString("tag");
                    w.WriteString("attr");
                }
                w.WriteString("a.asp");
                w.WriteString("e.htm");
                w.WriteInteger(0);
                w.WriteString(script);
            }));
            TReader reader(stream, 4096);
            tree.App->ReadData(reader);
            EXPECT_EQ(tree.App->HTMLDirectory(), "dir");
            EXPECT_EQ(tree.App->DefaultAsp(), "a.asp");
            EXPECT_EQ(tree.App->DefaultHTML(), "e.htm");
            EXPECT_EQ(tree.App->StartupScript(), script);
        }
    }
    TTree fresh;
    // A new application gets a generated startup script, wrapped in Begin and End; with CR LF line
    // breaks.
    EXPECT_TRUE(fresh.App->StartupScript().starts_with("//Application Generated Code\r\nBegin\r\n  OrvCom:="));
    EXPECT_TRUE(fresh.App->StartupScript().ends_with("\r\nEnd;"));
    EXPECT_EQ(fresh.App->DefaultAsp(), "Default.asp");
    EXPECT_EQ(fresh.App->DefaultHTML(), "Emulator.htm");
}

TEST_F(TwNode, ScreenFieldListIsRebuiltAtEveryCallInEditingMode)
{
    TTree tree;
    auto* screen = tree.Add<THostScreen>(tree.App);
    screen->SetCursorPos(100);
    auto* field = tree.Add<THostScreenField>(screen, "Out");
    field->SetRow(2);
    field->SetCol(5);
    field->SetLen(4);
    field->Data = "ABCDEFG";
    field->HTMLType = htOutput;
    // In editing mode GetFields builds the list from the screen's field nodes and the screen's
    // cursor position.
    TORVFields* first = screen->GetFields();
    ASSERT_EQ(first->Count(), 1);
    EXPECT_EQ(first->CursorPos, 100);
    TOrvField* f = first->Items(0);
    EXPECT_EQ(f->Template(), 32);
    // The field data is cut to the field's length: "ABCDEFG" with length 4 gives "ABCD".
    EXPECT_EQ(f->Data(), "ABCD");
    EXPECT_EQ(f->Name(), "Out");
    field->Data = "Z";
    // The next call builds the list again, so the changed data shows without any refresh call.
    EXPECT_EQ(screen->GetFields()->Items(0)->Data(), "Z");
}

TEST_F(TwNode, OnSelectTravelsByMethodName)
{
    TSelectForm form(nullptr);
    // Given a form, an application belongs to the first node on it: here the manager.
    auto* manager = new THostNode(&form);
    auto* app = new THostApp(&form);
    // The form was given as the owner, yet the application ends up owned by the manager node.
    EXPECT_EQ(app->Owner(), manager);
    app->SetParentComponent(manager);
    auto* screen = new THostScreen(app);
    screen->SetParentComponent(app);
    auto* other = new THostScreen(app);
    other->SetParentComponent(app);
    screen->OnSelect = {&form, "ScreenSelected"};
    // The form has no slot of this name, so this handler cannot survive a read.
    other->OnSelect = {&form, "NoSuchMethod"};

    TMemoryStream stream;
    app->SaveToStream(stream);
    stream.SetPosition(0);

    auto* copy = new THostApp(manager);
    copy->SetParentComponent(manager);
    EXPECT_EQ(manager->ChildCount(), 1);
    // Loaded while updating, so the screens' references and handlers are resolved when updating
    // ends.
    copy->SetUpdating(true);
    copy->LoadFromStream(stream);
    copy->SetUpdating(false);
    ASSERT_EQ(copy->ChildCount(), 2);
    // The handler comes back bound to the same form and found again by its method name.
    EXPECT_EQ(copy->Child(0)->OnSelect.Object, &form);
    EXPECT_EQ(copy->Child(0)->OnSelect.MethodName, "ScreenSelected");
    // A name the form does not have is dropped.
    EXPECT_FALSE(copy->Child(1)->OnSelect.Assigned());
}

TEST_F(TwNode, GuidPropertyCarriesTheNodeAndItsStyle)
{
    TTree tree;
    auto* style = tree.Add<THostStyle>(tree.App);
    auto* node = tree.Add<THostGroup>(tree.App);
    node->SetStyle(style);
    TMemoryStream bytes;
    node->WriteGuids(bytes);
    // 32 bytes in all: the node's 16 GUID bytes, then its style's 16.
    EXPECT_EQ(bytes.Bytes(), std::string(reinterpret_cast<const char*>(node->Guid().data()), 16)
                                 + std::string(reinterpret_cast<const char*>(style->Guid().data()), 16));

    // Read by a node of the same application: its GUID clashes, the style is found again.
    auto* copy = tree.Add<THostGroup>(tree.App);
    bytes.SetPosition(0);
    tree.App->SetUpdating(true);
    // Read while updating, so the clash with the original's GUID gets a fresh GUID and the style
    // reference is resolved by its GUID.
    copy->ReadGuids(bytes);
    tree.App->SetUpdating(false);
    EXPECT_NE(copy->Guid(), node->Guid());
    EXPECT_EQ(copy->Style(), style);
    // The copy holds the same style, which now counts two referrers.
    EXPECT_EQ(style->ReferrerCount(), 2);
}

TEST_F(TwNode, RunTimeModesReadTheListsTheyNeed)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath("modes.twr").toStdString();
    {
        TTree tree;
        auto* screen = tree.Add<THostScreen>(tree.App, "Logon");
        auto* tested = tree.Add<THostScreenField>(screen, "Tested");
        tested->SetRow(1);
        tested->SetCol(2);
        // Only "Tested" has test flags; "User" has a name of its own; "r5c6" has only the
        // row-and-column form of name.
        tested->SetTestFlags(THostTestFlags{tfRow});
        auto* named = tree.Add<THostScreenField>(screen, "User");
        named->SetRow(3);
        named->SetCol(4);
        auto* plain = tree.Add<THostScreenField>(screen, "r5c6");
        plain->SetRow(5);
        plain->SetCol(6);
        plain->Data = "PLAIN";
        tree.App->SetId(1);
        screen->SetId(2);
        TRootStorage root(file, amReadWrite, smExclusive, tmDirect, true);
        tree.App->SaveToStorage(root);
        root.Commit();
    }
    // The mode and the manager's storage name are set before loading, since run-time modes decide
    // on read which lists a screen builds and may read the file again later.
    auto load = [&](TTree& Tree, uint8_t Mode) {
        Tree.App->SetMode(Mode);
        Tree.App->SetManager(&Tree.Manager);
        Tree.Manager.SetStorageName(file);
        TRootStorage root(file, amRead, smDenyWrite, tmDirect, false);
        Tree.App->SetUpdating(true);
        Tree.App->LoadFromStorage("THostApp.1", root);
        Tree.App->SetUpdating(false);
        return dynamic_cast<THostScreen*>(Tree.App->Child(0));
    };
    // Turns a list of guarded node pointers into their names, for comparison.
    auto descs = [](const std::vector<QPointer<THostNode>>& Fields) {
        std::vector<std::string> d;
        for (const auto& f : Fields)
            d.push_back(f->Desc());
        return d;
    };

    // Shared run time: the fields that test and the fields that are named, not the full list.
    TTree shared;
    THostScreen* s1 = load(shared, 1);
    ASSERT_NE(s1, nullptr);
    EXPECT_TRUE(s1->RunTime());
    // In shared run time the full field list is not loaded.
    EXPECT_FALSE(s1->FieldsLoaded());
    // Only the field with test flags identifies the screen.
    EXPECT_EQ(descs(s1->IdFields()), std::vector<std::string>{"Tested"});
    // The named fields are the tested field and "User"; "r5c6" is left out.
    EXPECT_EQ(descs(s1->NamedFields()), (std::vector<std::string>{"Tested", "User"}));

    // On demand: nothing until the field list is asked for, then read from the file.
    TTree onDemand;
    THostScreen* s2 = load(onDemand, 2);
    ASSERT_NE(s2, nullptr);
    // In on-demand mode no field nodes are created while the application loads.
    EXPECT_EQ(s2->ChildCount(), 0);
    // The first call reads the fields from the file named by the manager's storage name and builds
    // the list.
    TORVFields* fields = s2->GetFields();
    EXPECT_TRUE(s2->FieldsLoaded());
    ASSERT_EQ(fields->Count(), 3);
    EXPECT_EQ(fields->Items(2)->Data(), "PLAIN");
    // Later calls return the same list instead of building a new one, unlike editing mode.
    EXPECT_EQ(s2->GetFields(), fields);
}

namespace {

// Makes the protected SelectBlock callable, so a selection can be made without mouse events.
class TSelectingScreen : public TOrvScreen {
public:
    using TOrvScreen::SelectBlock;
};

} // namespace

TEST_F(TwNode, RuleTakesAreaAndTextFromTheSelection)
{
    TSelectingScreen screen;
    screen.SetEmulationType("TN3270");
    screen.SetRowCount(24);
    // A window large enough for 24 rows, so the selection below maps onto the grid.
    screen.resize(800, 24 * 16);
    screen.Loaded();
    auto list = std::make_unique<TORVFields>();
    auto* field = new THostBasicField(80, 24);
    field->SetRow(3);
    field->SetCol(11);
    field->SetLen(20);
    field->SetAttr(TORVFieldAttribute{attProtected});
    // The field starts at offset 2 * 80 + 11 = 171 of the 80-column screen, matching row 3 and
    // column 11 set above.
    field->SetPos(2 * 80 + 11);
    field->SetData("MAIN MENU OPTIONS");
    list->Add(field);
    screen.SetOrvFields(list.get());
    // A block dragged from bottom right to top left: rows 3-5, columns 11-19 (0-based 2-4, 10-18).
    screen.SelectBlock(QPoint(18, 4), QPoint(10, 2));

    THostRule rule(nullptr);
    // Mode 1 takes the selection as the area, in 1-based rows and columns, and sets the pattern
    // ".", which matches any text.
    rule.TakeFromSelection(&screen, 1);
    EXPECT_EQ(rule.Area().StartRow, 3);
    EXPECT_EQ(rule.Area().StartCol, 11);
    EXPECT_EQ(rule.Area().EndRow, 5);
    EXPECT_EQ(rule.Area().EndCol, 19);
    EXPECT_EQ(rule.Pattern, ".");
    rule.TakeFromSelection(&screen, 2);
    // Mode 2 takes the selected text as the pattern: columns 11 to 19 are nine characters, the
    // "MAIN MENU" part of the field data.
    EXPECT_EQ(rule.Pattern, "MAIN MENU");
}

#include "TwNodeTest.moc"
