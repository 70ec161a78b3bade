#include "uOrvFields.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using TAttr = TORVFieldAttribute;

TOrvField* NewField(int row, int col, int len, std::string_view data = "", TAttr attr = {})
{
    auto f = new TOrvField(80, 24);
    f->SetRow(row);
    f->SetCol(col);
    f->SetLen(len);
    f->SetData(data);
    if (!attr.Empty())
        f->SetAttr(attr);
    return f;
}

std::string Saved(const THostFields& list, bool mask = false)
{
    TMemoryStream s;
    list.SaveToStream(s, mask);
    EXPECT_EQ(s.Position(), 0);
    return s.Bytes();
}

} // namespace

TEST(Fields, ANewFieldIsAnUnmodifiedInputFieldOfItsOwnWithNoPlaceYet)
{
    TOrvField f(80, 24);
    EXPECT_TRUE(f.Editable());
    EXPECT_FALSE(f.Modified());
    EXPECT_EQ(f.Attr(), (TAttr{attUnProtected, attAlphanumeric, attDisplay, attNonModified}));
    // Not a piece of a longer logical field, and nowhere on the screen until placed.
    EXPECT_EQ(f.PrevPiece(), -1);
    EXPECT_EQ(f.NextPiece(), -1);
    EXPECT_EQ(f.Pos(), 0);
}

TEST(Fields, NameIsFixedOnFirstUse)
{
    TOrvField f(80, 24);
    f.SetRow(3);
    f.SetCol(10);
    EXPECT_EQ(f.GetName(), "R3C10");
    f.SetRow(5);
    EXPECT_EQ(f.GetName(), "R3C10");
}

TEST(Fields, PositionsOn80Columns)
{
    TOrvField f(80, 24);
    struct {
        int pos, row, col;
    } cases[] = {{80, 1, 80}, {81, 2, 1}, {1, 1, 1}, {1920, 24, 80}, {0, 0, 0}, {-5, 0, 0}};
    for (auto c : cases) {
        f.SetPos(c.pos);
        EXPECT_EQ(f.Row(), c.row) << c.pos;
        EXPECT_EQ(f.Col(), c.col) << c.pos;
        EXPECT_EQ(f.GetPos(), std::max(c.pos, 0)) << c.pos;
    }
}

TEST(Fields, PositionsWithoutScreenSizeAssumeEightyColumns)
{
    TOrvField f; // as read from a stream: no screen size
    f.SetPos(81);
    EXPECT_EQ(f.Row(), 2);
    EXPECT_EQ(f.Col(), 1);
    EXPECT_EQ(f.GetPos(), 81);
}

TEST(Fields, PositionsOnWideScreen)
{
    TOrvField f(132, 27);
    f.SetPos(27 * 132);
    EXPECT_EQ(f.Row(), 27);
    EXPECT_EQ(f.Col(), 132);
    EXPECT_EQ(f.GetPos(), 27 * 132);
}

TEST(Fields, DataIsCutToLenAnd255)
{
    TOrvField f(80, 24);
    f.SetLen(20);
    f.SetData(std::string(300, 'x'));
    EXPECT_EQ(f.Data().size(), 20u);
    f.SetLen(0);
    f.SetData("abc");
    EXPECT_EQ(f.Data(), "");
    f.SetLen(1000);
    f.SetData(std::string(300, 'y'));
    EXPECT_EQ(f.Data().size(), 255u);
}

TEST(Fields, SetAttrMergesGroups)
{
    TOrvField f(80, 24);
    f.SetAttr({attProtected, attNumeric, attNormal, attNonDisplay, attModified});
    EXPECT_EQ(f.Attr(), (TAttr{attProtected, attNumeric, attNormal, attInvisible, attNonDisplay, attModified}));
    f.SetModified(false);
    EXPECT_EQ(f.Attr(), (TAttr{attProtected, attNumeric, attNormal, attInvisible, attNonDisplay, attNonModified}));
    f.SetModified(true);
    EXPECT_TRUE(f.Modified());
}

TEST(Fields, SetAttrNeverKeepsNoAdjustOrAddsMagneticStripe)
{
    TOrvField f(80, 24);
    f.SetAttr({attUnProtected, attAlphanumeric, attDisplay, attNonModified, attNoAdjust, attMagneticStripe});
    EXPECT_FALSE(f.Attr().Contains(attNoAdjust));
    EXPECT_FALSE(f.Attr().Contains(attMagneticStripe));
    f.SetAttr(f.Attr() + TAttr{attRightZero, attRightBlank});
    EXPECT_TRUE(f.Attr().Contains(attRightZero));
    EXPECT_FALSE(f.Attr().Contains(attRightBlank));
}

TEST(Fields, ItemsByKey)
{
    THostFields list;
    list.Add(NewField(1, 1, 5));
    list.Add(NewField(2, 5, 7));
    EXPECT_EQ(list.Items("r2c5"), list.Items(1));
    EXPECT_EQ(list.Items("R2C5L7"), list.Items(1));
    EXPECT_EQ(list.Items("R2C5L6"), nullptr);
    EXPECT_EQ(list.Items(""), nullptr);
    EXPECT_EQ(list.GetIdx(""), 2);
    EXPECT_EQ(list.Items(2), nullptr);
    EXPECT_EQ(list.Items(-1), nullptr);
}

TEST(Fields, SetItemsHandsBackWhatItReplaces)
{
    THostFields list;
    TOrvField* first = NewField(1, 1, 5);
    list.Add(first);
    TOrvField* second = NewField(2, 1, 5);
    std::unique_ptr<TOrvField> out(list.SetItems(0, second));
    EXPECT_EQ(out.get(), first);
    EXPECT_EQ(list.Items(0), second);
    TOrvField* stray = NewField(3, 1, 5);
    std::unique_ptr<TOrvField> back(list.SetItems(7, stray));
    EXPECT_EQ(back.get(), stray);
    EXPECT_EQ(list.Count(), 1);
}

TEST(Fields, FieldListStreamOfNoFields)
{
    THostFields list;
    list.CursorPos = 81;
    list.FirstRow = list.FirstCol = 1;
    list.Rows = 24;
    list.Cols = 80;
    // Reserved, CursorPos, five chars, list begin, the header record, end of list.
    const std::string header = "02 00 02 51 06 01 01 06 01 01 06 01 18 06 01 50 06 01 00 01 "
                               "02 00 02 00 02 00 02 02 04 05 92 00 00 06 01 00 06 00 02 00 02 FF 02 FF 02 FF 00";
    EXPECT_EQ(ToHex(Saved(list)), ToHex(Hex(header)));
}

TEST(Fields, FieldListRoundTrip)
{
    TORVFields list;
    list.Rows = 24;
    list.Cols = 80;
    list.CursorPos = 100;
    list.Add(NewField(1, 2, 10, "Name", {attProtected, attAlphanumeric, attHigh, attDisplay, attNonModified}));
    list.Add(NewField(2, 3, 8, "secret", {attUnProtected, attAlphanumeric, attNormal, attNonDisplay, attNonModified}));
    list.Items(1)->SetEab(0x28);
    list.Items(1)->SetTemplate(0x80);

    TMemoryStream s(Saved(list));
    TORVFields back;
    back.LoadFromStream(s, FieldClassOf<THostBasicField>);
    EXPECT_EQ(s.Position(), 0);
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.CursorPos, 100);
    for (int i = 0; i < 2; ++i) {
        const TOrvField* a = list.Items(i);
        const TOrvField* b = back.Items(i);
        EXPECT_NE(dynamic_cast<const THostBasicField*>(b), nullptr);
        EXPECT_EQ(b->Row(), a->Row());
        EXPECT_EQ(b->Col(), a->Col());
        EXPECT_EQ(b->Len(), a->Len());
        EXPECT_EQ(b->Data(), a->Data());
        EXPECT_EQ(b->Attr(), a->Attr());
        EXPECT_EQ(b->Eab(), a->Eab());
        EXPECT_EQ(b->Template(), a->Template());
        EXPECT_EQ(b->Pos(), a->Pos());
    }
    EXPECT_EQ(Saved(back), Saved(list));
}

TEST(Fields, MaskHiddenMasksOnlyUnprotectedNonDisplay)
{
    THostFields list;
    list.Add(NewField(1, 1, 3, "abc", {attUnProtected, attNonDisplay}));
    list.Add(NewField(2, 1, 3, "xyz", {attProtected, attNonDisplay}));
    TMemoryStream s(Saved(list, true));
    THostFields back;
    back.LoadFromStream(s, FieldClassOf<TOrvField>);
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.Items(0)->Data(), "***");
    EXPECT_EQ(back.Items(1)->Data(), "xyz");
}

TEST(Fields, FieldListMatchesTheIndependentWriter)
{
    TORVFields list;
    list.CursorPos = 1000;
    list.FirstRow = list.FirstCol = 1;
    list.Rows = 24;
    list.Cols = 80;
    TOrvField* a = NewField(1, 2, 10, "Name", {attProtected, attAlphanumeric, attHigh, attDisplay, attNonModified});
    a->SetEab(0x28);
    TOrvField* b = NewField(2, 3, 8, "pw1", {attUnProtected, attNumeric, attNormal, attNonDisplay, attModified, attRightZero});
    b->SetVersion(1);
    b->SetTemplate(0x80);
    TOrvField* c = NewField(24, 80, 1, "x");
    c->SetEab(0xF0);
    c->SetPrevPiece(5);
    c->SetNextPiece(7);
    c->SetLogicalField(2);
    for (TOrvField* f : {a, b, c})
        list.Add(f);
    const std::string fixture = LoadFileBytes(FixturePath("valuestream/fieldlist.bin"));
    EXPECT_EQ(ToHex(Saved(list, true)), ToHex(fixture));

    TMemoryStream s(fixture);
    TORVFields back;
    back.LoadFromStream(s, FieldClassOf<TOrvField>);
    ASSERT_EQ(back.Count(), 3);
    EXPECT_EQ(back.CursorPos, 1000);
    EXPECT_EQ(back.Rows, 24);
    EXPECT_EQ(back.HeaderField()->Attr(), (TAttr{attProtected, attAlphanumeric, attHigh, attDisplay, attNonModified}));
    EXPECT_EQ(back.Items(0)->Eab(), 0x28);
    EXPECT_EQ(back.Items(1)->Data(), "***");
    EXPECT_EQ(back.Items(1)->Version(), 1);
    EXPECT_EQ(back.Items(1)->PrevPiece(), 0); // a version-1 record has no links
    EXPECT_EQ(back.Items(1)->Template(), 0x80);
    EXPECT_EQ(back.Items(1)->Attr(),
              (TAttr{attUnProtected, attNumeric, attNormal, attInvisible, attNonDisplay, attModified, attRightZero}));
    EXPECT_EQ(back.Items(2)->LogicalField(), 2);
    EXPECT_EQ(back.Items(2)->NextPiece(), 7);
    // Stored fields take the list's screen, so positions work.
    EXPECT_EQ(back.Items(2)->ScreenCols(), 80);
    EXPECT_EQ(back.Items(2)->GetPos(), 1920);
}

namespace {

// Field list bytes: the leading values and the header record of an empty 24 x 80 list.
const char* kListHead = "02 00 02 51 06 01 01 06 01 01 06 01 18 06 01 50 06 01 00 01 "
                        "02 00 02 00 02 00 02 02 04 05 92 00 00 06 01 00 06 00 02 00 02 FF 02 FF 02 FF";
// A version-1 record at row 3 col 4 with text "ok".
const char* kGoodRecord = "02 03 02 04 02 05 02 01 04 06 90 00 00 06 01 00 06 02 6F 6B 02 00";

} // namespace

TEST(Fields, BadRecordsAreDroppedAndReadingGoesOn)
{
    // The Eab as an integer: that record is dropped with its value, the next one is read.
    const std::string bad = "02 07 02 07 02 05 02 01 04 06 90 00 00 02 05";
    // No short string where the text stands: that tag alone is taken, text and mark are not.
    const std::string noText = "02 09 02 01 02 05 02 01 04 06 90 00 00 06 01 00 08";
    TMemoryStream s(Hex(std::string(kListHead) + kGoodRecord + bad + kGoodRecord + noText + "00"));
    THostFields list;
    list.LoadFromStream(s, FieldClassOf<TOrvField>);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Items(0)->Data(), "ok");
    EXPECT_EQ(list.Items(1)->Data(), "ok");
    EXPECT_EQ(list.Items(2)->Row(), 9);
    EXPECT_EQ(list.Items(2)->Data(), "");
}

TEST(Fields, ErrorsOutsideTheRecordsReachTheCaller)
{
    const std::string head = Hex(kListHead);
    const std::string inputs[] = {
        head.substr(0, 10),                                         // cut in the leading values
        head.substr(0, head.size() - 4),                            // cut in the header record
        head + Hex(kGoodRecord),                                    // no end of list
        Hex("02 00 02 51 06 01 01 06 01 01 06 01 18 06 01 50 06 01 00 02"), // no list begin
    };
    for (const auto& bytes : inputs) {
        TMemoryStream s(bytes);
        THostFields list;
        EXPECT_THROW(list.LoadFromStream(s, FieldClassOf<TOrvField>), EReadError) << ToHex(bytes);
    }
}

TEST(Fields, LoadFromStreamAppends)
{
    TMemoryStream s(Hex(std::string(kListHead) + kGoodRecord + "00"));
    THostFields list;
    list.Add(NewField(1, 1, 1));
    list.LoadFromStream(s, FieldClassOf<TOrvField>);
    EXPECT_EQ(list.Count(), 2);
}

TEST(Fields, SetAttrCases)
{
    const TAttr fresh{attUnProtected, attAlphanumeric, attDisplay, attNonModified};
    const struct {
        TAttr start, request, expected;
    } cases[] = {
        // Leaving out the current member of a pair flips it.
        {fresh, {attAlphanumeric, attDisplay}, {attProtected, attHigh, attAlphanumeric, attDisplay, attModified}},
        // Both members of a pair requested: the new one wins, protected and high first.
        {fresh, {attProtected, attUnProtected, attHigh, attNormal, attAlphanumeric, attDisplay, attNonModified},
         {attProtected, attHigh, attAlphanumeric, attDisplay, attNonModified}},
        // A new character type removes the others and the magnetic stripe.
        {{attUnProtected, attNormal, attAlphanumeric, attMagneticStripe, attDisplay, attNonModified},
         {attUnProtected, attNormal, attDigits, attSignedNumeric, attDisplay, attNonModified},
         {attUnProtected, attNormal, attSignedNumeric, attDisplay, attNonModified}},
        // Invisible alone brings non-display; display back clears both.
        {fresh, {attUnProtected, attAlphanumeric, attInvisible, attNonModified},
         {attUnProtected, attAlphanumeric, attInvisible, attNonDisplay, attNonModified, attHigh}},
        {{attProtected, attNormal, attNonDisplay, attInvisible, attModified}, {attProtected, attNormal, attDisplay, attModified},
         {attProtected, attNormal, attDisplay, attModified}},
        // Mandatory is never taken away; the single flags follow the request.
        {{attProtected, attNormal, attDisplay, attModified, attMandatory, attByPass},
         {attProtected, attNormal, attDisplay, attModified, attAutoEnter, attKataShift},
         {attProtected, attNormal, attDisplay, attModified, attMandatory, attAutoEnter, attKataShift}},
        // Adjustment: one value, fill before zero before blank.
        {{attProtected, attNormal, attDisplay, attModified, attRightBlank},
         {attProtected, attNormal, attDisplay, attModified, attMandatoryFill, attRightZero},
         {attProtected, attNormal, attDisplay, attModified, attMandatoryFill}},
    };
    struct TStartField : TOrvField {
        using TOrvField::SetAttrRaw;
        using TOrvField::TOrvField;
    };
    for (const auto& c : cases) {
        TStartField f(80, 24);
        f.SetAttrRaw(c.start);
        f.SetAttr(c.request);
        EXPECT_EQ(Attr2Int(f.Attr()), Attr2Int(c.expected)) << Attr2Int(c.request);
    }
    EXPECT_EQ(Attr2Int(Int2Attr(-1)), (1 << 29) - 1);
}

TEST(Fields, DerivedFlagsAndColour)
{
    TOrvField f(80, 24);
    EXPECT_EQ(f.GetColor(), 0x008000);
    f.SetAttr({attUnProtected, attHigh, attDisplay, attNonModified});
    EXPECT_EQ(f.GetColor(), 0x0000FF);
    f.SetAttr({attProtected, attHigh, attNumeric, attDisplay, attNonModified});
    EXPECT_EQ(f.GetColor(), 0xFFFFFF);
    EXPECT_TRUE(f.Numeric());
    EXPECT_TRUE(f.Skip()); // protected numeric
    f.SetAttr({attProtected, attNormal, attAlphanumeric, attDisplay, attNonModified});
    EXPECT_EQ(f.GetColor(), 0xFF0000);
    EXPECT_FALSE(f.Skip());
    const TColor byEab[8] = {0x000000, 0xFF0000, 0x0000FF, 0xFF00FF, 0x008000, 0xFFFF00, 0x00FFFF, 0xFFFFFF};
    for (int c = 0; c < 8; ++c) {
        f.SetEab(static_cast<uint8_t>(c << 3 | 0x01)); // a non-zero Eab even for colour 0
        EXPECT_EQ(f.GetColor(), byEab[c]) << c;
    }
    f.SetEab(0x80 | 0x40 | 0x04 | 0x02);
    EXPECT_TRUE(f.Reverse() && f.Blinking() && f.Underline() && f.ColumnSeparator());
    f.SetAttr(f.Attr() + TAttr{attRightBlank});
    EXPECT_TRUE(f.Mandatory());
}

TEST(Fields, AssignCopiesTheFieldButNotItsScreen)
{
    THostBasicField src(132, 27);
    src.SetRow(4);
    src.SetCol(9);
    src.SetLen(3);
    src.SetData("abc");
    src.SetEab(0x10);
    src.SetTemplate(0x80);
    src.SetTabOrder(5);
    src.SetNextPiece(3);
    src.SetTestFlags({tfRow, tfData});
    src.SetTestFieldType(tfRequired);
    src.SetAttr({attUnProtected, attNumeric, attHigh, attDisplay, attModified});

    TOrvField plain(80, 24);
    plain.Assign(src);
    EXPECT_EQ(plain.Name(), "R4C9");
    EXPECT_EQ(plain.Data(), "abc");
    EXPECT_EQ(plain.Attr(), src.Attr());
    EXPECT_EQ(plain.NextPiece(), 3);
    EXPECT_EQ(plain.TabOrder(), 0);
    EXPECT_EQ(plain.ScreenCols(), 80);

    THostBasicField copy(80, 24);
    copy.Assign(src);
    EXPECT_EQ(copy.TestFlags(), src.TestFlags());
    EXPECT_EQ(copy.TestFieldType(), tfRequired);

    THostBasicField viaField(80, 24);
    viaField.AssignField(&src);
    EXPECT_EQ(viaField.NextPiece(), -1); // links are not copied
    EXPECT_EQ(viaField.TestFieldType(), tfRequired);
    viaField.AssignField(nullptr);
    EXPECT_EQ(viaField.Row(), 4);
}

TEST(Fields, ListAssignPicksTheFieldClass)
{
    THostFields basic;
    auto t = new THostBasicField(80, 24);
    t->SetRow(2);
    t->SetLen(4);
    t->SetData("abcd");
    basic.Add(t);
    basic.CursorPos = 33;
    basic.Reserved = 9;
    basic.HeaderField()->SetData("");
    basic.HeaderField()->SetLen(10);
    basic.HeaderField()->SetData("error line");

    THostFields copy;
    copy.Add(NewField(1, 1, 1));
    copy.Assign(&basic);
    ASSERT_EQ(copy.Count(), 2); // appended, not replaced
    EXPECT_NE(dynamic_cast<THostBasicField*>(copy.Items(1)), nullptr);
    EXPECT_NE(copy.Items(1), t);
    EXPECT_EQ(copy.Items(1)->Data(), "abcd");
    EXPECT_EQ(copy.CursorPos, 33);
    EXPECT_EQ(copy.Reserved, 0);
    EXPECT_EQ(copy.HeaderField()->Data(), "error line");

    THostFields plain;
    plain.Add(NewField(1, 1, 1));
    THostFields other;
    other.Assign(&plain);
    EXPECT_EQ(dynamic_cast<THostBasicField*>(other.Items(0)), nullptr);
    other.Assign(&other); // from itself: its fields once more
    EXPECT_EQ(other.Count(), 2);
    other.Assign(nullptr);
    EXPECT_EQ(other.Count(), 2);
}

TEST(Fields, FindFromClampsAndWraps)
{
    THostFields list;
    for (int i = 0; i < 4; ++i)
        list.Add(NewField(i + 1, 1, i == 2 ? 0 : 5));
    list.Add(NewField(1, 1, 5)); // a second field at R1C1
    EXPECT_EQ(list.FindFieldAtXY(1, 1), list.Items(0));
    EXPECT_EQ(list.FindFieldAtXYFrom(1, false, 1, 1), list.Items(4));
    EXPECT_EQ(list.FindFieldAtXYFrom(2, false, 2, 1), nullptr);
    EXPECT_EQ(list.FindFieldAtXYFrom(2, true, 2, 1), list.Items(1));
    EXPECT_EQ(list.FindFieldAtXYFrom(list.Count() + 5, true, 4, 1), list.Items(3));
    EXPECT_EQ(list.FindFieldAtXYFrom(-3, false, 4, 1), list.Items(3));
    // By name: fields of no length are passed over.
    EXPECT_EQ(list.FindFieldByName("r3c1"), nullptr);
    EXPECT_EQ(list.FindFieldByName("R4C1L5"), list.Items(3));
    EXPECT_EQ(list.FindFieldByName(""), nullptr);

    auto t = new THostBasicField(80, 24);
    t->SetRow(9);
    t->SetCol(9);
    t->SetLen(2);
    t->SetName("Total");
    list.Add(t);
    EXPECT_EQ(list.FindFieldByNameFrom(5, false, "TOTAL"), t);
    EXPECT_EQ(t->FieldNo(), 5);
}

TEST(Fields, JoinAndSplit)
{
    THostFields list;
    TOrvField* left = NewField(3, 2, 20, "abc");
    TOrvField* right = NewField(3, 10, 6, "xyz");
    TOrvField* below = NewField(4, 2, 5, "b");
    list.Add(left);
    list.Add(right);
    list.Add(below);
    TOrvField stranger(80, 24);

    auto message = [](auto f) {
        try {
            f();
        } catch (const Exception& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(message([&] { list.JoinFields(left, &stranger); }), "No se encontro Field");
    EXPECT_EQ(message([&] { list.JoinFields(left, below); }), "Solamente se pueden unir Fields en una misma linea.");
    EXPECT_EQ(message([&] { list.SplitField(&stranger, 1); }), "No se encontro Field");
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(left->Data(), "abc");

    list.JoinFields(left, left); // nothing to join, and the field stays alive
    EXPECT_EQ(list.Count(), 3);

    list.JoinFields(right, left); // Field2 lies to the left: its text comes first
    EXPECT_EQ(right->Data(), "abc   ");
    EXPECT_EQ(right->Col(), 10);
    EXPECT_EQ(list.Count(), 2);

    right->SetLen(20);
    right->SetData("abcdefgh");
    list.SplitField(right, 3);
    ASSERT_EQ(list.Count(), 3);
    TOrvField* piece = list.Items(1);
    EXPECT_NE(dynamic_cast<THostBasicField*>(piece), nullptr);
    EXPECT_EQ(right->Data(), "abc");
    EXPECT_EQ(piece->Data(), "defgh");
    EXPECT_EQ(piece->Col(), 13);
    EXPECT_EQ(piece->Len(), 20);

    list.JoinFields(right, piece); // left to right, blanks up to the second's column
    EXPECT_EQ(right->Data(), "abcdefgh");
    EXPECT_EQ(list.Count(), 2);
}

TEST(Fields, ChainPiecesOfFieldsOverRows)
{
    // Edit lists of a 24 x 80 screen (1920 cells) as (position, length) pairs; each field
    // shown as "next/prev/logical".
    struct TCase {
        const char* Name;
        std::vector<std::pair<int, int>> Spans;
        bool WrapsRound;
        int Logical;
        const char* Want;
    };
    const TCase cases[] = {
        {"no fields", {}, true, 0, ""},
        {"two fields", {{12, 10}, {100, 5}}, true, 2, "-1/-1/0 -1/-1/1"},
        {"a field over two rows", {{71, 10}, {81, 10}, {200, 3}}, true, 2, "1/-1/0 -1/0/0 -1/-1/1"},
        {"three rows", {{71, 10}, {81, 80}, {161, 1}}, true, 1, "1/-1/0 2/0/0 -1/1/0"},
        {"the last field wraps into the first", {{1, 9}, {40, 5}, {1917, 4}}, true, 2, "-1/2/1 -1/-1/0 0/-1/1"},
        {"a first cell that is an attribute", {{1, 9}, {40, 5}, {1917, 4}}, false, 3, "-1/-1/0 -1/-1/1 -1/-1/2"},
        {"the last field ends on the last cell", {{1, 9}, {40, 5}, {1917, 3}}, true, 3, "-1/-1/0 -1/-1/1 -1/-1/2"},
        {"no field at position 1", {{2, 8}, {40, 5}, {1917, 4}}, true, 3, "-1/-1/0 -1/-1/1 -1/-1/2"},
        // Both rows of the top field belong to the field that wraps round.
        {"the top field runs over two rows", {{1, 80}, {81, 3}, {300, 5}, {1917, 4}}, true, 2,
         "1/3/1 -1/0/1 -1/-1/0 0/-1/1"},
        {"one field, end to top", {{1, 3}, {1917, 4}}, true, 1, "-1/1/0 0/-1/0"},
        {"one field alone", {{1841, 80}}, true, 1, "-1/-1/0"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TORVFields list;
        for (const auto& [pos, len] : c.Spans) {
            auto* f = new TOrvField(80, 24);
            f->SetPos(pos);
            f->SetLen(len);
            list.Add(f);
        }
        EXPECT_EQ(list.ChainPieces(1920, c.WrapsRound), c.Logical);
        std::string got;
        for (int i = 0; i < list.Count(); ++i) {
            const TOrvField* f = list.Items(i);
            got += (i ? " " : "") + std::to_string(f->NextPiece()) + "/" + std::to_string(f->PrevPiece()) + "/" +
                   std::to_string(f->LogicalField());
        }
        EXPECT_EQ(got, c.Want);
    }
}

TEST(Fields, TemplateTest)
{
    THostBasicField t(80, 24);
    t.SetRow(2);
    t.SetCol(5);
    t.SetLen(10);
    t.SetData("Menu  ");
    t.SetAttr({attProtected, attNormal, attAlphanumeric, attDisplay, attNonModified});
    std::unique_ptr<TOrvField> screen(NewField(2, 5, 10, "MENU PRINCIPAL",
                                               {attProtected, attNormal, attAlphanumeric, attDisplay, attNonModified}));

    EXPECT_EQ(t.Valid(screen.get()), 0); // nothing to test
    t.SetTestFieldType(tfRequired);
    EXPECT_EQ(t.Valid(screen.get()), 0);
    t.SetTestFlags({tfType, tfRow, tfCol, tfLen, tfData});
    EXPECT_EQ(t.Valid(nullptr), -1);
    EXPECT_EQ(t.Valid(screen.get()), 1);
    screen->SetRow(3);
    EXPECT_EQ(t.Valid(screen.get()), -1);
    screen->SetRow(2);
    screen->SetData("Main");
    EXPECT_EQ(t.Valid(screen.get()), -1);
    t.SetData("   ");
    EXPECT_EQ(t.Valid(screen.get()), -1); // an empty template text wants an empty field
    screen->SetData("  ");
    EXPECT_EQ(t.Valid(screen.get()), 1);
    t.SetTestFieldType(tfNotRequired);
    EXPECT_EQ(t.Valid(nullptr), 0);
}

TEST(Fields, TemplateScoreOnAnyScreenSize)
{
    // A 27 x 132 screen: its fields beyond row 24 and column 80 count.
    std::vector<std::unique_ptr<TOrvField>> fields;
    THostFieldGrid grid;
    auto put = [&](int row, int col, std::string_view text) {
        fields.emplace_back(NewField(row, col, 8, text, {attProtected, attNormal, attAlphanumeric, attDisplay, attNonModified}));
        grid.Put(row, col, fields.back().get());
    };
    put(1, 1, "TITLE");
    put(27, 120, "F3=Exit");
    put(26, 100, "F3=Exit");

    THostFields tmpl;
    auto add = [&](int row, int col, std::string_view text, THostTestFlags flags, THostTestFieldType type) {
        auto t = new THostBasicField(132, 27);
        t->SetRow(row);
        t->SetCol(col);
        t->SetLen(8);
        t->SetData(text);
        t->SetAttr({attProtected, attNormal, attAlphanumeric, attDisplay, attNonModified});
        t->SetTestFlags(flags);
        t->SetTestFieldType(type);
        tmpl.Add(t);
        return t;
    };
    add(1, 1, "TITLE", {tfRow, tfCol, tfData}, tfRequired);
    EXPECT_EQ(tmpl.IsValidTemplate(grid), 1);
    add(27, 120, "F3", {tfRow, tfCol, tfData}, tfRequired);
    EXPECT_EQ(tmpl.IsValidTemplate(grid), 2);
    add(0, 0, "F3", {tfData}, tfNotRequired); // anywhere: found twice
    EXPECT_EQ(tmpl.IsValidTemplate(grid), 4);
    add(0, 100, "F3", {tfCol, tfData}, tfNotRequired); // column 100, any row
    EXPECT_EQ(tmpl.IsValidTemplate(grid), 5);
    add(27, 0, "F3", {tfRow, tfData}, tfNotRequired); // row 27, any column
    EXPECT_EQ(tmpl.IsValidTemplate(grid), 6);
    // Positions from a file far outside any screen read as empty cells.
    add(500, -7, "X", {tfRow, tfCol}, tfNotRequired);
    EXPECT_EQ(tmpl.IsValidTemplate(grid), 6);
    add(-3, 9999, "X", {tfRow, tfCol}, tfRequired);
    EXPECT_EQ(tmpl.IsValidTemplate(grid), 0); // a required field missing spoils the match
    EXPECT_EQ(grid.At(45, 1), nullptr);
    grid.Put(0, 0, fields[0].get()); // ignored
    EXPECT_EQ(grid.At(0, 0), nullptr);
}

TEST(Fields, TemplateRecordWithoutScreenSize)
{
    THostBasicField t(80, 24);
    t.SetRow(2);
    t.SetCol(5);
    t.SetLen(4);
    t.SetData("ab");
    t.SetEab(0x20);
    TMemoryStream s;
    {
        TWriter w(s, 64);
        t.Escribir(w);
    }
    EXPECT_EQ(ToHex(s.Bytes()), "02 02 02 05 02 04 02 55 04 06 90 00 00 06 01 20 06 02 61 62 09 06 00 08 08 08");
    s.SetPosition(0);
    THostBasicField back; // no screen columns: Leer must not divide by zero
    {
        TReader r(s, 64);
        back.Leer(r);
        EXPECT_EQ(r.GetPosition(), s.Size());
    }
    EXPECT_EQ(back.Row(), 2);
    EXPECT_EQ(back.Col(), 5);
    EXPECT_EQ(back.Data(), "ab");
    EXPECT_EQ(back.Eab(), 0x20);
}

TEST(Fields, QueuePopsOldLists)
{
    THostFieldsQueue q;
    EXPECT_EQ(q.PopList(3), nullptr);
    THostFields* lists[4];
    for (auto& l : lists) {
        l = new THostFields;
        q.Add(l);
    }
    EXPECT_EQ(q.PopList(0), lists[0]);
    EXPECT_EQ(q.PopList(2), lists[2]);
    EXPECT_EQ(q.Count(), 2);
    EXPECT_EQ(q.PopList(10), lists[3]);
    EXPECT_EQ(q.PopList(10), lists[3]);
    EXPECT_EQ(q.Count(), 1);
    EXPECT_EQ(q.Lists(1), nullptr);
}
