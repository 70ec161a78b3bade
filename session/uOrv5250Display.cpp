#include "uOrv5250Display.h"

#include "Exception.h"
#include "uOrvLog.h"

#include <algorithm>
#include <cstdlib>

TOrv5250display::TOrv5250display(int Rows, int Cols) : TOrvdisplay(Rows, Cols)
{
    FSpare.reserve(MaxFields);
    TOrv5250display::clear();
}

// The records go with their slots; erasing each one's cells first would only cost time.
TOrv5250display::~TOrv5250display() = default;

void TOrv5250display::clear()
{
    auto g = Lock();
    const size_t n = static_cast<size_t>(GetSize());
    std::fill_n(CharPlane.data(), n, uint8_t{0});
    std::fill_n(FlagPlane.data(), n, CellChanged);
    std::fill_n(ExtPlane.data(), n, uint8_t{0});
    std::fill_n(FFieldNum.data(), n, uint16_t{0});
    // Every cell's number is gone already; the records need no cell-by-cell erasing.
    for (auto& f : FFields)
        if (f)
            FSpare.push_back(std::move(f));
    FFreeFrom = 1;
    SetCursorPosition(0);
}

void TOrv5250display::SetWinTop(int Value)
{
    FWinTop = std::clamp(Value, 0, Rows());
    FWinHeight = std::abs(FWinBottom - FWinTop) + 1;
}

void TOrv5250display::SetWinBottom(int Value)
{
    FWinBottom = std::clamp(Value, 0, Rows());
    FWinHeight = std::abs(FWinBottom - FWinTop) + 1;
}

void TOrv5250display::SetWinLeft(int Value)
{
    FWinLeft = std::clamp(Value, 0, Cols());
    FWinWidth = std::abs(FWinRight - FWinLeft) + 1;
}

void TOrv5250display::SetWinRight(int Value)
{
    FWinRight = std::clamp(Value, 0, Cols());
    FWinWidth = std::abs(FWinRight - FWinLeft) + 1;
}

int TOrv5250display::FieldNumAt(int Pos) const
{
    return ValidPos(Pos) ? FFieldNum[static_cast<size_t>(Pos)] : 0;
}

void TOrv5250display::SetFieldNumAt(int Pos, int Number)
{
    if (ValidPos(Pos) && Number >= 0 && Number <= MaxFields)
        FFieldNum[static_cast<size_t>(Pos)] = static_cast<uint16_t>(Number);
}

int TOrv5250display::FirstDataPos(const TField5250& F) const
{
    return (F.StartRow - 1) * Cols() + F.StartCol - 1;
}

int TOrv5250display::insertFA(const TField5250& Field, int Number)
{
    auto g = Lock();
    const int size = GetSize();
    const int cols = Cols();
    const int a = (Field.StartRow - 1) * cols + Field.StartCol - 2;
    if (a < 0)
        throw Exception("Invalid field address");
    if (a + 1 >= size) {
        MsgLog(1, "ERROR:-> Field at row " + std::to_string(Field.StartRow) + ", column " + std::to_string(Field.StartCol) +
                         " starts beyond the screen; ignored.");
        return 0;
    }
    const int len = std::min<int>(Field.Length, size - a - 1);

    // A field that owns the new attribute cell, or any of its data cells, gives way.
    for (int p = a; p <= a + len; ++p)
        if (const int n = FFieldNum[static_cast<size_t>(p)])
            eraseFldNum(n);

    if (Number < 1 || Number > MaxFields || FFields[static_cast<size_t>(Number)]) {
        Number = 0;
        for (int i = FFreeFrom; i <= MaxFields; ++i)
            if (!FFields[static_cast<size_t>(i)]) {
                Number = i;
                break;
            }
        FFreeFrom = Number ? Number + 1 : MaxFields + 1;
        if (!Number) {
            MsgLog(1, "ERROR:-> Field table full (256 fields); field at row " + std::to_string(Field.StartRow) + ", column " +
                             std::to_string(Field.StartCol) + " ignored.");
            return 0;
        }
    }
    std::unique_ptr<TField5250> rec;
    if (!FSpare.empty()) {
        rec = std::move(FSpare.back());
        FSpare.pop_back();
        *rec = Field;
    } else {
        rec = std::make_unique<TField5250>(Field);
    }
    rec->Length = static_cast<uint16_t>(len);
    rec->Data.resize(static_cast<size_t>(len), 0);
    const int end = a + len; // last data cell
    rec->EndRow = static_cast<uint8_t>(end / cols + 1);
    rec->EndCol = static_cast<uint8_t>(end % cols + 1);
    rec->Rows = static_cast<uint8_t>(rec->EndRow - rec->StartRow + 1);
    const uint8_t attr = rec->Attr;
    FFields[static_cast<size_t>(Number)] = std::move(rec);

    CharPlane[a] = AttrCell;
    FFieldNum[static_cast<size_t>(a)] = static_cast<uint16_t>(Number);
    FlagPlane[a] = attr;
    ExtPlane[a] = attr;

    const int marker = a + len + 1;
    if (marker < size && CharPlane[marker] != AttrCell) {
        CharPlane[marker] = AttrCell;
        FlagPlane[marker] = EndMarker;
        ExtPlane[marker] = EndMarker;
    }
    for (int p = a + 1; p <= a + len; ++p) {
        FlagPlane[p] = CellChanged;
        FFieldNum[static_cast<size_t>(p)] = static_cast<uint16_t>(Number);
        ExtPlane[p] = attr;
    }
    SetFormatted(true);
    return Number;
}

void TOrv5250display::eraseFA(int Pos)
{
    auto g = Lock();
    if (const int n = FieldNumAt(Pos))
        eraseFldNum(n);
}

void TOrv5250display::eraseFldNum(int Number)
{
    if (Number < 1 || Number > MaxFields)
        return;
    auto g = Lock();
    std::unique_ptr<TField5250> rec = std::move(FFields[static_cast<size_t>(Number)]);
    if (!rec)
        return;
    FFreeFrom = std::min(FFreeFrom, Number);
    const int size = GetSize();
    const int a = FirstDataPos(*rec) - 1;
    // The field's cells and the marker after them, wherever they still carry its number.
    for (int p = std::max(a, 0); p <= a + rec->Length + 1 && p < size; ++p)
        if (FFieldNum[static_cast<size_t>(p)] == Number)
            FFieldNum[static_cast<size_t>(p)] = 0;
    FSpare.push_back(std::move(rec));
}

void TOrv5250display::clearFldList()
{
    auto g = Lock();
    for (int i = 1; i <= MaxFields; ++i)
        eraseFldNum(i);
}

int TOrv5250display::getcountFldList() const
{
    auto g = Lock();
    int n = 0;
    for (int i = 1; i <= MaxFields; ++i)
        if (FFields[static_cast<size_t>(i)])
            ++n;
    return n;
}

uint8_t TOrv5250display::getFA(int Pos) const
{
    auto g = Lock();
    if (!ValidPos(Pos))
        return 0;
    if (const TField5250* f = Field(FieldNumAt(Pos)))
        return f->Attr;
    return FlagPlane[static_cast<size_t>(Pos)];
}

uint8_t TOrv5250display::getEFA(int Pos) const
{
    auto g = Lock();
    return ValidPos(Pos) ? ExtPlane[static_cast<size_t>(Pos)] : 0;
}

bool TOrv5250display::isFieldModified(int Pos) const
{
    auto g = Lock();
    return ValidPos(Pos) && (FlagPlane[static_cast<size_t>(Pos)] & MdtBit);
}

void TOrv5250display::setBitModifiedInFA(int Pos, bool On)
{
    auto g = Lock();
    const int size = GetSize();
    if (!ValidPos(Pos))
        return;
    // From Pos up to (not including) the next attribute cell, wrapping once at most.
    for (int i = 0, p = Pos; i < size; ++i, p = (p + 1) % size) {
        if (i > 0 && CharPlane[static_cast<size_t>(p)] == AttrCell)
            break;
        if (On)
            FlagPlane[static_cast<size_t>(p)] |= static_cast<uint8_t>(MdtBit | CellChanged);
        else
            FlagPlane[static_cast<size_t>(p)] &= static_cast<uint8_t>(~MdtBit);
    }
}

void TOrv5250display::setFieldModified(int Pos)
{
    auto g = Lock();
    if (!Formatted() || !ValidPos(Pos))
        return;
    const int size = GetSize();
    for (int i = 0, p = Pos; i < size; ++i, p = (p - 1 + size) % size) {
        if (CharPlane[static_cast<size_t>(p)] == AttrCell) {
            if (!(FlagPlane[static_cast<size_t>(p)] & MdtBit))
                setBitModifiedInFA(p, true);
            return;
        }
    }
}

void TOrv5250display::clearMDTs()
{
    auto g = Lock();
    for (int i = 1; i <= MaxFields; ++i)
        if (TField5250* f = FFields[static_cast<size_t>(i)].get())
            f->Mdt = 0;
}

void TOrv5250display::putField(int Pos, int Len, const std::string& Text)
{
    auto g = Lock();
    TField5250* f = Field(FieldNumAt(Pos));
    if (!f)
        return;
    const int first = FirstDataPos(*f);
    const int from = Pos - first;
    if (from < 0 || from >= f->Length)
        return;
    for (int i = from; i < f->Length; ++i)
        f->Data[static_cast<size_t>(i)] = ' ';
    const int n = std::min<int>({static_cast<int>(Text.size()), Len, f->Length - from});
    for (int i = 0; i < n; ++i)
        f->Data[static_cast<size_t>(from + i)] = static_cast<uint8_t>(Text[static_cast<size_t>(i)]);
    f->Mdt = 1;
    const int size = GetSize();
    for (int i = 0; i < f->Length && first + i < size; ++i) {
        CharPlane[static_cast<size_t>(first + i)] = f->Data[static_cast<size_t>(i)];
        FlagPlane[static_cast<size_t>(first + i)] |= CellChanged;
    }
}
