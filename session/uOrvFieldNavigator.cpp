#include "uOrvFieldNavigator.h"

#include "Exception.h"

TOrvFieldNavigator::TOrvFieldNavigator(THostFields& Fields, THostFields& EditFields, bool CursorPastEndInField)
    : FFields(Fields), FEdit(EditFields)
{
    const int cursor = FEdit.CursorPos;
    for (int i = 0; i < FEdit.Count(); ++i) {
        const TOrvField* f = FEdit.Items(i);
        const int end = f->Pos() + f->Len();
        if (f->Pos() <= cursor && (cursor < end || (CursorPastEndInField && cursor == end))) {
            FCurrent = i;
            break;
        }
    }
}

TOrvField* TOrvFieldNavigator::CurrentField() const
{
    TOrvField* f = FCurrent >= 0 ? FEdit.Items(FCurrent) : nullptr;
    if (!f)
        throw Exception("Invalid Cursor Position");
    return f;
}

void TOrvFieldNavigator::Next()
{
    if (FEdit.Count() == 0)
        throw Exception("Invalid Cursor Position");
    MoveTo((FCurrent + 1) % FEdit.Count());
}

void TOrvFieldNavigator::Previous()
{
    if (FEdit.Count() == 0)
        throw Exception("Invalid Cursor Position");
    MoveTo(FCurrent <= 0 ? FEdit.Count() - 1 : FCurrent - 1);
}

void TOrvFieldNavigator::EraseField()
{
    CurrentField()->SetData("");
}

void TOrvFieldNavigator::Backspace()
{
    TOrvField* f = CurrentField();
    std::string text = f->Data();
    if (!text.empty())
        text.pop_back();
    f->SetData(text);
}

TOrvField* TOrvFieldNavigator::NextInTabOrder(const TOrvField& Field) const
{
    if (Field.TabOrder() <= 0)
        return nullptr;
    TOrvField* best = nullptr;
    for (int i = 0; i < FEdit.Count(); ++i) {
        TOrvField* f = FEdit.Items(i);
        if (f->TabOrder() > Field.TabOrder() && (!best || f->TabOrder() < best->TabOrder()))
            best = f;
    }
    return best;
}

void TOrvFieldNavigator::SetCursor(int Pos)
{
    FEdit.CursorPos = static_cast<int16_t>(Pos);
    FFields.CursorPos = static_cast<int16_t>(Pos);
}

void TOrvFieldNavigator::MoveTo(int Index)
{
    FCurrent = Index;
    SetCursor(FEdit.Items(FCurrent)->Pos());
}
