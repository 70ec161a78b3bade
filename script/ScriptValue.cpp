/*
 * Holds the script value type and its conversions. TScriptValue is a tagged union: Release,
 * CopyFrom and MoveFrom manage the live member, and arrays are shared until MutableArr copies
 * them. The rest holds error texts by number, parsing and formatting of numbers and dates, and the
 * conversions. Dates are Doubles counting days from 30 December 1899, with the time as a fraction
 * of a day. Every conversion from an object first takes its default value, and every failure is
 * thrown as an EScriptError number.
 */
#include "ScriptValue.h"

#include "CLocale.h"
#include "ScriptEngine.h"

#include <QByteArray>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// The source given to errors that are raised by number alone.
const char* const kScriptRuntimeSource = "Microsoft VBScript runtime error";

TScriptValue TScriptValue::Double(double V)
{
    TScriptValue v;
    v.FType = TScriptType::Double;
    v.FDbl = V;
    return v;
}

TScriptValue TScriptValue::Date(double V)
{
    TScriptValue v;
    v.FType = TScriptType::Date;
    v.FDbl = V;
    return v;
}

TScriptValue TScriptValue::String(QString V)
{
    TScriptValue v;
    // The factories build the member in place on a fresh Empty value and only then set the tag, so
    // Release always destroys the member that is actually live.
    new (&v.FStr) QString(std::move(V));
    v.FType = TScriptType::String;
    return v;
}

TScriptValue TScriptValue::Object(std::shared_ptr<IScriptObject> V)
{
    TScriptValue v;
    new (&v.FObj) std::shared_ptr<IScriptObject>(std::move(V));
    v.FType = TScriptType::Object;
    return v;
}

TScriptValue TScriptValue::Array(std::shared_ptr<TScriptArray> V)
{
    TScriptValue v;
    new (&v.FArr) std::shared_ptr<TScriptArray>(std::move(V));
    v.FType = TScriptType::Array;
    return v;
}

void TScriptValue::Release() noexcept
{
    // After this the value is Empty, and a member may be constructed again.
    switch (FType) {
    case TScriptType::String: FStr.~QString(); break;
    case TScriptType::Object: FObj.~shared_ptr(); break;
    case TScriptType::Array: FArr.~shared_ptr(); break;
    default: break;
    }
    FType = TScriptType::Empty;
    FDbl = 0;
}

// The target must hold no live member, for example after Release: placement new does not destroy
// what was there.
void TScriptValue::CopyFrom(const TScriptValue& Other)
{
    switch (Other.FType) {
    case TScriptType::String: new (&FStr) QString(Other.FStr); break;
    case TScriptType::Object: new (&FObj) std::shared_ptr<IScriptObject>(Other.FObj); break;
    case TScriptType::Array: new (&FArr) std::shared_ptr<TScriptArray>(Other.FArr); break;
    default: FDbl = Other.FDbl; break;
    }
    FType = Other.FType;
}

void TScriptValue::MoveFrom(TScriptValue& Other) noexcept
{
    switch (Other.FType) {
    case TScriptType::String: new (&FStr) QString(std::move(Other.FStr)); break;
    case TScriptType::Object: new (&FObj) std::shared_ptr<IScriptObject>(std::move(Other.FObj)); break;
    case TScriptType::Array: new (&FArr) std::shared_ptr<TScriptArray>(std::move(Other.FArr)); break;
    default: FDbl = Other.FDbl; break;
    }
    FType = Other.FType;
    // Releasing leaves Other Empty rather than holding a moved-from string or pointer.
    Other.Release();
}

TScriptArray& TScriptValue::MutableArr()
{
    // Copy on write: a shared array is cloned first, so other values holding it do not see the
    // change.
    if (FArr.use_count() > 1)
        FArr = std::make_shared<TScriptArray>(*FArr);
    return *FArr;
}

std::shared_ptr<TScriptArray> TScriptArray::FromList(std::vector<TScriptValue> Values)
{
    auto a = std::make_shared<TScriptArray>();
    a->Bounds.push_back({0, static_cast<int32_t>(Values.size())});
    a->Items = std::move(Values);
    return a;
}

TScriptValue& TScriptArray::At(const int32_t* Indexes, size_t Count)
{
    // The number of indexes must match the array's dimensions; an array with no dimensions can
    // never be indexed.
    if (Count != Bounds.size() || Count == 0)
        throw EScriptError(9);
    size_t offset = 0;
    size_t stride = 1;
    for (size_t d = 0; d < Count; ++d) {
        // The difference is taken in 64 bits, so extreme indexes and lower bounds cannot overflow
        // before the range check.
        const int64_t i = static_cast<int64_t>(Indexes[d]) - Bounds[d].Lower;
        if (i < 0 || i >= Bounds[d].Count)
            throw EScriptError(9);
        // The first index varies fastest. With counts 3 and 4 and lower bounds 0, indexes (2, 1)
        // give offset 2 + 1 × 3 = 5.
        offset += static_cast<size_t>(i) * stride;
        stride *= static_cast<size_t>(Bounds[d].Count);
    }
    return Items[offset];
}

// ---------------------------------------------------------------------------------------

namespace {

struct TErrorText {
    int Number;
    const char* Text;
};

constexpr TErrorText kErrorTexts[] = {
    {5, "Invalid procedure call or argument"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {9, "Subscript out of range"},
    {10, "This array is fixed or temporarily locked"},
    {11, "Division by zero"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {17, "Can't perform requested operation"},
    {28, "Out of stack space"},
    {35, "Sub or Function not defined"},
    {51, "Internal error"},
    {70, "Permission denied"},
    {91, "Object variable not set"},
    {92, "For loop not initialized"},
    {94, "Invalid use of Null"},
    {424, "Object required"},
    {429, "ActiveX component can't create object"},
    {430, "Class doesn't support Automation"},
    {438, "Object doesn't support this property or method"},
    {440, "Automation error"},
    {445, "Object doesn't support this action"},
    {446, "Object doesn't support named arguments"},
    {448, "Named argument not found"},
    {449, "Argument not optional"},
    {450, "Wrong number of arguments or invalid property assignment"},
    {451, "Object not a collection"},
    {500, "Variable is undefined"},
    {501, "Illegal assignment"},
    {502, "Object not safe for scripting"},
    {505, "Invalid or unqualified reference"},
};

} // namespace

QString ScriptErrorText(int Number)
{
    for (const auto& e : kErrorTexts)
        if (e.Number == Number)
            return QString::fromLatin1(e.Text);
    // An unknown number gives an empty text.
    return QString();
}

EScriptError::EScriptError(int Number) : EScriptError(Number, ScriptErrorText(Number), kScriptRuntimeSource) {}

EScriptError::EScriptError(int Number, QString Description, QString Source)
    : Exception(Description.toStdString()), FNumber(Number), FDescription(std::move(Description)),
      FSource(std::move(Source))
{
}

// ---------------------------------------------------------------------------------------

TScriptValue ScriptDefaultValue(const TScriptValue& V)
{
    if (!V.IsObject())
        return V;
    // Nothing has no default value, so it raises error 91.
    if (!V.Obj())
        throw EScriptError(91);
    // An empty name asks the object for its default member.
    TScriptValue r = V.Obj()->GetOrCall(QString(), {});
    if (r.IsObject())
        throw EScriptError(438);
    return r;
}

// Under the default rounding mode, halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
double ScriptRoundEven(double X) { return std::nearbyint(X); }

namespace {

bool IsBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

bool ParseRadix(const QString& Text, qsizetype i, int Radix, double& Out)
{
    if (i >= Text.size())
        return false;
    uint64_t value = 0;
    int digits = 0;
    for (; i < Text.size(); ++i) {
        // Any other character gives 99, and letters A to F fail for octal because they are at
        // least 8.
        const int d = QChar(Text[i]).isDigit() ? Text[i].unicode() - u'0'
                      : (Text[i].toUpper() >= u'A' && Text[i].toUpper() <= u'F') ? Text[i].toUpper().unicode() - u'A' + 10
                                                                                 : 99;
        if (d >= Radix)
            return false;
        value = value * Radix + d;
        // More than 32 bits is rejected, not wrapped.
        if (value > 0xFFFFFFFFull)
            return false;
        ++digits;
    }
    // Up to four hex digits make a 16-bit value, more a 32-bit one, both signed.
    const bool narrow = Radix == 16 ? digits <= 4 : value <= 0xFFFF;
    // For example, "&HFFFF" gives -1, while "&H0000FFFF" has eight digits and gives 65535;
    // "&O177777" is at most 0xFFFF and gives -1.
    Out = narrow ? static_cast<int16_t>(value) : static_cast<int32_t>(static_cast<uint32_t>(value));
    return true;
}

} // namespace

bool ScriptParseNumber(const QString& Text, double& Out)
{
    qsizetype b = 0, e = Text.size();
    while (b < e && IsBlank(Text[b]))
        ++b;
    while (e > b && IsBlank(Text[e - 1]))
        --e;
    if (b == e)
        return false;
    const QString t = Text.mid(b, e - b);
    // "&H" with no digits fails the length test and then fails as a decimal, because '&' is no
    // digit.
    if (t.size() > 2 && t[0] == u'&') {
        const QChar k = t[1].toUpper();
        if (k == u'H')
            return ParseRadix(t, 2, 16, Out);
        if (k == u'O')
            return ParseRadix(t, 2, 8, Out);
    }
    QByteArray ascii;
    ascii.reserve(t.size());
    qsizetype i = 0;
    if (t[i] == u'+' || t[i] == u'-')
        ascii.append(static_cast<char>(t[i++].unicode()));
    bool digits = false;
    for (; i < t.size() && (t[i].isDigit() || t[i] == u','); ++i) {
        // Commas count only after a digit and are dropped: "1,000" gives 1000, while ",5" fails.
        if (t[i] == u',') {
            if (!digits)
                return false;
            continue;
        }
        // isDigit also accepts other scripts' digits; those are refused here.
        if (t[i].unicode() > 0x7F)
            return false;
        ascii.append(static_cast<char>(t[i].unicode()));
        digits = true;
    }
    if (i < t.size() && t[i] == u'.') {
        ascii.append('.');
        for (++i; i < t.size() && t[i].unicode() >= u'0' && t[i].unicode() <= u'9'; ++i) {
            ascii.append(static_cast<char>(t[i].unicode()));
            digits = true;
        }
    }
    if (!digits)
        return false;
    // D is taken as an exponent mark like E: "1.5D3" gives 1500.
    if (i < t.size() && (t[i].toUpper() == u'E' || t[i].toUpper() == u'D')) {
        ascii.append('e');
        ++i;
        if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
            ascii.append(static_cast<char>(t[i++].unicode()));
        bool exp = false;
        for (; i < t.size() && t[i].unicode() >= u'0' && t[i].unicode() <= u'9'; ++i) {
            ascii.append(static_cast<char>(t[i].unicode()));
            exp = true;
        }
        if (!exp)
            return false;
    }
    // Anything left after the number, such as "12abc", makes the whole text fail.
    if (i != t.size())
        return false;
    char* end = nullptr;
    Out = CLocaleStrToDouble(ascii.constData(), &end);
    // Overflow, such as "1E999", gives an infinity and is refused.
    return end && *end == 0 && std::isfinite(Out);
}

QString ScriptFormatDouble(double V)
{
    if (V == 0)
        return QStringLiteral("0");
    if (!std::isfinite(V))
        return V != V ? QStringLiteral("NaN") : V > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // 15 significant digits, as the engine's Doubles read; to_chars writes the same digits
    // in every locale: [-]d.dddddddddddddde[+-]dd...
    char buf[64];
    // Precision 14 in scientific form gives 15 significant digits: 1234.5 gives
    // 1.23450000000000e+03.
    const char* const end = std::to_chars(buf, buf + sizeof buf, V, std::chars_format::scientific, 14).ptr;
    const char* p = buf;
    QString out;
    if (*p == '-') {
        out += u'-';
        ++p;
    }
    std::string digits;
    for (; p < end && *p != 'e'; ++p)
        if (*p != '.')
            digits.push_back(*p);
    int exp = 0;
    // from_chars reads a minus sign but not a plus sign, so only '+' is skipped.
    if (p < end)
        std::from_chars(p + (p[1] == '+' ? 2 : 1), end, exp);
    // Trailing zeros go: 1234.5 keeps digits 12345 with exp 3.
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    const int n = static_cast<int>(digits.size());
    // Large and small magnitudes take exponent form: 1e15 gives "1E+15" and 0.00001 gives "1E-05".
    if (exp >= 15 || exp < -4) {
        out += QChar(digits[0]);
        if (n > 1) {
            out += u'.';
            out += QString::fromLatin1(digits.data() + 1, n - 1);
        }
        char e[16];
        std::snprintf(e, sizeof e, "E%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
        out += QString::fromLatin1(e);
    } else if (exp < 0) {
        // For 0.001, exp is -3, giving "0." then two zeros then "1".
        out += QStringLiteral("0.");
        out += QString(-exp - 1, u'0');
        out += QString::fromLatin1(digits.data(), n);
    } else {
        const int whole = exp + 1;
        // With exp 3 and digits 12345, whole is 4, so the result is "1234.5"; with digits 12, it
        // is "1200".
        if (n <= whole) {
            out += QString::fromLatin1(digits.data(), n);
            out += QString(whole - n, u'0');
        } else {
            out += QString::fromLatin1(digits.data(), whole);
            out += u'.';
            out += QString::fromLatin1(digits.data() + whole, n - whole);
        }
    }
    return out;
}

namespace {

// Days since 1 March of year 0 in the proleptic Gregorian calendar, and back.
int64_t DaysFromCivil(int64_t y, int m, int d)
{
    // Counting from March puts the leap day at the end of the year; the results are only ever
    // subtracted from one another, so their fixed offset cancels.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// Day 0 of the serial numbers.
const int64_t kEpoch = DaysFromCivil(1899, 12, 30);

} // namespace

double ScriptDateSerial(int Year, int Month, int Day, int Hour, int Minute, double Second)
{
    const double days = static_cast<double>(DaysFromCivil(Year, Month, Day) - kEpoch);
    const double time = (Hour * 3600.0 + Minute * 60.0 + Second) / 86400.0;
    // Before the epoch the fraction still counts forward from midnight.
    return days < 0 ? days - time : days + time;
}

TScriptDateParts ScriptDateParts(double Serial)
{
    if (!std::isfinite(Serial) || std::fabs(Serial) > 3e6)
        throw EScriptError(5);
    double day = std::trunc(Serial);
    // The fraction's magnitude counts from midnight on both sides of the epoch, which matches how
    // ScriptDateSerial builds negative serials.
    int64_t secs = std::llround(std::fabs(Serial - day) * 86400.0);
    // Rounding can reach a whole day, as with 0.9999999; that value becomes midnight of the next
    // day.
    if (secs >= 86400) {
        secs -= 86400;
        day += Serial < 0 ? -1 : 1;
    }
    TScriptDateParts p{};
    const int64_t z = static_cast<int64_t>(day) + kEpoch;
    CivilFromDays(z, p.Year, p.Month, p.Day);
    p.Hour = static_cast<int>(secs / 3600);
    p.Minute = static_cast<int>(secs / 60 % 60);
    p.Second = static_cast<int>(secs % 60);
    // 1 January 1970 was a Thursday (5 with Sunday as 1).
    p.WeekDay = static_cast<int>(((z - DaysFromCivil(1970, 1, 1)) % 7 + 7 + 4) % 7) + 1;
    return p;
}

QString ScriptFormatDate(double Serial)
{
    const TScriptDateParts p = ScriptDateParts(Serial);
    // Serial 0 shows only the time, "12:00:00 AM"; 1.5 gives "12/31/1899 12:00:00 PM".
    const bool hasDate = std::trunc(Serial) != 0;
    const bool hasTime = p.Hour != 0 || p.Minute != 0 || p.Second != 0;
    QString out;
    if (hasDate)
        out = QStringLiteral("%1/%2/%3").arg(p.Month).arg(p.Day).arg(p.Year);
    if (hasTime || !hasDate) {
        if (!out.isEmpty())
            out += u' ';
        // Midnight and noon show as 12, not 0.
        const int h12 = p.Hour % 12 == 0 ? 12 : p.Hour % 12;
        out += QStringLiteral("%1:%2:%3 %4")
                   .arg(h12)
                   .arg(p.Minute, 2, 10, QChar(u'0'))
                   .arg(p.Second, 2, 10, QChar(u'0'))
                   .arg(p.Hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
    }
    return out;
}

// ---------------------------------------------------------------------------------------

double ScriptToDouble(const TScriptValue& V)
{
    switch (V.Type()) {
    case TScriptType::Empty: return 0;
    case TScriptType::Null: throw EScriptError(94);
    case TScriptType::Integer:
    case TScriptType::Long:
    case TScriptType::Byte:
    case TScriptType::Boolean: return V.Int();
    case TScriptType::Double:
    case TScriptType::Date: return V.Dbl();
    case TScriptType::String: {
        double d;
        if (!ScriptParseNumber(V.Str(), d))
            throw EScriptError(13);
        return d;
    }
    case TScriptType::Object: return ScriptToDouble(ScriptDefaultValue(V));
    default: throw EScriptError(13);
    }
}

int32_t ScriptToLong(const TScriptValue& V)
{
    if (V.IsIntegral())
        return V.Int();
    const double d = ScriptRoundEven(ScriptToDouble(V));
    // The test is also false for NaN, so NaN raises overflow too; 2147483647.5 rounds to
    // 2147483648 and fails, while -2147483648.5 rounds to -2147483648 and passes.
    if (!(d >= -2147483648.0 && d <= 2147483647.0))
        throw EScriptError(6);
    return static_cast<int32_t>(d);
}

int16_t ScriptToInteger(const TScriptValue& V)
{
    const int32_t l = ScriptToLong(V);
    if (l < -32768 || l > 32767)
        throw EScriptError(6);
    return static_cast<int16_t>(l);
}

uint8_t ScriptToByte(const TScriptValue& V)
{
    const int32_t l = ScriptToLong(V);
    if (l < 0 || l > 255)
        throw EScriptError(6);
    return static_cast<uint8_t>(l);
}

bool ScriptToBoolean(const TScriptValue& V)
{
    switch (V.Type()) {
    case TScriptType::String: {
        // The words are matched without regard to case after trimming; other text must be a
        // number, and it is true unless it is zero.
        const QString t = V.Str().trimmed();
        if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return true;
        if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return false;
        double d;
        if (!ScriptParseNumber(t, d))
            throw EScriptError(13);
        return d != 0;
    }
    case TScriptType::Object: return ScriptToBoolean(ScriptDefaultValue(V));
    default: return ScriptToDouble(V) != 0;
    }
}

QString ScriptToString(const TScriptValue& V)
{
    switch (V.Type()) {
    // Empty converts to the empty string, while Null is error 94.
    case TScriptType::Empty: return QString();
    case TScriptType::Null: throw EScriptError(94);
    case TScriptType::Integer:
    case TScriptType::Long:
    case TScriptType::Byte: return QString::number(V.Int());
    case TScriptType::Boolean: return V.Int() ? QStringLiteral("True") : QStringLiteral("False");
    case TScriptType::Double: return ScriptFormatDouble(V.Dbl());
    case TScriptType::Date: return ScriptFormatDate(V.Dbl());
    case TScriptType::String: return V.Str();
    case TScriptType::Object: return ScriptToString(ScriptDefaultValue(V));
    default: throw EScriptError(13);
    }
}

TScriptValue ScriptToNumber(const TScriptValue& V)
{
    switch (V.Type()) {
    case TScriptType::Empty: return TScriptValue::Integer(0);
    case TScriptType::Boolean: return TScriptValue::Integer(static_cast<int16_t>(V.Int()));
    case TScriptType::Null:
    case TScriptType::Integer:
    case TScriptType::Long:
    case TScriptType::Byte:
    case TScriptType::Double:
    // Null stays Null, unlike in the other conversions, which reject it.
    case TScriptType::Date: return V;
    // A numeric string always becomes a Double, even "5".
    case TScriptType::String: return TScriptValue::Double(ScriptToDouble(V));
    case TScriptType::Object: return ScriptToNumber(ScriptDefaultValue(V));
    default: throw EScriptError(13);
    }
}
