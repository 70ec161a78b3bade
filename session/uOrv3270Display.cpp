#include "uOrv3270Display.h"

#include "Exception.h"
#include "uOrv3270Consts.h"
#include "uOrvLog.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

using namespace orv3270;

// ---------------------------------------------------------------------------------------
// TOrv3270display

TOrv3270display::TOrv3270display(int Rows, int Cols)
    : TOrvdisplay(Rows, Cols)
{
}

void TOrv3270display::clear()
{
    auto g = Lock();
    for (int p : FTouched) {
        FWrapPaint[p] = TPaint();
        FNoWrapPaint[p] = TPaint();
    }
    FTouched.clear();
    FPending = false;
    FPendingNonZero = false;
    TOrvdisplay::clear();
}

void TOrv3270display::update()
{
    {
        auto g = Lock();
        Flush();
    }
    TOrvdisplay::update();
}

TOrv3270display::TBatch::TBatch(TOrv3270display& Display) : Size(Display.GetSize()), FD(Display), FLock(Display.Lock())
{
    FD.FBatch = FD.FBatching;
}

TOrv3270display::TBatch::~TBatch()
{
    FD.Flush();
    FD.FBatch = false;
}

void TOrv3270display::Pend(int Pos, uint8_t Eab, bool Wrap)
{
    if (!FWrapPaint[Pos].Set && !FNoWrapPaint[Pos].Set)
        FTouched.push_back(Pos);
    TPaint& p = Wrap ? FWrapPaint[Pos] : FNoWrapPaint[Pos];
    p.Stamp = ++FStamp;
    p.Eab = Eab;
    p.Set = true;
    FPending = true;
    if (Eab)
        FPendingNonZero = true;
}

void TOrv3270display::Flush()
{
    auto g = Lock();
    // Stamps only order writes within the buffer's life; start again long before they
    // wrap. Batches of plain writes pend nothing yet count, so every flush checks: a
    // wrapped stamp would make old cells look newer than any later field paint.
    auto restartStamps = [this] {
        if (FStamp > 0x7FFFFFFF) {
            FCellStamp.fill(0);
            FStamp = 0;
        }
    };
    if (!FPending) {
        restartStamps();
        return;
    }
    const int size = GetSize();
    // Each attribute cell the batch touched paints its field once: the flags of the
    // attribute cell, and the newest of its EAB paints that reaches a cell and is newer
    // than the cell's own write. Other fields kept their flags and EABs all along.
    for (int p : FTouched) {
        TPaint& w = FWrapPaint[p];
        TPaint& nw = FNoWrapPaint[p];
        if (p < size && AttrCellAt(p)) {
            const uint8_t f = static_cast<uint8_t>((FlagPlane[p] | CellChanged) & ~FlagAttrCell);
            // The paint that reaches a cell before and after the end of the buffer.
            const TPaint none{};
            const TPaint& after = w.Set ? w : none;
            const TPaint& before = nw.Set && (!w.Set || nw.Stamp > w.Stamp) ? nw : after;
            if (!PaintRun(p + 1, size, f, before))
                PaintRun(0, p, f, after);
        }
        w = TPaint();
        nw = TPaint();
    }
    FTouched.clear();
    FPending = false;
    FPendingNonZero = false;
    restartStamps();
}

bool TOrv3270display::PaintRun(int From, int To, uint8_t Flags, const TPaint& Paint)
{
    const int end = ScanAttrCell(From, To);
    // This runs over every cell of every field a batch wrote. Each cell is stored whether
    // it changes or not (a select, not a branch), so the compiler can do many at a time;
    // a cell whose flags already match keeps its changed bit.
    uint8_t* flags = FlagPlane.data();
    for (int c = From; c < end; ++c) {
        const uint8_t old = flags[c];
        flags[c] = (old | CellChanged) == Flags ? old : Flags;
    }
    if (Paint.Set) {
        uint8_t* ext = ExtPlane.data();
        const uint32_t* stamps = FCellStamp.data();
        for (int c = From; c < end; ++c)
            ext[c] = stamps[c] < Paint.Stamp ? Paint.Eab : ext[c];
    }
    return end < To;
}

uint8_t TOrv3270display::CellEab(int Size, int Pos) const
{
    if (Pos < 0 || Pos >= Size)
        return 0;
    if (!FPending || AttrCellAt(Pos))
        return ExtPlane[Pos];
    // Nothing pending could make a blank EAB anything else.
    if (!FPendingNonZero && ExtPlane[Pos] == 0)
        return 0;
    // The field's paints, if any reaches this cell and is newer than its own write.
    int f = -1;
    for (int k = 1, q = Pos; k < Size; ++k) {
        q = q == 0 ? Size - 1 : q - 1;
        if (AttrCellAt(q)) {
            f = q;
            break;
        }
    }
    if (f < 0)
        return ExtPlane[Pos];
    const TPaint* best = nullptr;
    if (FWrapPaint[f].Set)
        best = &FWrapPaint[f];
    if (FNoWrapPaint[f].Set && Pos > f && (!best || FNoWrapPaint[f].Stamp > best->Stamp))
        best = &FNoWrapPaint[f];
    if (!best || FCellStamp[Pos] > best->Stamp)
        return ExtPlane[Pos];
    return best->Eab;
}

uint8_t TOrv3270display::FlagsOf(uint8_t FA)
{
    uint8_t f = CellChanged;
    if (FA & FA_PROTECT)
        f |= FlagProtected;
    if (FA & FA_NUMERIC)
        f |= FlagNumeric;
    if (FA & FA_MODIFY)
        f |= FlagMdt;
    f |= static_cast<uint8_t>((FA >> 2) & FlagDisplay);
    return f;
}

bool TOrv3270display::isFA(int Pos) const
{
    auto g = Lock();
    return Pos >= 0 && Pos < GetSize() && AttrCellAt(Pos);
}

void TOrv3270display::insertFA(int Pos, uint8_t FA)
{
    auto g = Lock();
    InsertFA(GetSize(), Pos, FA);
}

void TOrv3270display::InsertFA(int size, int Pos, uint8_t FA)
{
    if (Pos < 0 || Pos >= size)
        return;
    const uint8_t f = FlagsOf(FA);
    SetFormatted(true);
    CharPlane[Pos] = 0;
    AttrPlane[Pos] = FA;
    FlagPlane[Pos] = f | FlagAttrCell;
    ExtPlane[Pos] = 0;
    if (FBatch) {
        Pend(Pos, 0, true);
        return;
    }
    // The field runs to the next attribute cell, round the end of the buffer; at the
    // latest to Pos itself.
    auto paint = [&](int From, int To) {
        std::memset(FlagPlane.data() + From, f, static_cast<size_t>(To - From));
        std::memset(ExtPlane.data() + From, 0, static_cast<size_t>(To - From));
    };
    const int end = ScanAttrCell(Pos + 1, size);
    paint(Pos + 1, end);
    if (end == size)
        paint(0, ScanAttrCell(0, Pos));
}

int TOrv3270display::ScanAttrCell(int From, int To) const
{
    constexpr uint64_t attrBits = 0x0101010101010101ULL * FlagAttrCell;
    int i = From;
    for (uint64_t w; i + 8 <= To; i += 8) {
        std::memcpy(&w, FlagPlane.data() + i, 8);
        if (w & attrBits)
            break;
    }
    while (i < To && !AttrCellAt(i))
        ++i;
    return i;
}

void TOrv3270display::eraseFA(int Pos)
{
    auto g = Lock();
    const_cast<TOrv3270display*>(this)->Flush();
    const int size = GetSize();
    if (Pos < 0 || Pos >= size || !AttrCellAt(Pos))
        return;
    CharPlane[Pos] = 0;
    AttrPlane[Pos] = 0;
    FlagPlane[Pos] &= static_cast<uint8_t>(~FlagAttrCell);
    int prev = -1;
    for (int k = 1; k < size; ++k) {
        const int q = (Pos - k + size) % size;
        if (AttrCellAt(q)) {
            prev = q;
            break;
        }
    }
    if (prev < 0) {
        SetFormatted(false);
        for (int i = 0; i < size; ++i)
            FlagPlane[i] = CellChanged;
        return;
    }
    const uint8_t f = static_cast<uint8_t>((FlagPlane[prev] | CellChanged) & ~FlagAttrCell);
    int p = Pos;
    for (int n = 0; n < size; ++n) {
        FlagPlane[p] = f;
        p = p + 1 == size ? 0 : p + 1;
        if (AttrCellAt(p))
            break;
    }
}

uint8_t TOrv3270display::getFA(int Pos) const
{
    auto g = Lock();
    const_cast<TOrv3270display*>(this)->Flush();
    if (Pos < 0 || Pos >= GetSize())
        return 0;
    const uint8_t f = FlagPlane[Pos];
    uint8_t fa = 0;
    if (f & FlagProtected)
        fa |= FA_PROTECT;
    if (f & FlagNumeric)
        fa |= FA_NUMERIC;
    if (f & FlagMdt)
        fa |= FA_MODIFY;
    fa |= static_cast<uint8_t>((f & FlagDisplay) << 2);
    return fa;
}

uint8_t TOrv3270display::getAttr(int Pos) const
{
    auto g = Lock();
    return Pos >= 0 && Pos < GetSize() ? AttrPlane[Pos] : 0;
}

uint8_t TOrv3270display::getEFA(int Pos) const
{
    auto g = Lock();
    const_cast<TOrv3270display*>(this)->Flush();
    return Pos >= 0 && Pos < GetSize() ? ExtPlane[Pos] : 0;
}

bool TOrv3270display::isFieldModified(int Pos) const
{
    auto g = Lock();
    const_cast<TOrv3270display*>(this)->Flush();
    return Pos >= 0 && Pos < GetSize() && (FlagPlane[Pos] & FlagMdt);
}

int TOrv3270display::findNextFA(int Pos) const
{
    auto g = Lock();
    if (!Formatted())
        return -1;
    const int size = GetSize();
    const int i = ScanAttrCell(std::max(Pos, 0), size);
    return i < size ? i : -1;
}

int TOrv3270display::findPrevFA(int Pos) const
{
    auto g = Lock();
    if (!Formatted())
        return -1;
    for (int i = std::min(Pos, GetSize() - 1); i >= 0; --i)
        if (AttrCellAt(i))
            return i;
    return -1;
}

int TOrv3270display::findNextUnprotectedAfterFA(int Pos) const
{
    auto g = Lock();
    const_cast<TOrv3270display*>(this)->Flush();
    const int size = GetSize();
    if (!Formatted() || Pos < 0 || Pos >= size)
        return 0;
    if (!AttrCellAt(Pos) && !(FlagPlane[Pos] & FlagProtected))
        return Pos + 1 == size ? 0 : Pos + 1;
    for (int i = Pos; i < size; ++i)
        if (AttrCellAt(i) && !(FlagPlane[i] & FlagProtected))
            return i + 1 == size ? 0 : i + 1;
    return 0;
}

void TOrv3270display::setEFA(int Pos, uint8_t EAB)
{
    auto g = Lock();
    SetEFA(GetSize(), Pos, EAB);
}

void TOrv3270display::SetEFA(int size, int Pos, uint8_t EAB)
{
    if (Pos < 0 || Pos >= size)
        return;
    if (FBatch && AttrCellAt(Pos)) {
        ExtPlane[Pos] = EAB;
        Pend(Pos, EAB, false);
        return;
    }
    Flush();
    int i = Pos;
    do {
        ExtPlane[i] = EAB;
        ++i;
    } while (i < size && !AttrCellAt(i));
}

void TOrv3270display::setBitModifiedInFA(int Pos, bool On)
{
    auto g = Lock();
    const_cast<TOrv3270display*>(this)->Flush();
    const int size = GetSize();
    if (Pos < 0 || Pos >= size)
        return;
    int p = Pos;
    for (int n = 0; n < size; ++n) {
        uint8_t f = FlagPlane[p] | CellChanged;
        f = On ? (f | FlagMdt) : (f & ~FlagMdt);
        FlagPlane[p] = f;
        p = p + 1 == size ? 0 : p + 1;
        if (AttrCellAt(p))
            break;
    }
}

void TOrv3270display::resetAllModified()
{
    auto g = Lock();
    Flush();
    if (!Formatted())
        return;
    // Every cell belongs to some field once the buffer holds an attribute.
    const int size = GetSize();
    for (int i = 0; i < size; ++i)
        FlagPlane[i] = static_cast<uint8_t>((FlagPlane[i] | CellChanged) & ~FlagMdt);
}

void TOrv3270display::setFieldModified(int Pos)
{
    auto g = Lock();
    const_cast<TOrv3270display*>(this)->Flush();
    const int size = GetSize();
    if (!Formatted() || Pos < 0 || Pos >= size)
        return;
    for (int k = 0; k < size; ++k) {
        const int q = (Pos - k + size) % size;
        if (AttrCellAt(q)) {
            if (!(FlagPlane[q] & FlagMdt))
                setBitModifiedInFA(q, true);
            return;
        }
    }
}

void TOrv3270display::putField(int Start, int Len, std::string_view Text)
{
    auto g = Lock();
    const_cast<TOrv3270display*>(this)->Flush();
    const int size = GetSize();
    if (Len <= 0 || Start < 0 || Start >= size)
        return;
    const int n = std::min(Len, size - Start);
    for (int i = 0; i < n; ++i) {
        const int cell = Start + i;
        if (AttrCellAt(cell))
            continue;
        const uint8_t c = i < static_cast<int>(Text.size()) ? static_cast<uint8_t>(Text[i]) : 0;
        CharPlane[cell] = c;
        FlagPlane[cell] |= CellChanged;
    }
    setFieldModified(Start);
}

bool TOrv3270display::putModifiedCell(int Pos, uint8_t Char)
{
    auto g = Lock();
    Flush();
    if (!Formatted() || Pos < 0 || Pos >= GetSize() || AttrCellAt(Pos) || !(FlagPlane[Pos] & FlagMdt))
        return false;
    CharPlane[Pos] = Char;
    FlagPlane[Pos] |= CellChanged;
    return true;
}

// ---------------------------------------------------------------------------------------
// TOrv3270Field

void TOrv3270Field::SetData(std::string_view S)
{
    if (S != GetData())
        SetModified(true);
    TOrvField::SetData(S);
}

int TOrv3270Field::GetHllApiAttr() const
{
    const TORVFieldAttribute a = Attr();
    int r = 0xC0;
    if (a.Contains(attProtected))
        r += 0x20;
    if (a.Contains(attNumeric))
        r += 0x10;
    if (a.Contains(attInvisible) && a.Contains(attNonDisplay))
        r += 0x0C;
    if (a.Contains(attNormal) && a.Contains(attDisplay))
        r += 0x04;
    if (a.Contains(attHigh) && a.Contains(attDisplay))
        r += 0x08;
    if (a.Contains(attModified))
        r += 0x01;
    return r;
}

int TOrv3270Field::GetHllApiEab() const
{
    return HllApiEab(Eab());
}

namespace {

TORVFieldAttribute MapAttr3270(uint8_t FA)
{
    TORVFieldAttribute a;
    a.Include(FA & FA_PROTECT ? attProtected : attUnProtected);
    a.Include(FA & FA_NUMERIC ? attNumeric : attAlphanumeric);
    switch (FA & FA_DISPLAY) {
    case 0x0C:
        a.Include(attInvisible).Include(attNonDisplay);
        break;
    case 0x08:
        a.Include(attHigh).Include(attDisplay);
        break;
    default:
        a.Include(attNormal).Include(attDisplay);
        break;
    }
    a.Include(FA & FA_MODIFY ? attModified : attNonModified);
    return a;
}

} // namespace

TORVFieldAttribute Attr3270(uint8_t FA)
{
    // Only the six low bits count; a table of them spares the rebuild of every field.
    static const auto table = [] {
        std::array<TORVFieldAttribute, 64> t;
        for (int i = 0; i < 64; ++i)
            t[i] = MapAttr3270(static_cast<uint8_t>(i));
        return t;
    }();
    return table[FA & 0x3F];
}

uint8_t HllApiEab(uint8_t Eab)
{
    uint8_t r = 0;
    if (Eab & EAB_BLINK)
        r |= 0x40;
    if (Eab & EAB_REVERSE)
        r |= 0x80;
    if (Eab & EAB_UNDERSCORE)
        r |= 0xC0;
    return static_cast<uint8_t>(r | (Eab & EAB_COLOR));
}

// ---------------------------------------------------------------------------------------
// Snapshot, rows and field lists

namespace {

// The field-attribute plane's bits for a cell's flags.
constexpr uint8_t FieldAttrOfFlags(uint8_t F)
{
    uint8_t attr = 0;
    if (F & TOrv3270display::FlagProtected)
        attr |= faProtected;
    if (F & TOrv3270display::FlagNumeric)
        attr |= faNumeric;
    if (F & TOrv3270display::FlagMdt)
        attr |= faModified;
    const int display = F & TOrv3270display::FlagDisplay;
    if (display == 3)
        attr |= faHidden;
    else if (display == 2)
        attr |= faIntensified;
    if (F & TOrv3270display::FlagAttrCell)
        attr |= faAttrCell;
    return attr;
}

// The highlight plane's bits for an EAB.
constexpr uint8_t HighlightOfEab(uint8_t E)
{
    uint8_t hl = 0;
    if (E & EAB_BLINK)
        hl |= hlBlink;
    if (E & EAB_REVERSE)
        hl |= hlReverse;
    if (E & EAB_UNDERSCORE)
        hl |= hlUnderscore;
    return hl;
}

// The same as branch-free bit operations on eight cells at once, a byte each; a single
// cell is a word whose upper bytes are zero. Shifts move bits across bytes, so each result
// keeps only the bits that stay inside their own byte.
constexpr uint64_t EachByte(uint8_t B)
{
    return 0x0101010101010101ULL * B;
}
constexpr uint64_t FieldAttrBits(uint64_t F)
{
    return ((F >> 4) & EachByte(faProtected | faNumeric)) | (F & EachByte(faModified)) | ((F & (F >> 1) & EachByte(1)) << 3) |
           (((F >> 1) & ~F & EachByte(1)) << 4) | (F & EachByte(faAttrCell));
}
// The character shown: none at an attribute cell.
constexpr uint64_t ShownChars(uint64_t C, uint64_t F)
{
    return C & ~(((F >> 7) & EachByte(1)) * 0xFF);
}
constexpr uint64_t ForeOfEab(uint64_t E)
{
    return (E >> 3) & EachByte(EAB_COLOR >> 3);
}
constexpr uint64_t HighlightBits(uint64_t E)
{
    return ((E >> 6) & EachByte(3)) | (E & EachByte(EAB_UNDERSCORE));
}

constexpr bool BitFormsAgree()
{
    static_assert(TOrv3270display::FlagAttrCell == 0x80 && faAttrCell == 0x80);
    for (int b = 0; b < 256; ++b) {
        const auto v = static_cast<uint8_t>(b);
        if (FieldAttrBits(v) != FieldAttrOfFlags(v) || HighlightBits(v) != HighlightOfEab(v) ||
            ForeOfEab(v) != static_cast<uint64_t>((v & EAB_COLOR) >> 3) || ShownChars(0xC1, v) != ((v & 0x80) ? 0u : 0xC1u))
            return false;
        // Eight different bytes in one word give what each gives alone.
        uint64_t word = 0;
        for (int k = 0; k < 8; ++k)
            word |= static_cast<uint64_t>(static_cast<uint8_t>(b + 37 * k)) << (8 * k);
        for (int k = 0; k < 8; ++k) {
            const uint64_t lane = (word >> (8 * k)) & 0xFF;
            auto at = [k](uint64_t W) { return (W >> (8 * k)) & 0xFF; };
            if (at(FieldAttrBits(word)) != FieldAttrBits(lane) || at(HighlightBits(word)) != HighlightBits(lane) ||
                at(ForeOfEab(word)) != ForeOfEab(lane) || at(ShownChars(~word, word)) != ShownChars(~lane & 0xFF, lane))
                return false;
        }
    }
    return true;
}
static_assert(BitFormsAgree());

// Out[i] = Op(A[i], B[i]) for N bytes, eight at a time: with one plane out per loop the
// compiler can check cheaply that the planes do not overlap and run the loop in vectors,
// and an unoptimised build makes an eighth of the passes.
template <class TOp>
void MapPlanes(const uint8_t* A, const uint8_t* B, uint8_t* Out, size_t N, TOp Op)
{
    size_t i = 0;
    for (uint64_t a, b, r; i + 8 <= N; i += 8) {
        std::memcpy(&a, A + i, 8);
        std::memcpy(&b, B + i, 8);
        r = Op(a, b);
        std::memcpy(Out + i, &r, 8);
    }
    for (; i < N; ++i)
        Out[i] = static_cast<uint8_t>(Op(A[i], B[i]));
}

} // namespace

void Take3270Screen(const TOrv3270display& Display, TOrvScreenSnapshot& Screen)
{
    {
        auto g = Display.Lock();
        const_cast<TOrv3270display&>(Display).Flush();
        Display.CopyTo(Screen);
    }
    // The planes every reader understands, each output byte a few bit operations on one
    // input byte; the readable forms above are the definition, and the compiler checks that
    // both agree for every byte.
    const size_t size = static_cast<size_t>(Screen.Size());
    const uint8_t* chars = Screen.Engine.Chars.data();
    const uint8_t* flags = Screen.Engine.Flags.data();
    const uint8_t* ext = Screen.Engine.Ext.data();
    MapPlanes(flags, flags, Screen.FieldAttr.data(), size, [](uint64_t F, uint64_t) { return FieldAttrBits(F); });
    MapPlanes(chars, flags, Screen.Chars.data(), size, ShownChars);
    MapPlanes(ext, ext, Screen.Fore.data(), size, [](uint64_t E, uint64_t) { return ForeOfEab(E); });
    MapPlanes(ext, ext, Screen.Highlight.data(), size, [](uint64_t E, uint64_t) { return HighlightBits(E); });
}

std::shared_ptr<TOrvScreenSnapshot> Take3270Screen(const TOrv3270display& Display)
{
    auto screen = std::make_shared<TOrvScreenSnapshot>();
    Take3270Screen(Display, *screen);
    return screen;
}

std::string ScreenRow3270(const TOrvScreenSnapshot& Snap, int Row, bool ShowAttributes, bool WithAttributeBytes)
{
    if (Row < 1 || Row > Snap.Rows)
        throw Exception("Invalid row");
    std::string r;
    r.reserve(static_cast<size_t>(Snap.Cols) * (WithAttributeBytes ? 2 : 1));
    const int from = (Row - 1) * Snap.Cols;
    for (int i = from; i < from + Snap.Cols; ++i) {
        const uint8_t c = Snap.Engine.Chars[i];
        char out;
        if (TOrv3270display::IsAttrCell(Snap.Engine.Flags[i]))
            out = ShowAttributes ? static_cast<char>(Snap.Engine.Flags[i] | 0xC0) : ' ';
        else
            out = c ? static_cast<char>(c) : ' ';
        r.push_back(out);
        if (WithAttributeBytes)
            r.push_back(static_cast<char>(HllApiEab(Snap.Engine.Ext[i])));
    }
    return r;
}

namespace {

class TFieldBuilder {
public:
    TFieldBuilder(const TOrvScreenSnapshot& Snap, bool Ebcdic, TORVFields& Fields)
        : S(Snap), FEbcdic(Ebcdic), FFields(Fields), FSize(Snap.Rows * Snap.Cols)
    {
    }

    bool IsFA(int Cell) const { return TOrv3270display::IsAttrCell(S.Engine.Flags[Cell]); }

    // The attribute byte the flags of a cell stand for.
    uint8_t FAOf(int Cell) const
    {
        const uint8_t f = S.Engine.Flags[Cell];
        uint8_t fa = 0;
        if (f & TOrv3270display::FlagProtected)
            fa |= FA_PROTECT;
        if (f & TOrv3270display::FlagNumeric)
            fa |= FA_NUMERIC;
        if (f & TOrv3270display::FlagMdt)
            fa |= FA_MODIFY;
        fa |= static_cast<uint8_t>((f & TOrv3270display::FlagDisplay) << 2);
        return fa;
    }
    uint8_t FAOfEdge(int Cell) const
    {
        const uint8_t fa = FAOf(Cell);
        return fa == 0x18 ? 0x02 : fa;
    }

    TOrv3270Field* Start(int Pos, TORVFieldAttribute Attr, uint8_t Eab)
    {
        auto* f = new TOrv3270Field(S.Cols, S.Rows);
        FFields.Add(f);
        f->SetAttrExact(Attr);
        f->SetPos(Pos);
        f->SetEab(Eab);
        FStart = Pos;
        return f;
    }

    // Ends field F at P (1-based, exclusive).
    void Close(TOrv3270Field*& F, int P)
    {
        if (!F)
            return;
        const int len = P - FStart;
        if (len > 0) {
            F->SetLen(len);
            // Trailing nulls go, inner ones become blanks. Stored without marking the
            // field modified: building a field is no edit.
            char text[256];
            const uint8_t* cells = S.Engine.Chars.data() + FStart - 1;
            int n = std::min(len, static_cast<int>(sizeof text));
            while (n > 0 && cells[n - 1] == 0)
                --n;
            bool blank = true;
            for (int i = 0; i < n; ++i) {
                const uint8_t c = cells[i];
                if (c == 0) {
                    text[i] = FEbcdic ? '\x40' : ' ';
                } else {
                    text[i] = static_cast<char>(c);
                    if (c != ' ')
                        blank = false;
                }
            }
            if (!blank)
                FEmpty = false;
            F->SetRawData(std::string_view(text, static_cast<size_t>(n)));
        } else {
            const int at = (FStart - 1 + FSize) % FSize;
            const int before = (FStart - 2 + 2 * FSize) % FSize;
            if (IsFA(at) && IsFA(before)) {
                F->SetAttrExact(Attr3270(FAOf(before)));
            } else {
                FFields.Remove(F);
                delete F;
            }
        }
        F = nullptr;
    }

    // The first cell from From up to Last (0-based, inclusive) that holds an attribute or
    // whose EAB differs from Eab; Last + 1 when none. Eight cells at a time.
    size_t QuietEnd(size_t From, size_t Last, uint8_t Eab) const
    {
        const uint8_t* flags = S.Engine.Flags.data();
        const uint8_t* ext = S.Engine.Ext.data();
        constexpr uint64_t attrBits = 0x0101010101010101ULL * TOrv3270display::FlagAttrCell;
        const uint64_t sameEab = 0x0101010101010101ULL * Eab;
        size_t i = From;
        for (uint64_t f, e; i + 8 <= Last + 1; i += 8) {
            std::memcpy(&f, flags + i, 8);
            std::memcpy(&e, ext + i, 8);
            if ((f & attrBits) || e != sameEab)
                break;
        }
        while (i <= Last && !TOrv3270display::IsAttrCell(flags[i]) && ext[i] == Eab)
            ++i;
        return i;
    }

    bool Build()
    {
        const int S_ = FSize;
        const int cols = S.Cols;
        TOrv3270Field* cur = nullptr;
        uint8_t curEab = 0;
        for (int P = 1; P <= S_;) {
            const int cell = P - 1;
            const int col = cell % cols;
            const bool fa = IsFA(cell);
            if ((fa || S.Engine.Ext[cell] != curEab) && P < S_) {
                Close(cur, P);
                // The cell's own flags: an attribute cell carries those of its field.
                curEab = S.Engine.Ext[cell];
                cur = Start(fa ? P + 1 : P, Attr3270(FAOf(cell)), curEab);
            } else if (P == 1) {
                cur = Start(1, Attr3270(FAOfEdge(0)), S.Engine.Ext[0]);
                curEab = S.Engine.Ext[0];
            } else if (col == 0 && cur) {
                const TORVFieldAttribute attr = cur->Attr();
                const uint8_t eab = cur->Eab();
                Close(cur, P);
                cur = Start(P, attr, eab);
            }
            // The rest of the row up to the next attribute or EAB change needs nothing;
            // the screen's last cell and each row's first are always looked at.
            const int last = std::min(cell - col + cols - 1, S_ - 2);
            P = cell + 1 <= last ? static_cast<int>(QuietEnd(static_cast<size_t>(cell + 1), static_cast<size_t>(last), curEab)) + 1 : P + 1;
        }
        if (!IsFA(S_ - 1)) {
            Close(cur, S_ + 1);
        } else {
            Close(cur, S_);
            cur = Start(S_, Attr3270(FAOfEdge(S_ - 1)), S.Engine.Ext[S_ - 1]);
            Close(cur, S_);
        }
        if (!IsFA(0) && FFields.Count() > 0) {
            auto* first = static_cast<TOrv3270Field*>(FFields.Items(0));
            if (IsFA(S_ - 1)) {
                first->SetAttrExact(Attr3270(FAOf(S_ - 1)));
                first->SetEab(S.Engine.Ext[S_ - 1]);
            } else {
                const TOrvField* last = FFields.Items(FFields.Count() - 1);
                first->SetAttrExact(last->Attr());
                first->SetEab(last->Eab());
            }
        }
        return FEmpty;
    }

private:
    const TOrvScreenSnapshot& S;
    bool FEbcdic;
    TORVFields& FFields;
    int FSize;
    int FStart = 0;
    bool FEmpty = true;
};

} // namespace

bool Gen3270Fields(const TOrvScreenSnapshot& Snap, bool Ebcdic, TORVFields& Fields, TORVFields& EditFields)
{
    Fields.FreeFields();
    EditFields.Clear();
    Fields.FirstRow = 1;
    Fields.FirstCol = 1;
    Fields.Rows = static_cast<uint8_t>(Snap.Rows);
    Fields.Cols = static_cast<uint8_t>(Snap.Cols);
    const int size = Snap.Rows * Snap.Cols;
    if (size <= 0 || static_cast<int>(Snap.Engine.Chars.size()) < size)
        return true;

    const bool empty = TFieldBuilder(Snap, Ebcdic, Fields).Build();

    Fields.CursorPos = static_cast<int16_t>(Snap.Cursor + 1);
    const bool log = LogActive(5);
    if (log)
        MsgLog(5, "CursorPosition: " + std::to_string(Fields.CursorPos));
    for (int i = 0; i < Fields.Count(); ++i) {
        TOrvField* f = Fields.Items(i);
        if (log) {
            char line[96];
            std::snprintf(line, sizeof line, "Col:%.2d - Row:%.2d - Len:%.2d - Pos:%.4d - Attr:$%.2X - Eab:$%.2X - Data:", f->Col(),
                          f->Row(), f->Len(), f->Pos(), static_cast<unsigned>(f->GetHllApiAttr()), static_cast<unsigned>(f->Eab()));
            // A non-display field's text stays out of the log.
            MsgLog(5, std::string(line) + (f->Visible() ? f->Data() : std::string(f->Data().size(), '*')));
        }
        if (f->Editable() && f->Len() > 0)
            EditFields.Add(f);
    }
    EditFields.CursorPos = Fields.CursorPos;
    EditFields.FirstRow = Fields.FirstRow;
    EditFields.FirstCol = Fields.FirstCol;
    EditFields.Rows = Fields.Rows;
    EditFields.Cols = Fields.Cols;

    EditFields.ChainPieces(size, !TOrv3270display::IsAttrCell(Snap.Engine.Flags[0]));
    return empty;
}
