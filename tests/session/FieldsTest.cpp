#include "uOrvFields.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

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

TEST(Fields, NewFieldDefaults)
{
    TOrvField f(80, 24);
    EXPECT_EQ(f.Version(), 2);
    EXPECT_EQ(f.Attr(), (TAttr{attUnProtected, attAlphanumeric, attDisplay, attNonModified}));
    EXPECT_EQ(f.PrevPiece(), -1);
    EXPECT_EQ(f.NextPiece(), -1);
    EXPECT_EQ(f.LogicalField(), -1);
    EXPECT_EQ(f.TabOrder(), 0);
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
