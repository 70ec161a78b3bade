// Trace records byte for byte against records written by an independent value-stream
// writer, the texts of values and composed arguments, day numbers, and the readers of
// records, session lists and session choices.

#include "TraceSupport.h"

#include "Stream.h"
#include "uOrvTraceRecord.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

std::vector<std::string> FixtureRecords() { return SpoolEntries(FixturePath("trace/records.twt")); }

} // namespace

TEST(TraceRecord, WrittenByTheComponentAsTheReferenceWriterWritesThem)
{
    TFixedTraceSeams seams;
    TTraceEventCapture capture;
    {
        TOrvTrace t;
        t.SetSocketPort(0); // in-process: every record reaches EvMgr
        t.SetActive(true);
        EXPECT_TRUE(t.Trace("hello"));
        EXPECT_TRUE(t.Trace(ttEndMethod, "WaitForUnlock", TTraceValue(true)));
        EXPECT_TRUE(t.Trace(ttStartMethod, "WaitFor", {5, "ABC", true}));
        EXPECT_TRUE(t.Trace(ttInfo, "Stamp", TTraceValue::Date(45000.5)));
        seams.SetThreadId(uint64_t(1) << 31);
        EXPECT_TRUE(t.Trace("big thread"));
        seams.SetThreadId(4242);
        const uint8_t bytes[] = {1, 2, 255, 0, 'a', 'b', 'c'};
        EXPECT_TRUE(t.Trace(ttFieldsReceived, bytes, 7));
        EXPECT_TRUE(t.Trace(TTraceValue(42), ttSetVariable, 5));
        EXPECT_TRUE(t.Trace(TTraceValue(true), ttSetVariable, 5));
    }
    const std::vector<std::string> want = FixtureRecords();
    ASSERT_EQ(want.size(), 8u);
    const auto got = capture.Copy();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(got[i].has_value());
        EXPECT_EQ(ToHex(*got[i]), ToHex(want[i]));
    }
}

TEST(TraceRecord, ReadBackFieldByField)
{
    const std::vector<std::string> records = FixtureRecords();
    ASSERT_EQ(records.size(), 8u);
    struct TCase {
        size_t Index;
        int Kind;
        int Type;
        uint64_t Thread;
        std::string Payload;
    };
    const TCase cases[] = {
        {0, ttInfo, 256, 4242, "hello"},
        {2, ttStartMethod, 256, 4242, "WaitFor,5,'ABC',True"},
        {4, ttInfo, 256, uint64_t(1) << 31, "big thread"},
        {5, ttFieldsReceived, 0x2011, 4242, std::string("\x01\x02\xFF\x00"
                                                         "abc",
                                                         7)},
        {7, ttSetVariable, 11, 4242, "True"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Index);
        const std::optional<TTraceRecord> r = ReadTraceRecord(records[c.Index]);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->Stamp, (TTraceStamp{738950, 50829123}));
        EXPECT_EQ(r->Level, 5);
        EXPECT_EQ(r->SessionName, FixedSessionBase + "_01");
        EXPECT_EQ(r->ThreadId, c.Thread);
        EXPECT_EQ(r->Kind, c.Kind);
        EXPECT_EQ(r->ValueType, c.Type);
        EXPECT_EQ(ToHex(r->Payload), ToHex(c.Payload));
    }
    // Every cut of a record is refused, except where a byte-array payload simply ends sooner.
    for (size_t cut = 0; cut < records[0].size(); ++cut)
        EXPECT_FALSE(ReadTraceRecord(std::string_view(records[0]).substr(0, cut)).has_value()) << cut;
}

TEST(TraceRecord, ValuesWithoutTextWriteNoPayload)
{
    TTraceRecord h;
    h.SessionName = "s";
    for (const TTraceValue& v : {TTraceValue(), TTraceValue::Null(), TTraceValue::OfType(0x2003)}) {
        const std::optional<std::string> bytes = WriteTraceRecord(h, v);
        ASSERT_TRUE(bytes.has_value());
        const std::optional<TTraceRecord> back = ReadTraceRecord(*bytes);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->ValueType, v.VType());
        EXPECT_TRUE(back->Payload.empty());
    }
    // A date that no calendar holds has no text: the record is dropped.
    EXPECT_FALSE(WriteTraceRecord(h, TTraceValue::Date(1e300)).has_value());
}

TEST(TraceRecord, FloatTextsAsTheFrameworkGivesThem)
{
    const double values[] = {0.5, 1.5, -2.25, 0.1, 100, 123456789012345, 1e15, 1e20, 0.00001, 0.0000099, 1.0 / 3, -1.5e-7};
    std::ifstream in(FixturePath("trace/floats.txt"));
    for (double v : values) {
        std::string want;
        ASSERT_TRUE(std::getline(in, want));
        EXPECT_EQ(TraceFloatText(v, 15), want) << v;
    }
}

TEST(TraceRecord, ArgumentsByType)
{
    struct TCase {
        const char* Name;
        TTraceValue Value;
        const char* Text; // nullptr: skipped, no comma
    };
    const TCase cases[] = {
        {"integer", TTraceValue(-7), "-7"},
        {"smallint", TTraceValue::Smallint(300), "300"},
        {"byte", TTraceValue::Byte(255), "255"},
        {"single rounds half to even", TTraceValue::Single(2.5f), "2"},
        {"single rounds", TTraceValue::Single(3.7f), "4"},
        {"double", TTraceValue(0.25), "0.25"},
        {"currency", TTraceValue::Currency(-15000), "-1.5"},
        {"string quoted", TTraceValue("a b"), "'a b'"},
        {"wide string quoted", TTraceValue::WideString("w"), "'w'"},
        {"false", TTraceValue(false), "False"},
        {"date skipped", TTraceValue::Date(45000), nullptr},
        {"empty skipped", TTraceValue(), nullptr},
        {"null skipped", TTraceValue::Null(), nullptr},
        {"byte array skipped", TTraceValue::Bytes("xy"), nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ComposeTraceText("M", {c.Value}), c.Text ? std::string("M,") + c.Text : std::string("M"));
    }
    EXPECT_EQ(ComposeTraceText("WaitFor", {5, "ABC", true}), "WaitFor,5,'ABC',True");
}

TEST(TraceRecord, DayNumbersCountFromTheFirstOfJanuaryOfYearOne)
{
    EXPECT_EQ(TraceDayNumber(QDate(1, 1, 1)), 1);
    EXPECT_EQ(TraceDayNumber(QDate(1899, 12, 30)), 693594);
    EXPECT_EQ(TraceDayNumber(QDate(2024, 3, 5)), 738950);
    EXPECT_EQ(TraceStampOf(FixedTraceTime()).Time, 50829123);
}

TEST(TraceRecord, SessionListRoundTripAndEmptyList)
{
    EXPECT_EQ(ToHex(WriteTraceSessionList({})), "01 00");
    const std::vector<TTraceSessionEntry> list = {{{738950, 1}, "20240305_140709_00", {738950, 99}},
                                                  {{738950, 2}, "20240305_140709_01", {0, 0}}};
    const auto back = ReadTraceSessionList(WriteTraceSessionList(list));
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[1].Name, "20240305_140709_01");
    EXPECT_EQ((*back)[0].End, (TTraceStamp{738950, 99}));
    EXPECT_FALSE(ReadTraceSessionList(Hex("01 02 05")).has_value());
    // A stamp outside 32 bits is refused.
    EXPECT_FALSE(ReadTraceSessionList(Hex("01 13 00 00 00 00 01 00 00 00 02 00 06 00 02 00 02 00 00")).has_value());
}

TEST(TraceRecord, SessionChoice)
{
    struct TCase {
        std::string Received;
        std::string Name;
    };
    const TCase cases[] = {
        {"abc\r\n", "abc"},
        {"abc", "abc"},
        {"ab\r\ncd", "abcd"},          // the first CR LF, wherever it stands
        {"a\r\nb\r\n", "ab\r\n"},       // only the first
        {"\r\n", "\r\n"},               // two characters: kept
        {std::string("ab\0cd", 5), "ab"}, // up to the first zero byte
        {std::string(256, 'N'), std::string(256, 'N')},
        {"", ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TraceSessionChoice(c.Received), c.Name) << ToHex(c.Received);
}
