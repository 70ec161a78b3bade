#include "uOrvValueStream.h"

#include "platform/ByteString.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>

namespace {

const char* const kInvalidValue = "Invalid property value";
const char* const kNoProperty = "Property does not exist";
const char* const kReadError = "Stream read error";

// Deeper nesting than any record has is taken as a hostile stream.
constexpr int kMaxNesting = 64;

[[noreturn]] void PropValueError() { throw EReadError(kInvalidValue); }
[[noreturn]] void ReadError() { throw EReadError(kReadError); }

template <class I>
I LoadLE(const uint8_t* p)
{
    std::make_unsigned_t<I> v = 0;
    for (size_t i = 0; i < sizeof(I); ++i)
        v |= static_cast<std::make_unsigned_t<I>>(p[i]) << (8 * i);
    return static_cast<I>(v);
}

template <class I>
void StoreLE(I value, uint8_t* p)
{
    auto v = static_cast<std::make_unsigned_t<I>>(value);
    for (size_t i = 0; i < sizeof(I); ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool IsOrdinal(TPropKind Kind)
{
    return Kind == TPropKind::Integer || Kind == TPropKind::Char || Kind == TPropKind::Boolean
           || Kind == TPropKind::Enumeration || Kind == TPropKind::Int64;
}

} // namespace

// --- 80-bit float ---------------------------------------------------------------------

void DoubleToExtended(double Value, uint8_t Bytes[10])
{
    const uint64_t bits = std::bit_cast<uint64_t>(Value);
    const bool negative = bits >> 63;
    const int exp = static_cast<int>((bits >> 52) & 0x7FF);
    const uint64_t frac = bits & ((uint64_t(1) << 52) - 1);
    uint64_t sig = 0;
    int e = 0;
    if (exp == 0x7FF) { // infinity or NaN, payload kept
        e = 0x7FFF;
        sig = (uint64_t(1) << 63) | (frac << 11);
    } else if (exp != 0) {
        e = exp - 1023 + 16383;
        sig = (uint64_t(1) << 63) | (frac << 11);
    } else if (frac != 0) { // subnormal double: normal in the wider exponent range
        const int top = 63 - std::countl_zero(frac);
        sig = frac << (63 - top);
        e = 16383 - 1074 + top;
    }
    StoreLE<uint64_t>(sig, Bytes);
    StoreLE<uint16_t>(static_cast<uint16_t>(e | (negative ? 0x8000 : 0)), Bytes + 8);
}

double ExtendedToDouble(const uint8_t Bytes[10])
{
    uint64_t sig = LoadLE<uint64_t>(Bytes);
    const uint16_t se = LoadLE<uint16_t>(Bytes + 8);
    const uint64_t sign = uint64_t(se >> 15) << 63;
    const int e = se & 0x7FFF;
    if (e == 0x7FFF) {
        if ((sig & ~(uint64_t(1) << 63)) == 0)
            return std::bit_cast<double>(sign | (uint64_t(0x7FF) << 52));
        return std::bit_cast<double>(sign | (uint64_t(0x7FF) << 52) | (uint64_t(1) << 51) | ((sig >> 11) & ((uint64_t(1) << 51) - 1)));
    }
    if (sig == 0)
        return std::bit_cast<double>(sign);
    // Value = sig * 2^e2; normalise so that bit 63 of sig is set.
    int e2 = (e == 0 ? 1 : e) - 16383 - 63;
    const int shiftUp = std::countl_zero(sig);
    sig <<= shiftUp;
    e2 -= shiftUp;
    const int top = e2 + 63; // exponent of the leading bit
    if (top > 1023)
        return std::bit_cast<double>(sign | (uint64_t(0x7FF) << 52));
    int shift = top >= -1022 ? 11 : -1011 - top; // bits that do not fit
    if (shift >= 65)
        return std::bit_cast<double>(sign);
    uint64_t q = shift == 64 ? 0 : sig >> shift;
    const uint64_t rest = shift == 64 ? sig : sig & ((uint64_t(1) << shift) - 1);
    const uint64_t half = uint64_t(1) << (shift - 1);
    if (rest > half || (rest == half && (q & 1)))
        ++q;
    if (top >= -1022) {
        int biased = top + 1023;
        if (q >> 53) { // rounding carried into a new bit
            q >>= 1;
            ++biased;
        }
        if (biased >= 0x7FF)
            return std::bit_cast<double>(sign | (uint64_t(0x7FF) << 52));
        return std::bit_cast<double>(sign | (uint64_t(biased) << 52) | (q & ((uint64_t(1) << 52) - 1)));
    }
    return std::bit_cast<double>(sign | q); // subnormal; a carry into bit 52 gives the smallest normal
}

// --- properties and collections -------------------------------------------------------

const TPropertyList& TPersistent::Properties() const
{
    static const TPropertyList none;
    return none;
}

int TCollectionItem::Index() const { return FCollection ? FCollection->IndexOf(this) : -1; }

TCollection::TCollection(TItemFactory NewItem) : FNewItem(std::move(NewItem)) {}

TCollectionItem* TCollection::Items(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw Exception("List index out of bounds (" + std::to_string(Index) + ")");
    return FItems[static_cast<size_t>(Index)].get();
}

int TCollection::IndexOf(const TCollectionItem* Item) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[static_cast<size_t>(i)].get() == Item)
            return i;
    return -1;
}

TCollectionItem* TCollection::Add()
{
    FItems.push_back(FNewItem());
    FItems.back()->FCollection = this;
    return FItems.back().get();
}

TCollectionItem* TCollection::Insert(int Index)
{
    if (Index < 0 || Index > Count())
        throw Exception("List index out of bounds (" + std::to_string(Index) + ")");
    const auto at = FItems.insert(FItems.begin() + Index, FNewItem());
    (*at)->FCollection = this;
    return at->get();
}

void TCollection::Delete(int Index)
{
    Items(Index);
    FItems.erase(FItems.begin() + Index);
}

void TCollection::Clear() { FItems.clear(); }

// --- writer ---------------------------------------------------------------------------

TWriter::TWriter(TStream& Stream, int BufSize)
    : FStream(Stream), FBuffer(static_cast<size_t>(std::max(BufSize, 1))), FUncaught(std::uncaught_exceptions())
{
}

TWriter::~TWriter() noexcept(false)
{
    if (std::uncaught_exceptions() > FUncaught) {
        try {
            FlushBuffer();
        } catch (...) {
        }
        return;
    }
    FlushBuffer();
}

void TWriter::FlushBuffer()
{
    const int64_t n = FBufPos;
    FBufPos = 0;
    FStream.WriteBuffer(FBuffer.data(), n);
}

void TWriter::Write(const void* Buffer, int64_t Count)
{
    auto src = static_cast<const uint8_t*>(Buffer);
    const auto size = static_cast<int64_t>(FBuffer.size());
    while (Count > 0) {
        if (FBufPos == size)
            FlushBuffer();
        const int64_t n = std::min(size - FBufPos, Count);
        std::memcpy(FBuffer.data() + FBufPos, src, static_cast<size_t>(n));
        FBufPos += n;
        src += n;
        Count -= n;
    }
}

void TWriter::WriteValue(TValueType Value) { WriteByte(Value); }

void TWriter::WriteInteger(int32_t Value)
{
    uint8_t b[5];
    int n;
    if (Value >= -128 && Value <= 127) {
        b[0] = vaInt8;
        b[1] = static_cast<uint8_t>(Value);
        n = 2;
    } else if (Value >= -32768 && Value <= 32767) {
        b[0] = vaInt16;
        StoreLE<int16_t>(static_cast<int16_t>(Value), b + 1);
        n = 3;
    } else {
        b[0] = vaInt32;
        StoreLE<int32_t>(Value, b + 1);
        n = 5;
    }
    Write(b, n);
}

void TWriter::WriteInteger(int64_t Value)
{
    if (Value >= INT32_MIN && Value <= INT32_MAX) {
        WriteInteger(static_cast<int32_t>(Value));
        return;
    }
    uint8_t b[9];
    b[0] = vaInt64;
    StoreLE<int64_t>(Value, b + 1);
    Write(b, 9);
}

void TWriter::WriteString(std::string_view Value)
{
    if (Value.size() <= 255) {
        WriteValue(vaString);
        WriteByte(static_cast<uint8_t>(Value.size()));
    } else {
        if (Value.size() > INT32_MAX)
            throw EWriteError("Stream write error");
        uint8_t b[5];
        b[0] = vaLString;
        StoreLE<int32_t>(static_cast<int32_t>(Value.size()), b + 1);
        Write(b, 5);
    }
    Write(Value.data(), static_cast<int64_t>(Value.size()));
}

void TWriter::WriteChar(char Value) { WriteString(std::string_view(&Value, 1)); }

void TWriter::WriteBoolean(bool Value) { WriteValue(Value ? vaTrue : vaFalse); }

void TWriter::WriteFloat(double Value)
{
    uint8_t b[11];
    b[0] = vaExtended;
    DoubleToExtended(Value, b + 1);
    Write(b, 11);
}

void TWriter::WriteIdent(std::string_view Ident)
{
    if (SameText(Ident, "False"))
        WriteValue(vaFalse);
    else if (SameText(Ident, "True"))
        WriteValue(vaTrue);
    else if (SameText(Ident, "nil"))
        WriteValue(vaNil);
    else if (SameText(Ident, "Null"))
        WriteValue(vaNull);
    else {
        WriteValue(vaIdent);
        WriteStr(Ident);
    }
}

void TWriter::WriteStr(std::string_view Value)
{
    Value = Value.substr(0, 255);
    WriteByte(static_cast<uint8_t>(Value.size()));
    Write(Value.data(), static_cast<int64_t>(Value.size()));
}

void TWriter::WriteListBegin() { WriteValue(vaList); }

void TWriter::WriteListEnd() { WriteValue(vaNull); }

void TWriter::WriteBinary(std::string_view Bytes)
{
    if (Bytes.size() > INT32_MAX)
        throw EWriteError("Stream write error");
    uint8_t b[5];
    b[0] = vaBinary;
    StoreLE<int32_t>(static_cast<int32_t>(Bytes.size()), b + 1);
    Write(b, 5);
    Write(Bytes.data(), static_cast<int64_t>(Bytes.size()));
}

void TWriter::WriteCollection(const TCollection& Collection)
{
    WriteValue(vaCollection);
    for (int i = 0; i < Collection.Count(); ++i) {
        WriteListBegin();
        WriteProperties(*Collection.Items(i));
        WriteListEnd();
    }
    WriteListEnd();
}

void TWriter::WriteProperties(const TPersistent& Instance)
{
    for (const TPropInfo& p : Instance.Properties()) {
        if (!p.Stored)
            continue;
        if (p.Kind == TPropKind::Collection) {
            WriteStr(p.Name);
            WriteCollection(p.Items(const_cast<TPersistent&>(Instance)));
            continue;
        }
        const TPropValue v = p.Get(Instance);
        if (IsOrdinal(p.Kind) && p.Default && std::get<int64_t>(v) == *p.Default)
            continue;
        if (p.Kind == TPropKind::String && std::get<std::string>(v).empty())
            continue;
        if (p.Kind == TPropKind::Float && std::get<double>(v) == 0)
            continue;
        WriteStr(p.Name);
        switch (p.Kind) {
        case TPropKind::Integer:
            WriteInteger(static_cast<int32_t>(std::get<int64_t>(v)));
            break;
        case TPropKind::Int64:
            WriteInteger(std::get<int64_t>(v));
            break;
        case TPropKind::Char:
            WriteChar(static_cast<char>(std::get<int64_t>(v)));
            break;
        case TPropKind::Boolean:
            WriteBoolean(std::get<int64_t>(v) != 0);
            break;
        case TPropKind::Enumeration: {
            const int64_t ord = std::get<int64_t>(v);
            if (ord < 0 || ord >= static_cast<int64_t>(p.Idents.size()))
                throw EWriteError(kInvalidValue);
            WriteIdent(p.Idents[static_cast<size_t>(ord)]);
            break;
        }
        case TPropKind::String:
            WriteString(std::get<std::string>(v));
            break;
        case TPropKind::Float:
            WriteFloat(std::get<double>(v));
            break;
        case TPropKind::Collection:
            break;
        }
    }
}

// --- reader ---------------------------------------------------------------------------

TReader::TNest::TNest(TReader& Reader) : FReader(Reader)
{
    if (++FReader.FDepth > kMaxNesting) {
        --FReader.FDepth;
        ReadError();
    }
}

TReader::TReader(TStream& Stream, int BufSize) : FStream(Stream), FBuffer(static_cast<size_t>(std::max(BufSize, 1))) {}

TReader::~TReader()
{
    if (FBufEnd > FBufPos) {
        try {
            FStream.Seek(FBufPos - FBufEnd, soCurrent);
        } catch (...) {
        }
    }
}

void TReader::FillBuffer()
{
    FBufPos = 0;
    FBufEnd = FStream.Read(FBuffer.data(), static_cast<int64_t>(FBuffer.size()));
    if (FBufEnd <= 0) {
        FBufEnd = 0;
        ReadError();
    }
}

void TReader::Read(void* Buffer, int64_t Count)
{
    auto dst = static_cast<uint8_t*>(Buffer);
    while (Count > 0) {
        if (FBufPos == FBufEnd)
            FillBuffer();
        const int64_t n = std::min(FBufEnd - FBufPos, Count);
        std::memcpy(dst, FBuffer.data() + FBufPos, static_cast<size_t>(n));
        FBufPos += n;
        dst += n;
        Count -= n;
    }
}

void TReader::SkipBytes(int64_t Count)
{
    if (Count > FBufEnd - FBufPos && Count > Remaining())
        ReadError();
    while (Count > 0) {
        if (FBufPos == FBufEnd)
            FillBuffer();
        const int64_t n = std::min(FBufEnd - FBufPos, Count);
        FBufPos += n;
        Count -= n;
    }
}

int64_t TReader::Remaining()
{
    const int64_t size = FStream.Size();
    const int64_t pos = FStream.Position();
    return (FBufEnd - FBufPos) + std::max<int64_t>(0, size - pos);
}

std::string TReader::ReadBytes(int64_t Count)
{
    // Lengths come from files and sockets: never allocate more than the stream holds.
    if (Count < 0 || (Count > FBufEnd - FBufPos && Count > Remaining()))
        ReadError();
    std::string s(static_cast<size_t>(Count), '\0');
    Read(s.data(), Count);
    return s;
}

uint8_t TReader::ReadByte()
{
    if (FBufPos == FBufEnd)
        FillBuffer();
    return FBuffer[static_cast<size_t>(FBufPos++)];
}

int64_t TReader::GetPosition() { return FStream.Position() - (FBufEnd - FBufPos); }

TValueType TReader::ReadValue() { return static_cast<TValueType>(ReadByte()); }

TValueType TReader::NextValue()
{
    const TValueType v = ReadValue();
    --FBufPos;
    return v;
}

bool TReader::EndOfList() { return NextValue() == vaNull; }

void TReader::CheckValue(TValueType Value)
{
    if (ReadValue() != Value) {
        --FBufPos;
        SkipValue();
        PropValueError();
    }
}

void TReader::ReadListBegin() { CheckValue(vaList); }

void TReader::ReadListEnd() { CheckValue(vaNull); }

int32_t TReader::ReadInteger()
{
    uint8_t b[4];
    switch (ReadValue()) {
    case vaInt8:
        Read(b, 1);
        return static_cast<int8_t>(b[0]);
    case vaInt16:
        Read(b, 2);
        return LoadLE<int16_t>(b);
    case vaInt32:
        Read(b, 4);
        return LoadLE<int32_t>(b);
    default:
        PropValueError();
    }
}

int64_t TReader::ReadInt64()
{
    if (NextValue() != vaInt64)
        return ReadInteger();
    ReadValue();
    uint8_t b[8];
    Read(b, 8);
    return LoadLE<int64_t>(b);
}

std::string TReader::ReadString()
{
    switch (ReadValue()) {
    case vaString:
        return ReadBytes(ReadByte());
    case vaLString: {
        uint8_t b[4];
        Read(b, 4);
        return ReadBytes(LoadLE<int32_t>(b));
    }
    default:
        PropValueError();
    }
}

char TReader::ReadChar()
{
    CheckValue(vaString);
    const uint8_t n = ReadByte();
    if (n != 1) {
        SkipBytes(n);
        PropValueError();
    }
    return static_cast<char>(ReadByte());
}

bool TReader::ReadBoolean() { return ReadValue() == vaTrue; }

double TReader::ReadFloat()
{
    if (NextValue() != vaExtended)
        return ReadInteger();
    ReadValue();
    uint8_t b[10];
    Read(b, 10);
    return ExtendedToDouble(b);
}

std::string TReader::ReadStr() { return ReadBytes(ReadByte()); }

std::string TReader::ReadIdent()
{
    switch (ReadValue()) {
    case vaIdent:
        return ReadStr();
    case vaFalse:
        return "False";
    case vaTrue:
        return "True";
    case vaNil:
        return "nil";
    case vaNull:
        return "Null";
    default:
        PropValueError();
    }
}

std::string TReader::ReadBinary()
{
    CheckValue(vaBinary);
    uint8_t b[4];
    Read(b, 4);
    return ReadBytes(LoadLE<int32_t>(b));
}

void TReader::SkipValue()
{
    TNest nest(*this);
    uint8_t b[4];
    switch (ReadValue()) {
    case vaNull:
    case vaFalse:
    case vaTrue:
    case vaNil:
        break;
    case vaList:
        while (!EndOfList())
            SkipValue();
        ReadValue();
        break;
    case vaInt8:
        SkipBytes(1);
        break;
    case vaInt16:
        SkipBytes(2);
        break;
    case vaInt32:
        SkipBytes(4);
        break;
    case vaExtended:
        SkipBytes(10);
        break;
    case vaString:
    case vaIdent:
        SkipBytes(ReadByte());
        break;
    case vaBinary:
    case vaLString:
        Read(b, 4);
        SkipBytes(LoadLE<uint32_t>(b));
        break;
    case vaCollection:
        while (!EndOfList()) {
            const TValueType v = NextValue();
            if (v == vaInt8 || v == vaInt16 || v == vaInt32)
                SkipValue();
            ReadListBegin();
            while (!EndOfList()) {
                SkipBytes(ReadByte()); // property name
                SkipValue();
            }
            ReadValue();
        }
        ReadValue();
        break;
    case vaInt64:
        SkipBytes(8);
        break;
    default:
        // Tags no record holds: their width is unknown.
        PropValueError();
    }
}

void TReader::ReadCollection(TCollection& Collection)
{
    TNest nest(*this);
    if (!EndOfList())
        Collection.Clear();
    while (!EndOfList()) {
        const TValueType v = NextValue();
        if (v == vaInt8 || v == vaInt16 || v == vaInt32)
            ReadInteger(); // item index, which this toolkit never writes
        TCollectionItem* item = Collection.Add();
        ReadListBegin();
        while (!EndOfList())
            ReadProperty(*item);
        ReadListEnd();
    }
    ReadListEnd();
}

void TReader::ReadProperty(TPersistent& Instance)
{
    const std::string name = ReadStr();
    for (const TPropInfo& p : Instance.Properties()) {
        if (SameText(p.Name, name)) {
            ReadPropValue(Instance, p);
            return;
        }
    }
    SkipValue();
    throw EReadError(kNoProperty);
}

void TReader::ReadPropValue(TPersistent& Instance, const TPropInfo& Prop)
{
    auto identToOrdinal = [&](const std::string& ident) -> int64_t {
        for (size_t i = 0; i < Prop.Idents.size(); ++i)
            if (SameText(Prop.Idents[i], ident))
                return static_cast<int64_t>(i);
        PropValueError();
    };
    if (Prop.Kind != TPropKind::Collection && !Prop.Set) { // read-only
        SkipValue();
        PropValueError();
    }
    switch (Prop.Kind) {
    case TPropKind::Integer: {
        const TValueType v = NextValue();
        if (v == vaInt8 || v == vaInt16 || v == vaInt32)
            Prop.Set(Instance, int64_t(ReadInteger()));
        else
            Prop.Set(Instance, identToOrdinal(ReadIdent()));
        break;
    }
    case TPropKind::Int64:
        Prop.Set(Instance, ReadInt64());
        break;
    case TPropKind::Char:
        Prop.Set(Instance, int64_t(static_cast<uint8_t>(ReadChar())));
        break;
    case TPropKind::Boolean:
    case TPropKind::Enumeration:
        Prop.Set(Instance, identToOrdinal(ReadIdent()));
        break;
    case TPropKind::String:
        Prop.Set(Instance, ReadString());
        break;
    case TPropKind::Float:
        Prop.Set(Instance, ReadFloat());
        break;
    case TPropKind::Collection:
        CheckValue(vaCollection);
        ReadCollection(Prop.Items(Instance));
        break;
    }
}
