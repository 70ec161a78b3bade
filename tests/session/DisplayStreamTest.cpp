#include "uOrvDisplay.h"
#include "uOrvStream.h"

#include "Exception.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The smallest display engine: records are only collected.
class TTestStream : public TOrvStream {
public:
    TTestStream(int Rows = 24, int Cols = 80) : TOrvStream(Rows, Cols, false) { SetDisplay(new TOrvdisplay(Rows, Cols)); }
    void eraseUnprotectedCharacter(int, int) override {}
    void readModifiedCommand() override {}
    void resetModifiedDataTab() override {}
    std::string Record() const { return std::string(FRecBuf.begin(), FRecBuf.begin() + FRecLen); }
    // Non-display data, as an engine reports it for its replies.
    std::vector<TLogMask> Secret;

protected:
    std::vector<TLogMask> NonDisplayRanges(const uint8_t*, int) override { return Secret; }
};

struct TSink {
    std::vector<std::string> Sent;
    void Write(const uint8_t* Buf, int Len) { Sent.emplace_back(reinterpret_cast<const char*>(Buf), static_cast<size_t>(Len)); }
};

std::string Bytes(const TOrvdisplay::TPlane& Plane, int From, int To)
{
    return std::string(Plane.begin() + From, Plane.begin() + To);
}

} // namespace

TEST(OrvDisplay, CursorPositionOutOfRangeBecomesZero)
{
    struct TCase {
        int Pos, Want, Row, Col;
    };
    const TCase cases[] = {{-1, 0, 1, 1}, {1920, 0, 1, 1}, {81, 81, 2, 2}, {1919, 1919, 24, 80}, {0, 0, 1, 1}};
    TOrvdisplay d(24, 80);
    for (const TCase& c : cases) {
        d.SetCursorPosition(500);
        d.SetCursorPosition(c.Pos);
        EXPECT_EQ(d.CursorPosition(), c.Want) << c.Pos;
        EXPECT_EQ(d.CursorRow(), c.Row) << c.Pos;
        EXPECT_EQ(d.CursorCol(), c.Col) << c.Pos;
    }
}

TEST(OrvDisplay, StatusCallbackOnlyOnChange)
{
    TLogCapture logs(5);
    TOrvdisplay d(24, 80);
    std::vector<QObject*> senders;
    d.SetOnStatusChange(TNotifyEvent::FromCallable([&](QObject* s) { senders.push_back(s); }));
    d.SetHostLock(lrSystem);
    d.SetHostLock(lrSystem);
    d.SetHostLock(0);
    d.SetHostLock(0);
    ASSERT_EQ(senders.size(), 2u);
    EXPECT_EQ(senders[0], &d);
    EXPECT_EQ(d.Status(), "");
    d.SetHostLock(lrWaiting);
    d.unlock();
    EXPECT_EQ(d.Status(), "");
    EXPECT_EQ(senders.size(), 4u);
    // The unchanged text is logged all the same.
    const std::string log = logs.Messages();
    EXPECT_NE(log.find("OldStatus: SYSTEM ; NewStatus: SYSTEM\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("OldStatus:  ; NewStatus: SYSTEM\r\n"), std::string::npos) << log;
}

TEST(OrvDisplay, ClearTouchesOnlyTheScreenCells)
{
    TOrvdisplay d(24, 80);
    d.CharPlane.fill(0x41);
    d.AttrPlane.fill(0x42);
    d.FlagPlane.fill(0x01);
    d.ExtPlane.fill(0x43);
    d.SetFormatted(true);
    d.SetCursorPosition(100);
    d.clear();
    EXPECT_EQ(Bytes(d.CharPlane, 0, 1920), std::string(1920, '\0'));
    EXPECT_EQ(Bytes(d.FlagPlane, 0, 1920), std::string(1920, '\x08'));
    EXPECT_EQ(Bytes(d.AttrPlane, 0, 1920), std::string(1920, '\0'));
    EXPECT_EQ(Bytes(d.ExtPlane, 0, 1920), std::string(1920, '\0'));
    EXPECT_EQ(Bytes(d.CharPlane, 1920, TOrvdisplay::PlaneSize), std::string(TOrvdisplay::PlaneSize - 1920, 'A'));
    EXPECT_EQ(Bytes(d.FlagPlane, 1920, TOrvdisplay::PlaneSize), std::string(TOrvdisplay::PlaneSize - 1920, '\x01'));
    EXPECT_FALSE(d.Formatted());
    EXPECT_EQ(d.CursorPosition(), 0);
}

TEST(OrvDisplay, UpdateClearsOnlyTheChangedBit)
{
    TOrvdisplay d(24, 80);
    d.FlagPlane[0] = 0xFF;
    d.FlagPlane[1] = 0x08;
    d.FlagPlane[1919] = 0x0C;
    d.FlagPlane[1920] = 0xFF;
    d.update();
    EXPECT_EQ(d.FlagPlane[0], 0xF7);
    EXPECT_EQ(d.FlagPlane[1], 0x00);
    EXPECT_EQ(d.FlagPlane[1919], 0x04);
    EXPECT_EQ(d.FlagPlane[1920], 0xFF);
    EXPECT_TRUE(d.Updated());
}

TEST(OrvDisplay, SizeBeyondThePlanesIsRefused)
{
    EXPECT_THROW(TOrvdisplay(28, 132), Exception);
    EXPECT_THROW(TOrvdisplay(0, 80), Exception);
    TOrvdisplay d(27, 132);
    EXPECT_EQ(d.GetSize(), 3564);
    EXPECT_THROW(d.SetSize(-1, 80), Exception);
    d.SetCursorPosition(3000);
    d.SetSize(24, 80);
    EXPECT_EQ(d.CursorPosition(), 0);
    EXPECT_EQ(d.Rows(), 24);
}

TEST(OrvStream, ANewStreamTranslatesWithCP037Slash2AndWaitsForTheHost)
{
    TTestStream s(27, 132);
    // CP037 asked for, CP037/2 loaded: the brackets sit where a 3270 keyboard puts them.
    EXPECT_EQ(s.EbcToAsc[0xC1], 'A');
    EXPECT_EQ(s.EbcToAsc[0xAD], '[');
    EXPECT_EQ(s.AscToEbc['['], 0xAD);
    EXPECT_EQ(s.GetStatus(), "WAITING");
    EXPECT_EQ(s.GetDsLen(), 0);
    EXPECT_EQ(s.GetRows(), 27);
    EXPECT_EQ(s.GetCols(), 132);
    EXPECT_FALSE(s.GetOnOutput());
}

TEST(OrvStream, HostWriteDoublesIacAndSendsOnlyWhenWired)
{
    TTestStream s;
    TSink sink;
    s.HostWrite(reinterpret_cast<const uint8_t*>("\x01\xFF\x02"), 3);
    const std::vector<uint8_t> last = s.LastOutput();
    EXPECT_EQ(ToHex(std::string(last.begin(), last.end())), "01 FF FF 02");
    s.SetOnOutput(TOrvOutputEvent(&sink, &TSink::Write));
    s.HostWrite(reinterpret_cast<const uint8_t*>("\x01\xFF\x02"), 3);
    ASSERT_EQ(sink.Sent.size(), 1u);
    EXPECT_EQ(ToHex(sink.Sent[0]), "01 FF FF 02");
}

TEST(OrvStream, NonDisplayRangesFollowTheDoublingToTheOutputCallback)
{
    struct TCase {
        const char* Record;
        std::vector<TLogMask> Secret;
        std::vector<std::pair<size_t, size_t>> Seen; // offset, length on the wire
    } cases[] = {
        {"41 42 43", {{1, 1}}, {{1, 1}}},
        {"FF 42 FF 43", {{1, 3}}, {{2, 4}}},      // the doubled 0xFF inside stays inside
        {"FF FF 41", {{2, 1}}, {{4, 1}}},         // a range after doubled bytes moves on
        {"41 42", {{1, 10}, {5, 2}}, {{1, 1}}},   // clipped to the record, empty ones dropped
    };
    for (const auto& c : cases) {
        TTestStream s;
        s.Secret = c.Secret;
        std::vector<std::pair<size_t, size_t>> seen;
        s.SetOnOutput(TOrvOutputEvent::FromCallable([&](const uint8_t*, int) {
            for (const TLogMask& m : TOrvStreamBase::CurrentOutputMasks())
                seen.emplace_back(m.Offset, m.Length);
        }));
        const std::string r = Hex(c.Record);
        s.HostWrite(reinterpret_cast<const uint8_t*>(r.data()), static_cast<int>(r.size()));
        EXPECT_EQ(seen, c.Seen) << c.Record;
        EXPECT_TRUE(TOrvStreamBase::CurrentOutputMasks().empty()); // only during the call
    }
}

TEST(OrvStream, HostWriteOfAFullBufferOfIacFits)
{
    TTestStream s;
    TSink sink;
    s.SetOnOutput(TOrvOutputEvent(&sink, &TSink::Write));
    const std::string all(TOrvStream::BufferSize, '\xFF');
    s.HostWrite(reinterpret_cast<const uint8_t*>(all.data()), static_cast<int>(all.size()));
    ASSERT_EQ(sink.Sent.size(), 1u);
    EXPECT_EQ(sink.Sent[0], std::string(2 * all.size(), '\xFF'));
}

TEST(OrvStream, RecordsOfAnyLengthAreTakenWhole)
{
    TTestStream s;
    std::string record;
    for (int i = 0; i < 5 * 8192 + 8; ++i)
        record.push_back(static_cast<char>(i * 7));
    for (size_t at = 0; at < record.size(); at += 8192) {
        const std::string piece = record.substr(at, 8192);
        s.AddBuffer(reinterpret_cast<const uint8_t*>(piece.data()), static_cast<int>(piece.size()));
    }
    EXPECT_EQ(s.GetDsLen(), static_cast<int>(record.size()));
    EXPECT_EQ(s.Record(), record);
    EXPECT_FALSE(s.RecordTruncated());
    s.ProcessData();
    EXPECT_EQ(s.GetDsLen(), 0);
}

TEST(OrvStream, HostileRecordIsCutAtTheLimit)
{
    TTestStream s;
    const std::string piece(8192, 'x');
    for (int i = 0; i < TOrvStream::MaxRecordSize / 8192 + 3; ++i)
        s.AddBuffer(reinterpret_cast<const uint8_t*>(piece.data()), 8192);
    EXPECT_EQ(s.GetDsLen(), TOrvStream::MaxRecordSize);
    EXPECT_TRUE(s.RecordTruncated());
    s.DiscardRecord();
    EXPECT_EQ(s.GetDsLen(), 0);
    EXPECT_FALSE(s.RecordTruncated());
}

TEST(OrvStream, StatusCallbackIsTheDisplays)
{
    TTestStream s;
    int calls = 0;
    s.SetOnStatusChange(TNotifyEvent::FromCallable([&](QObject*) { ++calls; }));
    s.Display()->SetHostLock(lrSystem);
    EXPECT_EQ(calls, 1);
    // The stream's own lock is separate from the display's.
    s.SetStreamLock(0);
    EXPECT_EQ(s.GetStatus(), "");
    EXPECT_EQ(s.Display()->Status(), "SYSTEM");
}

TEST(OrvStream, ClearEmptiesDisplayAndRecord)
{
    TTestStream s;
    s.AddBuffer(reinterpret_cast<const uint8_t*>("abc"), 3);
    s.Display()->CharPlane[5] = 'Q';
    s.ClearOutput();
    EXPECT_EQ(s.Display()->CharPlane[5], 0);
    EXPECT_EQ(s.GetDsLen(), 3);
    s.clear();
    EXPECT_EQ(s.GetDsLen(), 0);
}

TEST(OrvStreamThreads, SendsFromTwoThreadsNeverMix)
{
    TTestStream s;
    std::mutex lock;
    std::vector<std::string> sent;
    s.SetOnOutput(TOrvOutputEvent::FromCallable([&](const uint8_t* b, int n) {
        std::lock_guard<std::mutex> g(lock);
        sent.emplace_back(reinterpret_cast<const char*>(b), static_cast<size_t>(n));
    }));
    auto writer = [&](char c, int len) {
        const std::string rec(static_cast<size_t>(len), c);
        for (int i = 0; i < 200; ++i)
            s.HostWrite(reinterpret_cast<const uint8_t*>(rec.data()), len);
    };
    std::thread a(writer, 'a', 3000), b(writer, '\xFF', 1500);
    a.join();
    b.join();
    ASSERT_EQ(sent.size(), 400u);
    for (const std::string& r : sent)
        EXPECT_TRUE(r == std::string(3000, 'a') || r == std::string(3000, '\xFF'));
}
