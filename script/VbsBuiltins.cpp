/*
 * Implements the built-in functions and named constants that scripts call by name, along with the
 * case-insensitive lookups for them. Each handler takes the call context and a span of arguments.
 * It converts the arguments with the ScriptTo* conversions and returns a TScriptValue, or throws
 * EScriptError with a run-time error number. Handlers read arguments up to the minimum count in
 * kBuiltins without checking the span size, and they test optional ones with Has. BuiltinIndex and
 * ConstantIndex each build a lowercase-keyed hash once, on first use, and the Find* functions at
 * the end query them.
 */
#include "VbsBuiltins.h"

#include "ByteString.h"
#include "ScriptEngine.h"
#include "VbsOperators.h"

#include <QDateTime>
#include <QHash>

#include <climits>
#include <cmath>

namespace {

using TArgs = std::span<const TScriptValue>;

// Longest string a function builds, in characters.
constexpr int64_t kMaxString = int64_t(1) << 30;

bool Has(TArgs A, size_t I) { return I < A.size() && !A[I].IsMissing(); }

// A count or position argument as a Long, with error 5 below Min.
int32_t LongArg(const TScriptValue& V, int32_t Min)
{
    // ScriptToLong rounds half to even, so Left(s, 2.5) takes 2 characters, and Left(s, -0.4)
    // becomes 0 and passes a Min of 0.
    const int32_t v = ScriptToLong(V);
    if (v < Min)
        throw EScriptError(5);
    return v;
}

// Selects text (case-insensitive) comparison for any nonzero compare value. An omitted compare
// means binary, and a negative one raises 5.
bool CompareArg(TArgs A, size_t I)
{
    if (!Has(A, I))
        return false;
    const int32_t c = ScriptToLong(A[I]);
    if (c < 0)
        throw EScriptError(5);
    return c != 0;
}

TScriptValue Str(QString S) { return TScriptValue::String(std::move(S)); }

// Null in gives Null out for most string functions.
#define NULL_IN_NULL_OUT(V) \
    if ((V).IsNull())       \
        return TScriptValue::Null();

// Narrows Qt's qsizetype result to int; -1 still means not found.
int IndexOf(const QString& In, const QString& What, qsizetype From, bool Text)
{
    return static_cast<int>(In.indexOf(What, From, Text ? Qt::CaseInsensitive : Qt::CaseSensitive));
}

// ---- strings ----------------------------------------------------------------------------

TScriptValue FnLen(TVbsCallContext&, TArgs A)
{
    NULL_IN_NULL_OUT(A[0]);
    // Length in UTF-16 code units of the string form of the argument.
    return TScriptValue::Long(static_cast<int32_t>(ScriptToString(A[0]).size()));
}

TScriptValue FnLeft(TVbsCallContext&, TArgs A)
{
    NULL_IN_NULL_OUT(A[0]);
    // QString::left returns the whole string when the count exceeds its length.
    return Str(ScriptToString(A[0]).left(LongArg(A[1], 0)));
}

TScriptValue FnRight(TVbsCallContext&, TArgs A)
{
    NULL_IN_NULL_OUT(A[0]);
    return Str(ScriptToString(A[0]).right(LongArg(A[1], 0)));
}

TScriptValue FnMid(TVbsCallContext&, TArgs A)
{
    NULL_IN_NULL_OUT(A[0]);
    const QString s = ScriptToString(A[0]);
    const int32_t start = LongArg(A[1], 1);
    // Start is 1-based and at least 1. Without a length, INT32_MAX takes the rest, e.g.
    // Mid("abcdef", 3) is "cdef" and Mid("abcdef", 3, 2) is "cd".
    const int32_t len = Has(A, 2) ? LongArg(A[2], 0) : INT32_MAX;
    // A start past the end gives an empty string, e.g. Mid("abc", 4).
    if (start > s.size())
        return Str(QString());
    return Str(s.mid(start - 1, len));
}

TScriptValue FnInStr(TVbsCallContext&, TArgs A)
{
    // InStr([start, ]string1, string2[, compare])
    size_t i = 0;
    int32_t start = 1;
    // A call with three or more arguments is read as start, string1, string2, so the first
    // argument is never string1 in that form; a Null start raises 94 rather than giving Null.
    if (A.size() >= 3) {
        if (A[0].IsNull())
            throw EScriptError(94);
        start = LongArg(A[0], 1);
        i = 1;
    }
    if (A.size() < i + 2)
        throw EScriptError(450);
    NULL_IN_NULL_OUT(A[i]);
    NULL_IN_NULL_OUT(A[i + 1]);
    const QString s = ScriptToString(A[i]);
    const QString what = ScriptToString(A[i + 1]);
    const bool text = CompareArg(A, i + 2);
    // A start beyond the string gives 0 before any search; an empty search text then gives start
    // itself, e.g. InStr(2, "abc", "") is 2.
    if (start > s.size())
        return TScriptValue::Long(0);
    if (what.isEmpty())
        return TScriptValue::Long(start);
    // The search begins at the 0-based start-1 and the 0-based hit is turned back to 1-based, so
    // not found (-1) becomes 0. For example, InStr(2, "abcabc", "a") finds index 3 and returns 4.
    return TScriptValue::Long(IndexOf(s, what, start - 1, text) + 1);
}

TScriptValue FnInStrRev(TVbsCallContext&, TArgs A)
{
    NULL_IN_NULL_OUT(A[0]);
    NULL_IN_NULL_OUT(A[1]);
    const QString s = ScriptToString(A[0]);
    const QString what = ScriptToString(A[1]);
    // -1, also the default, means search from the end; 0 or anything below -1 raises 5.
    int32_t start = Has(A, 2) ? ScriptToLong(A[2]) : -1;
    if (start == 0 || start < -1)
        throw EScriptError(5);
    const bool text = CompareArg(A, 3);
    if (start == -1)
        start = static_cast<int32_t>(s.size());
    if (start > s.size())
        return TScriptValue::Long(0);
    if (what.isEmpty())
        return TScriptValue::Long(start);
    // lastIndexOf matches at or before from, so from = start - len(what) keeps the match inside
    // the first start characters. InStrRev("abcabc", "bc", 4) gives from 2, finds index 1 and
    // returns 2.
    const qsizetype from = start - what.size();
    if (from < 0)
        return TScriptValue::Long(0);
    const qsizetype at = s.lastIndexOf(what, from, text ? Qt::CaseInsensitive : Qt::CaseSensitive);
    return TScriptValue::Long(static_cast<int32_t>(at + 1));
}

TScriptValue FnUCase(TVbsCallContext&, TArgs A)
{
    NULL_IN_NULL_OUT(A[0]);
    return Str(ScriptToString(A[0]).toUpper());
}

TScriptValue FnLCase(TVbsCallContext&, TArgs A)
{
    NULL_IN_NULL_OUT(A[0]);
    return Str(ScriptToString(A[0]).toLower());
}

// Trims spaces only, as the language does (tabs stay).
QString TrimSpaces(const QString& S, bool Left, bool Right)
{
    // b and e close in on each other; a string of only spaces ends empty because the right loop
    // stops at b.
    qsizetype b = 0, e = S.size();
    if (Left)
        while (b < e && S[b] == u' ')
            ++b;
    if (Right)
        while (e > b && S[e - 1] == u' ')
            --e;
    return S.mid(b, e - b);
}

TScriptValue FnTrim(TVbsCallContext&, TArgs A)
{
    NULL_IN_NULL_OUT(A[0]);
    return Str(TrimSpaces(ScriptToString(A[0]), true, true));
}

TScriptValue FnLTrim(TVbsCallContext&, TArgs A)
{
    NULL_IN_NULL_OUT(A[0]);
    return Str(TrimSpaces(ScriptToString(A[0]), true, false));
}

TScriptValue FnRTrim(TVbsCallContext&, TArgs A)
{
    NULL_IN_NULL_OUT(A[0]);
    return Str(TrimSpaces(ScriptToString(A[0]), false, true));
}

TScriptValue FnReplace(TVbsCallContext&, TArgs A)
{
    // Replace(expression, find, replacement[, start[, count[, compare]]]); the result starts
    // at start.
    NULL_IN_NULL_OUT(A[0]);
    // A Null expression gives Null, but a Null find or replacement raises 94.
    if (A[1].IsNull() || A[2].IsNull())
        throw EScriptError(94);
    const QString s = ScriptToString(A[0]);
    const QString find = ScriptToString(A[1]);
    const QString with = ScriptToString(A[2]);
    const int32_t start = Has(A, 3) ? LongArg(A[3], 1) : 1;
    // -1, the default, means no limit; a count below -1 raises 5.
    const int32_t count = Has(A, 4) ? LongArg(A[4], -1) : -1;
    const bool text = CompareArg(A, 5);
    if (start > s.size())
        return Str(QString());
    // The result holds only the text from start on, so Replace("abcabc", "a", "x", 3) returns
    // "cxbc".
    const QString rest = s.mid(start - 1);
    // An empty find or a count of 0 returns that tail unchanged.
    if (find.isEmpty() || count == 0)
        return Str(rest);
    QString out;
    qsizetype pos = 0;
    int done = 0;
    // Copies the text before each match, then the replacement, and moves pos past the match.
    // Replacements are never rescanned and overlapping matches are skipped: Replace("aaa", "aa",
    // "b") gives "ba".
    for (;;) {
        if (count >= 0 && done == count)
            break;
        const int at = IndexOf(rest, find, pos, text);
        if (at < 0)
            break;
        out += QStringView(rest).mid(pos, at - pos);
        out += with;
        // The length is checked after each replacement, raising 14 once the result exceeds
        // kMaxString.
        if (out.size() > kMaxString)
            throw EScriptError(14);
        pos = at + find.size();
        ++done;
    }
    // Appends the text after the last match.
    out += QStringView(rest).mid(pos);
    return Str(out);
}

TScriptValue FnSplit(TVbsCallContext&, TArgs A)
{
    if (A[0].IsNull())
        throw EScriptError(94);
    const QString s = ScriptToString(A[0]);
    // The default delimiter is a single space.
    const QString delim = Has(A, 1) ? ScriptToString(A[1]) : QStringLiteral(" ");
    const int32_t count = Has(A, 2) ? LongArg(A[2], -1) : -1;
    const bool text = CompareArg(A, 3);
    std::vector<TScriptValue> parts;
    // An empty string or a count of 0 yields an array with no items.
    if (!s.isEmpty() && count != 0) {
        // An empty delimiter yields one item holding the whole string.
        if (delim.isEmpty()) {
            parts.push_back(Str(s));
        } else {
            qsizetype pos = 0;
            for (;;) {
                // Once count-1 parts are collected the search is skipped, so the rest, delimiters
                // included, becomes the last part: Split("a,b,c", ",", 2) gives "a" and "b,c".
                const int at = count >= 0 && static_cast<int32_t>(parts.size()) == count - 1 ? -1 : IndexOf(s, delim, pos, text);
                if (at < 0) {
                    parts.push_back(Str(s.mid(pos)));
                    break;
                }
                parts.push_back(Str(s.mid(pos, at - pos)));
                pos = at + delim.size();
            }
        }
    }
    return TScriptValue::Array(TScriptArray::FromList(std::move(parts)));
}

TScriptValue FnJoin(TVbsCallContext&, TArgs A)
{
    // Only one-dimensional arrays are joined; other ranks raise 5 and non-arrays 13.
    if (!A[0].IsArray() || A[0].Arr()->Bounds.size() != 1)
        throw EScriptError(A[0].IsArray() ? 5 : 13);
    const QString delim = Has(A, 1) ? ScriptToString(A[1]) : QStringLiteral(" ");
    QString out;
    bool first = true;
    for (const TScriptValue& v : A[0].Arr()->Items) {
        if (!first)
            out += delim;
        first = false;
        // A Null item adds no text, but the delimiters around it are still written.
        if (!v.IsNull())
            out += ScriptToString(v);
        if (out.size() > kMaxString)
            throw EScriptError(14);
    }
    return Str(out);
}

int32_t LengthArg(const TScriptValue& V)
{
    // Negative lengths raise 5 and lengths above kMaxString raise 14.
    const int32_t n = LongArg(V, 0);
    if (n > kMaxString)
        throw EScriptError(14);
    return n;
}

TScriptValue FnSpace(TVbsCallContext&, TArgs A)
{
    NULL_IN_NULL_OUT(A[0]);
    return Str(QString(LengthArg(A[0]), u' '));
}

TScriptValue FnString(TVbsCallContext&, TArgs A)
{
    NULL_IN_NULL_OUT(A[0]);
    NULL_IN_NULL_OUT(A[1]);
    const int32_t n = LengthArg(A[0]);
    QChar c;
    // A string second argument supplies its first character, and an empty one raises 5.
    if (A[1].IsString()) {
        if (A[1].Str().isEmpty())
            throw EScriptError(5);
        c = A[1].Str()[0];
    } else {
        const int32_t code = ScriptToLong(A[1]);
        // Wraps any code, negatives included, into 0..255 before decoding it as one byte: -1 gives
        // 255 and 300 gives 44.
        const char b = static_cast<char>(((code % 256) + 256) % 256);
        c = BytesToQString(std::string_view(&b, 1))[0];
    }
    return Str(QString(n, c));
}

TScriptValue FnStrComp(TVbsCallContext&, TArgs A)
{
    NULL_IN_NULL_OUT(A[0]);
    NULL_IN_NULL_OUT(A[1]);
    // CompareArg picks binary or text comparison, and the comparison result is returned as an
    // Integer.
    return TScriptValue::Integer(static_cast<int16_t>(
        VbsCompareStrings(ScriptToString(A[0]), ScriptToString(A[1]), CompareArg(A, 2))));
}

TScriptValue FnStrReverse(TVbsCallContext&, TArgs A)
{
    // No Null pass-through here: the value goes straight to ScriptToString. The reversal runs over
    // UTF-16 code units.
    QString s = ScriptToString(A[0]);
    std::reverse(s.begin(), s.end());
    return Str(s);
}

// Returns a one-character string; an empty string form raises 5.
QString FirstChar(const TScriptValue& V)
{
    const QString s = ScriptToString(V);
    if (s.isEmpty())
        throw EScriptError(5);
    return s.left(1);
}

TScriptValue FnAsc(TVbsCallContext&, TArgs A)
{
    // The character is converted to bytes and the first byte is returned as 0..255.
    const std::string b = QStringToBytes(FirstChar(A[0]));
    return TScriptValue::Integer(static_cast<unsigned char>(b[0]));
}

TScriptValue FnAscW(TVbsCallContext&, TArgs A)
{
    // The code unit is cast to int16_t, so units above 32767 come out negative, e.g. 0xFFFF gives
    // -1.
    return TScriptValue::Integer(static_cast<int16_t>(FirstChar(A[0])[0].unicode()));
}

TScriptValue FnChr(TVbsCallContext&, TArgs A)
{
    const int32_t code = ScriptToLong(A[0]);
    // Only codes 0..255 are accepted; others raise 5.
    if (code < 0 || code > 255)
        throw EScriptError(5);
    const char b = static_cast<char>(code);
    return Str(BytesToQString(std::string_view(&b, 1)));
}

TScriptValue FnChrW(TVbsCallContext&, TArgs A)
{
    const int32_t code = ScriptToLong(A[0]);
    // Accepts -32768..65535, and masking with 0xFFFF maps a negative code to the same unit as its
    // unsigned form, e.g. -1 to 0xFFFF.
    if (code < -32768 || code > 65535)
        throw EScriptError(5);
    return Str(QString(QChar(static_cast<char16_t>(code & 0xFFFF))));
}

// ---- conversions and numbers ------------------------------------------------------------

TScriptValue FnCStr(TVbsCallContext&, TArgs A) { return Str(ScriptToString(A[0])); }
TScriptValue FnCInt(TVbsCallContext&, TArgs A) { return TScriptValue::Integer(ScriptToInteger(A[0])); }
TScriptValue FnCLng(TVbsCallContext&, TArgs A) { return TScriptValue::Long(ScriptToLong(A[0])); }
TScriptValue FnCByte(TVbsCallContext&, TArgs A) { return TScriptValue::Byte(ScriptToByte(A[0])); }
TScriptValue FnCBool(TVbsCallContext&, TArgs A) { return TScriptValue::Boolean(ScriptToBoolean(A[0])); }

TScriptValue FnCDbl(TVbsCallContext&, TArgs A)
{
    const double d = ScriptToDouble(A[0]);
    return TScriptValue::Double(d);
}

// Applies F to a number keeping its type; Null stays Null.
template <class F>
TScriptValue KeepType(const TScriptValue& V, F Op)
{
    // Converting first turns strings into Double, and Boolean and Empty into Integer, so only
    // Double and Date reach Op.
    const TScriptValue n = ScriptToNumber(V);
    switch (n.Type()) {
    case TScriptType::Null: return n;
    case TScriptType::Double: return TScriptValue::Double(Op(n.Dbl()));
    case TScriptType::Date: return TScriptValue::Date(Op(n.Dbl()));
    default: return n; // Integer, Long, Byte: already whole
    }
}

TScriptValue FnInt(TVbsCallContext&, TArgs A)
{
    // Floors toward minus infinity, so Int(-2.5) is -3, while Fix(-2.5) below truncates to -2.
    return KeepType(A[0], [](double d) { return std::floor(d); });
}

TScriptValue FnFix(TVbsCallContext&, TArgs A)
{
    return KeepType(A[0], [](double d) { return std::trunc(d); });
}

TScriptValue FnAbs(TVbsCallContext&, TArgs A)
{
    const TScriptValue n = ScriptToNumber(A[0]);
    if (n.IsNull())
        return n;
    // A negative whole number is negated through VbsUnary, so the result follows the operator's
    // type rules rather than a plain sign flip.
    if (n.IsIntegral() || n.Type() == TScriptType::Byte)
        return n.Int() < 0 ? VbsUnary(TVbsOp::Neg, n) : n;
    // Date keeps its type; every other non-integral number comes back as Double.
    return n.Type() == TScriptType::Date ? TScriptValue::Date(std::fabs(n.Dbl())) : TScriptValue::Double(std::fabs(n.Dbl()));
}

TScriptValue FnSgn(TVbsCallContext&, TArgs A)
{
    const TScriptValue n = ScriptToNumber(A[0]);
    if (n.IsNull())
        return n;
    const double d = ScriptToDouble(n);
    // The sign is taken from the Double form and always returned as an Integer -1, 0 or 1.
    return TScriptValue::Integer(d < 0 ? -1 : d > 0 ? 1 : 0);
}

TScriptValue FnRound(TVbsCallContext&, TArgs A)
{
    // Digits default to 0, and negative digits raise 5.
    const int32_t digits = Has(A, 1) ? LongArg(A[1], 0) : 0;
    return KeepType(A[0], [digits](double d) {
        // Plain half-to-even rounding: Round(2.5) is 2.
        if (digits == 0)
            return ScriptRoundEven(d);
        // Above 15 digits the value is returned unchanged.
        if (digits > 15)
            return d;
        // Scales by 10^digits, rounds half to even and scales back: Round(0.125, 2) rounds 12.5 to
        // 12 and gives 0.12. If the scaled value overflows to a non-finite result, the input is
        // kept.
        const double scale = std::pow(10.0, digits);
        const double r = ScriptRoundEven(d * scale) / scale;
        return std::isfinite(r) ? r : d;
    });
}

TScriptValue Radix(const TScriptValue& V, int Bits)
{
    const TScriptValue n = ScriptToNumber(V);
    if (n.IsNull())
        return n;
    // Byte and Integer are shown in 16 bits, so an Integer -1 gives "FFFF". Other types go through
    // ScriptToLong to 32 bits, so CLng(-1) gives "FFFFFFFF" and a Double is first rounded half to
    // even.
    uint32_t u;
    switch (n.Type()) {
    case TScriptType::Byte:
    case TScriptType::Integer: u = static_cast<uint16_t>(n.Int()); break;
    default: u = static_cast<uint32_t>(ScriptToLong(n)); break;
    }
    // Bits is the base passed to QString::number, whose letters are lowercase, hence toUpper.
    return Str(QString::number(u, Bits).toUpper());
}

TScriptValue FnHex(TVbsCallContext&, TArgs A) { return Radix(A[0], 16); }
TScriptValue FnOct(TVbsCallContext&, TArgs A) { return Radix(A[0], 8); }

TScriptValue FnSqr(TVbsCallContext&, TArgs A)
{
    NULL_IN_NULL_OUT(A[0]);
    const double d = ScriptToDouble(A[0]);
    // A negative argument raises 5 rather than giving NaN.
    if (d < 0)
        throw EScriptError(5);
    return TScriptValue::Double(std::sqrt(d));
}

// ---- inspection --------------------------------------------------------------------------

TScriptValue FnIsNumeric(TVbsCallContext&, TArgs A)
{
    TScriptValue v = A[0];
    // An object is judged by its default value. If fetching it raises a script error, the answer
    // is False instead of the error.
    if (v.IsObject()) {
        try {
            v = ScriptDefaultValue(v);
        } catch (const EScriptError&) {
            return TScriptValue::Boolean(false);
        }
    }
    // Date, Null, Missing, arrays and objects other than those with a numeric default value report
    // False; strings are True only when ScriptParseNumber accepts them.
    switch (v.Type()) {
    case TScriptType::Empty:
    case TScriptType::Integer:
    case TScriptType::Long:
    case TScriptType::Double:
    case TScriptType::Boolean:
    case TScriptType::Byte: return TScriptValue::Boolean(true);
    case TScriptType::String: {
        double d;
        return TScriptValue::Boolean(ScriptParseNumber(v.Str(), d));
    }
    default: return TScriptValue::Boolean(false);
    }
}

TScriptValue FnIsEmpty(TVbsCallContext&, TArgs A) { return TScriptValue::Boolean(A[0].IsEmpty()); }
TScriptValue FnIsNull(TVbsCallContext&, TArgs A) { return TScriptValue::Boolean(A[0].IsNull()); }
TScriptValue FnIsObject(TVbsCallContext&, TArgs A) { return TScriptValue::Boolean(A[0].IsObject()); }
TScriptValue FnIsArray(TVbsCallContext&, TArgs A) { return TScriptValue::Boolean(A[0].IsArray()); }

TScriptValue FnTypeName(TVbsCallContext&, TArgs A)
{
    // Each enum value has a case; Missing reports "Error" and arrays "Variant()".
    const char* name = "Object";
    switch (A[0].Type()) {
    case TScriptType::Empty: name = "Empty"; break;
    case TScriptType::Null: name = "Null"; break;
    case TScriptType::Integer: name = "Integer"; break;
    case TScriptType::Long: name = "Long"; break;
    case TScriptType::Double: name = "Double"; break;
    case TScriptType::Date: name = "Date"; break;
    case TScriptType::String: name = "String"; break;
    case TScriptType::Object: name = A[0].Obj() ? "Object" : "Nothing"; break;
    case TScriptType::Missing: name = "Error"; break;
    case TScriptType::Boolean: name = "Boolean"; break;
    case TScriptType::Byte: name = "Byte"; break;
    case TScriptType::Array: name = "Variant()"; break;
    }
    return Str(QString::fromLatin1(name));
}

TScriptValue FnVarType(TVbsCallContext&, TArgs A)
{
    // Returns the type code directly, so an array reports 8204, which is vbArray 8192 plus
    // vbVariant 12.
    return TScriptValue::Integer(static_cast<int16_t>(A[0].Type()));
}

TScriptValue FnArray(TVbsCallContext&, TArgs A)
{
    std::vector<TScriptValue> items;
    for (const TScriptValue& v : A) {
        // An omitted item raises 450; a call with no arguments gives an array with no items.
        if (v.IsMissing())
            throw EScriptError(450);
        items.push_back(v);
    }
    return TScriptValue::Array(TScriptArray::FromList(std::move(items)));
}

const TScriptBound& BoundArg(TArgs A)
{
    if (!A[0].IsArray())
        throw EScriptError(13);
    const TScriptArray& a = *A[0].Arr();
    // The dimension is 1-based and defaults to 1. Anything outside 1..rank raises 9, including any
    // dimension of a dynamic array not yet dimensioned, whose Bounds is empty.
    const int32_t d = Has(A, 1) ? ScriptToLong(A[1]) : 1;
    if (d < 1 || static_cast<size_t>(d) > a.Bounds.size())
        throw EScriptError(9);
    return a.Bounds[static_cast<size_t>(d - 1)];
}

TScriptValue FnUBound(TVbsCallContext&, TArgs A)
{
    const TScriptBound& b = BoundArg(A);
    // Lower 0 with Count 3 gives 2, and an empty dimension gives Lower - 1.
    return TScriptValue::Long(b.Lower + b.Count - 1);
}

TScriptValue FnLBound(TVbsCallContext&, TArgs A) { return TScriptValue::Long(BoundArg(A).Lower); }

// ---- dates -------------------------------------------------------------------------------

double NowSerial()
{
    // Local time to whole seconds; milliseconds are dropped.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    return ScriptDateSerial(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

TScriptValue FnNow(TVbsCallContext&, TArgs) { return TScriptValue::Date(NowSerial()); }
// The whole part of the serial is the day; Time below keeps only the fraction.
TScriptValue FnDate(TVbsCallContext&, TArgs) { return TScriptValue::Date(std::floor(NowSerial())); }

TScriptValue FnTime(TVbsCallContext&, TArgs)
{
    const double now = NowSerial();
    return TScriptValue::Date(now - std::floor(now));
}

TScriptValue FnTimer(TVbsCallContext&, TArgs)
{
    const QTime t = QTime::currentTime();
    // Milliseconds since midnight, truncated to hundredths of a second: 12345 ms gives
    // floor(1234.5) / 100 = 12.34.
    return TScriptValue::Double(std::floor(t.msecsSinceStartOfDay() / 10.0) / 100.0);
}

template <int TScriptDateParts::*Part>
TScriptValue DatePart(TVbsCallContext&, TArgs A)
{
    NULL_IN_NULL_OUT(A[0]);
    // Part is a pointer to a TScriptDateParts member, so each table entry instantiates one handler
    // per field.
    return TScriptValue::Integer(static_cast<int16_t>(ScriptDateParts(ScriptToDouble(A[0])).*Part));
}

// ---- host ---------------------------------------------------------------------------------

TScriptValue FnMsgBox(TVbsCallContext& C, TArgs A)
{
    // Without a UI in the context, MsgBox and InputBox raise 5. Arguments the table allows beyond
    // those read here are ignored.
    if (!C.Ui)
        throw EScriptError(5);
    const QString prompt = ScriptToString(A[0]);
    const int32_t buttons = Has(A, 1) ? ScriptToLong(A[1]) : 0;
    const QString title = Has(A, 2) ? ScriptToString(A[2]) : QString();
    return TScriptValue::Integer(static_cast<int16_t>(C.Ui->MsgBox(prompt, buttons, title)));
}

TScriptValue FnInputBox(TVbsCallContext& C, TArgs A)
{
    if (!C.Ui)
        throw EScriptError(5);
    const QString prompt = ScriptToString(A[0]);
    const QString title = Has(A, 1) ? ScriptToString(A[1]) : QString();
    const QString def = Has(A, 2) ? ScriptToString(A[2]) : QString();
    return Str(C.Ui->InputBox(prompt, title, def));
}

// The table routes both CreateObject and GetObject here, and the call always raises 429.
TScriptValue FnCreateObject(TVbsCallContext&, TArgs) { throw EScriptError(429); }

// Each entry pairs a name with its handler and two argument counts; Array's INT_MAX lets it take
// any number.
constexpr TVbsBuiltin kBuiltins[] = {
    {"Len", FnLen, 1, 1},
    {"Left", FnLeft, 2, 2},
    {"Right", FnRight, 2, 2},
    {"Mid", FnMid, 2, 3},
    {"InStr", FnInStr, 2, 4},
    {"InStrRev", FnInStrRev, 2, 4},
    {"UCase", FnUCase, 1, 1},
    {"LCase", FnLCase, 1, 1},
    {"Trim", FnTrim, 1, 1},
    {"LTrim", FnLTrim, 1, 1},
    {"RTrim", FnRTrim, 1, 1},
    {"Replace", FnReplace, 3, 6},
    {"Split", FnSplit, 1, 4},
    {"Join", FnJoin, 1, 2},
    {"Space", FnSpace, 1, 1},
    {"String", FnString, 2, 2},
    {"StrComp", FnStrComp, 2, 3},
    {"StrReverse", FnStrReverse, 1, 1},
    {"Asc", FnAsc, 1, 1},
    {"AscW", FnAscW, 1, 1},
    {"Chr", FnChr, 1, 1},
    {"ChrW", FnChrW, 1, 1},
    {"CStr", FnCStr, 1, 1},
    {"CInt", FnCInt, 1, 1},
    {"CLng", FnCLng, 1, 1},
    {"CDbl", FnCDbl, 1, 1},
    {"CBool", FnCBool, 1, 1},
    {"CByte", FnCByte, 1, 1},
    {"Int", FnInt, 1, 1},
    {"Fix", FnFix, 1, 1},
    {"Abs", FnAbs, 1, 1},
    {"Sgn", FnSgn, 1, 1},
    {"Round", FnRound, 1, 2},
    {"Hex", FnHex, 1, 1},
    {"Oct", FnOct, 1, 1},
    {"Sqr", FnSqr, 1, 1},
    {"IsNumeric", FnIsNumeric, 1, 1},
    {"IsEmpty", FnIsEmpty, 1, 1},
    {"IsNull", FnIsNull, 1, 1},
    {"IsObject", FnIsObject, 1, 1},
    {"IsArray", FnIsArray, 1, 1},
    {"TypeName", FnTypeName, 1, 1},
    {"VarType", FnVarType, 1, 1},
    {"Array", FnArray, 0, INT_MAX},
    {"UBound", FnUBound, 1, 2},
    {"LBound", FnLBound, 1, 2},
    {"Now", FnNow, 0, 0},
    {"Date", FnDate, 0, 0},
    {"Time", FnTime, 0, 0},
    {"Timer", FnTimer, 0, 0},
    {"Year", DatePart<&TScriptDateParts::Year>, 1, 1},
    {"Month", DatePart<&TScriptDateParts::Month>, 1, 1},
    {"Day", DatePart<&TScriptDateParts::Day>, 1, 1},
    {"Hour", DatePart<&TScriptDateParts::Hour>, 1, 1},
    {"Minute", DatePart<&TScriptDateParts::Minute>, 1, 1},
    {"Second", DatePart<&TScriptDateParts::Second>, 1, 1},
    {"MsgBox", FnMsgBox, 1, 5},
    {"InputBox", FnInputBox, 1, 7},
    {"CreateObject", FnCreateObject, 1, 2},
    {"GetObject", FnCreateObject, 0, 2},
};

struct TConstant {
    const char* Name;
    int32_t Value;
};

constexpr TConstant kNumberConstants[] = {
    {"vbUseDefault", -2}, {"vbTrue", -1}, {"vbFalse", 0},
    {"vbBinaryCompare", 0}, {"vbTextCompare", 1},
    {"vbOKOnly", 0}, {"vbOKCancel", 1}, {"vbAbortRetryIgnore", 2}, {"vbYesNoCancel", 3}, {"vbYesNo", 4},
    {"vbRetryCancel", 5}, {"vbCritical", 16}, {"vbQuestion", 32}, {"vbExclamation", 48},
    {"vbInformation", 64}, {"vbDefaultButton1", 0}, {"vbDefaultButton2", 256}, {"vbDefaultButton3", 512},
    {"vbDefaultButton4", 768}, {"vbApplicationModal", 0}, {"vbSystemModal", 4096},
    {"vbOK", 1}, {"vbCancel", 2}, {"vbAbort", 3}, {"vbRetry", 4}, {"vbIgnore", 5}, {"vbYes", 6}, {"vbNo", 7},
    {"vbEmpty", 0}, {"vbNull", 1}, {"vbInteger", 2}, {"vbLong", 3}, {"vbSingle", 4}, {"vbDouble", 5},
    {"vbCurrency", 6}, {"vbDate", 7}, {"vbString", 8}, {"vbObject", 9}, {"vbError", 10}, {"vbBoolean", 11},
    {"vbVariant", 12}, {"vbDataObject", 13}, {"vbDecimal", 14}, {"vbByte", 17}, {"vbArray", 8192},
    {"vbBlack", 0}, {"vbRed", 255}, {"vbGreen", 65280}, {"vbYellow", 65535}, {"vbBlue", 16711680},
    {"vbMagenta", 16711935}, {"vbCyan", 16776960}, {"vbWhite", 16777215},
    {"vbSunday", 1}, {"vbMonday", 2}, {"vbTuesday", 3}, {"vbWednesday", 4}, {"vbThursday", 5},
    {"vbFriday", 6}, {"vbSaturday", 7}, {"vbUseSystemDayOfWeek", 0}, {"vbUseSystem", 0},
    {"vbFirstJan1", 1}, {"vbFirstFourDays", 2}, {"vbFirstFullWeek", 3},
    {"vbGeneralDate", 0}, {"vbLongDate", 1}, {"vbShortDate", 2}, {"vbLongTime", 3}, {"vbShortTime", 4},
    {"vbObjectError", -2147221504},
};

struct TTextConstant {
    const char* Name;
    const char16_t* Value;
};

constexpr TTextConstant kTextConstants[] = {
    {"vbCr", u"\r"}, {"vbLf", u"\n"}, {"vbCrLf", u"\r\n"}, {"vbNewLine", u"\r\n"}, {"vbTab", u"\t"},
    {"vbFormFeed", u"\f"}, {"vbVerticalTab", u"\v"}, {"vbNullString", u""},
};

const QHash<QString, const TVbsBuiltin*>& BuiltinIndex()
{
    // The lambda runs once, on the first call; keys are lowercased so lookups through
    // FindVbsBuiltin ignore case.
    static const QHash<QString, const TVbsBuiltin*> index = [] {
        QHash<QString, const TVbsBuiltin*> h;
        for (const TVbsBuiltin& b : kBuiltins)
            h.insert(QString::fromLatin1(b.Name).toLower(), &b);
        return h;
    }();
    return index;
}

const QHash<QString, TScriptValue>& ConstantIndex()
{
    static const QHash<QString, TScriptValue> index = [] {
        QHash<QString, TScriptValue> h;
        // Values inside the 16-bit range become Integer and the rest Long, so vbBlue 16711680 and
        // vbObjectError are Long.
        for (const TConstant& c : kNumberConstants)
            h.insert(QString::fromLatin1(c.Name).toLower(), c.Value >= -32768 && c.Value <= 32767
                                                                ? TScriptValue::Integer(static_cast<int16_t>(c.Value))
                                                                : TScriptValue::Long(c.Value));
        for (const TTextConstant& c : kTextConstants)
            h.insert(QString::fromLatin1(c.Name).toLower(), TScriptValue::String(QString::fromUtf16(c.Value)));
        // Added on its own because QString::fromUtf16 with no size stops at the first NUL, so a
        // NUL literal in kTextConstants would read as an empty string.
        h.insert(QStringLiteral("vbnullchar"), TScriptValue::String(QString(QChar(0))));
        return h;
    }();
    return index;
}

} // namespace

const TVbsBuiltin* FindVbsBuiltin(const QString& Name)
{
    // Returns nullptr for an unknown name.
    return BuiltinIndex().value(Name.toLower(), nullptr);
}

bool FindVbsConstant(const QString& Name, TScriptValue& Value)
{
    const auto& index = ConstantIndex();
    // constFind leaves the hash unchanged, and Value is left untouched when the name is not found.
    const auto it = index.constFind(Name.toLower());
    if (it == index.constEnd())
        return false;
    Value = it.value();
    return true;
}

bool IsVbsRefusedFunction(const QString& Name)
{
    // Matches the four names case-insensitively; true reports the name as refused.
    for (const char* refused : {"Execute", "ExecuteGlobal", "Eval", "GetRef"})
        if (Name.compare(QLatin1String(refused), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}
