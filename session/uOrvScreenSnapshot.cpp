/*
 * Gives the snapshot its behaviour: it names the keyboard lock reasons as text, sizes the planes,
 * reads a row as text and finds which rows changed since the screen published before. It also
 * deep-copies the field lists, so typing can work on a private copy while the published lists stay
 * unchanged.
 */
#include "uOrvScreenSnapshot.h"

#include <cstring>

namespace {

struct TReasonText {
    uint32_t Reason;
    const char* Text;
};
// In the order a status shows them when several hold.
constexpr TReasonText kReasonTexts[] = {
    {lrOperator, "X-LOCK"}, {lrSending, "SENDING"}, {lrSystem, "SYSTEM"}, {lrWaiting, "WAITING"}};

} // namespace

std::string TOrvOperatorStatus::LockText(uint32_t Reasons)
{
    // The table is walked in order and the first bit found wins, so lrOperator | lrSystem (0x09)
    // gives "X-LOCK", not "SYSTEM".
    for (const auto& r : kReasonTexts)
        if (Reasons & r.Reason)
            return r.Text;
    // Reasons 0, or bits outside the table, give the empty text.
    return std::string();
}

void TOrvScreenSnapshot::Resize(int NewRows, int NewCols)
{
    // Negative sizes clamp to 0, so the planes are then empty.
    Rows = NewRows > 0 ? NewRows : 0;
    Cols = NewCols > 0 ? NewCols : 0;
    const size_t n = static_cast<size_t>(Rows) * static_cast<size_t>(Cols);
    // Every plane, the engine's three included, gets the same Rows x Cols zero bytes: 24 x 80
    // gives 1920 each.
    for (auto* p : {&Chars, &FieldAttr, &Fore, &Back, &Highlight, &Engine.Chars, &Engine.Flags, &Engine.Ext})
        p->assign(n, 0);
}

std::string TOrvScreenSnapshot::RowText(int Row) const
{
    if (Row < 0 || Row >= Rows)
        return std::string();
    // Relies on Chars holding Rows x Cols bytes, as Resize leaves it: with 80 columns, row 1 is
    // bytes 80 to 159.
    std::string text(Chars.begin() + Row * Cols, Chars.begin() + (Row + 1) * Cols);
    for (char& c : text)
        if (c == 0)
            c = ' ';
    return text;
}

void TOrvScreenSnapshot::DiffFrom(const TOrvScreenSnapshot* Before)
{
    // With no screen before, a new size or a change into or out of plain text, every row counts as
    // changed; with Rows 0 this gives {0, -1}, which is empty.
    if (!Before || Before->Rows != Rows || Before->Cols != Cols || Before->PlainText != PlainText) {
        Changed = {0, Rows - 1};
        return;
    }
    constexpr std::vector<uint8_t> TOrvScreenSnapshot::*kPlanes[] = {&TOrvScreenSnapshot::Chars, &TOrvScreenSnapshot::FieldAttr,
                                                                    &TOrvScreenSnapshot::Fore, &TOrvScreenSnapshot::Back,
                                                                    &TOrvScreenSnapshot::Highlight};
    // Most records leave most of the screen as it was: whole planes compare at once.
    const size_t size = static_cast<size_t>(Size());
    bool same = true;
    for (auto plane : kPlanes)
        same = same && (size == 0 || std::memcmp((this->*plane).data(), (Before->*plane).data(), size) == 0);
    if (same) {
        // First = Rows and Last = -1 make an empty region.
        Changed = {Rows, -1};
        return;
    }
    auto rowDiffers = [&](int r) {
        const size_t from = static_cast<size_t>(r) * static_cast<size_t>(Cols);
        for (auto plane : kPlanes)
            if (std::memcmp((this->*plane).data() + from, (Before->*plane).data() + from, static_cast<size_t>(Cols)))
                return true;
        return false;
    };
    int first = 0;
    // Scans down for the first differing row, then up for the last, without passing the first row.
    // If rows 3 and 7 differ, Changed is {3, 7}.
    while (first < Rows && !rowDiffers(first))
        ++first;
    int last = Rows - 1;
    while (last > first && !rowDiffers(last))
        --last;
    Changed = {first, first < Rows ? last : -1};
}

namespace {

void CopyListState(const TORVFields& From, TORVFields& To)
{
    To.Reserved = From.Reserved;
    To.CursorPos = From.CursorPos;
    To.FirstRow = From.FirstRow;
    To.FirstCol = From.FirstCol;
    To.Rows = From.Rows;
    To.Cols = From.Cols;
    To.Spare = From.Spare;
    To.FieldsPut = From.FieldsPut;
    To.HeaderField()->AssignField(From.HeaderField());
}

} // namespace

std::shared_ptr<TOrvFieldLists> TOrvFieldLists::Copy() const
{
    auto copy = std::make_shared<TOrvFieldLists>();
    // Cursors, sizes and the header are copied before any fields are added.
    CopyListState(Fields, copy->Fields);
    CopyListState(EditFields, copy->EditFields);
    for (int i = 0; i < Fields.Count(); ++i)
        copy->Fields.Add(Fields.Items(i)->Clone().release());
    for (int i = 0; i < EditFields.Count(); ++i)
        if (TOrvField* f = copy->Fields.Items(Fields.IndexOf(EditFields.Items(i))))
            copy->EditFields.Add(f);
    return copy;
}
