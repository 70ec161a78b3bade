#include "uOrvFields.h"

#include "platform/ByteString.h"

#include <algorithm>

namespace {

constexpr uint32_t kAttrBits = (1u << 29) - 1;
constexpr uint32_t kTestFlagBits = (1u << 5) - 1;
// Screen width assumed by a field that was given none.
constexpr int kDefaultCols = 80;
constexpr int kDefaultRows = 24;

const char* const kFieldNotFound = "No se encontro Field";
const char* const kNotOneLine = "Solamente se pueden unir Fields en una misma linea.";

std::string RowColKey(const TOrvField& f) { return "R" + std::to_string(f.Row()) + "C" + std::to_string(f.Col()); }

std::string TrimRightBlanks(std::string_view s)
{
    size_t n = s.size();
    while (n > 0 && static_cast<uint8_t>(s[n - 1]) <= ' ')
        --n;
    return std::string(s.substr(0, n));
}

} // namespace

int32_t Attr2Int(TORVFieldAttribute Attr) { return static_cast<int32_t>(Attr.Bits() & kAttrBits); }
TORVFieldAttribute Int2Attr(int32_t Value) { return TORVFieldAttribute::FromBits(static_cast<uint32_t>(Value) & kAttrBits); }
int32_t TestFlags2Int(THostTestFlags Flags) { return static_cast<int32_t>(Flags.Bits() & kTestFlagBits); }
THostTestFlags Int2TestFlags(int32_t Value) { return THostTestFlags::FromBits(static_cast<uint32_t>(Value) & kTestFlagBits); }

// --- TOrvField ------------------------------------------------------------------------

std::unique_ptr<TOrvField> TOrvField::Clone() const
{
    std::unique_ptr<TOrvField> f = NewOfClass();
    // The text goes in first, so that taking the rest does not count as a change of it.
    f->SetLen(Len());
    f->SetRawData(Data());
    f->Assign(*this);
    return f;
}

TOrvField::TOrvField(int ScreenCols, int ScreenRows)
    : FAttr{attUnProtected, attAlphanumeric, attDisplay, attNonModified}, FVersion(2),
      FScreenCols(static_cast<uint8_t>(ScreenCols)), FScreenRows(static_cast<uint8_t>(ScreenRows)), FPrevPiece(-1),
      FNextPiece(-1), FLogicalField(-1)
{
}

void TOrvField::SetScreenSize(int ScreenCols, int ScreenRows)
{
    FScreenCols = static_cast<uint8_t>(ScreenCols);
    FScreenRows = static_cast<uint8_t>(ScreenRows);
}

void TOrvField::Assign(const TOrvField& Source)
{
    FName = Source.GetName();
    FRow = Source.FRow;
    FCol = Source.FCol;
    FLen = Source.FLen;
    FAttr = Source.FAttr;
    FEab = Source.FEab;
    SetData(Source.FData);
    FTemplate = Source.FTemplate;
    FPrevPiece = Source.FPrevPiece;
    FNextPiece = Source.FNextPiece;
    FLogicalField = Source.FLogicalField;
}

void TOrvField::SetAttr(TORVFieldAttribute Value)
{
    const TORVFieldAttribute current = FAttr;
    TORVFieldAttribute a = current;
    auto isNew = [&](TORVAttrTypes v) { return Value.Contains(v) && !current.Contains(v); };

    // Two-member groups: a new member wins (First tested first); a request holding neither flips.
    auto pair = [&](TORVAttrTypes first, TORVAttrTypes second) {
        TORVAttrTypes chosen;
        if (isNew(first))
            chosen = first;
        else if (isNew(second))
            chosen = second;
        else if (!Value.Contains(first) && !Value.Contains(second))
            chosen = current.Contains(first) ? second : first;
        else
            return;
        a.Exclude(first).Exclude(second).Include(chosen);
    };
    pair(attProtected, attUnProtected);
    pair(attHigh, attNormal);

    static constexpr TORVAttrTypes kCharTypes[] = {attAlphanumeric,  attNumeric,       attAlphabeticOnly,    attNumericOnly,
                                                   attSignedNumeric, attDigits,        attAlphanumericShift, attNumericShift};
    for (TORVAttrTypes t : kCharTypes) {
        if (isNew(t)) {
            for (TORVAttrTypes other : kCharTypes)
                a.Exclude(other);
            a.Exclude(attMagneticStripe).Include(t);
            break;
        }
    }

    const TORVFieldAttribute hidden{attNonDisplay, attInvisible};
    if (isNew(attDisplay))
        a = a - hidden + TORVFieldAttribute{attDisplay};
    else if (isNew(attNonDisplay) || isNew(attInvisible))
        a = (a + hidden).Exclude(attDisplay);
    else if (!Value.Contains(attDisplay) && !(Value.Contains(attNonDisplay) && Value.Contains(attInvisible))) {
        if (current.Contains(attDisplay))
            a = (a + hidden).Exclude(attDisplay);
        else
            a = a - hidden + TORVFieldAttribute{attDisplay};
    }

    pair(attModified, attNonModified);

    if (isNew(attMandatory))
        a.Include(attMandatory);

    a = a - TORVFieldAttribute{attNoAdjust, attRightZero, attRightBlank, attMandatoryFill};
    if (Value.Contains(attMandatoryFill))
        a.Include(attMandatoryFill);
    else if (Value.Contains(attRightZero))
        a.Include(attRightZero);
    else if (Value.Contains(attRightBlank))
        a.Include(attRightBlank);

    for (TORVAttrTypes t : {attDupEnable, attByPass, attAutoEnter, attFieldExitRequired, attMonoCase, attKataShift}) {
        if (Value.Contains(t))
            a.Include(t);
        else
            a.Exclude(t);
    }
    FAttr = a;
}

void TOrvField::SetData(std::string_view Text) { SetRawData(Text); }

void TOrvField::SetRawData(std::string_view Text)
{
    Text = Text.substr(0, 255);
    if (static_cast<int>(Text.size()) > FLen)
        Text = Text.substr(0, static_cast<size_t>(std::max<int>(FLen, 0)));
    FData = Text;
}

TColor TOrvField::GetColor() const
{
    if (FEab == 0) {
        if (Editable())
            return High() ? 0x0000FF : 0x008000;
        return High() ? 0xFFFFFF : 0xFF0000;
    }
    static constexpr TColor kColors[8] = {0x000000, 0xFF0000, 0x0000FF, 0xFF00FF, 0x008000, 0xFFFF00, 0x00FFFF, 0xFFFFFF};
    return kColors[(FEab >> 3) & 7];
}

std::string TOrvField::GetName() const
{
    if (FName.empty())
        FName = RowColKey(*this);
    return FName;
}

int TOrvField::GetPos() const
{
    if (FRow <= 0 && FCol <= 0)
        return 0;
    const int cols = FScreenCols ? FScreenCols : kDefaultCols;
    return static_cast<int16_t>((FRow - 1) * cols + FCol);
}

void TOrvField::SetPos(int Pos)
{
    if (Pos <= 0) {
        FRow = FCol = 0;
        return;
    }
    const int cols = FScreenCols ? FScreenCols : kDefaultCols;
    int row = Pos / cols + 1;
    int col = Pos % cols;
    if (col == 0) {
        col = cols;
        --row;
    }
    FRow = static_cast<int16_t>(row);
    FCol = static_cast<int16_t>(col);
}

void TOrvField::SetModified(bool Flag)
{
    TORVFieldAttribute request = FAttr;
    if (Flag)
        request.Include(attModified);
    else
        request.Exclude(attModified);
    SetAttr(request);
}

bool TOrvField::Numeric() const
{
    return FAttr.Contains(attNumeric) || FAttr.Contains(attNumericOnly) || FAttr.Contains(attSignedNumeric);
}

bool TOrvField::Mandatory() const
{
    return !(FAttr * TORVFieldAttribute{attMandatory, attNoAdjust, attRightZero, attRightBlank, attMandatoryFill}).Empty();
}

void TOrvField::WriteToWriter(TWriter& Writer, bool MaskHidden) const
{
    Writer.WriteInteger(FRow);
    Writer.WriteInteger(FCol);
    Writer.WriteInteger(FLen);
    Writer.WriteInteger(FVersion);
    Writer.WriteInteger(Attr2Int(FAttr));
    Writer.WriteChar(static_cast<char>(FEab));
    if (MaskHidden && FAttr.Contains(attUnProtected) && FAttr.Contains(attNonDisplay))
        Writer.WriteString(std::string(FData.size(), '*'));
    else
        Writer.WriteString(FData);
    Writer.WriteInteger(FTemplate);
    if (FVersion > 1) {
        Writer.WriteInteger(FPrevPiece);
        Writer.WriteInteger(FNextPiece);
        Writer.WriteInteger(FLogicalField);
    }
}

void TOrvField::LoadFromReader(TReader& Reader)
{
    FRow = static_cast<int16_t>(Reader.ReadInteger());
    FCol = static_cast<int16_t>(Reader.ReadInteger());
    FLen = static_cast<int16_t>(Reader.ReadInteger());
    FVersion = Reader.ReadInteger();
    SetAttr(Int2Attr(Reader.ReadInteger()));
    FEab = static_cast<uint8_t>(Reader.ReadChar());
    if (Reader.NextValue() == vaString) {
        SetData(Reader.ReadString());
        FTemplate = static_cast<uint8_t>(Reader.ReadInteger());
    } else {
        Reader.ReadValue();
    }
    if (FVersion > 1) {
        FPrevPiece = Reader.ReadInteger();
        FNextPiece = Reader.ReadInteger();
        FLogicalField = Reader.ReadInteger();
    }
}

const TPropertyList& TOrvField::Properties() const
{
    using F = TOrvField;
    static const TPropertyList list =
        TPublished<F>()
            .Integer("Row", &F::Row, &F::SetRow)
            .Integer("Col", &F::Col, &F::SetCol)
            .Integer("Len", &F::Len, &F::SetLen)
            .Integer("Pos", &F::GetPos, &F::SetPos)
            .String("Data", &F::Data, [](F& f, const std::string& v) { f.SetData(v); })
            .String("Name", &F::GetName, [](F& f, const std::string& v) { f.SetName(v); })
            .Integer("Attr", [](const F& f) { return Attr2Int(f.Attr()); }, [](F& f, int32_t v) { f.SetAttr(Int2Attr(v)); })
            .Char("Eab", &F::Eab, &F::SetEab)
            .Boolean("Visible", &F::Visible, nullptr)
            .Boolean("High", &F::High, nullptr)
            .Boolean("Reverse", &F::Reverse, nullptr)
            .Boolean("Blinking", &F::Blinking, nullptr)
            .Boolean("Underline", &F::Underline, nullptr)
            .Integer("Color", &F::Color, nullptr)
            .Boolean("Editable", &F::Editable, nullptr)
            .Boolean("Numeric", &F::Numeric, nullptr)
            .Boolean("Mandatory", &F::Mandatory, nullptr)
            .Boolean("Modified", &F::Modified, &F::SetModified)
            .Boolean("Skip", &F::Skip, nullptr)
            .Integer("Template", &F::Template, &F::SetTemplate)
            .Boolean("ColumnSeparator", &F::ColumnSeparator, nullptr)
            .Integer("TabOrder", &F::TabOrder, &F::SetTabOrder);
    return list;
}

// --- THostBasicField ------------------------------------------------------------------

void THostBasicField::Assign(const TOrvField& Source)
{
    TOrvField::Assign(Source);
    if (auto basic = dynamic_cast<const THostBasicField*>(&Source)) {
        FTestFlags = basic->FTestFlags;
        FTestFieldType = basic->FTestFieldType;
    }
}

void THostBasicField::AssignField(const TOrvField* Field)
{
    if (!Field)
        return;
    SetRow(Field->Row());
    SetCol(Field->Col());
    SetLen(Field->Len());
    SetEab(Field->Eab());
    SetAttr(Field->Attr());
    SetData(Field->Data());
    SetTemplate(Field->Template());
    SetName(Field->GetName());
    if (auto basic = dynamic_cast<const THostBasicField*>(Field)) {
        FTestFlags = basic->FTestFlags;
        FTestFieldType = basic->FTestFieldType;
    }
}

bool THostBasicField::IsEqual(const TOrvField& Other) const
{
    return Row() == Other.Row() && Col() == Other.Col() && Editable() == Other.Editable();
}

int THostBasicField::Valid(const TOrvField* Field) const
{
    if (FTestFlags.Empty())
        return 0;
    if (!Field)
        return FTestFieldType == tfRequired ? -1 : 0;
    int result = 0;
    auto test = [&](THostTestFlag flag, bool pass) {
        if (result == -1 || !FTestFlags.Contains(flag))
            return;
        result = pass ? 1 : -1;
    };
    test(tfType, Editable() == Field->Editable());
    test(tfRow, Row() == Field->Row());
    test(tfCol, Col() == Field->Col());
    test(tfLen, Len() == Field->Len());
    if (result != -1 && FTestFlags.Contains(tfData)) {
        const std::string a = TrimRightBlanks(Field->Data());
        const std::string b = TrimRightBlanks(Data());
        const bool pass = b.empty() ? a.empty() : a.size() >= b.size() && SameText(std::string_view(a).substr(0, b.size()), b);
        result = pass ? 1 : -1;
    }
    return result;
}

void THostBasicField::Leer(TReader& Reader)
{
    SetRow(Reader.ReadInteger());
    SetCol(Reader.ReadInteger());
    SetLen(Reader.ReadInteger());
    SetPos(Reader.ReadInteger());
    SetAttr(Int2Attr(Reader.ReadInteger()));
    SetEab(static_cast<uint8_t>(Reader.ReadChar()));
    SetData(Reader.ReadString());
    Reader.ReadBoolean();
    Reader.ReadString();
    Reader.ReadBoolean();
    Reader.ReadBoolean();
    Reader.ReadBoolean();
}

void THostBasicField::Escribir(TWriter& Writer) const
{
    Writer.WriteInteger(Row());
    Writer.WriteInteger(Col());
    Writer.WriteInteger(Len());
    Writer.WriteInteger(GetPos());
    Writer.WriteInteger(Attr2Int(Attr()));
    Writer.WriteChar(static_cast<char>(Eab()));
    Writer.WriteString(Data());
    Writer.WriteBoolean(true);
    Writer.WriteString("");
    Writer.WriteBoolean(false);
    Writer.WriteBoolean(false);
    Writer.WriteBoolean(false);
}

const TPropertyList& THostBasicField::Properties() const
{
    static const TPropertyList list = [this] {
        TPropertyList l = TPublished<THostBasicField>().Integer("FieldNo", &THostBasicField::FieldNo, nullptr);
        const TPropertyList& base = TOrvField::Properties();
        l.insert(l.end(), base.begin(), base.end());
        return l;
    }();
    return list;
}

// --- hotspot field and colours --------------------------------------------------------

const TPropertyList& TOrvHotSpotField::Properties() const
{
    using F = TOrvHotSpotField;
    static const TPropertyList list = [this] {
        TPropertyList l = TOrvField::Properties();
        const TPropertyList more = TPublished<F>()
                                       .Integer("ViewAs", &F::ViewAs, &F::SetViewAs)
                                       .Integer("Foreground", &F::Foreground, &F::SetForeground)
                                       .Integer("Background", &F::Background, &F::SetBackground);
        l.insert(l.end(), more.begin(), more.end());
        return l;
    }();
    return list;
}

const TPropertyList& orvfields::THostBasicColors::Properties() const
{
    using C = THostBasicColors;
    static const TPropertyList list = TPublished<C>()
                                          .Integer("ProtectedNormal", &C::ProtectedNormal)
                                          .Default(0xFF0000)
                                          .Integer("ProtectedHight", &C::ProtectedHight)
                                          .Default(0xFFFFFF)
                                          .Integer("UnprotectedNormal", &C::UnprotectedNormal)
                                          .Default(0x00FF00)
                                          .Integer("UnprotectedHight", &C::UnprotectedHight)
                                          .Default(0x0000FF);
    return list;
}

// --- grid -----------------------------------------------------------------------------

TOrvField* THostFieldGrid::At(int Row, int Col) const
{
    if (Row < 1 || Row > MaxRows || Col < 1 || Col > MaxCols)
        return nullptr;
    return FCells[static_cast<size_t>((Row - 1) * MaxCols + Col - 1)];
}

void THostFieldGrid::Put(int Row, int Col, TOrvField* Field)
{
    if (Row < 1 || Row > MaxRows || Col < 1 || Col > MaxCols)
        return;
    FCells[static_cast<size_t>((Row - 1) * MaxCols + Col - 1)] = Field;
}

// --- THostFields ----------------------------------------------------------------------

THostFields::THostFields() : FHeaderField(std::make_unique<THostBasicField>(kDefaultCols, kDefaultRows))
{
    FHeaderField->SetAttr({attProtected, attAlphanumeric, attHigh, attDisplay, attNonModified});
}

THostFields::~THostFields()
{
    FHeaderField.reset();
    FreeFields();
}

int THostFields::Add(TOrvField* Field)
{
    FFields.push_back(Field);
    return Count() - 1;
}

void THostFields::Insert(int Index, TOrvField* Field)
{
    if (Index < 0 || Index > Count())
        throw Exception("List index out of bounds (" + std::to_string(Index) + ")");
    FFields.insert(FFields.begin() + Index, Field);
}

void THostFields::Delete(int Index)
{
    if (Index < 0 || Index >= Count())
        throw Exception("List index out of bounds (" + std::to_string(Index) + ")");
    FFields.erase(FFields.begin() + Index);
}

int THostFields::Remove(TOrvField* Field)
{
    const int i = IndexOf(Field);
    if (i >= 0)
        FFields.erase(FFields.begin() + i);
    return i;
}

int THostFields::IndexOf(const TOrvField* Field) const
{
    const auto it = std::find(FFields.begin(), FFields.end(), Field);
    return it == FFields.end() ? -1 : static_cast<int>(it - FFields.begin());
}

void THostFields::Clear()
{
    FFields.clear();
    FieldsPut = false;
}

void THostFields::FreeFields()
{
    for (TOrvField* f : FFields)
        delete f;
    Clear();
}

int THostFields::GetIdx(std::string_view Key) const
{
    if (Key.empty())
        return Count();
    for (int i = 0; i < Count(); ++i) {
        const TOrvField& f = *FFields[static_cast<size_t>(i)];
        const std::string rc = RowColKey(f);
        if (SameText(Key, rc + "L" + std::to_string(f.Len())) || SameText(Key, rc) || SameText(Key, f.GetName()))
            return i;
    }
    return Count();
}

const TOrvField* THostFields::GetItems(int Index) const
{
    if (Index < 0 || Index >= Count())
        return nullptr;
    return FFields[static_cast<size_t>(Index)];
}

TOrvField* THostFields::SetItems(int Index, TOrvField* Field)
{
    if (Index < 0 || Index >= Count())
        return Field;
    TOrvField* old = FFields[static_cast<size_t>(Index)];
    FFields[static_cast<size_t>(Index)] = Field;
    return old;
}

template <class Match>
const TOrvField* THostFields::FindFrom(int Start, bool Wrap, Match IsIt) const
{
    Start = std::clamp(Start, 0, Count());
    for (int i = Start; i < Count(); ++i)
        if (IsIt(i, *FFields[static_cast<size_t>(i)]))
            return FFields[static_cast<size_t>(i)];
    if (Wrap)
        for (int i = 0; i < Start; ++i)
            if (IsIt(i, *FFields[static_cast<size_t>(i)]))
                return FFields[static_cast<size_t>(i)];
    return nullptr;
}

const TOrvField* THostFields::FindFieldAtXY(int Row, int Col) const { return FindFieldAtXYFrom(0, false, Row, Col); }

const TOrvField* THostFields::FindFieldAtXYFrom(int Start, bool Wrap, int Row, int Col) const
{
    return FindFrom(Start, Wrap, [&](int, const TOrvField& f) { return f.Row() == Row && f.Col() == Col; });
}

const TOrvField* THostFields::FindFieldByName(std::string_view Name) const { return FindFieldByNameFrom(0, false, Name); }

const TOrvField* THostFields::FindFieldByNameFrom(int Start, bool Wrap, std::string_view Name) const
{
    if (Name.empty())
        return nullptr;
    return FindFrom(Start, Wrap, [&](int, const TOrvField& f) {
        if (f.Len() <= 0)
            return false;
        const std::string rc = RowColKey(f);
        return SameText(Name, rc + "L" + std::to_string(f.Len())) || SameText(Name, rc) || SameText(Name, f.GetName());
    });
}

TOrvField* THostFields::FindFieldByNameFrom(int Start, bool Wrap, std::string_view Name)
{
    TOrvField* f = Mutable(std::as_const(*this).FindFieldByNameFrom(Start, Wrap, Name));
    // A template field found by name remembers where it was found.
    if (auto basic = dynamic_cast<THostBasicField*>(f))
        basic->SetFieldNo(IndexOf(f));
    return f;
}

void THostFields::Assign(const THostFields* Source)
{
    if (Source && Source->Count() > 0 && dynamic_cast<const THostBasicField*>(Source->FFields.front()))
        AssignEx(Source, FieldClassOf<THostBasicField>);
    else
        AssignEx(Source, FieldClassOf<TOrvField>);
}

void THostFields::AssignEx(const THostFields* Source, TOrvFieldClass FieldClass)
{
    if (!Source)
        return;
    CursorPos = Source->CursorPos;
    FirstRow = Source->FirstRow;
    FirstCol = Source->FirstCol;
    Rows = Source->Rows;
    Cols = Source->Cols;
    Spare = Source->Spare;
    FHeaderField->AssignField(Source->FHeaderField.get());
    const int n = Source->Count(); // Source may be this list
    for (int i = 0; i < n; ++i) {
        std::unique_ptr<TOrvField> f(FieldClass.NewSized(kDefaultCols, kDefaultRows));
        f->Assign(*Source->FFields[static_cast<size_t>(i)]);
        FFields.push_back(f.release());
    }
}

void THostFields::JoinFields(TOrvField* Field1, TOrvField* Field2)
{
    if (IndexOf(Field1) < 0 || IndexOf(Field2) < 0)
        throw Exception(kFieldNotFound);
    if (Field1->Row() != Field2->Row())
        throw Exception(kNotOneLine);
    if (Field1 == Field2) // joining a field with itself would free the field that stays
        return;
    auto joined = [](const TOrvField& left, const TOrvField& right) {
        std::string text = left.Data();
        const int gap = right.Col() - left.Col() - static_cast<int>(text.size());
        if (gap > 0)
            text.append(static_cast<size_t>(gap), ' ');
        return text + right.Data();
    };
    Field1->SetData(Field1->Col() < Field2->Col() ? joined(*Field1, *Field2) : joined(*Field2, *Field1));
    Remove(Field2);
    delete Field2;
}

void THostFields::SplitField(TOrvField* Field, int At)
{
    const int index = IndexOf(Field);
    if (index < 0)
        throw Exception(kFieldNotFound);
    At = std::max(At, 0);
    const std::string text = Field->Data();
    const size_t cut = std::min(static_cast<size_t>(At), text.size());
    auto piece = std::make_unique<THostBasicField>(kDefaultCols, kDefaultRows);
    piece->AssignField(Field);
    piece->SetData(std::string_view(text).substr(cut));
    piece->SetCol(Field->Col() + At);
    Field->SetData(std::string_view(text).substr(0, cut));
    Insert(index + 1, piece.release());
}

int THostFields::IsValidTemplate(const THostFieldGrid& Grid) const
{
    // The whole grid is scanned: cells beyond a 24 x 80 screen are empty on such a screen
    // and add nothing, and larger screens (27 x 132, 43 x 80) are matched in full.
    int score = 0;
    auto addUnlessFail = [&](int v) {
        if (v != -1)
            score += v;
    };
    for (const TOrvField* f : FFields) {
        auto t = dynamic_cast<const THostBasicField*>(f);
        if (!t || t->TestFieldType() == tfNone)
            continue;
        const bool row = t->TestFlags().Contains(tfRow);
        const bool col = t->TestFlags().Contains(tfCol);
        if (row && col) {
            const int v = t->Valid(Grid.At(t->Row(), t->Col()));
            if (v == -1 && t->TestFieldType() == tfRequired)
                return 0;
            score += v;
        } else if (col) {
            for (int r = 1; r <= THostFieldGrid::MaxRows; ++r)
                addUnlessFail(t->Valid(Grid.At(r, t->Col())));
        } else if (row) {
            for (int c = 1; c <= THostFieldGrid::MaxCols; ++c)
                addUnlessFail(t->Valid(Grid.At(t->Row(), c)));
        } else {
            for (int r = 1; r <= THostFieldGrid::MaxRows; ++r)
                for (int c = 1; c <= THostFieldGrid::MaxCols; ++c)
                    addUnlessFail(t->Valid(Grid.At(r, c)));
        }
    }
    return score;
}

void THostFields::SaveToStream(TStream& Stream, bool MaskHidden) const
{
    {
        TWriter w(Stream, 4096);
        w.WriteInteger(Reserved);
        w.WriteInteger(CursorPos);
        for (uint8_t b : {FirstRow, FirstCol, Rows, Cols, Spare})
            w.WriteChar(static_cast<char>(b));
        w.WriteListBegin();
        FHeaderField->WriteToWriter(w, false);
        for (const TOrvField* f : FFields)
            f->WriteToWriter(w, MaskHidden);
        w.WriteListEnd();
    }
    Stream.SetPosition(0);
}

void THostFields::LoadFromStream(TStream& Stream, TOrvFieldClass FieldClass)
{
    {
        TReader r(Stream, 4096);
        Reserved = static_cast<int16_t>(r.ReadInteger());
        CursorPos = static_cast<int16_t>(r.ReadInteger());
        for (uint8_t* b : {&FirstRow, &FirstCol, &Rows, &Cols, &Spare})
            *b = static_cast<uint8_t>(r.ReadChar());
        r.ReadListBegin();
        FHeaderField->LoadFromReader(r);
        while (!r.EndOfList()) {
            // A stored field knows no screen: give it this list's (so Pos works).
            std::unique_ptr<TOrvField> f(FieldClass.New());
            f->SetScreenSize(Cols ? Cols : kDefaultCols, Rows ? Rows : kDefaultRows);
            const int64_t start = r.GetPosition();
            try {
                f->LoadFromReader(r);
                FFields.push_back(f.release());
            } catch (const EReadError&) {
                // A bad record is dropped and reading goes on after it; one that consumed
                // nothing would repeat for ever.
                if (r.GetPosition() == start)
                    throw;
            }
        }
        r.ReadListEnd();
    }
    Stream.SetPosition(0);
}

// --- TORVFields -----------------------------------------------------------------------

int TORVFields::ChainPieces(int ScreenSize, bool WrapsRound)
{
    const int n = Count();
    int logical = -1;
    for (int i = 0; i < n; ++i) {
        TOrvField* f = Items(i);
        TOrvField* prev = i > 0 ? Items(i - 1) : nullptr;
        if (prev && f->Pos() == prev->Pos() + prev->Len()) {
            prev->SetNextPiece(i);
            f->SetPrevPiece(i - 1);
        } else {
            ++logical;
        }
        f->SetLogicalField(logical);
    }
    if (logical < 1 || !WrapsRound)
        return logical + 1;
    TOrvField* first = Items(0);
    TOrvField* last = Items(n - 1);
    if (first->Pos() != 1 || last->Pos() + last->Len() <= ScreenSize)
        return logical + 1;
    last->SetNextPiece(0);
    first->SetPrevPiece(n - 1);
    // Every part of the top field, not only the first, joins the field it continues.
    for (int i = 0; i < n && Items(i)->LogicalField() == 0; ++i)
        Items(i)->SetLogicalField(logical);
    for (int i = 0; i < n; ++i)
        Items(i)->SetLogicalField(Items(i)->LogicalField() - 1);
    return logical;
}

// --- THostFieldsQueue -----------------------------------------------------------------

THostFieldsQueue::~THostFieldsQueue()
{
    std::lock_guard lock(FLock);
    FLists.clear();
}

int THostFieldsQueue::Add(THostFields* List)
{
    std::lock_guard lock(FLock);
    FLists.emplace_back(List);
    return static_cast<int>(FLists.size()) - 1;
}

void THostFieldsQueue::Delete(int Index)
{
    std::lock_guard lock(FLock);
    if (Index >= 0 && Index < static_cast<int>(FLists.size()))
        FLists.erase(FLists.begin() + Index);
}

void THostFieldsQueue::Clear()
{
    std::lock_guard lock(FLock);
    FLists.clear();
}

int THostFieldsQueue::Count() const
{
    std::lock_guard lock(FLock);
    return static_cast<int>(FLists.size());
}

THostFields* THostFieldsQueue::Lists(int Index) const
{
    std::lock_guard lock(FLock);
    if (Index < 0 || Index >= static_cast<int>(FLists.size()))
        return nullptr;
    return FLists[static_cast<size_t>(Index)].get();
}

THostFields* THostFieldsQueue::PopList(int N)
{
    std::lock_guard lock(FLock);
    if (FLists.empty())
        return nullptr;
    const int drop = std::clamp(N, 0, static_cast<int>(FLists.size()) - 1);
    FLists.erase(FLists.begin(), FLists.begin() + drop);
    return FLists.front().get();
}
