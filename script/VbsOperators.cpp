/*
 * Implements VBScript's binary and unary operators over TScriptValue. VbsBinary routes each TVbsOp
 * to arithmetic, division, integer division and Mod, power, concatenation, Is, comparison or the
 * logical helpers, and VbsUnary handles Not and negation. Integer results take the narrowest of
 * Byte, Integer and Long at or above the widest operand's rank and become Double when they do not
 * fit in a Long. Most operators return Null when an operand is Null, and failures are thrown as
 * EScriptError with a number. VbsCompare returns -1, 0 or 1, or 2 when either side is Null.
 */
#include "VbsOperators.h"

#include "ScriptEngine.h"

#include <cmath>

namespace {

// Widening order of the number types; Empty takes the type of the other side.
enum TRank { RankEmpty = 0, RankByte = 1, RankInteger = 2, RankLong = 3, RankDouble = 5, RankDate = 6 };

// Boolean ranks with Integer; every type not listed, strings included, ranks as Double.
int Rank(const TScriptValue& V)
{
    switch (V.Type()) {
    case TScriptType::Empty: return RankEmpty;
    case TScriptType::Byte: return RankByte;
    case TScriptType::Integer:
    case TScriptType::Boolean: return RankInteger;
    case TScriptType::Long: return RankLong;
    case TScriptType::Date: return RankDate;
    default: return RankDouble;
    }
}

// An integer result in the narrowest type at or above Rank that holds it.
TScriptValue MakeInteger(int64_t V, int R)
{
    // MakeInteger(300, RankByte) gives Integer 300, while MakeInteger(200, RankInteger) stays
    // Integer because the rank forbids Byte.
    if (R <= RankByte && V >= 0 && V <= 255)
        return TScriptValue::Byte(static_cast<uint8_t>(V));
    if (R <= RankInteger && V >= -32768 && V <= 32767)
        return TScriptValue::Integer(static_cast<int16_t>(V));
    if (V >= INT32_MIN && V <= INT32_MAX)
        return TScriptValue::Long(static_cast<int32_t>(V));
    return TScriptValue::Double(static_cast<double>(V));
}

TScriptValue CheckedDouble(double V)
{
    // Infinity or NaN from any floating result is error 6.
    if (!std::isfinite(V))
        throw EScriptError(6);
    return TScriptValue::Double(V);
}

double Num(const TScriptValue& V) { return V.IsIntegral() ? V.Int() : V.Dbl(); }

// Empty stays Empty so that it takes the type of the other side.
TScriptValue ArithOperand(const TScriptValue& V) { return V.IsEmpty() ? V : ScriptToNumber(V); }

TScriptValue Arith(TVbsOp Op, const TScriptValue& A0, const TScriptValue& B0)
{
    const TScriptValue A = ArithOperand(A0);
    const TScriptValue B = ArithOperand(B0);
    if (A.IsNull() || B.IsNull())
        return TScriptValue::Null();
    const int ra = Rank(A), rb = Rank(B);
    // The rank is at least Byte, so two Bytes or Bytes with Empty stay integral here.
    const int r = std::max(std::max(ra, rb), static_cast<int>(RankByte));
    if (r <= RankLong && ra != RankDouble && rb != RankDouble) {
        const int64_t x = A.Int(), y = B.Int();
        // Empty with Empty gives an Integer: Empty + Empty is Integer 0.
        const int rr = std::max(ra, rb) == RankEmpty ? RankInteger : r;
        switch (Op) {
        // The sum is taken in 64 bits before narrowing: Byte 200 + Byte 100 is Integer 300, and
        // Long 2147483647 + 1 is Double 2147483648.
        case TVbsOp::Add: return MakeInteger(x + y, rr);
        case TVbsOp::Sub: return MakeInteger(x - y, rr);
        default: return MakeInteger(x * y, rr);
        }
    }
    const double x = Num(A), y = Num(B);
    if (r == RankDate) {
        // Date plus or minus a number stays a date; the difference of two dates is a number.
        if (Op == TVbsOp::Add)
            return TScriptValue::Date(x + y);
        if (Op == TVbsOp::Sub)
            return ra == RankDate && rb == RankDate ? CheckedDouble(x - y) : TScriptValue::Date(x - y);
    }
    // Reached for Double operands and for a Date multiplied, which gives a plain Double.
    switch (Op) {
    case TVbsOp::Add: return CheckedDouble(x + y);
    case TVbsOp::Sub: return CheckedDouble(x - y);
    default: return CheckedDouble(x * y);
    }
}

// Integer operand of \, Mod and the logical operators, with its rank.
int32_t IntOperand(const TScriptValue& V, int& R)
{
    switch (V.Type()) {
    case TScriptType::Empty: R = RankEmpty; return 0;
    case TScriptType::Byte: R = RankByte; return V.Int();
    case TScriptType::Integer:
    case TScriptType::Boolean: R = RankInteger; return V.Int();
    case TScriptType::Long: R = RankLong; return V.Int();
    default: R = RankLong; return ScriptToLong(V);
    }
}

TScriptValue IntegerOp(TVbsOp Op, const TScriptValue& A0, const TScriptValue& B0)
{
    const TScriptValue A = ScriptDefaultValue(A0);
    const TScriptValue B = ScriptDefaultValue(B0);
    if (A.IsNull() || B.IsNull())
        return TScriptValue::Null();
    int ra, rb;
    const int64_t x = IntOperand(A, ra), y = IntOperand(B, rb);
    int r = std::max(ra, rb);
    // Two Empty operands count as Integer, though their zero divisor is error 11 just below.
    if (r == RankEmpty)
        r = RankInteger;
    if (y == 0)
        throw EScriptError(11);
    const int64_t v = Op == TVbsOp::Mod ? x % y : x / y;
    if (v < INT32_MIN || v > INT32_MAX)
        throw EScriptError(6);
    return MakeInteger(v, r);
}

TScriptValue Power(const TScriptValue& A0, const TScriptValue& B0)
{
    const TScriptValue A = ScriptToNumber(A0);
    const TScriptValue B = ScriptToNumber(B0);
    if (A.IsNull() || B.IsNull())
        return TScriptValue::Null();
    const double x = Num(A), y = Num(B);
    // A negative base with a fractional exponent, as (-8) ^ 0.5, or zero to a negative power is
    // error 5; every other result is a Double.
    if ((x < 0 && y != std::trunc(y)) || (x == 0 && y < 0))
        throw EScriptError(5);
    return CheckedDouble(std::pow(x, y));
}

TScriptValue Divide(const TScriptValue& A0, const TScriptValue& B0)
{
    const TScriptValue A = ScriptToNumber(A0);
    const TScriptValue B = ScriptToNumber(B0);
    if (A.IsNull() || B.IsNull())
        return TScriptValue::Null();
    const double x = Num(A), y = Num(B);
    // 0 / 0 is error 6 and any other number divided by zero is error 11; results are always
    // Double.
    if (y == 0)
        throw EScriptError(x == 0 ? 6 : 11);
    return CheckedDouble(x / y);
}

TScriptValue Concat(const TScriptValue& A, const TScriptValue& B)
{
    // A single Null side counts as an empty string, so "a" & Null is "a"; only two Nulls give
    // Null.
    if (A.IsNull() && B.IsNull())
        return TScriptValue::Null();
    QString s = A.IsNull() ? QString() : ScriptToString(A);
    if (!B.IsNull())
        s += ScriptToString(B);
    return TScriptValue::String(std::move(s));
}

// A string operand of the logical operators: "True" and "False" as Booleans, else a number.
TScriptValue LogicalOperand(const TScriptValue& V0)
{
    TScriptValue V = ScriptDefaultValue(V0);
    if (!V.IsString())
        return V;
    const QString t = V.Str().trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return TScriptValue::Boolean(true);
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return TScriptValue::Boolean(false);
    // Any other string goes through ScriptToLong and becomes a Long.
    return TScriptValue::Long(ScriptToLong(V));
}

// And, Or, Xor, Eqv and Imp over Booleans or the bits of integers.
TScriptValue Logical(TVbsOp Op, const TScriptValue& A0, const TScriptValue& B0)
{
    const TScriptValue A = LogicalOperand(A0);
    const TScriptValue B = LogicalOperand(B0);
    // With one Null side the result is known only when the other side decides it: Null And 0 is 0,
    // Null Or -1 is -1, and Xor and Eqv always give Null.
    if (A.IsNull() || B.IsNull()) {
        const bool nullA = A.IsNull();
        const TScriptValue& other = nullA ? B : A;
        if (other.IsNull())
            return TScriptValue::Null();
        int r;
        const int32_t v = IntOperand(other, r);
        const bool boolean = other.Type() == TScriptType::Boolean;
        auto result = [&](int32_t x) {
            // The decided result is Boolean when the known side is Boolean, else an integer at
            // that side's rank.
            return boolean ? TScriptValue::Boolean(x != 0) : MakeInteger(x, r == RankEmpty ? RankInteger : r);
        };
        switch (Op) {
        case TVbsOp::And: return v == 0 ? result(0) : TScriptValue::Null();
        case TVbsOp::Or: return v == -1 ? result(-1) : TScriptValue::Null();
        case TVbsOp::Imp:
            // Null Imp True and False Imp Null are True; everything else is unknown.
            if ((nullA && v == -1) || (!nullA && v == 0))
                return result(-1);
            return TScriptValue::Null();
        default: return TScriptValue::Null();
        }
    }
    int ra, rb;
    const int32_t x = IntOperand(A, ra), y = IntOperand(B, rb);
    int32_t v = 0;
    switch (Op) {
    case TVbsOp::And: v = x & y; break;
    case TVbsOp::Or: v = x | y; break;
    case TVbsOp::Xor: v = x ^ y; break;
    case TVbsOp::Eqv: v = ~(x ^ y); break;
    // Imp is ~x | y, true unless x is true and y false.
    default: v = ~x | y; break;
    }
    // Only two Booleans give a Boolean; a Boolean with a number gives a number.
    if (A.Type() == TScriptType::Boolean && B.Type() == TScriptType::Boolean)
        return TScriptValue::Boolean(v != 0);
    int r = std::max(ra, rb);
    if (r == RankEmpty)
        r = RankInteger;
    // Byte Or Byte stays Byte; Byte 12 Or Integer 3 is Integer 15.
    if (r == RankByte)
        return TScriptValue::Byte(static_cast<uint8_t>(v));
    if (r == RankInteger)
        return TScriptValue::Integer(static_cast<int16_t>(v));
    return TScriptValue::Long(v);
}

// Used by VbsCompare, where Empty therefore compares as 0.
bool IsNumberType(const TScriptValue& V) { return !V.IsString() && !V.IsEmpty(); }

} // namespace

int VbsCompareStrings(const QString& A, const QString& B, bool TextCompare)
{
    int c;
    // Text compare upper-cases both sides; binary compare orders by UTF-16 code units. The result
    // is reduced to -1, 0 or 1.
    if (TextCompare)
        c = A.toUpper().compare(B.toUpper());
    else
        c = A.compare(B);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int VbsCompare(const TScriptValue& A0, const TScriptValue& B0, bool TextCompare)
{
    // Null is tested before and after taking default values so that either source of Null gives 2.
    if (A0.IsNull() || B0.IsNull())
        return 2;
    const TScriptValue A = ScriptDefaultValue(A0);
    const TScriptValue B = ScriptDefaultValue(B0);
    if (A.IsNull() || B.IsNull())
        return 2;
    // Arrays and missing arguments cannot be compared and give error 13.
    if (A.IsArray() || B.IsArray() || A.IsMissing() || B.IsMissing())
        throw EScriptError(13);
    if (A.IsString() || B.IsString()) {
        if (A.IsString() && B.IsString())
            return VbsCompareStrings(A.Str(), B.Str(), TextCompare);
        // Empty against a string compares as the empty string.
        if (A.IsEmpty())
            return VbsCompareStrings(QString(), B.Str(), TextCompare);
        if (B.IsEmpty())
            return VbsCompareStrings(A.Str(), QString(), TextCompare);
        // A number is less than any string.
        return A.IsString() ? 1 : -1;
    }
    // Integral pairs compare exactly, without a trip through double.
    if (A.IsIntegral() && B.IsIntegral())
        return A.Int() < B.Int() ? -1 : A.Int() > B.Int() ? 1 : 0;
    const double x = IsNumberType(A) ? ScriptToDouble(A) : 0, y = IsNumberType(B) ? ScriptToDouble(B) : 0;
    return x < y ? -1 : x > y ? 1 : 0;
}

TScriptValue VbsBinary(TVbsOp Op, const TScriptValue& A, const TScriptValue& B)
{
    switch (Op) {
    case TVbsOp::Add:
        // Two Longs are added in 64 bits, so an overflow becomes a Double instead of wrapping.
        if (A.Type() == TScriptType::Long && B.Type() == TScriptType::Long)
            return MakeInteger(static_cast<int64_t>(A.Int()) + B.Int(), RankLong);
        if (A.IsNull() || B.IsNull())
            return TScriptValue::Null();
        // + joins two strings, and a string with Empty yields that string; a string with a number
        // goes to Arith, which converts it to a number.
        if (A.IsString() && (B.IsString() || B.IsEmpty()))
            return TScriptValue::String(A.Str() + (B.IsString() ? B.Str() : QString()));
        if (B.IsString() && A.IsEmpty())
            return B;
        return Arith(Op, A, B);
    case TVbsOp::Sub:
    case TVbsOp::Mul: return Arith(Op, A, B);
    case TVbsOp::Div: return Divide(A, B);
    case TVbsOp::IntDiv:
    case TVbsOp::Mod: return IntegerOp(Op, A, B);
    case TVbsOp::Pow: return Power(A, B);
    case TVbsOp::Concat: return Concat(A, B);
    case TVbsOp::Is:
        // Is needs objects on both sides, else error 424, and tests whether both refer to the same
        // object.
        if (!A.IsObject() || !B.IsObject())
            throw EScriptError(424);
        return TScriptValue::Boolean(A.Obj() == B.Obj());
    case TVbsOp::Eq:
    case TVbsOp::Ne:
    case TVbsOp::Lt:
    case TVbsOp::Gt:
    case TVbsOp::Le:
    case TVbsOp::Ge: {
        const int c = VbsCompare(A, B);
        // Any comparison with Null is Null, not False.
        if (c == 2)
            return TScriptValue::Null();
        switch (Op) {
        case TVbsOp::Eq: return TScriptValue::Boolean(c == 0);
        case TVbsOp::Ne: return TScriptValue::Boolean(c != 0);
        case TVbsOp::Lt: return TScriptValue::Boolean(c < 0);
        case TVbsOp::Gt: return TScriptValue::Boolean(c > 0);
        case TVbsOp::Le: return TScriptValue::Boolean(c <= 0);
        default: return TScriptValue::Boolean(c >= 0);
        }
    }
    // And, Or, Xor, Eqv and Imp.
    default: return Logical(Op, A, B);
    }
}

TScriptValue VbsUnary(TVbsOp Op, const TScriptValue& A0)
{
    if (Op == TVbsOp::Not) {
        const TScriptValue A = LogicalOperand(A0);
        switch (A.Type()) {
        case TScriptType::Null: return A;
        case TScriptType::Boolean: return TScriptValue::Boolean(A.Int() == 0);
        // Not Empty is Integer -1; Not of Byte 0 is Byte 255, and types without a case here become
        // Long.
        case TScriptType::Empty: return TScriptValue::Integer(-1);
        case TScriptType::Byte: return TScriptValue::Byte(static_cast<uint8_t>(~A.Int()));
        case TScriptType::Integer: return TScriptValue::Integer(static_cast<int16_t>(~A.Int()));
        default: return TScriptValue::Long(~ScriptToLong(A));
        }
    }
    const TScriptValue n = ScriptToNumber(A0);
    if (n.IsNull())
        return n;
    switch (n.Type()) {
    case TScriptType::Byte:
    // Byte and Integer negate at Integer rank, so -Byte 5 is Integer -5 and -(-32768) becomes Long
    // 32768.
    case TScriptType::Integer: return MakeInteger(-static_cast<int64_t>(n.Int()), RankInteger);
    // Negating -2147483648 leaves the Long range and gives a Double.
    case TScriptType::Long: return MakeInteger(-static_cast<int64_t>(n.Int()), RankLong);
    case TScriptType::Date: return TScriptValue::Date(-n.Dbl());
    default: return TScriptValue::Double(-n.Dbl());
    }
}
