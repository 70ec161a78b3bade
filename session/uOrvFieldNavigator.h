#pragma once
// Moving about one screen's edit fields: the field under the cursor, the next and the
// previous one with wrap-round, erasing a field and taking back its last character. Both
// forms of SendKeys (brace tokens and "@" mnemonics) navigate with it; each keeps its own
// typing rules. The cursor moves in both lists together.

#include "uOrvFields.h"

class TOrvFieldNavigator {
public:
    // CursorPastEndInField: the cell just past a field's end still counts as in it.
    TOrvFieldNavigator(THostFields& Fields, THostFields& EditFields, bool CursorPastEndInField);

    // The edit field under the cursor, found when the navigator was made or moved there;
    // Exception "Invalid Cursor Position" when the cursor is in none.
    TOrvField* CurrentField() const;
    bool HasCurrent() const { return FCurrent >= 0; }
    // The next edit field (the first when the cursor is in none), and the previous one (the
    // last when in none or in the first); both wrap round. Exception "Invalid Cursor
    // Position" when the screen has no edit field.
    void Next();
    void Previous();
    // The current field's text emptied, or without its last character.
    void EraseField();
    void Backspace();

    // The edit field that follows Field in tab order: the one with the smallest TabOrder
    // above Field's; null when Field has no tab order (0) or is the last in it.
    TOrvField* NextInTabOrder(const TOrvField& Field) const;

    int Cursor() const { return FEdit.CursorPos; }
    void SetCursor(int Pos);

private:
    void MoveTo(int Index);

    THostFields& FFields;
    THostFields& FEdit;
    int FCurrent = -1;
};
