#pragma once
// The binary value stream in which every small record of the toolkit is stored or sent:
// tagged values (TValueType) appended by TWriter and taken back by TReader, plus
// collections whose items declare their published properties (TPublished).

#include "platform/Exception.h"
#include "platform/Stream.h"

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

// The tag byte in front of every value.
enum TValueType : uint8_t {
    vaNull = 0,        // end of list
    vaList = 1,
    vaInt8 = 2,
    vaInt16 = 3,
    vaInt32 = 4,
    vaExtended = 5,    // 80-bit float
    vaString = 6,      // length byte
    vaIdent = 7,       // name of an enumeration value
    vaFalse = 8,
    vaTrue = 9,
    vaBinary = 10,     // 4-byte length
    vaSet = 11,
    vaLString = 12,    // 4-byte length
    vaNil = 13,
    vaCollection = 14,
    vaSingle = 15,
    vaCurrency = 16,
    vaDate = 17,
    vaWString = 18,
    vaInt64 = 19,
};

class TPersistent;
class TCollection;

// --- published properties ---------------------------------------------------------------

enum class TPropKind { Integer, Char, Boolean, Enumeration, String, Float, Int64, Collection };

using TPropValue = std::variant<int64_t, double, std::string>;

// One published property: its name, kind, default and accessors. Ordinal kinds (Integer,
// Char, Boolean, Enumeration, Int64) carry their value as int64_t, Float as double,
// String as std::string; a Collection property gives access to the collection instead.
struct TPropInfo {
    std::string Name;
    TPropKind Kind = TPropKind::Integer;
    std::optional<int64_t> Default;        // an ordinal equal to it is not written
    bool Stored = true;
    std::vector<std::string> Idents;       // Enumeration and Boolean: value names by ordinal
    std::function<TPropValue(const TPersistent&)> Get;
    std::function<void(TPersistent&, const TPropValue&)> Set;
    std::function<TCollection&(TPersistent&)> Items;
};

using TPropertyList = std::vector<TPropInfo>;

// An object with published properties, which the value stream writes and reads by name.
class TPersistent {
public:
    virtual ~TPersistent() = default;
    // In declaration order; none by default.
    virtual const TPropertyList& Properties() const;
};

// Builds the property list of class T, e.g.
//   static const TPropertyList list = TPublished<TKeyItem>()
//       .Integer("Code", &TKeyItem::Code).Default(0)
//       .Enumeration("Kind", {"kkNone", "kkText"}, &TKeyItem::GetKind, &TKeyItem::SetKind)
//       .String("Text", &TKeyItem::Text);
// Each kind takes either a data member, or a getter and a setter (nullptr: read-only).
template <class T>
class TPublished {
public:
    template <class A> TPublished& Integer(std::string Name, A Member) { return Ordinal(std::move(Name), TPropKind::Integer, Member, Member); }
    template <class G, class S> TPublished& Integer(std::string Name, G Get, S Set) { return Ordinal(std::move(Name), TPropKind::Integer, Get, Set); }
    template <class A> TPublished& Char(std::string Name, A Member) { return Ordinal(std::move(Name), TPropKind::Char, Member, Member); }
    template <class G, class S> TPublished& Char(std::string Name, G Get, S Set) { return Ordinal(std::move(Name), TPropKind::Char, Get, Set); }
    template <class A> TPublished& Boolean(std::string Name, A Member) { return Boolean(std::move(Name), Member, Member); }
    template <class G, class S> TPublished& Boolean(std::string Name, G Get, S Set)
    {
        Ordinal(std::move(Name), TPropKind::Boolean, Get, Set);
        FList.back().Idents = {"False", "True"};
        return *this;
    }
    template <class A> TPublished& Enumeration(std::string Name, std::vector<std::string> Idents, A Member) { return Enumeration(std::move(Name), std::move(Idents), Member, Member); }
    template <class G, class S> TPublished& Enumeration(std::string Name, std::vector<std::string> Idents, G Get, S Set)
    {
        Ordinal(std::move(Name), TPropKind::Enumeration, Get, Set);
        FList.back().Idents = std::move(Idents);
        return *this;
    }
    template <class A> TPublished& Int64(std::string Name, A Member) { return Ordinal(std::move(Name), TPropKind::Int64, Member, Member); }
    template <class G, class S> TPublished& Int64(std::string Name, G Get, S Set) { return Ordinal(std::move(Name), TPropKind::Int64, Get, Set); }
    template <class A> TPublished& String(std::string Name, A Member) { return Value<std::string>(std::move(Name), TPropKind::String, Member, Member); }
    template <class G, class S> TPublished& String(std::string Name, G Get, S Set) { return Value<std::string>(std::move(Name), TPropKind::String, Get, Set); }
    template <class A> TPublished& Float(std::string Name, A Member) { return Value<double>(std::move(Name), TPropKind::Float, Member, Member); }
    template <class G, class S> TPublished& Float(std::string Name, G Get, S Set) { return Value<double>(std::move(Name), TPropKind::Float, Get, Set); }

    // A collection-valued property: a data member or a member function giving the collection.
    template <class A>
    TPublished& Collection(std::string Name, A Access)
    {
        TPropInfo p;
        p.Name = std::move(Name);
        p.Kind = TPropKind::Collection;
        p.Items = [Access](TPersistent& o) -> TCollection& { return std::invoke(Access, static_cast<T&>(o)); };
        FList.push_back(std::move(p));
        return *this;
    }

    // Modifiers of the property added last.
    template <class V> TPublished& Default(V Value)
    {
        FList.back().Default = ToOrdinal(Value);
        return *this;
    }
    TPublished& NotStored()
    {
        FList.back().Stored = false;
        return *this;
    }

    operator TPropertyList() const { return FList; }

private:
    template <class V>
    static int64_t ToOrdinal(V Value)
    {
        if constexpr (std::is_enum_v<V>)
            return static_cast<int64_t>(Value);
        else if constexpr (std::is_same_v<V, char> || std::is_same_v<V, signed char>)
            return static_cast<uint8_t>(Value);
        else
            return static_cast<int64_t>(Value);
    }
    template <class G>
    using ValueOf = std::remove_cvref_t<std::invoke_result_t<G, const T&>>;

    // Member (data pointer) used as its own getter and setter, or a setter proper.
    template <class S, class V>
    static void Store(S Set, T& Object, V Value)
    {
        if constexpr (std::is_member_object_pointer_v<S>)
            Object.*Set = std::move(Value);
        else
            std::invoke(Set, Object, std::move(Value));
    }

    // A setter of nullptr makes the property read-only (and so not stored).
    template <class G, class S>
    TPublished& Ordinal(std::string Name, TPropKind Kind, G Get, S Set)
    {
        using V = ValueOf<G>;
        TPropInfo p;
        p.Name = std::move(Name);
        p.Kind = Kind;
        p.Get = [Get](const TPersistent& o) -> TPropValue { return ToOrdinal(std::invoke(Get, static_cast<const T&>(o))); };
        if constexpr (std::is_null_pointer_v<S>)
            p.Stored = false;
        else
            p.Set = [Set](TPersistent& o, const TPropValue& v) { Store(Set, static_cast<T&>(o), static_cast<V>(std::get<int64_t>(v))); };
        FList.push_back(std::move(p));
        return *this;
    }

    template <class Held, class G, class S>
    TPublished& Value(std::string Name, TPropKind Kind, G Get, S Set)
    {
        TPropInfo p;
        p.Name = std::move(Name);
        p.Kind = Kind;
        p.Get = [Get](const TPersistent& o) -> TPropValue { return Held(std::invoke(Get, static_cast<const T&>(o))); };
        if constexpr (std::is_null_pointer_v<S>)
            p.Stored = false;
        else
            p.Set = [Set](TPersistent& o, const TPropValue& v) { Store(Set, static_cast<T&>(o), std::get<Held>(v)); };
        FList.push_back(std::move(p));
        return *this;
    }

    TPropertyList FList;
};

// --- collections ------------------------------------------------------------------------

class TCollectionItem : public TPersistent {
public:
    TCollection* Collection() const { return FCollection; }
    int Index() const;

private:
    friend class TCollection;
    TCollection* FCollection = nullptr;
};

// An owning, ordered list of items of one class.
class TCollection {
public:
    using TItemFactory = std::function<std::unique_ptr<TCollectionItem>()>;

    explicit TCollection(TItemFactory NewItem);
    virtual ~TCollection() = default;
    TCollection(const TCollection&) = delete;
    TCollection& operator=(const TCollection&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    TCollectionItem* Items(int Index) const;
    int IndexOf(const TCollectionItem* Item) const;
    // A new item of the collection's class, appended.
    TCollectionItem* Add();
    // A new item of the collection's class at Index (0..Count); "List index out of bounds" elsewhere.
    TCollectionItem* Insert(int Index);
    void Delete(int Index);
    void Clear();

private:
    TItemFactory FNewItem;
    std::vector<std::unique_ptr<TCollectionItem>> FItems;
};

// A collection of T items.
template <class T>
class TCollectionOf : public TCollection {
public:
    TCollectionOf() : TCollection([] { return std::make_unique<T>(); }) {}
    T* Items(int Index) const { return static_cast<T*>(TCollection::Items(Index)); }
    T* Add() { return static_cast<T*>(TCollection::Add()); }
    T* Insert(int Index) { return static_cast<T*>(TCollection::Insert(Index)); }
};

// --- writer -----------------------------------------------------------------------------

// Appends values to a stream through a buffer of BufSize bytes, which it writes out when
// full and when the writer is destroyed. Destroy the writer before reading, rewinding or
// handing over the stream.
class TWriter {
public:
    TWriter(TStream& Stream, int BufSize);
    // Flushes; a stream that takes fewer bytes raises EWriteError (unless already unwinding).
    ~TWriter() noexcept(false);
    TWriter(const TWriter&) = delete;
    TWriter& operator=(const TWriter&) = delete;

    // Tag 2, 3 or 4, the smallest width that holds Value.
    void WriteInteger(int32_t Value);
    // Tag 19 outside the 32-bit range, else as above.
    void WriteInteger(int64_t Value);
    // Other integer types: signed ones up to 32 bits take the 32-bit form, the rest the 64-bit one.
    template <std::integral I>
        requires(!std::same_as<I, int32_t> && !std::same_as<I, int64_t> && !std::same_as<I, bool>)
    void WriteInteger(I Value)
    {
        if constexpr (std::is_signed_v<I> && sizeof(I) <= 4)
            WriteInteger(static_cast<int32_t>(Value));
        else
            WriteInteger(static_cast<int64_t>(Value));
    }
    // Tag 6 up to 255 characters, tag 12 beyond.
    void WriteString(std::string_view Value);
    void WriteChar(char Value);
    void WriteBoolean(bool Value);
    // Tag 5 and the value as an 80-bit extended float.
    void WriteFloat(double Value);
    // An enumeration value's name; False, True, nil and Null take their own tags.
    void WriteIdent(std::string_view Ident);
    void WriteListBegin();
    void WriteListEnd();
    // Tag 14, each item as a list of its stored properties, tag 0.
    void WriteCollection(const TCollection& Collection);
    // Tag 10, a 4-byte length and the bytes.
    void WriteBinary(std::string_view Bytes);
    void WriteValue(TValueType Value);
    // Raw bytes: no tag, no length.
    void Write(const void* Buffer, int64_t Count);
    void FlushBuffer();

private:
    void WriteByte(uint8_t Value) { Write(&Value, 1); }
    void WriteStr(std::string_view Value);
    void WriteProperties(const TPersistent& Instance);

    TStream& FStream;
    std::vector<uint8_t> FBuffer;
    int64_t FBufPos = 0;
    int FUncaught;
};

// --- reader -----------------------------------------------------------------------------

// Takes values back from a stream, reading ahead up to BufSize bytes at a time. When
// destroyed it gives the unconsumed read-ahead back to the stream, so that the stream
// stands just after the last value taken. Errors are EReadError: "Invalid property value"
// for a wrong tag, "Property does not exist" for an unknown property name, "Stream read
// error" for a value that runs past the end of the stream (or nests deeper than any
// record). A read that fails on a wrong tag has consumed that tag; CheckValue and ReadChar
// consume the whole wrong value.
class TReader {
public:
    TReader(TStream& Stream, int BufSize);
    ~TReader();
    TReader(const TReader&) = delete;
    TReader& operator=(const TReader&) = delete;

    // Tags 2, 3, 4, sign-extended.
    int32_t ReadInteger();
    // Tag 19, or an integer as above.
    int64_t ReadInt64();
    // Tags 6 and 12.
    std::string ReadString();
    // A string of exactly one character.
    char ReadChar();
    // True only for tag 9; consumes the tag whatever it is.
    bool ReadBoolean();
    // Tag 5, or an integer as by ReadInteger.
    double ReadFloat();
    // Tag 7, or False, True, nil and Null from their own tags.
    std::string ReadIdent();
    // Tag 10: the block's bytes.
    std::string ReadBinary();
    void ReadListBegin();
    void ReadListEnd();
    bool EndOfList();
    TValueType NextValue();
    TValueType ReadValue();
    // A wrong tag is stepped back over, its whole value skipped, and "Invalid property value" raised.
    void CheckValue(TValueType Value);
    void SkipValue();
    // The items of a collection whose tag 14 the caller has consumed.
    void ReadCollection(TCollection& Collection);
    // One property entry (name, value) into Instance.
    void ReadProperty(TPersistent& Instance);
    // Raw bytes: no tag, no length.
    void Read(void* Buffer, int64_t Count);
    // Offset in the stream of the next byte to be consumed.
    int64_t GetPosition();

private:
    uint8_t ReadByte();
    std::string ReadStr();
    std::string ReadBytes(int64_t Count);
    void FillBuffer();
    void SkipBytes(int64_t Count);
    int64_t Remaining();
    void ReadPropValue(TPersistent& Instance, const TPropInfo& Prop);

    // Bounds recursion into nested lists and collections.
    struct TNest {
        explicit TNest(TReader& Reader);
        ~TNest() { --FReader.FDepth; }
        TReader& FReader;
    };

    TStream& FStream;
    std::vector<uint8_t> FBuffer;
    int64_t FBufPos = 0;
    int64_t FBufEnd = 0;
    int FDepth = 0;
};

// The 10-byte extended float and the nearest double (ties to even).
void DoubleToExtended(double Value, uint8_t Bytes[10]);
double ExtendedToDouble(const uint8_t Bytes[10]);
