#include "uOrv5250Display.h"

#include "Exception.h"
#include "uOrvLog.h"

#include <array>
#include <cstring>
#include <string_view>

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

    // A field that owns the new attribute cell, or any of its data cells, gives way. Its
    // end marker, when it falls among the new field's data cells (an output field that
    // ends where this field's start-field order stands), goes with it: the new field's
    // data begin where the host put them.
    const uint16_t* nums = FFieldNum.data();
    std::vector<int> markers;
    for (int p = a; p <= a + len; ++p)
        if (const int n = nums[p]) {
            if (const TField5250* old = FFields[static_cast<size_t>(n)].get())
                markers.push_back(FirstDataPos(*old) + old->Length);
            eraseFldNum(n);
        }
    for (const int m : markers)
        if (m > a && m <= a + len && CharPlane[static_cast<size_t>(m)] == AttrCell &&
            FlagPlane[static_cast<size_t>(m)] == EndMarker)
            CharPlane[static_cast<size_t>(m)] = 0;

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
    std::memset(FlagPlane.data() + a + 1, CellChanged, static_cast<size_t>(len));
    std::memset(ExtPlane.data() + a + 1, attr, static_cast<size_t>(len));
    std::fill_n(FFieldNum.data() + a + 1, len, static_cast<uint16_t>(Number));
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
    uint16_t* nums = FFieldNum.data();
    for (int p = std::max(a, 0); p <= a + rec->Length + 1 && p < size; ++p)
        if (nums[p] == Number)
            nums[p] = 0;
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

// ---------------------------------------------------------------------------------------
// Screen, rows and field lists

bool TrailingJunk(uint8_t C)
{
    return (C >= 0x01 && C <= 0x1B) || C == 0x1D || C == 0x1F || C == ' ';
}

namespace {

bool NonDisplay(uint8_t Sa)
{
    return Sa >= 0x20 && Sa <= 0x3F && (Sa & 0x07) == 0x07;
}

// Colour and highlighting of a screen attribute (0x20-0x3F).
void LookOf(uint8_t Sa, uint8_t& Fore, uint8_t& Highlight, bool& Intensified)
{
    Fore = clrDefault;
    Highlight = 0;
    Intensified = false;
    if (Sa < 0x20 || Sa > 0x3F || NonDisplay(Sa))
        return;
    const int group = (Sa >> 3) & 3;
    const bool hi = (Sa & 0x02) != 0;
    static constexpr uint8_t kColour[4][2] = {
        {clrGreen, clrWhite}, {clrRed, clrRed}, {clrTurquoise, clrYellow}, {clrPink, clrBlue}};
    Fore = kColour[group][hi ? 1 : 0];
    Intensified = group == 0 && hi;
    if (Sa & 0x01)
        Highlight |= hlReverse;
    if (Sa & 0x04)
        Highlight |= hlUnderscore;
    if (group == 1 && hi)
        Highlight |= hlBlink;
    if (group == 2)
        Highlight |= hlColumnSeparator;
}

// A plain-text record: each line a field at column 1 of its row, holding the line.
bool PlainTextFields(const TOrvScreenSnapshot& Screen, TORVFields& Fields, TORVFields& EditFields)
{
    const int cols = Screen.Cols;
    Fields.Rows = static_cast<uint8_t>(Screen.Rows);
    Fields.Cols = static_cast<uint8_t>(cols);
    bool empty = true;
    for (int row = 0; row < Screen.PlainTextLines && row < Screen.Rows; ++row) {
        const uint8_t* cells = Screen.Engine.Chars.data() + row * cols;
        int len = cols;
        while (len > 0 && cells[len - 1] == 0)
            --len;
        std::string line(reinterpret_cast<const char*>(cells), static_cast<size_t>(len));
        for (char& c : line)
            if (c == 0)
                c = ' ';
        if (line.find_first_not_of(' ') != std::string::npos)
            empty = false;
        auto* f = new TOrv5250Field(cols, Screen.Rows);
        f->SetRow(row + 1);
        f->SetCol(1);
        f->SetLen(len);
        f->SetAttrSet({attUnProtected, attDisplay});
        f->SetRawData(line);
        f->SetAttrSet({attUnProtected, attDisplay});
        Fields.Add(f);
    }
    Fields.CursorPos = static_cast<int16_t>(cols * (Screen.PlainTextLines + 1));
    EditFields.CursorPos = Fields.CursorPos;
    return empty;
}

} // namespace

void Take5250Screen(const TOrv5250display& Display, TOrvScreenSnapshot& Screen, T5250FieldInfo& Info)
{
    {
        auto g = Display.Lock();
        Display.CopyTo(Screen);
        const int size = Screen.Size();
        Info.Nums.resize(static_cast<size_t>(size));
        uint16_t* nums = Info.Nums.data();
        for (int i = 0; i < size; ++i)
            nums[i] = static_cast<uint16_t>(Display.FieldNumAtFast(i));
        Info.Recs.fill({});
        for (int n = 1; n <= TOrv5250display::MaxFields; ++n)
            if (const TField5250* f = Display.Field(n))
                Info.Recs[static_cast<size_t>(n)] = {Orv5250FfwAttr(*f), f->Seq, true};
        Info.LastCellFA = size > 0 ? Display.getFA(size - 1) : 0;
    }
    // The planes every reader understands, through tables by screen attribute.
    struct TTables {
        std::array<uint8_t, 256> Attr{}, Fore{}, Highlight{};
        TTables()
        {
            for (int sa = 0; sa < 256; ++sa) {
                bool intensified;
                LookOf(static_cast<uint8_t>(sa), Fore[sa], Highlight[sa], intensified);
                Attr[sa] = static_cast<uint8_t>((NonDisplay(static_cast<uint8_t>(sa)) ? faHidden : 0) |
                                                (intensified ? faIntensified : 0));
            }
        }
    };
    static const TTables t;
    // Byte pointers, so the compiler need not read the planes' addresses again after each
    // store (a byte store may alias anything).
    const size_t size = static_cast<size_t>(Screen.Size());
    const uint8_t* chars = Screen.Engine.Chars.data();
    const uint8_t* flags = Screen.Engine.Flags.data();
    const uint8_t* ext = Screen.Engine.Ext.data();
    const uint16_t* nums = Info.Nums.data();
    uint8_t* outChars = Screen.Chars.data();
    uint8_t* outAttr = Screen.FieldAttr.data();
    uint8_t* outFore = Screen.Fore.data();
    uint8_t* outHl = Screen.Highlight.data();
    static_assert(TOrv5250display::MdtBit == faModified); // the MDT bit is copied as it stands
    // Per cell only bit operations, which the compiler runs on many cells at once (one
    // loop per plane, so the planes' not overlapping is cheap to check). A screen
    // attribute holds for a run of cells, a field most often, so what it gives is filled
    // in a run at a time.
    for (size_t i = 0; i < size; ++i)
        outAttr[i] = static_cast<uint8_t>((nums[i] == 0 ? faProtected : 0) | (flags[i] & TOrv5250display::MdtBit) |
                                          (chars[i] == TOrv5250display::AttrCell ? faAttrCell : 0));
    for (size_t i = 0; i < size; ++i)
        outChars[i] = chars[i] == TOrv5250display::AttrCell ? 0 : chars[i];
    for (size_t i = 0; i < size;) {
        const uint8_t sa = ext[i];
        const size_t end = TOrvdisplay::RunEnd(ext, i, size);
        if (const uint8_t look = t.Attr[sa])
            for (size_t k = i; k < end; ++k)
                outAttr[k] |= look;
        std::memset(outFore + i, t.Fore[sa], end - i);
        std::memset(outHl + i, t.Highlight[sa], end - i);
        i = end;
    }
}

bool Gen5250Fields(const TOrvScreenSnapshot& Screen, const T5250FieldInfo& Info, bool Ebcdic, bool ExcludeEmpty,
                   int ErrorRow, const std::string& MessageText, TORVFields& Fields, TORVFields& EditFields)
{
    const int rows = Screen.Rows;
    const int cols = Screen.Cols;
    const int cursor = Screen.Cursor;
    if (Screen.PlainText)
        return PlainTextFields(Screen, Fields, EditFields);
    const std::vector<uint8_t>& chars = Screen.Engine.Chars;
    // A field's text, built here: nulls inside a field become blanks.
    std::string textBuf;
    const std::vector<uint8_t>& ext = Screen.Engine.Ext;
    const int S = rows * cols;
    TORVFields& full = Fields;
    full.FirstRow = 1;
    full.FirstCol = 1;
    full.Rows = static_cast<uint8_t>(rows);
    full.Cols = static_cast<uint8_t>(cols);
    bool empty = true;

    const uint8_t blank = Ebcdic ? 0x40 : ' ';
    auto isAttr = [&](int P) { return chars[static_cast<size_t>(P - 1)] == TOrv5250display::AttrCell; };
    TOrv5250Field* cur = nullptr;
    int curPos = 0; // cur's position, kept here so that closing it needs no row arithmetic
    TORVFieldAttribute curSet = Orv5250StartSet();
    uint8_t curEab = 0;

    auto open = [&](int Pos, TORVFieldAttribute Set, uint8_t Eab, int Tab) {
        auto* f = new TOrv5250Field(cols, rows);
        f->SetPos(Pos);
        f->SetAttrSet(Set);
        f->SetEab(Eab);
        f->SetTabOrder(Tab);
        full.Add(f);
        cur = f;
        curPos = Pos;
        curSet = Set;
        curEab = Eab;
    };
    auto close = [&](int P) {
        if (!cur)
            return;
        TOrv5250Field* f = cur;
        cur = nullptr;
        const int len = P - curPos;
        if (len <= 0) {
            full.Remove(f);
            delete f;
            return;
        }
        f->SetLen(len);
        const int from = curPos - 1;
        int last = len - 1;
        while (last >= 0 && chars[static_cast<size_t>(from + last)] == 0)
            --last;
        textBuf.assign(reinterpret_cast<const char*>(chars.data()) + from, static_cast<size_t>(last + 1));
        // A mask per byte, not a branch, so the loop runs many bytes at once.
        const uint8_t fill = blank;
        for (char& c : textBuf)
            c = static_cast<char>(static_cast<uint8_t>(c) | (fill & static_cast<uint8_t>(-(c == 0))));
        std::string_view text(textBuf);
        if (f->Editable())
            while (!text.empty() && TrailingJunk(static_cast<uint8_t>(text.back())))
                text.remove_suffix(1);
        if (empty && text.find_first_not_of(' ') != std::string_view::npos)
            empty = false;
        const TORVFieldAttribute set = f->Attr();
        f->SetRawData(text);
        f->SetAttrSet(set);
    };
    auto fieldAttr = [&](int P, TORVFieldAttribute& Set, uint8_t& Eab, int& Tab) {
        // The record of the field that the attribute cell at P starts.
        const int num = P < S ? Info.Nums[static_cast<size_t>(P)] : 0;
        Tab = 0;
        Set = Orv5250StartSet();
        if (num && Info.Recs[static_cast<size_t>(num)].Has) {
            Set = Info.Recs[static_cast<size_t>(num)].Set;
            Tab = Info.Recs[static_cast<size_t>(num)].Seq;
        }
        Eab = 0;
        Set = Orv5250ScreenAttr(ext[static_cast<size_t>(P - 1)], Set, Eab);
    };

    if (S > 0 && !isAttr(1)) {
        TORVFieldAttribute set;
        uint8_t eab;
        int tab;
        fieldAttr(1, set, eab, tab);
        open(1, set, eab, tab);
    }
    for (int P = 1, rowStart = 0; P <= S - 1;) {
        // P only moves forward, so its row is followed without a division per field.
        while (P - 1 >= rowStart + cols)
            rowStart += cols;
        const int col = P - 1 - rowStart;
        if (isAttr(P)) {
            close(P);
            TORVFieldAttribute set;
            uint8_t eab;
            int tab;
            fieldAttr(P, set, eab, tab);
            open(P + 1, set, eab, tab);
        } else if (P > 1 && col == 0) {
            const TORVFieldAttribute set = curSet;
            const uint8_t eab = curEab;
            const int tab = cur ? cur->TabOrder() : 0;
            close(P);
            open(P, set, eab, tab);
        }
        // On to the next cell that can start a field: an attribute cell, or the first
        // cell of the next row, whichever comes first.
        const int hi = std::min(P - col + cols - 1, S - 1);
        const void* q = hi > P ? std::memchr(chars.data() + P, TOrv5250display::AttrCell, static_cast<size_t>(hi - P)) : nullptr;
        P = q ? static_cast<int>(static_cast<const uint8_t*>(q) - chars.data()) + 1 : hi + 1;
    }
    if (S > 0) {
        if (isAttr(S))
            close(S);
        else
            close(S + 1);
    }
    if (S > 0 && !isAttr(1) && full.Count() > 0) {
        auto* first = static_cast<TOrv5250Field*>(full.Items(0));
        if (first->Pos() == 1) {
            TORVFieldAttribute set;
            uint8_t eab = 0;
            if (isAttr(S)) {
                set = Orv5250ScreenAttr(Info.LastCellFA, Orv5250StartSet(), eab);
                eab = ext[static_cast<size_t>(S - 1)];
            } else {
                auto* last = static_cast<TOrv5250Field*>(full.Items(full.Count() - 1));
                set = last->Attr();
                eab = last->Eab();
            }
            first->SetAttrSet(set);
            first->SetEab(eab);
        }
    }

    // The message line.
    THostBasicField* header = full.HeaderField();
    header->SetScreenSize(cols, rows);
    header->SetRow(std::clamp(ErrorRow, 1, rows));
    header->SetCol(2);
    header->SetLen(cols - 2);
    header->SetRawData(MessageText);

    full.CursorPos = static_cast<int16_t>(cursor + 1);
    if (LogActive(5))
        MsgLog(5, "CursorPos:" + std::to_string(cursor + 1) + ", Row:" + std::to_string((cursor + 1) / cols) +
                      ", Col:" + std::to_string((cursor + 1) % cols));

    TORVFields& edit = EditFields;
    const bool exclude = ExcludeEmpty;
    std::vector<TOrvField*> editable;
    for (int i = full.Count() - 1; i >= 0; --i) {
        TOrvField* f = full.Items(i);
        if (f->Editable() && f->Len() > 0)
            editable.push_back(f);
        else if (exclude && !f->Editable() && f->Data().empty()) {
            full.Delete(i);
            delete f;
        }
    }
    for (auto it = editable.rbegin(); it != editable.rend(); ++it)
        edit.Add(*it);
    edit.CursorPos = full.CursorPos;

    edit.ChainPieces(S, S > 0 && !isAttr(1));

    return empty;
}

std::string ScreenRow5250(const TOrvScreenSnapshot& Screen, const TOrvFieldLists* Lists, int Row, bool ShowAttributes,
                          bool WithAttributeBytes)
{
    const int rows = Screen.Rows;
    const int cols = Screen.Cols;
    if (Row < 1 || Row > rows)
        throw Exception("Invalid row");
    std::string out;
    int from = 0;
    for (int c = 0; c < cols; ++c) {
        const int o = (Row - 1) * cols + c;
        const uint8_t ch = Screen.Engine.Chars[static_cast<size_t>(o)];
        const uint8_t sa = Screen.Engine.Ext[static_cast<size_t>(o)];
        uint8_t shown = ' ';
        if (ch == TOrv5250display::AttrCell) {
            if (ShowAttributes && Lists) {
                const TORVFields& full = Lists->Fields;
                for (int i = from; i < full.Count(); ++i) {
                    const TOrvField* f = full.Items(i);
                    // The field this cell starts (its first cell follows it), as a 3270 row shows it.
                    if (f->Pos() == o + 2) {
                        const bool edit = Lists->EditFields.IndexOf(f) >= 0;
                        const uint8_t b = Orv5250HllApiAttr(f->Attr(), edit);
                        shown = b ? b : ' ';
                        from = i;
                        break;
                    }
                }
            }
        } else if (ch >= 2 && !NonDisplay(sa)) {
            shown = ch; // cells under a non-display attribute never show
        }
        out.push_back(static_cast<char>(shown));
        if (WithAttributeBytes) {
            uint8_t eab = 0;
            if (sa >= 0x20 && sa <= 0x3F)
                Orv5250ScreenAttr(sa, Orv5250StartSet(), eab);
            out.push_back(static_cast<char>(Orv5250HllApiEab(eab)));
        }
    }
    return out;
}
