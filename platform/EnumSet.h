#pragma once
// A set of the values of a small enumeration (at most 64 values), stored as bits:
// value i is bit i, which is also how such sets are stored as integers in records.

#include <cstdint>
#include <initializer_list>

template <class E>
class TEnumSet {
public:
    constexpr TEnumSet() = default;
    constexpr TEnumSet(std::initializer_list<E> Values)
    {
        for (E v : Values)
            FBits |= Bit(v);
    }
    static constexpr TEnumSet FromBits(uint64_t Bits)
    {
        TEnumSet s;
        s.FBits = Bits;
        return s;
    }

    constexpr uint64_t Bits() const { return FBits; }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr bool Contains(E Value) const { return (FBits & Bit(Value)) != 0; }

    constexpr TEnumSet& Include(E Value)
    {
        FBits |= Bit(Value);
        return *this;
    }
    constexpr TEnumSet& Exclude(E Value)
    {
        FBits &= ~Bit(Value);
        return *this;
    }

    friend constexpr TEnumSet operator+(TEnumSet A, TEnumSet B) { return FromBits(A.FBits | B.FBits); }
    friend constexpr TEnumSet operator-(TEnumSet A, TEnumSet B) { return FromBits(A.FBits & ~B.FBits); }
    friend constexpr TEnumSet operator*(TEnumSet A, TEnumSet B) { return FromBits(A.FBits & B.FBits); }
    friend constexpr bool operator==(const TEnumSet&, const TEnumSet&) = default;

private:
    static constexpr uint64_t Bit(E Value) { return uint64_t(1) << static_cast<unsigned>(Value); }
    uint64_t FBits = 0;
};
