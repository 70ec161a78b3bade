// The action, navigator, model, script and plug-in nodes: records of every version,
// references between them through streams and template files, inspector aliases, the
// plug-in reference's naming rules, hotspot matching and the registry.

#include "TwNodeTestTree.h"
#include "support/TestSupport.h"
#include "uOrvEvMgr.h"
#include "uOrvFields.h"
#include "uTWConst.h"
#include "uTwActionNodes.h"
#include "uTwNodes.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// Round-trips action, navigator, model, script and plug-in nodes through their binary records, and
// checks what surrounds those records. RecordOf captures a node's record. WriteNodeHead and
// WriteRefTo hand-build heads and references of any version. ReadRecord reads with a trailing
// sentinel, so every read also proves how many bytes it consumed. TLinkedTree builds one tree
// holding each kind of reference and gives every node a distinct Id, and ExpectLinked checks a
// copy loaded from a stream or a template file. Tests that resolve stored references read between
// SetUpdating(true) and SetUpdating(false) on the application and inspect the links only
// afterwards.
std::string RecordOf(THostNode* Node)
{
    // WriteData alone fills the record; its first integer is the version, as
    // ScreenActionRecordLayout reads it.
    return Record([&](TWriter& w) { Node->WriteData(w); });
}

// Node head of base version Version >> 8 with no style and no second reference.
void WriteNodeHead(TWriter& w, int32_t Version, int32_t Id, const std::string& Desc, const TGuid* Guid)
{
    // The layout test reads what WriteHead writes as version, Id, 16 GUID bytes, a string and then
    // the description.
    WriteHead(w, Version, Id, Desc, Guid);
    // Each threshold adds one zero integer. 0x0704 has base 7 and gets three, which the layout
    // test skips as style, second reference and referrers. 0x0404 (base 4) gets two, and a base-0
    // version gets none.
    if ((Version >> 8) > 0)
        w.WriteInteger(0);
    if ((Version >> 8) > 2)
        w.WriteInteger(0);
    if ((Version >> 8) > 5)
        w.WriteInteger(0);
}

// A reference is stored as the target's Id followed by its 16 GUID bytes, the same pair the layout
// test reads for the target screen and the action field.
void WriteRefTo(TWriter& w, const THostNode* Node)
{
    w.WriteInteger(Node->Id());
    w.Write(Node->Guid().data(), 16);
}

// Written after the record under test; reading it back shows that ReadData stopped exactly at the
// record's end.
constexpr int32_t Sentinel = 4242;

// Reads a record into Node and answers whether exactly the record was consumed: the
// value after it must come next.
bool ReadRecord(THostNode* Node, const std::string& Bytes)
{
    // The sentinel is a second record appended to the bytes. If ReadData stops short or reads too
    // far, the final ReadInteger returns something other than 4242 or fails.
    TMemoryStream stream(Bytes + Record([](TWriter& w) { w.WriteInteger(Sentinel); }));
    TReader reader(stream, 4096);
    Node->ReadData(reader);
    return reader.ReadInteger() == Sentinel;
}

class TwActionNodes : public twtest::TRegisteredNodes { };

} // namespace

// Each case sets non-default values, records the node, and reads the bytes into a node of the same
// class in a second tree. It then compares description, GUID, class fields and a second recording;
// equal bytes on the second write mean nothing was dropped or invented.
TEST_F(TwActionNodes, RecordsRoundTripForEveryClass)
{
    // Make builds and fills a node; Show flattens the class's own fields into one string, so
    // source and copy compare with a single check.
    struct Case {
        const char* Name;
        std::function<THostNode*(TTree&)> Make;
        std::function<std::string(THostNode*)> Show;
    };
    const std::vector<Case> cases = {
        { "screen action",
            [](TTree& t) {
                auto* n = t.Add<THostScreenLink>(t.App, "Go");
                n->ActionFieldData = "LOGON";
                n->AidKey = TAidKey::PF24;
                n->CursorPos = 1841;
                n->AsyncTime = 3000;
                return n;
            },
            [](THostNode* n) {
                auto* l = static_cast<THostScreenLink*>(n);
                return l->ActionFieldData + "|" + std::to_string(int(l->AidKey)) + "|" + std::to_string(l->CursorPos)
                    + "|" + std::to_string(l->AsyncTime);
            } },
        { "hotspot",
            [](TTree& t) {
                auto* n = t.Add<THostHotSpot>(t.App, "Spot");
                n->Pattern = "[0-9]+";
                n->Area() = THostArea { 2, 10, 20, 70 };
                n->AidKey = TAidKey::NONE;
                n->ActionFieldData = "X";
                return n;
            },
            [](THostNode* n) {
                auto* h = static_cast<THostHotSpot*>(n);
                const THostArea& a = h->Area();
                return h->Pattern + "|" + h->ActionFieldData + "|" + std::to_string(int(h->AidKey)) + "|"
                    + std::to_string(a.StartRow) + "," + std::to_string(a.EndRow) + "," + std::to_string(a.StartCol)
                    + "," + std::to_string(a.EndCol);
            } },
        { "navigator",
            [](TTree& t) {
                auto* n = t.Add<THostNavigator>(t.App, "Pages");
                n->MaxPages = 12;
                n->ScreenLinks = "Next,Prev";
                // A negative reserved value checks that signed integers survive the record.
                n->Reserved1 = 7;
                n->Reserved2 = -1;
                return n;
            },
            [](THostNode* n) {
                auto* v = static_cast<THostNavigator*>(n);
                return std::to_string(v->MaxPages) + "|" + v->ScreenLinks + "|" + std::to_string(v->Reserved1) + "|"
                    + std::to_string(v->Reserved2);
            } },
        { "HTML model",
            [](TTree& t) {
                auto* n = t.Add<THostHTMLModel>(t.App, "Model");
                n->HtmlFile = "menu.htm";
                return n;
            },
            [](THostNode* n) { return static_cast<THostHTMLModel*>(n)->HtmlFile; } },
        { "HTML part",
            [](TTree& t) {
                auto* n = t.Add<THostHTMLPart>(t.App, "Part");
                n->HtmlFile = "menu.htm";
                n->Part = "header";
                return n;
            },
            [](THostNode* n) {
                return static_cast<THostHTMLPart*>(n)->HtmlFile + "|" + static_cast<THostHTMLPart*>(n)->Part;
            } },
        { "ASP model",
            [](TTree& t) {
                auto* n = t.Add<THostAspModel>(t.App, "Asp");
                n->AspFile = "x.asp";
                n->AspType = TAspType { AtOut };
                return n;
            },
            [](THostNode* n) {
                return static_cast<THostAspModel*>(n)->AspFile + "|"
                    + std::to_string(static_cast<THostAspModel*>(n)->AspType.Bits());
            } },
        { "script",
            [](TTree& t) {
                auto* n = t.Add<THostScript>(t.App, "OnLogon");
                n->SetEvent(seHandleRequest);
                return n;
            },
            [](THostNode* n) { return std::to_string(static_cast<THostScript*>(n)->Event()); } },
        { "plug-in reference", [](TTree& t) { return t.Add<THostStyleClass>(t.App, "Printer"); },
            [](THostNode*) { return std::string(); } },
        { "parameter, integer",
            [](TTree& t) {
                auto* n = t.Add<THostStyleClassProperty>(t.App, "Copies");
                n->SetTipo(ptInteger);
                n->DefaultIntegerValue = -3;
                // Set but left out of Show. Per the hand-written parameter bodies below, an
                // integer parameter's record carries its type and then only the integer.
                n->DefaultStringValue = "not stored";
                return n;
            },
            [](THostNode* n) {
                auto* p = static_cast<THostStyleClassProperty*>(n);
                return std::to_string(p->Tipo()) + "|" + std::to_string(p->DefaultIntegerValue);
            } },
        { "parameter, boolean",
            [](TTree& t) {
                auto* n = t.Add<THostStyleClassProperty>(t.App, "Duplex");
                n->SetTipo(ptBoolean);
                n->DefaultBooleanValue = true;
                return n;
            },
            [](THostNode* n) {
                auto* p = static_cast<THostStyleClassProperty*>(n);
                return std::to_string(p->Tipo()) + "|" + std::to_string(p->DefaultBooleanValue);
            } },
        { "plug-in",
            [](TTree& t) {
                auto* n = t.Add<THostStyle>(t.App, "Print");
                n->OnTakeAction = "A";
                // An empty string between non-empty ones checks that the fields after it stay
                // aligned.
                n->OnGenResponse = "";
                n->OnProcessRequest = "C";
                n->Part = "body";
                return n;
            },
            [](THostNode* n) {
                auto* s = static_cast<THostStyle*>(n);
                return s->OnTakeAction + "|" + s->OnGenResponse + "|" + s->OnProcessRequest + "|" + s->Part;
            } },
        { "parameter value without a definition",
            [](TTree& t) {
                // Created with no description and no definition, so only the stored string tells
                // it apart.
                auto* n = t.Add<THostStyleProperty>(t.App);
                n->DefaultStringValue = "LPT1";
                return n;
            },
            [](THostNode* n) { return static_cast<THostStyleProperty*>(n)->DefaultStringValue; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TTree source, copy;
        THostNode* node = c.Make(source);
        const std::string bytes = RecordOf(node);
        // The reader is a fresh node of the same class parented in another tree, so nothing in the
        // record can resolve to nodes of the source tree.
        THostNode* read = node->NodeClass().Create(copy.App);
        read->SetParentComponent(copy.App);
        ASSERT_TRUE(ReadRecord(read, bytes));
        EXPECT_EQ(read->Desc(), node->Desc());
        EXPECT_EQ(read->Guid(), node->Guid());
        EXPECT_EQ(c.Show(read), c.Show(node));
        // Hex strings make a mismatching byte readable in the failure message.
        EXPECT_EQ(ToHex(RecordOf(read)), ToHex(bytes));
    }
}

// Reads the current screen action record field by field to pin down its layout.
TEST_F(TwActionNodes, ScreenActionRecordLayout)
{
    TTree tree;
    auto* screen = tree.Add<THostScreen>(tree.App, "Menu");
    auto* field = tree.Add<THostScreenField>(screen, "User");
    field->SetRow(5);
    field->SetCol(20);
    auto* link = tree.Add<THostScreenLink>(screen, "Go");
    link->SetTargetScreen(screen);
    link->SetActionField(field);
    link->ActionFieldData = "me";
    link->AidKey = TAidKey::PA2;
    link->CursorPos = 9;
    link->AsyncTime = 500;
    // The Ids are set after the references are made, yet the record below holds 30 and 31, so the
    // writer takes each target's Id at write time.
    screen->SetId(30);
    field->SetId(31);

    TMemoryStream stream(RecordOf(link));
    TReader r(stream, 4096);
    // 0x0704 is the current form: base version 7 in the high byte, class version 4 in the low
    // byte.
    EXPECT_EQ(r.ReadInteger(), 0x0704);
    r.ReadInteger();
    TGuid g {};
    r.Read(g.data(), 16);
    r.ReadString();
    EXPECT_EQ(r.ReadString(), "Go");
    for (int i = 0; i < 3; ++i)
        r.ReadInteger(); // style, second reference, referrers
    // The target screen comes first as Id then GUID, followed by the action field in the same way.
    EXPECT_EQ(r.ReadInteger(), 30);
    r.Read(g.data(), 16);
    EXPECT_EQ(g, screen->Guid());
    EXPECT_EQ(r.ReadInteger(), 31);
    r.Read(g.data(), 16);
    EXPECT_EQ(g, field->Guid());
    // The action field's name is R<row>C<col>, taken from the field's row 5 and column 20.
    EXPECT_EQ(r.ReadString(), "R5C20");
    EXPECT_EQ(r.ReadString(), "me");
    // PA2 is stored as 29.
    EXPECT_EQ(r.ReadInteger(), 29);
    EXPECT_EQ(r.ReadInteger(), 9);
    EXPECT_EQ(r.ReadInteger(), 500);
    // AsyncTime is the last field; nothing follows it.
    EXPECT_EQ(stream.Position(), stream.Size());
}

// Each case writes, by hand, a head of the given version and an old or malformed body, reads it
// into a fresh node and checks the result. It then records that node in the current form and reads
// the record into yet another node.
TEST_F(TwActionNodes, OlderRecordsAndHostileValues)
{
    struct Case {
        const char* Name;
        std::function<THostNode*(TTree&)> Make;
        std::function<void(TWriter&)> Body; // after the head of version Version
        int32_t Version;
        std::function<std::string(THostNode*)> Show;
        std::string Expected;
    };
    auto link = [](TTree& t) -> THostNode* { return t.Add<THostScreenLink>(t.App); };
    auto showLink = [](THostNode* n) {
        auto* l = static_cast<THostScreenLink*>(n);
        return std::to_string(int(l->AidKey)) + "|" + std::to_string(l->CursorPos) + "|" + std::to_string(l->AsyncTime);
    };
    // The link body holds zero Ids for the target screen and action field (a zero Id carries no
    // GUID, as in styleBody), the field name, empty data and the key, then Extra integers from 40
    // up. The expected results show that class version 1 stores neither cursor position nor wait
    // time, versions 2 and 3 add the cursor position, and version 4 adds the wait time.
    auto linkBody = [](int32_t Aid, int Extra) {
        return [=](TWriter& w) {
            w.WriteInteger(0);
            w.WriteInteger(0);
            w.WriteString("R1C2");
            w.WriteString("");
            w.WriteInteger(Aid);
            for (int i = 0; i < Extra; ++i)
                w.WriteInteger(40 + i);
        };
    };
    auto style = [](TTree& t) -> THostNode* { return t.Add<THostStyle>(t.App); };
    auto showStyle = [](THostNode* n) {
        auto* s = static_cast<THostStyle*>(n);
        return s->OnTakeAction + "|" + s->OnGenResponse + "|" + s->OnProcessRequest + "|" + s->Part;
    };
    // Second: the Id of the second plug-in reference, -1 for records before base version 6.
    auto styleBody = [](int Lo, int Second) {
        // The first zero is the plug-in reference Id, as the base-4 plug-in record below shows
        // with Id 16. A GUID follows the second Id only when that Id is above zero. Class versions
        // 2 and 3 insert a boolean, a string and four or five integers that are read and dropped,
        // since Show stays T|G|P|; from class version 5 the Part string follows.
        return [=](TWriter& w) {
            w.WriteInteger(0);
            if (Second >= 0)
                w.WriteInteger(Second);
            if (Second > 0) {
                const TGuid g = GuidOf(0x90);
                w.Write(g.data(), 16);
            }
            w.WriteString("T");
            w.WriteString("G");
            w.WriteString("P");
            if (Lo == 2 || Lo == 3) {
                w.WriteBoolean(true);
                w.WriteString("old");
                for (int i = 0; i < (Lo == 3 ? 5 : 4); ++i)
                    w.WriteInteger(i);
            }
            if (Lo > 4)
                w.WriteString("body");
        };
    };
    auto classProperty = [](TTree& t) -> THostNode* { return t.Add<THostStyleClassProperty>(t.App); };
    auto showClassProperty = [](THostNode* n) {
        auto* p = static_cast<THostStyleClassProperty*>(n);
        return std::to_string(p->Tipo()) + "|" + p->DefaultStringValue + "|" + std::to_string(p->DefaultIntegerValue)
            + "|" + std::to_string(p->DefaultBooleanValue);
    };
    auto value = [](TTree& t) -> THostNode* { return t.Add<THostStyleProperty>(t.App); };
    auto showValue = [](THostNode* n) {
        auto* p = static_cast<THostStyleProperty*>(n);
        return std::to_string(p->ReadType()) + "|" + p->DefaultStringValue + "|"
            + std::to_string(p->DefaultIntegerValue) + "|" + std::to_string(p->DefaultBooleanValue);
    };
    auto asp = [](TTree& t) -> THostNode* {
        auto* a = t.Add<THostAspModel>(t.App);
        // Preset to atIn (Bits 1) so that a stored type that is not taken shows up: a stored 4
        // keeps 1, while stored 2 and 3 both read back as Bits 3.
        a->AspType = TAspType { atIn };
        return a;
    };
    auto aspBody = [](int32_t Type) {
        return [=](TWriter& w) {
            w.WriteString("f.asp");
            w.WriteInteger(Type);
        };
    };
    auto showAsp = [](THostNode* n) { return std::to_string(static_cast<THostAspModel*>(n)->AspType.Bits()); };

    const std::vector<Case> cases = {
        // Class version 2 lacked a key after PF14: 14 and above move up by one.
        { "action lo 2, 14", link, linkBody(14, 1), 0x0702, showLink, "15|40|0" },
        { "action lo 2, 13", link, linkBody(13, 1), 0x0702, showLink, "13|40|0" },
        { "action lo 1", link, linkBody(3, 0), 0x0701, showLink, "3|0|0" },
        { "action lo 3", link, linkBody(14, 1), 0x0703, showLink, "14|40|0" },
        { "action lo 4", link, linkBody(33, 2), 0x0704, showLink, "33|40|41" },
        // Keys no program wrote become ENTER, also NONE moved past the end.
        { "action lo 2, NONE", link, linkBody(33, 1), 0x0702, showLink, "24|40|0" },
        { "action key 99", link, linkBody(99, 2), 0x0704, showLink, "24|40|41" },
        { "action key -1", link, linkBody(-1, 2), 0x0704, showLink, "24|40|41" },
        { "action key max", link, linkBody(INT32_MAX, 1), 0x0702, showLink, "24|40|0" },
        { "plug-in lo 1", style, styleBody(1, 0), 0x0701, showStyle, "T|G|P|" },
        { "plug-in lo 2", style, styleBody(2, 0), 0x0702, showStyle, "T|G|P|" },
        { "plug-in lo 3", style, styleBody(3, 0), 0x0703, showStyle, "T|G|P|" },
        { "plug-in lo 5", style, styleBody(5, 0), 0x0705, showStyle, "T|G|P|body" },
        { "plug-in hi 6, second reference", style, styleBody(5, 5), 0x0605, showStyle, "T|G|P|body" },
        { "plug-in hi 5, no second reference", style, styleBody(5, -1), 0x0505, showStyle, "T|G|P|body" },
        { "parameter string", classProperty,
            [](TWriter& w) {
                // Type 0 (text) followed by its string.
                w.WriteInteger(0);
                w.WriteString("x");
            },
            0x0701, showClassProperty, "0|x|0|0" },
        { "parameter integer", classProperty,
            [](TWriter& w) {
                // Type 1 followed by the integer.
                w.WriteInteger(1);
                w.WriteInteger(-9);
            },
            0x0701, showClassProperty, "1||-9|0" },
        { "parameter boolean", classProperty,
            [](TWriter& w) {
                // Type 2 followed by the boolean.
                w.WriteInteger(2);
                w.WriteBoolean(true);
            },
            0x0701, showClassProperty, "2||0|1" },
        { "parameter reference", classProperty,
            [](TWriter& w) {
                // Type 3 followed by a zero integer; no reference results and no GUID follows.
                w.WriteInteger(3);
                w.WriteInteger(0);
            },
            0x0701, showClassProperty, "3||0|0" },
        // A type nobody wrote stored no value; the parameter becomes a text one.
        { "parameter type 7", classProperty, [](TWriter& w) { w.WriteInteger(7); }, 0x0701, showClassProperty,
            "0||0|0" },
        { "value string", value,
            [](TWriter& w) {
                // A value record holds the type, the value of that type, then a trailing integer
                // that stays zero in every value case here.
                w.WriteInteger(0);
                w.WriteString("s");
                w.WriteInteger(0);
            },
            0x0701, showValue, "0|s|0|0" },
        { "value integer", value,
            [](TWriter& w) {
                w.WriteInteger(1);
                w.WriteInteger(8);
                w.WriteInteger(0);
            },
            0x0701, showValue, "1||8|0" },
        { "value boolean", value,
            [](TWriter& w) {
                w.WriteInteger(2);
                w.WriteBoolean(true);
                w.WriteInteger(0);
            },
            0x0701, showValue, "2||0|1" },
        { "value type -5", value,
            [](TWriter& w) {
                // Type -5 stores no value; ReadType keeps -5 and every value stays at its default.
                w.WriteInteger(-5);
                w.WriteInteger(0);
            },
            0x0701, showValue, "-5||0|0" },
        { "ASP both", asp, aspBody(3), 0x0701, showAsp, "3" },
        { "ASP out", asp, aspBody(2), 0x0701, showAsp, "3" },
        { "ASP neither keeps", asp, aspBody(4), 0x0701, showAsp, "1" },
        { "script event 5", [](TTree& t) -> THostNode* { return t.Add<THostScript>(t.App); },
            [](TWriter& w) { w.WriteInteger(5); }, 0x0701,
            [](THostNode* n) { return std::to_string(static_cast<THostScript*>(n)->Event()); }, "0" },
        { "navigator lo 1", [](TTree& t) -> THostNode* { return t.Add<THostNavigator>(t.App); },
            [](TWriter& w) {
                // Three zero Ids (next navigator, end screen and action, in the order
                // RecordsWithoutGuids uses), then MaxPages, Reserved1 and Reserved2. Class version
                // 1 has no ScreenLinks string.
                for (int i = 0; i < 3; ++i)
                    w.WriteInteger(0);
                w.WriteInteger(4);
                w.WriteInteger(5);
                w.WriteInteger(6);
            },
            0x0701,
            [](THostNode* n) {
                auto* v = static_cast<THostNavigator*>(n);
                return std::to_string(v->MaxPages) + "|" + std::to_string(v->Reserved1) + "|"
                    + std::to_string(v->Reserved2) + "|" + v->ScreenLinks;
            },
            "4|5|6|" },
    };
    // All cases share one GUID, Id 3 and description n; each case reads into its own tree, so the
    // repeats never meet.
    const TGuid guid = GuidOf(0x40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TTree tree;
        THostNode* node = c.Make(tree);
        const std::string bytes = Record([&](TWriter& w) {
            WriteNodeHead(w, c.Version, 3, "n", &guid);
            c.Body(w);
        });
        // The read is wrapped in ASSERT_NO_THROW, so a hostile value must neither throw nor leave
        // the reader off the record's end.
        ASSERT_NO_THROW(ASSERT_TRUE(ReadRecord(node, bytes)));
        EXPECT_EQ(c.Show(node), c.Expected);
        // Whatever was read saves in the current form and reads back the same.
        TTree again;
        THostNode* copy = node->NodeClass().Create(again.App);
        copy->SetParentComponent(again.App);
        // The copy reads the node's current-form record, so values remapped on the first read (key
        // 14 to 15, ASP 2 to 3) must stay remapped.
        ASSERT_TRUE(ReadRecord(copy, RecordOf(node)));
        if (std::string(c.Name) != "value type -5")
            EXPECT_EQ(c.Show(copy), c.Expected);
    }
}

// Base-4 records store references as bare Ids with no GUID; each node here gets its Id and its
// references from a hand-written record.
TEST_F(TwActionNodes, RecordsWithoutGuidsFindTheirTargetsById)
{
    TTree tree;
    auto* screen = tree.Add<THostScreen>(tree.App);
    auto* field = tree.Add<THostScreenField>(screen);
    auto* link = tree.Add<THostScreenLink>(tree.App);
    auto* next = tree.Add<THostNavigator>(tree.App);
    auto* nav = tree.Add<THostNavigator>(tree.App);
    auto* cls = tree.Add<THostStyleClass>(tree.App);
    auto* def = tree.Add<THostStyleClassProperty>(cls);
    auto* style = tree.Add<THostStyle>(link);
    auto* value = tree.Add<THostStyleProperty>(style);
    // Ids that clash with nodes of other classes must not be taken.
    auto* decoy = tree.Add<THostGroup>(tree.App);

    const TGuid g = GuidOf(0x60);
    // Every record is read while the application is updating; the links are checked only after
    // updating ends.
    tree.App->SetUpdating(true);
    ASSERT_TRUE(ReadRecord(screen, Record([&](TWriter& w) {
        WriteNodeHead(w, 0x0404, 10, "Menu", &g);
        w.WriteInteger(1);
        for (int i = 0; i < 5; ++i)
            w.WriteChar(0);
    })));
    // Row 5 and column 20 give the name R5C20 that the action record below repeats.
    ASSERT_TRUE(ReadRecord(field, Record([&](TWriter& w) {
        WriteNodeHead(w, 0x0406, 11, "User", &g);
        for (int v : { 5, 20, 8, 0 })
            w.WriteInteger(v);
        w.WriteChar(0);
        w.WriteInteger(0);
        w.WriteString("");
        w.WriteInteger(0);
        w.WriteInteger(0);
        w.WriteString("");
    })));
    // The group takes Id 12, which the next navigator below names as its end screen.
    ASSERT_TRUE(ReadRecord(decoy, Record([&](TWriter& w) { WriteNodeHead(w, 0x0401, 12, "Decoy", &g); })));
    ASSERT_TRUE(ReadRecord(link, Record([&](TWriter& w) {
        WriteNodeHead(w, 0x0404, 13, "Go", &g);
        // Screen Id 10 and field Id 11 with no GUIDs, then the field name, the data, key 2 and two
        // zero integers.
        w.WriteInteger(10);
        w.WriteInteger(11);
        w.WriteString("R5C20");
        w.WriteString("me");
        w.WriteInteger(2);
        w.WriteInteger(0);
        w.WriteInteger(0);
    })));
    ASSERT_TRUE(ReadRecord(next, Record([&](TWriter& w) {
        WriteNodeHead(w, 0x0402, 14, "Next", &g);
        // No next navigator, end screen 12 (the group) and no action, then MaxPages and the
        // reserved integers.
        for (int v : { 0, 12, 0, 0, 0, 0 })
            w.WriteInteger(v);
        w.WriteString("");
    })));
    ASSERT_TRUE(ReadRecord(nav, Record([&](TWriter& w) {
        WriteNodeHead(w, 0x0402, 15, "Nav", &g);
        // Next navigator 14, end screen 10, action 13 and MaxPages 3; the stored names "Go"
        // follow.
        for (int v : { 14, 10, 13, 3, 0, 0 })
            w.WriteInteger(v);
        w.WriteString("Go");
    })));
    ASSERT_TRUE(ReadRecord(cls, Record([&](TWriter& w) { WriteNodeHead(w, 0x0401, 16, "Printer", &g); })));
    ASSERT_TRUE(ReadRecord(def, Record([&](TWriter& w) {
        WriteNodeHead(w, 0x0401, 17, "Port", &g);
        // A parameter of plug-in reference type naming Id 16, the Printer reference.
        w.WriteInteger(ptStyleClass);
        w.WriteInteger(16);
    })));
    ASSERT_TRUE(ReadRecord(style, Record([&](TWriter& w) {
        WriteNodeHead(w, 0x0405, 18, "Plug", &g);
        // Plug-in reference Id 16, then four empty strings for the three handlers and Part (class
        // version 5).
        w.WriteInteger(16);
        for (int i = 0; i < 4; ++i)
            w.WriteString("");
    })));
    ASSERT_TRUE(ReadRecord(value, Record([&](TWriter& w) {
        WriteNodeHead(w, 0x0401, 19, "", &g);
        // Type 3 stores no value here, so 17 is the definition's Id; the record is consumed
        // exactly and the value resolves to def.
        w.WriteInteger(3);
        w.WriteInteger(17);
    })));
    tree.App->SetUpdating(false);

    EXPECT_EQ(link->TargetScreen(), screen);
    EXPECT_EQ(link->ActionField(), field);
    EXPECT_EQ(nav->NextNavigator(), next);
    EXPECT_EQ(nav->EndScreen(), screen);
    EXPECT_EQ(nav->ScreenLink(), link);
    EXPECT_EQ(nav->ScreenLinks, "Go");
    EXPECT_EQ(next->EndScreen(), nullptr); // Id 12 is a group
    EXPECT_EQ(def->StyleClass(), cls);
    EXPECT_EQ(style->StyleClass(), cls);
    EXPECT_EQ(value->StyleClassProperty(), def);
    // Matched through the setters: the names follow the targets.
    EXPECT_EQ(def->Desc(), "Printer");
    // The name passes through two steps: the definition took Printer from its reference, and the
    // value took that name from the definition.
    EXPECT_EQ(value->Desc(), "Printer");
    EXPECT_EQ(screen->ReferrerCount(), 2 + 1); // action, navigator, and the application's first screen
    // Its one referrer is the navigator's action reference.
    EXPECT_EQ(link->ReferrerCount(), 1);
}

namespace {

// A tree with every kind of reference of the action and plug-in nodes.
struct TLinkedTree : TTree {
    THostScreen* Logon;
    THostScreen* Menu;
    THostScreenField* User;
    THostScreenLink* Link;
    THostHotSpot* Spot;
    THostNavigator* First;
    THostNavigator* Second;
    THostStyleClass* Printer;
    THostStyleClassProperty* Port;
    THostStyleClassProperty* Fallback;
    THostStyle* Plugin;
    THostStyleProperty* PortValue;
    THostGroup* Styled;

    // Builds every reference kind: action to screen and field, hotspot to screen, navigators to
    // each other (Second to itself), to a screen and to the action, parameter to plug-in
    // reference, plug-in to reference, value to parameter, and a group's style to the plug-in.
    TLinkedTree()
    {
        Printer = Add<THostStyleClass>(App, "Printer");
        auto* other = Add<THostStyleClass>(App, "Spooler");
        Port = Add<THostStyleClassProperty>(Printer, "Port");
        Port->DefaultStringValue = "LPT1";
        Fallback = Add<THostStyleClassProperty>(Printer, "Fallback");
        // Of plug-in reference type and pointing at Spooler, so it is renamed Spooler and found by
        // that path.
        Fallback->SetTipo(ptStyleClass);
        Fallback->SetStyleClass(other);
        Logon = Add<THostScreen>(App, "Logon");
        User = Add<THostScreenField>(Logon, "User");
        User->SetRow(5);
        User->SetCol(20);
        Menu = Add<THostScreen>(App, "Menu");
        Link = Add<THostScreenLink>(Logon, "Sign on");
        Link->SetTargetScreen(Menu);
        Link->SetActionField(User);
        Link->ActionFieldData = "me";
        auto* rule = Add<THostRule>(App, "Lists");
        Spot = Add<THostHotSpot>(rule, "Item");
        Spot->SetTargetScreen(Logon);
        Spot->Pattern = "[0-9]+";
        Second = Add<THostNavigator>(App, "Second");
        First = Add<THostNavigator>(App, "First");
        First->SetNextNavigator(Second);
        First->SetEndScreen(Menu);
        First->SetScreenLink(Link);
        Second->SetScreenLink(Link);
        // A navigator may name itself as next; the loaded copy must resolve that to itself.
        Second->SetNextNavigator(Second);
        // The plug-in is a child of the action, so deleting the action deletes it too.
        Plugin = Add<THostStyle>(Link, "Print");
        Plugin->SetStyleClass(Printer);
        PortValue = Add<THostStyleProperty>(Plugin);
        PortValue->SetStyleClassProperty(Port);
        PortValue->DefaultStringValue = "LPT2";
        Styled = Add<THostGroup>(App, "Styled");
        Styled->SetStyle(Plugin);
        // Numbers nodes depth-first from the application, starting at 1, so every node has a
        // distinct nonzero Id.
        int32_t id = 1;
        std::function<void(THostNode*)> number = [&](THostNode* n) {
            n->SetId(id++);
            for (THostNode* c : n->Children())
                number(c);
        };
        number(App);
    }
};

// The node at a path of descriptions ("Logon/Sign on"), when it is a T.
template <class T> T* Find(THostNode* Root, const std::string& Path)
{
    // Walks one description per segment. When siblings share a description the last one wins, and
    // a missing segment or a node of another class gives nullptr. For "Logon/Sign on", the first
    // segment ends at '/' (index 5) and start becomes 6. No later '/' exists, so end is the size
    // 13 and the segment is "Sign on". Start 14 then ends the loop.
    THostNode* node = Root;
    size_t start = 0;
    while (node && start <= Path.size()) {
        const size_t end = std::min(Path.find('/', start), Path.size());
        const std::string desc = Path.substr(start, end - start);
        THostNode* next = nullptr;
        for (THostNode* child : node->Children())
            if (child->Desc() == desc)
                next = child;
        node = next;
        start = end + 1;
    }
    return dynamic_cast<T*>(node);
}

// Checks a tree read from a TLinkedTree: each reference found its own copy of the target.
void ExpectLinked(THostApp* App, const TLinkedTree& Source)
{
    // Targets are looked up by path in the loaded tree, so each reference must point into the copy
    // and not back into Source.
    auto* logon = Find<THostScreen>(App, "Logon");
    auto* menu = Find<THostScreen>(App, "Menu");
    ASSERT_TRUE(logon && menu);
    auto* link = Find<THostScreenLink>(App, "Logon/Sign on");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->TargetScreen(), menu);
    ASSERT_NE(link->ActionField(), nullptr);
    EXPECT_EQ(link->ActionField()->Guid(), Source.User->Guid());
    EXPECT_EQ(link->ActionField()->ParentNode(), logon);
    EXPECT_EQ(link->ActionFieldName(), "R5C20");
    auto* spot = Find<THostHotSpot>(App, "Lists/Item");
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(spot->TargetScreen(), logon);
    EXPECT_EQ(spot->Pattern, "[0-9]+");
    auto* first = Find<THostNavigator>(App, "First");
    auto* second = Find<THostNavigator>(App, "Second");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->NextNavigator(), second);
    EXPECT_EQ(first->EndScreen(), menu);
    EXPECT_EQ(first->ScreenLink(), link);
    EXPECT_EQ(second->NextNavigator(), second);
    // Written in the current class version: what was stored stays, even empty.
    EXPECT_EQ(first->ScreenLinks, "");
    auto* printer = Find<THostStyleClass>(App, "Printer");
    auto* port = Find<THostStyleClassProperty>(App, "Printer/Port");
    // Fallback was renamed after its reference, so the path uses Spooler.
    auto* fallback = Find<THostStyleClassProperty>(App, "Printer/Spooler");
    ASSERT_TRUE(printer && port && fallback);
    EXPECT_EQ(fallback->StyleClass(), Find<THostStyleClass>(App, "Spooler"));
    EXPECT_EQ(port->DefaultStringValue, "LPT1");
    auto* plugin = Find<THostStyle>(App, "Logon/Sign on/Print");
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->StyleClass(), printer);
    ASSERT_EQ(plugin->ChildCount(), 1);
    auto* value = dynamic_cast<THostStyleProperty*>(plugin->Child(0));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->StyleClassProperty(), port);
    EXPECT_EQ(value->DefaultStringValue, "LPT2");
    // The value's description is borrowed from its definition, Port.
    EXPECT_EQ(value->Desc(), "Port");
    EXPECT_EQ(Find<THostGroup>(App, "Styled")->Style(), plugin);
    // Menu is referred to by the action's target and First's end screen, the link by both
    // navigators, and Printer by the plug-in.
    EXPECT_EQ(menu->ReferrerCount(), 2);
    EXPECT_EQ(link->ReferrerCount(), 2);
    EXPECT_EQ(printer->ReferrerCount(), 1);
}

} // namespace

TEST_F(TwActionNodes, ReferencesSurviveStreamsAndTemplateFiles)
{
    TLinkedTree source;
    // The fallback parameter took its reference's name.
    EXPECT_EQ(source.Fallback->Desc(), "Spooler");
    {
        SCOPED_TRACE("subtree stream");
        TMemoryStream stream;
        // Saves the whole application to a stream, then loads it into a fresh tree while that
        // tree's application is updating.
        source.App->SaveToStream(stream);
        stream.SetPosition(0);
        TTree copy;
        copy.App->SetUpdating(true);
        copy.App->LoadFromStream(stream);
        copy.App->SetUpdating(false);
        ExpectLinked(copy.App, source);
    }
    {
        SCOPED_TRACE("template file");
        // QTemporaryDir removes the directory and its file when it goes out of scope.
        QTemporaryDir dir;
        const std::string file = dir.filePath("links.twr").toStdString();
        {
            TRootStorage root(file, amReadWrite, smExclusive, tmDirect, true);
            source.App->SaveToStorage(root);
            root.Commit();
        }
        TTree loaded;
        TRootStorage root(file, amRead, smDenyWrite, tmDirect, false);
        loaded.App->SetUpdating(true);
        loaded.App->LoadFromStorage("THostApp.1", root);
        loaded.App->SetUpdating(false);
        ExpectLinked(loaded.App, source);
    }
}

// WriteGuids emits the GUIDs of a node's targets in reference order, then the node's own GUID,
// then 16 zero bytes. ReadGuids on a fresh node of the class restores those references.
TEST_F(TwActionNodes, GuidPropertyCarriesEveryReference)
{
    TLinkedTree tree;
    struct Case {
        THostNode* Node;
        std::vector<const THostNode*> Targets;
    };
    // Targets are listed in the order WriteGuids writes them: the action's target screen then
    // field; the navigator's next navigator, end screen and action; and one target each for the
    // parameter, the plug-in and the value.
    for (const Case& c : std::vector<Case> { { tree.Link, { tree.Menu, tree.User } },
             { tree.First, { tree.Second, tree.Menu, tree.Link } }, { tree.Fallback, { tree.Fallback->StyleClass() } },
             { tree.Plugin, { tree.Printer } }, { tree.PortValue, { tree.Port } } }) {
        SCOPED_TRACE(c.Node->ClassName());
        TMemoryStream bytes;
        c.Node->WriteGuids(bytes);
        std::string expected;
        for (const THostNode* t : c.Targets)
            expected += std::string(reinterpret_cast<const char*>(t->Guid().data()), 16);
        expected += std::string(reinterpret_cast<const char*>(c.Node->Guid().data()), 16) + std::string(16, '\0');
        EXPECT_EQ(ToHex(bytes.Bytes()), ToHex(expected));

        // A fresh node of the class reading them refers to the same targets.
        std::vector<int> before;
        for (const THostNode* t : c.Targets)
            before.push_back(t->ReferrerCount());
        // The copy lives in the same tree, so the GUIDs resolve to the existing targets and each
        // target gains one referrer.
        THostNode* copy = c.Node->NodeClass().Create(tree.App);
        copy->SetParentComponent(tree.App);
        bytes.SetPosition(0);
        tree.App->SetUpdating(true);
        copy->ReadGuids(bytes);
        tree.App->SetUpdating(false);
        for (size_t i = 0; i < c.Targets.size(); ++i)
            EXPECT_EQ(c.Targets[i]->ReferrerCount(), before[i] + 1) << i;
        // Deleting the copy must release exactly the referrers it added.
        delete copy;
        for (size_t i = 0; i < c.Targets.size(); ++i)
            EXPECT_EQ(c.Targets[i]->ReferrerCount(), before[i]) << i;
    }
}

// Deletes targets one by one, checking that every referrer drops its pointer.
TEST_F(TwActionNodes, DestroyingATargetClearsEveryReferenceToIt)
{
    TLinkedTree tree;
    auto* other = tree.Fallback->StyleClass();
    delete tree.User;
    EXPECT_EQ(tree.Link->ActionField(), nullptr);
    delete tree.Menu;
    EXPECT_EQ(tree.Link->TargetScreen(), nullptr);
    EXPECT_EQ(tree.First->EndScreen(), nullptr);
    delete tree.Second;
    EXPECT_EQ(tree.First->NextNavigator(), nullptr);
    // Second held one of the action's two referrers; First's remains.
    EXPECT_EQ(tree.Link->ReferrerCount(), 1);
    delete other;
    EXPECT_EQ(tree.Fallback->StyleClass(), nullptr);
    delete tree.Port;
    EXPECT_EQ(tree.PortValue->StyleClassProperty(), nullptr);
    // Losing the definition also empties the value's borrowed name.
    EXPECT_EQ(tree.PortValue->Desc(), "");
    // The printer goes with its remaining parameter; the plug-in forgets it.
    delete tree.Printer;
    EXPECT_EQ(tree.Plugin->StyleClass(), nullptr);
    // The action goes with its plug-in, which the group and the navigator forget.
    delete tree.Link;
    EXPECT_EQ(tree.First->ScreenLink(), nullptr);
    EXPECT_EQ(tree.Styled->Style(), nullptr);
    // Styled referred to the plug-in, and nothing refers to Styled itself.
    EXPECT_EQ(tree.Styled->ReferrerCount(), 0);

    // Referrers that go first leave their targets' lists empty.
    TLinkedTree second;
    delete second.First;
    delete second.Spot;
    EXPECT_EQ(second.Menu->ReferrerCount(), 1); // only the action now
    EXPECT_EQ(second.Logon->ReferrerCount(), 1); // the application's first screen
    delete second.Plugin;
    // The value under the plug-in goes with it, so Port is released as well.
    EXPECT_EQ(second.Printer->ReferrerCount(), 0);
    EXPECT_EQ(second.Port->ReferrerCount(), 0);
}

// Reads a base-7 navigator that names the action by Id and GUID, once with class version 1 and
// once with class version 2.
TEST_F(TwActionNodes, NavigatorNamesFollowTheResolvedActionOnlyForClassVersion1)
{
    for (int lo : { 1, 2 }) {
        SCOPED_TRACE(lo);
        TLinkedTree tree;
        auto* nav = tree.Add<THostNavigator>(tree.App);
        tree.App->SetUpdating(true);
        const TGuid g = GuidOf(0x30);
        ASSERT_TRUE(ReadRecord(nav, Record([&](TWriter& w) {
            WriteNodeHead(w, 0x0700 | lo, 99, "Old", &g);
            // Two zero Ids (next navigator and end screen), then the action as Id and GUID, then
            // MaxPages and the two reserved integers.
            w.WriteInteger(0);
            w.WriteInteger(0);
            WriteRefTo(w, tree.Link);
            for (int i = 0; i < 3; ++i)
                w.WriteInteger(0);
            if (lo > 1)
                w.WriteString("kept");
        })));
        tree.App->SetUpdating(false);
        EXPECT_EQ(nav->ScreenLink(), tree.Link);
        // Class version 1 stored no names, so they come from the resolved action's description;
        // version 2 keeps what it stored.
        EXPECT_EQ(nav->ScreenLinks, lo == 1 ? "Sign on" : "kept");
    }
    // Through the setter the names never change.
    TLinkedTree tree;
    auto* fresh = tree.Add<THostNavigator>(tree.App);
    fresh->ScreenLinks = "mine";
    // Switching the reference moves the referrer: the action goes back to its two navigators, and
    // the hotspot gains one.
    fresh->SetScreenLink(tree.Link);
    fresh->SetScreenLink(tree.Spot);
    EXPECT_EQ(fresh->ScreenLinks, "mine");
    EXPECT_EQ(tree.Link->ReferrerCount(), 2);
    EXPECT_EQ(tree.Spot->ReferrerCount(), 1);
}

// SetDesc on a plug-in reference checks the name before storing it; on an error the description
// stays unchanged.
TEST_F(TwActionNodes, PluginReferenceNames)
{
    TTree tree;
    auto* printer = tree.Add<THostStyleClass>(tree.App, "Printer");
    auto* other = tree.Add<THostStyleClass>(tree.App, "Spooler");
    // Other classes may share the name.
    tree.Add<THostGroup>(tree.App, "Group1");
    const std::string invalid = "''9Lives'' is not a valid component name";
    struct Case {
        THostStyleClass* Node;
        std::string Name;
        std::string Error;
    };
    for (const Case& c :
        std::vector<Case> { { printer, "9Lives", invalid }, { printer, "a b", "''a b'' is not a valid component name" },
            // Node text is Windows-1252; the text of an exception is UTF-8.
            { printer, "Gr\xF6\xDF" "e", "''Größe'' is not a valid component name" },
            { printer, "SPOOLER", "A component named SPOOLER already exists" },
            { printer, "PRINTER", "A component named PRINTER already exists" }, { printer, "Printer", "" },
            { other, "_x.y{1}", "" }, { other, "group1", "" }, { other, "", "" }, { printer, "", "" } }) {
        SCOPED_TRACE(c.Name);
        const std::string before = c.Node->Desc();
        // Names clash only with other plug-in references and regardless of case. SPOOLER and
        // PRINTER are rejected, even PRINTER against the node's own name Printer, while group1
        // passes and Printer itself is accepted. Empty names are allowed for both nodes in turn.
        EXPECT_EQ(ThrownMessage([&] { c.Node->SetDesc(c.Name); }), c.Error.empty() ? "<no error>" : c.Error);
        EXPECT_EQ(c.Node->Desc(), c.Error.empty() ? c.Name : before);
    }
    // After printer's name became empty, the same bad name yields the same message.
    EXPECT_EQ(ThrownMessage([&] { printer->SetDesc("9Lives"); }), invalid);
}

TEST_F(TwActionNodes, ParameterSettersKeepNamesAndTypesConsistent)
{
    TTree tree;
    auto* a = tree.Add<THostStyleClass>(tree.App, "A");
    auto* b = tree.Add<THostStyleClass>(tree.App, "B");
    auto* def = tree.Add<THostStyleClassProperty>(a, "Param");
    def->SetTipo(ptStyleClass);
    def->SetStyleClass(a);
    EXPECT_EQ(def->Desc(), "A");
    // A rename holds until the reference actually changes.
    def->SetDesc("Renamed");
    def->SetStyleClass(a);
    EXPECT_EQ(def->Desc(), "Renamed"); // no change of reference, no new name
    def->SetStyleClass(nullptr);
    EXPECT_EQ(def->Desc(), "Renamed");
    def->SetStyleClass(b);
    EXPECT_EQ(def->Desc(), "B");
    def->SetTipo(ptStyleClass);
    EXPECT_EQ(def->StyleClass(), b);
    // Leaving the reference type drops the reference, and the referrer with it.
    def->SetTipo(ptInteger);
    EXPECT_EQ(def->StyleClass(), nullptr);
    EXPECT_EQ(b->ReferrerCount(), 0);

    // The description passed to Add stands until a definition is set.
    auto* value = tree.Add<THostStyleProperty>(tree.App, "ignored");
    EXPECT_EQ(value->Desc(), "ignored");
    value->SetStyleClassProperty(def);
    EXPECT_EQ(value->Desc(), "B");
    // The value is written in the type of its definition.
    value->DefaultIntegerValue = 77;
    TTree copy;
    // The reader has no definition, yet ReadType reports the type the value was written in.
    auto* read = copy.Add<THostStyleProperty>(copy.App);
    ASSERT_TRUE(ReadRecord(read, RecordOf(value)));
    EXPECT_EQ(read->ReadType(), ptInteger);
    EXPECT_EQ(read->DefaultIntegerValue, 77);
    // Clearing the definition clears the borrowed name.
    value->SetStyleClassProperty(nullptr);
    EXPECT_EQ(value->Desc(), "");
}

// Counts THostScript::EventChanged notifications from the event manager. Changes made while the
// application is updating, or on a script without an application, raise nothing.
TEST_F(TwActionNodes, ScriptChangesAreAnnouncedInTheEditorOnly)
{
    ASSERT_NE(EvMgr, nullptr);
    int raised = 0;
    QObject* sender = nullptr;
    const TNotifyEvent handler = TNotifyEvent::FromCallable([&](TObject* s) {
        ++raised;
        sender = s;
    });
    EvMgr->RegisterNotification(nullptr, THostScript::EventChanged, handler);
    // The handler is unregistered in a destructor, so it goes away even when an assertion ends the
    // test early.
    struct TUnregister {
        TNotifyEvent Handler;
        ~TUnregister() { EvMgr->UnRegisterNotification(THostScript::EventChanged, Handler); }
    } unregister { handler };
    TTree tree;
    auto* script = tree.Add<THostScript>(tree.App, "S");
    // Counting starts after the tree and script exist, so only the calls below are counted.
    raised = 0;
    script->SetEvent(seHandleRequest);
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(sender, script);
    // A rename raises the notification too, and LastDesc and LastEvent hold the latest state.
    script->SetDesc("T");
    EXPECT_EQ(raised, 2);
    EXPECT_EQ(script->LastDesc(), "T");
    EXPECT_EQ(script->LastEvent(), seHandleRequest);
    tree.App->SetUpdating(true);
    script->SetEvent(seBuildResponse);
    tree.App->SetUpdating(false);
    EXPECT_EQ(raised, 2);
    // Nor without an application.
    THostScript loose(nullptr);
    loose.SetEvent(seHandleRequest);
    EXPECT_EQ(raised, 2);
}

// Each alias line is either Name=Caption or Name,NeverShow, and lines are joined by CRLF; which
// lines appear depends on the parent and on the node's state.
TEST_F(TwActionNodes, InspectorAliasesFollowTheState)
{
    TTree tree;
    auto* rule = tree.Add<THostRule>(tree.App);
    auto* screen = tree.Add<THostScreen>(tree.App);
    auto* link = tree.Add<THostScreenLink>(screen);
    auto* ruleLink = tree.Add<THostScreenLink>(rule);
    auto* noneLink = tree.Add<THostScreenLink>(rule);
    noneLink->AidKey = TAidKey::NONE;
    auto* styledLink = tree.Add<THostScreenLink>(screen);
    styledLink->AidKey = TAidKey::NONE;
    auto* linkPlugin = tree.Add<THostStyle>(styledLink);
    auto* plugin = tree.Add<THostStyle>(screen);
    auto* nav = tree.Add<THostNavigator>(tree.App);
    auto* endNav = tree.Add<THostNavigator>(tree.App);
    endNav->SetEndScreen(screen);
    auto* def = tree.Add<THostStyleClassProperty>(tree.App);
    auto* value = tree.Add<THostStyleProperty>(tree.App);
    const std::string base
        = "Desc=Name\r\nStyle=Plug-in\r\nStyle,NeverShow\r\nguid,NeverShow\r\nname,NeverShow\r\ntag,NeverShow";
    auto aliases = [](THostNode* n) {
        std::string text;
        n->GetAliases(text);
        return text;
    };
    // Joins the items with CRLF and no trailing separator.
    auto lines = [](std::initializer_list<const char*> items) {
        std::string s;
        for (const char* i : items)
            s += std::string(s.empty() ? "" : "\r\n") + i;
        return s;
    };
    EXPECT_EQ(aliases(link),
        lines({ "ActionField=Action Field", "ActionFieldData=Action Field Data", "AidKey=AID Key",
            "CursorPos=Cursor Position", "SetCursor=Set Cursor Only", "AsyncTime=Wait-for-target time",
            "TargetScreen=Target Screen" })
            + "\r\n" + base);
    // Under a rule the action field is hidden and the typing fields get typing captions.
    EXPECT_EQ(aliases(ruleLink),
        lines({ "ActionField,NeverShow", "CursorPos=Start typing at", "ActionFieldData=Type", "AidKey=Press",
            "SetCursor=Set Cursor Only", "AsyncTime=Wait-for-target time", "TargetScreen=Target Screen" })
            + "\r\n" + base);
    // With AidKey NONE the typing fields are hidden.
    EXPECT_EQ(aliases(noneLink),
        lines({ "ActionField,NeverShow", "ActionFieldData,NeverShow", "CursorPos,NeverShow", "SetCursorOnly,NeverShow",
            "AidKey=AID Key", "AsyncTime=Wait-for-target time", "TargetScreen=Target Screen" })
            + "\r\n" + base);
    // A plug-in child also hides the key and the wait time; only the target screen shows.
    EXPECT_EQ(aliases(styledLink),
        lines({ "ActionField,NeverShow", "ActionFieldData,NeverShow", "CursorPos,NeverShow", "SetCursorOnly,NeverShow",
            "AidKey,NeverShow", "AsyncTime,NeverShow", "TargetScreen=Target Screen" })
            + "\r\n" + base);
    // A hotspot has no shared tail.
    EXPECT_EQ(aliases(tree.Add<THostHotSpot>(rule)),
        lines({ "ActionField,NeverShow", "CursorPos=Start typing at", "ActionFieldData=Type", "AidKey=Press",
            "AsyncTime,NeverShow", "TargetScreen,NeverShow", "Tag,NeverShow" }));
    // Without an end screen the single action shows and the name list hides. With one (endNav) it
    // is the other way round, and the next navigator hides too.
    EXPECT_EQ(aliases(nav),
        lines({ "EndScreen=End Screen", "MaxPages=Loop Control", "ScreenLink=Screen Action", "ScreenLinks,NeverShow",
            "NextNavigator=Next Navigator", "MaxPages,NeverShow" })
            + "\r\n" + base);
    EXPECT_EQ(aliases(endNav),
        lines({ "EndScreen=End Screen", "MaxPages=Loop Control", "ScreenLinks=Screen-Action Names",
            "ScreenLink,NeverShow", "NextNavigator,NeverShow" })
            + "\r\n" + base);
    EXPECT_EQ(aliases(tree.Add<THostHTMLPart>(screen)), "HTMLFile=HTML Filename\r\n" + base);
    EXPECT_EQ(aliases(tree.Add<THostAspModel>(screen)), "ASPFile=External Script\r\n" + base);
    EXPECT_EQ(aliases(tree.Add<THostScript>(screen)), base);
    // A plug-in reference has its own shorter list.
    EXPECT_EQ(aliases(tree.Add<THostStyleClass>(tree.App)),
        "Style,NeverShow\r\nDesc=Name\r\nname,NeverShow\r\ntag,NeverShow");
    const std::string pluginHead
        = "StyleClass=Plug-in Reference\r\nDesc=Name\r\nStyle,NeverShow\r\nname,NeverShow\r\ntag,NeverShow\r\n";
    // A plug-in under an action hides the request and response handlers and Part. Under a screen
    // it hides OnTakeAction, and setting Part also hides OnProcessRequest.
    EXPECT_EQ(
        aliases(linkPlugin), pluginHead + "OnProcessRequest,NeverShow\r\nOnGenResponse,NeverShow\r\nPart,NeverShow");
    EXPECT_EQ(aliases(plugin), pluginHead + "OnTakeAction,NeverShow");
    plugin->Part = "body";
    EXPECT_EQ(aliases(plugin), pluginHead + "OnTakeAction,NeverShow\r\nOnProcessRequest,NeverShow");

    const std::string defTail = "Style,NeverShow\r\nname,NeverShow\r\ntag,NeverShow";
    // A text parameter shows only its string default.
    EXPECT_EQ(aliases(def),
        "Tipo=Property "
        "Type\r\nDefaultIntegerValue,NeverShow\r\nDefaultBooleanValue,NeverShow\r\nDefaultStringValue=Default Value\r\n"
        "StyleClass,NeverShow\r\nDesc=Name\r\n"
            + defTail);
    // Showing a parameter in the inspector leaves its type alone.
    def->SetTipo(ptInteger);
    EXPECT_EQ(aliases(def),
        "Tipo=Property Type\r\nDefaultIntegerValue=Default "
        "Value\r\nDefaultBooleanValue,NeverShow\r\nDefaultStringValue,NeverShow\r\n"
        "StyleClass,NeverShow\r\nDesc=Name\r\n"
            + defTail);
    EXPECT_EQ(def->Tipo(), ptInteger);
    def->SetTipo(ptStyleClass);
    // The reference type shows the reference and hides Desc, which follows the reference.
    EXPECT_EQ(aliases(def),
        "Tipo=Property "
        "Type\r\nDefaultIntegerValue,NeverShow\r\nDefaultBooleanValue,NeverShow\r\nDefaultStringValue,NeverShow\r\n"
        "StyleClass=Plug-in Reference\r\nDesc,NeverShow\r\n"
            + defTail);

    const std::string valueTail
        = "StyleClassProperty=Parameter\r\nDesc,NeverShow\r\nStyle,NeverShow\r\nName,NeverShow\r\nTag,NeverShow";
    // Without a definition every value field is hidden.
    EXPECT_EQ(aliases(value),
        "DefaultIntegerValue,NeverShow\r\nDefaultBooleanValue,NeverShow\r\nDefaultStringValue,NeverShow\r\n"
            + valueTail);
    value->SetStyleClassProperty(def);
    // A value shows the one field that matches its definition's current type.
    def->SetTipo(ptBoolean);
    EXPECT_EQ(aliases(value),
        "DefaultIntegerValue,NeverShow\r\nDefaultBooleanValue=Value\r\nDefaultStringValue,NeverShow\r\n" + valueTail);
    def->SetTipo(ptString);
    EXPECT_EQ(aliases(value),
        "DefaultIntegerValue,NeverShow\r\nDefaultBooleanValue,NeverShow\r\nDefaultStringValue=Value\r\n" + valueTail);
}

// FindHotSpotFields matches the pattern within the spot's area, trims the blanks of each match and
// adds one field per match. Rows count from 1, so rows[1] is row 2.
TEST_F(TwActionNodes, HotSpotFieldsAreTheTrimmedMatchesOfItsArea)
{
    TTree tree;
    auto* spot = tree.Add<THostHotSpot>(tree.App);
    spot->Pattern = " *[A-Z]+ *";
    spot->Area() = THostArea { 2, 10, 3, 0 };
    const std::vector<std::string> rows = {
        "XYZ row one is outside the area",
        std::string(9, '.') + "..  ABC 12 DE",
        std::string(9, '.') + "....",
        "short",
    };
    THostFields fields;
    EXPECT_TRUE(FindHotSpotFields(*spot, rows, fields));
    ASSERT_EQ(fields.Count(), 2);
    // Two blanks, ABC and a blank at position 3 of the slice from column 10.
    EXPECT_EQ(fields.Items(0)->Row(), 2);
    // Columns count from 1: row 2 has eleven dots and two blanks before A, so A is its 14th
    // character; the D of DE is the 21st.
    EXPECT_EQ(fields.Items(0)->Col(), 14);
    EXPECT_EQ(fields.Items(0)->Len(), 3);
    EXPECT_EQ(fields.Items(0)->Data(), "ABC");
    EXPECT_EQ(fields.Items(0)->ScreenCols(), 80);
    EXPECT_EQ(fields.Items(0)->Template(), 0);
    EXPECT_EQ(fields.Items(1)->Col(), 21);
    EXPECT_EQ(fields.Items(1)->Data(), "DE");

    // An area past the screen, and a pattern that does not compile, find nothing.
    spot->Area() = THostArea { 30, 0, 0, 0 };
    // Row 30 lies past the four rows given.
    EXPECT_FALSE(FindHotSpotFields(*spot, rows, fields));
    spot->Area() = THostArea {};
    spot->Pattern = "([";
    EXPECT_FALSE(FindHotSpotFields(*spot, rows, fields));
    // A failed search leaves the previous fields in place, so the count is still 2.
    EXPECT_EQ(fields.Count(), 2);
}

// Built-in classes come first in a fixed order. Each entry's display name, offered flag and lookup
// by class name are checked.
TEST_F(TwActionNodes, RegistryOrderAndAddLists)
{
    struct Entry {
        const TNodeClass* Class;
        const char* Name;
        bool Offered;
    };
    const std::vector<Entry> entries = {
        { &THostApp::StaticClass(), "", true },
        { &THostRule::StaticClass(), "Rule", true },
        { &THostGroup::StaticClass(), "Group", true },
        { &THostScreen::StaticClass(), "Screen", true },
        { &THostScreenId::StaticClass(), "screen identification", false },
        { &THostScreenField::StaticClass(), "screen field", false },
        { &THostHTMLModel::StaticClass(), "HTML Model", true },
        { &THostHTMLPart::StaticClass(), "HTML Part", true },
        { &THostScript::StaticClass(), "Script", true },
        { &THostScreenLink::StaticClass(), "Screen Action", true },
        { &THostHotSpot::StaticClass(), "HotSpot", true },
        { &THostNavigator::StaticClass(), "Navigator", true },
        { &THostStyleClass::StaticClass(), "Plug-in Reference", true },
        { &THostStyleClassProperty::StaticClass(), "Parameter", true },
        { &THostStyle::StaticClass(), "Plug-in", true },
        { &THostStyleProperty::StaticClass(), "Plug-in parameter", true },
    };
    // Classes of plug-in packages (one a test loads) come after the built-in ones.
    ASSERT_GE(RegistryCount(), static_cast<int>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        const TNodeInfo& info = RegistryItem(static_cast<int>(i));
        EXPECT_EQ(info.NodeClass, entries[i].Class);
        EXPECT_EQ(info.DisplayName, entries[i].Name);
        EXPECT_EQ(info.Offered, entries[i].Offered);
        // SecondFlag equals Offered for every built-in entry.
        EXPECT_EQ(info.SecondFlag, entries[i].Offered);
        EXPECT_EQ(FindNodeClass(entries[i].Class->Name), entries[i].Class);
    }
    // An ASP model is in no Add list, but templates read it back.
    EXPECT_EQ(RegistryIndexOf(&THostAspModel::StaticClass()), -1);
    EXPECT_EQ(FindNodeClass("THostAspModel"), &THostAspModel::StaticClass());

    const std::vector<std::string> actions
        = { "Add HTML Model", "Add HTML Part", "Add Script", "Add Screen Action", "Add HotSpot", "Add Navigator" };
    // Collects Add-list captions and drops package classes. Only indices at or past the built-in
    // count are filtered, so an index of -1 would be kept.
    auto captions = [&](const TNodeClass& Class) {
        std::vector<std::string> list;
        for (const auto& item : RegistryItem(RegistryIndexOf(&Class)).AddItems)
            if (RegistryIndexOf(item.second) < static_cast<int>(entries.size()))
                list.push_back(item.first);
        return list;
    };
    auto join = [](std::vector<std::string> a, const std::vector<std::string>& b, std::vector<std::string> c) {
        a.insert(a.end(), b.begin(), b.end());
        a.insert(a.end(), c.begin(), c.end());
        return a;
    };
    // Captions are "Add " plus the display name. The application offers rules, groups, the six
    // actions and both plug-in kinds, but not screens.
    EXPECT_EQ(captions(THostApp::StaticClass()),
        join({ "Add Rule", "Add Group" }, actions, { "Add Plug-in Reference", "Add Plug-in" }));
    EXPECT_EQ(captions(THostGroup::StaticClass()),
        join({ "Add Rule", "Add Group", "Add Screen" }, actions, { "Add Plug-in" }));
    EXPECT_EQ(captions(THostScreen::StaticClass()),
        join({ "Add Rule", "Add Screen", "Add screen field" }, actions, { "Add Plug-in" }));
    EXPECT_EQ(captions(THostRule::StaticClass()),
        join({ "Add Rule", "Add Screen", "Add screen identification" }, actions, { "Add Plug-in" }));
    EXPECT_EQ(captions(THostScreenLink::StaticClass()), std::vector<std::string> { "Add Plug-in" });
    EXPECT_EQ(captions(THostStyleClass::StaticClass()), std::vector<std::string> { "Add Parameter" });
    EXPECT_EQ(captions(THostStyle::StaticClass()), std::vector<std::string> { "Add Plug-in parameter" });
    EXPECT_TRUE(captions(THostHotSpot::StaticClass()).empty());
    EXPECT_TRUE(captions(THostNavigator::StaticClass()).empty());

    TTree tree;
    auto* link = tree.Add<THostScreenLink>(tree.App);
    // An action takes a plug-in child; a hotspot does not.
    EXPECT_TRUE(link->CanAccept(&THostStyle::StaticClass()));
    EXPECT_FALSE(tree.Add<THostHotSpot>(tree.App)->CanAccept(&THostStyle::StaticClass()));
    // Index 9 is the action's place in the list above.
    EXPECT_EQ(link->RegistryIndex(), 9);
}
