#include "uOrvTraceRecord.h"

#include "Stream.h"
#include "uOrvValueStream.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

// ---- values ---------------------------------------------------------------------------------

TTraceValue::TTraceValue(uint16_t Type, int64_t Int, double Float, std::string Text)
    : FType(Type), FInt(Int), FFloat(Float), FText(std::move(Text))
{
}

TTraceValue TTraceValue::OfType(uint16_t Type) { return TTraceValue(Type, 0, 0, {}); }
TTraceValue TTraceValue::Smallint(int16_t Value) { return TTraceValue(vtSmallint, Value, 0, {}); }
TTraceValue TTraceValue::Byte(uint8_t Value) { return TTraceValue(vtByte, Value, 0, {}); }
TTraceValue TTraceValue::Single(float Value) { return TTraceValue(vtSingle, 0, Value, {}); }
TTraceValue TTraceValue::Currency(int64_t Scaled) { return TTraceValue(vtCurrency, Scaled, 0, {}); }
TTraceValue TTraceValue::Date(double Days) { return TTraceValue(vtDate, 0, Days, {}); }
TTraceValue TTraceValue::WideString(std::string Value) { return TTraceValue(vtOleStr, 0, 0, std::move(Value)); }
TTraceValue TTraceValue::Bytes(std::string Value) { return TTraceValue(vtByteArray, 0, 0, std::move(Value)); }

std::string TraceFloatText(double Value, int Precision)
{
    if (std::isnan(Value))
        return "NAN";
    if (std::isinf(Value))
        return Value < 0 ? "-INF" : "INF";
    if (Value == 0)
        return "0";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", Precision - 1, Value);
    // buf: [-]d.ddde[+-]xx
    std::string text(buf);
    const size_t e = text.find('e');
    const int exponent = std::atoi(text.c_str() + e + 1);
    std::string digits;
    for (size_t i = 0; i < e; ++i)
        if (text[i] >= '0' && text[i] <= '9')
            digits += text[i];
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string out = Value < 0 ? "-" : "";
    if (exponent >= Precision || exponent < -5) {
        out += digits[0];
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        return out + "E" + std::to_string(exponent);
    }
    if (exponent < 0)
        return out + "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    const size_t whole = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= whole)
        return out + digits + std::string(whole - digits.size(), '0');
    return out + digits.substr(0, whole) + "." + digits.substr(whole);
}

namespace {

std::string CurrencyText(int64_t Scaled)
{
    const bool negative = Scaled < 0;
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(Scaled) : static_cast<uint64_t>(Scaled);
    std::string text = std::to_string(magnitude / 10000);
    std::string fraction = std::to_string(magnitude % 10000);
    fraction.insert(0, 4 - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    if (!fraction.empty())
        text += "." + fraction;
    return negative ? "-" + text : text;
}

// A date value as "yyyy-mm-dd", with " hh:nn:ss" when it has a time of day.
std::optional<std::string> DateText(double Days)
{
    if (!std::isfinite(Days) || std::fabs(Days) > 3e6)
        return std::nullopt;
    const double whole = std::floor(Days);
    const QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(whole));
    const int ms = static_cast<int>(std::llround((Days - whole) * 86400000.0));
    std::string text = date.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    if (ms > 0 && ms < 86400000)
        text += QTime::fromMSecsSinceStartOfDay(ms).toString(QStringLiteral(" HH:mm:ss")).toStdString();
    return text;
}

} // namespace

std::optional<std::string> TTraceValue::Text() const
{
    switch (FType) {
    case vtSmallint:
    case vtInteger:
    case vtByte:
        return std::to_string(FInt);
    case vtSingle:
        return TraceFloatText(FFloat, 7);
    case vtDouble:
        return TraceFloatText(FFloat, 15);
    case vtCurrency:
        return CurrencyText(FInt);
    case vtDate:
        return DateText(FFloat);
    case vtOleStr:
    case vtString:
        return FText;
    case vtBoolean:
        return std::string(FInt ? "True" : "False");
    default:
        return std::nullopt;
    }
}

std::optional<std::string> TTraceValue::ArgText() const
{
    switch (FType) {
    case vtSmallint:
    case vtInteger:
    case vtByte:
        return std::to_string(FInt);
    case vtSingle: {
        // Rounded half to even, as the framework's Round does.
        const double r = std::nearbyint(FFloat);
        if (!std::isfinite(r) || std::fabs(r) > 9.2e18)
            return std::nullopt;
        return std::to_string(static_cast<int64_t>(r));
    }
    case vtDouble:
    case vtCurrency:
        return Text();
    case vtOleStr:
    case vtString:
        return "'" + FText + "'";
    case vtBoolean:
        return Text();
    default:
        return std::nullopt;
    }
}

std::string ComposeTraceText(std::string_view Text, const std::vector<TTraceValue>& Args)
{
    std::string out(Text);
    for (const TTraceValue& a : Args)
        if (const std::optional<std::string> t = a.ArgText())
            out += "," + *t;
    return out;
}

// ---- time and thread ------------------------------------------------------------------------

int32_t TraceDayNumber(const QDate& Date)
{
    // Julian day 1721426 is 1 January of year 1 in the proleptic Gregorian calendar.
    return static_cast<int32_t>(Date.toJulianDay() - 1721425);
}

TTraceStamp TraceStampOf(const TTraceLocalTime& Local)
{
    return {TraceDayNumber(Local.Date), Local.Time.msecsSinceStartOfDay()};
}

namespace {

std::mutex gSeamLock;
TTraceSeams gSeams;

} // namespace

void SetTraceSeams(TTraceSeams Seams)
{
    std::lock_guard<std::mutex> g(gSeamLock);
    gSeams = std::move(Seams);
}

TTraceLocalTime TraceNow()
{
    std::function<TTraceLocalTime()> now;
    {
        std::lock_guard<std::mutex> g(gSeamLock);
        now = gSeams.Now;
    }
    if (now)
        return now();
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    ::localtime_r(&ts.tv_sec, &local);
    return {QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
            QTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), static_cast<int>(ts.tv_nsec / 1000000))};
}

uint64_t TraceThreadId()
{
    std::function<uint64_t()> id;
    {
        std::lock_guard<std::mutex> g(gSeamLock);
        id = gSeams.ThreadId;
    }
    return id ? id() : static_cast<uint64_t>(static_cast<uint32_t>(::syscall(SYS_gettid)));
}

// ---- records --------------------------------------------------------------------------------

namespace {

// Types whose payload is a String with the value's text.
bool IsTextType(int32_t Type)
{
    return (Type >= TTraceValue::vtSmallint && Type <= TTraceValue::vtOleStr) || Type == TTraceValue::vtBoolean ||
           Type == TTraceValue::vtByte || Type == TTraceValue::vtString;
}

} // namespace

std::optional<std::string> WriteTraceRecord(const TTraceRecord& Header, const TTraceValue& Data)
{
    const uint16_t type = Data.VType();
    std::optional<std::string> text;
    if (type != TTraceValue::vtByteArray) {
        text = Data.Text();
        if (IsTextType(type) && !text)
            return std::nullopt;
    }
    TMemoryStream stream;
    {
        TWriter w(stream, 4096);
        w.WriteInteger(Header.Stamp.Date);
        w.WriteInteger(Header.Stamp.Time);
        w.WriteInteger(Header.Level);
        w.WriteString(Header.SessionName);
        w.WriteInteger(static_cast<int64_t>(Header.ThreadId));
        w.WriteInteger(Header.Kind);
        w.WriteInteger(static_cast<int32_t>(type));
        if (type == TTraceValue::vtByteArray)
            w.Write(Data.ByteArray().data(), static_cast<int64_t>(Data.ByteArray().size()));
        else if (text)
            w.WriteString(*text);
    }
    return stream.Bytes();
}

std::optional<TTraceRecord> ReadTraceRecord(std::string_view Bytes)
{
    TMemoryStream stream(Bytes);
    TTraceRecord r;
    try {
        int64_t payloadAt = -1;
        {
            TReader reader(stream, 4096);
            r.Stamp.Date = reader.ReadInteger();
            r.Stamp.Time = reader.ReadInteger();
            r.Level = reader.ReadInteger();
            r.SessionName = reader.ReadString();
            r.ThreadId = static_cast<uint64_t>(reader.ReadInt64());
            r.Kind = reader.ReadInteger();
            r.ValueType = reader.ReadInteger();
            if (IsTextType(r.ValueType))
                r.Payload = reader.ReadString();
            else if (r.ValueType == TTraceValue::vtByteArray)
                payloadAt = reader.GetPosition();
        }
        if (payloadAt >= 0)
            r.Payload = std::string(Bytes.substr(static_cast<size_t>(payloadAt)));
    } catch (const EStreamError&) {
        return std::nullopt;
    }
    return r;
}

// ---- the server's frames --------------------------------------------------------------------

std::string TraceFrame(std::string_view Bytes)
{
    const uint32_t n = static_cast<uint32_t>(Bytes.size());
    std::string frame;
    frame.reserve(Bytes.size() + 4);
    for (int i = 0; i < 4; ++i)
        frame += static_cast<char>((n >> (8 * i)) & 0xFF);
    frame.append(Bytes);
    return frame;
}

std::string WriteTraceSessionList(const std::vector<TTraceSessionEntry>& Sessions)
{
    TMemoryStream stream;
    {
        TWriter w(stream, 1024);
        w.WriteListBegin();
        for (const TTraceSessionEntry& s : Sessions) {
            w.WriteInteger(s.Start.Date);
            w.WriteInteger(s.Start.Time);
            w.WriteString(s.Name);
            w.WriteInteger(s.End.Date);
            w.WriteInteger(s.End.Time);
        }
        w.WriteListEnd();
    }
    return stream.Bytes();
}

std::optional<std::vector<TTraceSessionEntry>> ReadTraceSessionList(std::string_view Bytes)
{
    TMemoryStream stream(Bytes);
    std::vector<TTraceSessionEntry> list;
    try {
        TReader reader(stream, 2048);
        // The clients read the numbers in their 64-bit form; a stamp must still fit 32 bits.
        auto stamp = [&reader]() -> int32_t {
            const int64_t v = reader.ReadInt64();
            if (v < INT32_MIN || v > INT32_MAX)
                throw EReadError("Invalid property value");
            return static_cast<int32_t>(v);
        };
        reader.ReadListBegin();
        while (!reader.EndOfList()) {
            TTraceSessionEntry e;
            e.Start.Date = stamp();
            e.Start.Time = stamp();
            e.Name = reader.ReadString();
            e.End.Date = stamp();
            e.End.Time = stamp();
            list.push_back(std::move(e));
        }
        reader.ReadListEnd();
    } catch (const EStreamError&) {
        return std::nullopt;
    }
    return list;
}

std::string TraceSessionChoice(std::string_view Received)
{
    std::string name(Received.substr(0, Received.find('\0')));
    if (name.size() > 2) {
        const size_t crlf = name.find("\r\n");
        if (crlf != std::string::npos)
            name.erase(crlf, 2);
    }
    return name;
}
