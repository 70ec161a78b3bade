// Moving about the edit fields: where the cursor is, tab and back-tab with wrap-round.
#include "Exception.h"
#include "uOrvFieldNavigator.h"

#include <gtest/gtest.h>

namespace {

// Three edit fields of 5 cells at positions 10, 30 and 50 of a 24 x 80 screen.
struct TLists {
    TORVFields Fields, Edit;
    TLists()
    {
        for (int pos : {10, 30, 50}) {
            auto* f = new TOrvField(80, 24);
            f->SetPos(pos);
            f->SetLen(5);
            Fields.Add(f);
            Edit.Add(f);
        }
    }
    ~TLists() { Edit.Clear(); }
};

} // namespace

TEST(FieldNavigator, FindsTheFieldAtTheCursorAndWrapsBothWays)
{
    struct TCase {
        int Cursor;
        bool PastEnd;
        int Current;     // position of the current field, 0 for none
        int AfterNext;   // cursor after Next
        int AfterBack;   // cursor after Previous, from the start again
    } cases[] = {
        {10, false, 10, 30, 50}, {14, false, 10, 30, 50}, {15, false, 0, 10, 50},
        {15, true, 10, 30, 50},  {52, false, 50, 10, 30}, {1, false, 0, 10, 50},
    };
    for (const auto& c : cases) {
        TLists l;
        l.Edit.CursorPos = static_cast<int16_t>(c.Cursor);
        TOrvFieldNavigator nav(l.Fields, l.Edit, c.PastEnd);
        if (c.Current)
            EXPECT_EQ(nav.CurrentField()->Pos(), c.Current) << c.Cursor;
        else
            EXPECT_THROW(nav.CurrentField(), Exception) << c.Cursor;
        nav.Next();
        EXPECT_EQ(l.Edit.CursorPos, c.AfterNext) << c.Cursor;
        EXPECT_EQ(l.Fields.CursorPos, c.AfterNext) << c.Cursor;
        l.Edit.CursorPos = static_cast<int16_t>(c.Cursor);
        TOrvFieldNavigator back(l.Fields, l.Edit, c.PastEnd);
        back.Previous();
        EXPECT_EQ(l.Edit.CursorPos, c.AfterBack) << c.Cursor;
    }
}

TEST(FieldNavigator, EraseBackspaceAndAScreenWithoutEditFields)
{
    TLists l;
    l.Edit.CursorPos = 30;
    TOrvFieldNavigator nav(l.Fields, l.Edit, false);
    nav.CurrentField()->SetData("abc");
    nav.Backspace();
    EXPECT_EQ(l.Edit.Items(1)->Data(), "ab");
    nav.EraseField();
    EXPECT_EQ(l.Edit.Items(1)->Data(), "");
    nav.Backspace(); // nothing left to take back
    EXPECT_EQ(l.Edit.Items(1)->Data(), "");

    TORVFields none, noEdit;
    TOrvFieldNavigator empty(none, noEdit, false);
    EXPECT_THROW(empty.Next(), Exception);
    EXPECT_THROW(empty.Previous(), Exception);
    EXPECT_THROW(empty.EraseField(), Exception);
}
