// The 3270 screen image, its fields and the field lists built from it.

#include "uOrv3270Consts.h"
#include "uOrv3270Display.h"
#include "uOrv3270Stream.h"

#include "Exception.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace orv3270;

namespace {

// A screen made by one outbound record.
struct TScreen {
    explicit TScreen(const std::string& HexRecord, int Rows = 24, int Cols = 80) : S(Rows, Cols, false)
    {
        const std::string b = Hex(HexRecord);
        S.AddBuffer(reinterpret_cast<const uint8_t*>(b.data()), static_cast<int>(b.size()));
        S.ProcessData();
    }
    TOrv3270display& D() { return *S.Display3270(); }
    // Builds the lists; returns whether the screen counts as empty.
    bool Build()
    {
        Snap = Take3270Screen(D());
        return Gen3270Fields(*Snap, false, Fields, Edit);
    }
    ~TScreen() { Edit.Clear(); }

    TOrv3270stream S;
    std::shared_ptr<TOrvScreenSnapshot> Snap;
    TORVFields Fields;
    TORVFields Edit;
};

} // namespace

TEST(Tn3270Display, UnformattedBuffer)
{
    TOrv3270display d(24, 80);
    EXPECT_FALSE(d.Formatted());
    EXPECT_EQ(d.findNextFA(0), -1);
    EXPECT_EQ(d.findPrevFA(1919), -1);
    EXPECT_EQ(d.findNextUnprotectedAfterFA(5), 0);
    d.setFieldModified(10);
    for (int i = 0; i < 1920; ++i)
        ASSERT_EQ(d.FlagPlane[i], TOrvdisplay::CellChanged);
    // Out-of-range positions are ignored.
    d.insertFA(1920, 0x40);
    d.insertFA(-1, 0x40);
    d.setEFA(5000, 0x10);
    d.putField(1919, 10, "ABC");
    EXPECT_FALSE(d.Formatted());
    EXPECT_EQ(d.CharPlane[1919], 'A');
    EXPECT_EQ(d.CharPlane[1920], 0);
}

TEST(Tn3270Display, InsertAndEraseAttributes)
{
    TOrv3270display d(24, 80);
    d.insertFA(100, 0x60);
    // A lone attribute paints its flags over the whole buffer, once round.
    EXPECT_EQ(d.FlagPlane[99], TOrv3270display::FlagsOf(0x60));
    EXPECT_EQ(d.getFA(5), 0x20);
    d.insertFA(1919, 0xE5); // protected, display bits 01, MDT
    EXPECT_EQ(d.FlagPlane[0], TOrv3270display::FlagsOf(0xE5));
    EXPECT_EQ(d.FlagPlane[99], TOrv3270display::FlagsOf(0xE5));
    EXPECT_EQ(d.FlagPlane[100], TOrv3270display::FlagsOf(0x60) | TOrv3270display::FlagAttrCell);
    EXPECT_TRUE(d.isFieldModified(50));
    EXPECT_EQ(d.getFA(50), 0x25);
    EXPECT_EQ(d.getAttr(1919), 0xE5);
    EXPECT_EQ(d.findNextFA(101), 1919);
    EXPECT_EQ(d.findPrevFA(1918), 100);
    // Erasing 1919 gives its cells to the field at 100.
    d.eraseFA(1919);
    EXPECT_EQ(d.CharPlane[1919], 0);
    EXPECT_EQ(d.FlagPlane[1919] & ~TOrvdisplay::CellChanged, TOrv3270display::FlagsOf(0x60) & ~TOrvdisplay::CellChanged);
    EXPECT_EQ(d.FlagPlane[0] & TOrv3270display::FlagProtected, TOrv3270display::FlagProtected);
    EXPECT_FALSE(d.isFieldModified(0));
    // Erasing the only attribute leaves an unformatted buffer.
    d.eraseFA(100);
    EXPECT_FALSE(d.Formatted());
    for (int i = 0; i < 1920; ++i)
        ASSERT_EQ(d.FlagPlane[i], TOrvdisplay::CellChanged);
    d.eraseFA(100); // not an attribute cell: nothing
}

TEST(Tn3270Display, FieldUpdates)
{
    TOrv3270display d(24, 80);
    d.insertFA(10, 0x40);
    d.insertFA(1915, 0x40);
    // setEFA stops at the end of the buffer; the wrapped part keeps its EAB.
    d.ExtPlane[2] = 0x08;
    d.setEFA(1915, 0x10);
    EXPECT_EQ(d.ExtPlane[1919], 0x10);
    EXPECT_EQ(d.ExtPlane[0], 0x00);
    EXPECT_EQ(d.ExtPlane[2], 0x08);
    // putField with unchanged text still sets the field's MDT; nulls beyond the text.
    d.CharPlane[11] = 'A';
    d.putField(11, 4, "A");
    EXPECT_TRUE(d.isFieldModified(11));
    EXPECT_TRUE(d.isFieldModified(10));
    EXPECT_FALSE(d.isFieldModified(1915));
    // The continuation at the top of the buffer belongs to the field at 1915.
    d.putField(0, 2, "XY");
    EXPECT_TRUE(d.isFieldModified(1916));
    // Every text byte is a character; none makes an attribute cell.
    d.putField(20, 2, "\x01\x9F");
    EXPECT_EQ(d.CharPlane[20], 0x01);
    EXPECT_EQ(d.CharPlane[21], 0x9F);
    EXPECT_FALSE(d.isFA(20));
    // Attribute cells in the span are left alone.
    d.putField(5, 10, "0123456789");
    EXPECT_TRUE(d.isFA(10));
    EXPECT_EQ(d.CharPlane[11], '6');
    d.setBitModifiedInFA(10, false);
    EXPECT_FALSE(d.isFieldModified(12));
    EXPECT_EQ(d.findNextUnprotectedAfterFA(0), 1);
    EXPECT_EQ(d.findNextUnprotectedAfterFA(12), 13);
}

TEST(Tn3270Display, FieldDataAndHllApiBytes)
{
    TOrv3270Field f(80, 24);
    f.SetLen(10);
    f.SetAttrExact(Attr3270(0x40));
    f.SetData("");
    EXPECT_FALSE(f.Modified());
    f.SetData("abc");
    EXPECT_TRUE(f.Modified());
    f.SetModified(false);
    f.SetData("abc");
    EXPECT_FALSE(f.Modified());

    struct TCase {
        uint8_t FA;
        int Hll;
    };
    const TCase cases[] = {{0x41, 0xC5}, {0x3C, 0xFC}, {0x68, 0xE8}, {0x50, 0xD4}, {0x00, 0xC4}};
    for (const TCase& c : cases) {
        TOrv3270Field g(80, 24);
        g.SetAttrExact(Attr3270(c.FA));
        EXPECT_EQ(g.GetHllApiAttr(), c.Hll) << int(c.FA);
    }
    EXPECT_EQ(HllApiEab(EAB_BLINK | (3 << 3)), 0x40 | (3 << 3));
    EXPECT_EQ(HllApiEab(EAB_REVERSE), 0x80);
    EXPECT_EQ(HllApiEab(EAB_UNDERSCORE | EAB_VALIDATION), 0xC0);
    EXPECT_EQ(GetEABValue(0xF2, 0xF7, 1), 0x80 | 0x38 | 0x02);
    EXPECT_EQ(GetEABValue(0xF8, 0xF0, 0), 0x00);
    EXPECT_EQ(getforecolor(0x80 | (6 << 3)), 0xF6);
    EXPECT_EQ(gethighlighting(EAB_UNDERSCORE), 0xF4);
}

TEST(Tn3270Fields, ListsOfAScreen)
{
    // Row 1: protected "NAME" at 0; unprotected input at 10 ("AB" then nulls) up to a
    // protected field at 20; a non-display input at 30 to 40; an intensified protected
    // text at 80 (row 2).
    TScreen s("F5 C3 11 40 40 1D 60 D5 C1 D4 C5 11 40 4A 1D 40 C1 C2 11 40 D4 1D 60 11 40 5E 1D 4C 11 40 E8 1D 60 "
              "11 C1 50 1D E8 E3 E7 E3");
    EXPECT_FALSE(s.Build());
    EXPECT_EQ(s.Fields.CursorPos, 12);
    EXPECT_EQ(s.Fields.Rows, 24);
    EXPECT_EQ(s.Fields.Cols, 80);
    ASSERT_GE(s.Fields.Count(), 6);
    struct TWant {
        int Pos, Len;
        const char* Data;
        bool Editable;
    };
    const TWant want[] = {{2, 9, "NAME", false}, {12, 9, "AB", true}, {22, 9, "", false}, {32, 9, "", true}, {42, 39, "", false}};
    for (int i = 0; i < 5; ++i) {
        const TOrvField* f = s.Fields.Items(i);
        EXPECT_EQ(f->Pos(), want[i].Pos) << i;
        EXPECT_EQ(f->Len(), want[i].Len) << i;
        EXPECT_EQ(f->Data(), want[i].Data) << i;
        EXPECT_EQ(f->Editable(), want[i].Editable) << i;
        EXPECT_FALSE(f->Modified()) << i;
    }
    EXPECT_FALSE(s.Fields.Items(3)->Visible());
    const TOrvField* text = s.Fields.Items(5);
    EXPECT_EQ(text->Pos(), 82);
    EXPECT_EQ(text->Data(), "TXT");
    EXPECT_TRUE(text->High());
    // Every field lies within one row: the last field of the screen is cut at each row.
    for (int i = 0; i < s.Fields.Count(); ++i) {
        const TOrvField* f = s.Fields.Items(i);
        EXPECT_LE(f->Col() + f->Len() - 1, 80) << i;
    }
    ASSERT_EQ(s.Edit.Count(), 2);
    EXPECT_EQ(s.Edit.Items(0), s.Fields.Items(1));
    EXPECT_EQ(s.Edit.CursorPos, 12);
}

TEST(Tn3270Fields, FieldOverTwoRowsIsChained)
{
    // An input field from column 71 of row 1 to column 10 of row 2.
    TScreen s("F5 C3 11 40 40 1D 60 11 C1 45 1D 40 C1 C2 C3 C4 C5 C6 C7 C8 C9 D1 D2 D3 11 C1 D4 1D 60");
    s.Build();
    ASSERT_EQ(s.Edit.Count(), 2);
    const TOrvField* a = s.Edit.Items(0);
    const TOrvField* b = s.Edit.Items(1);
    EXPECT_EQ(a->Pos(), 71);
    EXPECT_EQ(a->Len(), 10);
    EXPECT_EQ(a->Data(), "ABCDEFGHIJ");
    EXPECT_EQ(b->Pos(), 81);
    EXPECT_EQ(b->Data(), "KL");
    EXPECT_EQ(a->NextPiece(), 1);
    EXPECT_EQ(b->PrevPiece(), 0);
    EXPECT_EQ(a->LogicalField(), 0);
    EXPECT_EQ(b->LogicalField(), 0);
}

TEST(Tn3270Fields, InputFieldWrappingRoundTheBuffer)
{
    // An input field at 1915 that wraps to cell 9, another at 40.
    TScreen s("F5 C3 11 5D 7B 1D 40 11 40 4A 1D 60 11 40 E8 1D 40 11 C1 40 1D 60");
    s.Build();
    ASSERT_EQ(s.Edit.Count(), 3);
    const TOrvField* first = s.Edit.Items(0);
    const TOrvField* mid = s.Edit.Items(1);
    const TOrvField* last = s.Edit.Items(2);
    EXPECT_EQ(first->Pos(), 1);
    EXPECT_EQ(last->Pos(), 1917);
    EXPECT_EQ(last->NextPiece(), 0);
    EXPECT_EQ(first->PrevPiece(), 2);
    EXPECT_EQ(first->LogicalField(), last->LogicalField());
    EXPECT_EQ(mid->LogicalField(), 0);
    EXPECT_EQ(last->LogicalField(), 1);
    // The top part takes the attributes of the field it continues.
    EXPECT_TRUE(first->Editable());
}

TEST(Tn3270Fields, AttributeInTheLastCell)
{
    {
        TScreen s("F5 C3 11 40 40 1D 60 11 5D 7F 1D 40");
        s.Build();
        // No field of length 0 at 1920; the field after it runs from cell 0.
        const TOrvField* last = s.Fields.Items(s.Fields.Count() - 1);
        EXPECT_NE(last->Pos(), 1920);
        EXPECT_GT(last->Len(), 0);
    }
    {
        // Kept when the cell before is an attribute cell too.
        TScreen s("F5 C3 11 40 40 1D 60 11 5D 7E 1D 60 1D 40");
        s.Build();
        const TOrvField* last = s.Fields.Items(s.Fields.Count() - 1);
        EXPECT_EQ(last->Pos(), 1920);
        EXPECT_EQ(last->Len(), 0);
        EXPECT_FALSE(last->Editable());
    }
}

TEST(Tn3270Fields, EmptyScreenAndRows)
{
    TScreen blank("F5 C3 11 40 40 1D 60 40 40");
    EXPECT_TRUE(blank.Build());

    TScreen s("F5 C3 11 40 40 1D E8 C8 C9 11 40 C5 29 02 C0 40 42 F2 E7");
    s.Build();
    EXPECT_EQ(ScreenRow3270(*s.Snap, 1, false, false).substr(0, 8), " HI   X ");
    const std::string attrs = ScreenRow3270(*s.Snap, 1, true, false);
    EXPECT_EQ(static_cast<uint8_t>(attrs[0]), (TOrv3270display::FlagsOf(0xE8) & ~TOrvdisplay::CellChanged) | 0xC0);
    const std::string ext = ScreenRow3270(*s.Snap, 1, false, true);
    ASSERT_EQ(ext.size(), 160u);
    EXPECT_EQ(ext.substr(12, 2), std::string("X\x10", 2));
    EXPECT_THROW(ScreenRow3270(*s.Snap, 0, false, false), Exception);
    EXPECT_THROW(ScreenRow3270(*s.Snap, 25, false, false), Exception);
}
