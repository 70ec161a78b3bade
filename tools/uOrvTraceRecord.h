#pragma once
// Trace records: what a trace component writes for each session event or Trace call, one
// value stream per record. The same bytes go into a spool file (each behind a 4-byte
// little-endian length), onto the trace server's wire, or to an in-process viewer.
//
//   Integer  date (day number, 1 January of year 1 = day 1)
//   Integer  time (milliseconds since local midnight)
//   Integer  level
//   String   session name
//   Int64    id of the writing thread
//   Integer  kind (TTracekind)
//   Integer  value type (the variant type code of the payload)
//   payload  a String with the value's text; for a byte array its bytes raw, up to the end
//
// Also here: the session-list frame the trace server sends first, and the session choice
// a client answers with. Clock and thread id sit behind a seam that tests set.

#include <QDate>
#include <QTime>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum TTracekind {
    ttError,
    ttInfo,
    ttStartPage,
    ttEndPage,
    ttStartMethod,
    ttEndMethod,
    ttSetProperty,
    ttSetVariable,
    ttEvent,
    ttFieldsReceived,
    ttSendingFields,
    ttConnected,
    ttDisconnected,
    ttSendAid,
};

// A value with the type code of the variant it stands for. Only the kinds a trace
// writes or composes are held; any other code carries nothing.
class TTraceValue {
public:
    enum : uint16_t {
        vtEmpty = 0,
        vtNull = 1,
        vtSmallint = 2,
        vtInteger = 3,
        vtSingle = 4,
        vtDouble = 5,
        vtCurrency = 6,
        vtDate = 7,
        vtOleStr = 8,
        vtBoolean = 11,
        vtByte = 17,
        vtString = 256,
        vtArray = 0x2000,
        vtByteArray = vtArray | vtByte,
    };

    TTraceValue() = default;
    TTraceValue(int Value) : FType(vtInteger), FInt(Value) {}
    TTraceValue(bool Value) : FType(vtBoolean), FInt(Value ? 1 : 0) {}
    TTraceValue(double Value) : FType(vtDouble), FFloat(Value) {}
    TTraceValue(const char* Value) : FType(vtString), FText(Value ? Value : "") {}
    TTraceValue(std::string Value) : FType(vtString), FText(std::move(Value)) {}
    TTraceValue(std::string_view Value) : FType(vtString), FText(Value) {}

    static TTraceValue Null() { return OfType(vtNull); }
    static TTraceValue Smallint(int16_t Value);
    static TTraceValue Byte(uint8_t Value);
    static TTraceValue Single(float Value);
    // Currency: the amount in units of 1/10000.
    static TTraceValue Currency(int64_t Scaled);
    // A date and time as days since 30 December 1899, the fraction being the time of day.
    static TTraceValue Date(double Days);
    static TTraceValue WideString(std::string Value);
    static TTraceValue Bytes(std::string Value);
    // A value of a type this class does not hold (an array of other elements, ...).
    static TTraceValue OfType(uint16_t Type);

    uint16_t VType() const { return FType; }
    // The payload text (types 2 to 8, 11, 17, 256); nullopt for any other type.
    std::optional<std::string> Text() const;
    // The text as an argument of a composed trace text; nullopt when the type is skipped.
    std::optional<std::string> ArgText() const;
    const std::string& ByteArray() const { return FText; }

private:
    TTraceValue(uint16_t Type, int64_t Int, double Float, std::string Text);

    uint16_t FType = vtEmpty;
    int64_t FInt = 0;
    double FFloat = 0;
    std::string FText;
};

// Text of a float as the framework gives it: up to Precision significant digits, fixed
// notation unless the exponent is below -5 or reaches Precision ("1.5", "1E20", "1E-10").
std::string TraceFloatText(double Value, int Precision);
// Text composed from a method name and its arguments: "WaitFor,5,'ABC',True".
std::string ComposeTraceText(std::string_view Text, const std::vector<TTraceValue>& Args);

// ---- time and thread ------------------------------------------------------------------

struct TTraceStamp {
    int32_t Date = 0; // day number
    int32_t Time = 0; // milliseconds since midnight
    bool operator==(const TTraceStamp&) const = default;
};

// A local date and time (calendar values only: nothing here consults a time zone).
struct TTraceLocalTime {
    QDate Date;
    QTime Time;
};

// Day number of a date: 1 January of year 1 (proleptic Gregorian) is day 1.
int32_t TraceDayNumber(const QDate& Date);
TTraceStamp TraceStampOf(const TTraceLocalTime& Local);

// The clock (local time) and the writing thread's id. Unset members take the real ones.
struct TTraceSeams {
    std::function<TTraceLocalTime()> Now;
    std::function<uint64_t()> ThreadId;
};
void SetTraceSeams(TTraceSeams Seams);
TTraceLocalTime TraceNow();
uint64_t TraceThreadId();

// ---- records ----------------------------------------------------------------------------

struct TTraceRecord {
    TTraceStamp Stamp;
    int32_t Level = 0;
    std::string SessionName;
    uint64_t ThreadId = 0;
    int32_t Kind = 0;
    int32_t ValueType = 0;
    // The text of a text payload, or the bytes of a byte array.
    std::string Payload;
};

// The record's bytes; nullopt when the value has no text form where one is needed.
std::optional<std::string> WriteTraceRecord(const TTraceRecord& Header, const TTraceValue& Data);
// A record read back; nullopt when the bytes are not a whole record. A value type
// without a payload leaves Payload empty.
std::optional<TTraceRecord> ReadTraceRecord(std::string_view Bytes);

// ---- the server's frames ------------------------------------------------------------------

struct TTraceSessionEntry {
    TTraceStamp Start;
    std::string Name;
    TTraceStamp End; // 0 and 0 while the session runs
};

// A frame: the 4-byte little-endian length, then the bytes.
std::string TraceFrame(std::string_view Bytes);
std::string WriteTraceSessionList(const std::vector<TTraceSessionEntry>& Sessions);
std::optional<std::vector<TTraceSessionEntry>> ReadTraceSessionList(std::string_view Bytes);
// The session name a client chose, from the bytes of one receive: up to the first zero
// byte or the end, the first CR LF taken out when the text is longer than two.
std::string TraceSessionChoice(std::string_view Received);
