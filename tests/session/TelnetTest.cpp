/*
 * Tests a telnet session class against a scripted fake host on loopback, checking option
 * negotiation, record framing, gateways, TLS, connect failures, thread handling and
 * connection-string parsing. TTestStream stands in for the display engine: it notes every piece it
 * is handed and every record it is asked to process, and it can lock the keyboard, mark the screen
 * changed or answer each record. TTestSession installs that stream, shows display rows and answers
 * NEW-ENVIRON requests. TEventLog registers for every session event and notes its order, thread
 * and time, so each test can wait on events and compare the full sequence. Each test builds a
 * TFakeScript, starts a TFakeHost with it, aims a session at the returned port and then checks
 * what both ends saw.
 */
#include "uOrvTelnet.h"

#include "uOrvCodePage.h"

#include "hosts/FakeHost.h"
#include "support/LogCapture.h"
#include "support/LoopbackPort.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace FakeTelnet;
using namespace std::chrono_literals;

namespace {

// A display engine that only collects: it notes each piece and each record, and can be
// told to mark the screen changed, lock the keyboard or answer every record.
class TTestStream : public TOrvStream {
public:
    // The base stream and its display are both 24 by 80. The stream lock starts at 0, so records
    // can be shown and rows read back before any host screen arrives.
    TTestStream() : TOrvStream(24, 80, false)
    {
        SetDisplay(new TOrvdisplay(24, 80));
        SetStreamLock(0);
    }
    // These editing overrides are empty. The tests here check records, rows and events only.
    void eraseUnprotectedCharacter(int, int) override {}
    void readModifiedCommand() override {}
    void resetModifiedDataTab() override {}

    // The piece's length is noted under Lock before the base class takes the bytes, so
    // PiecesAtProcess can later show how a record arrived. For example, an 8200-byte record handed
    // over in a single call leaves {8200}.
    void AddBuffer(const uint8_t* Buf, int Len) override
    {
        {
            std::lock_guard<std::mutex> g(Lock);
            Pieces.push_back(Len);
        }
        TOrvStream::AddBuffer(Buf, Len);
    }
    void ProcessData() override
    {
        // The record is copied out of FRecBuf, limited to FRecLen bytes, before any of the hooks
        // below can act on the stream.
        const std::string record(FRecBuf.begin(), FRecBuf.begin() + FRecLen);
        // With LockOnRecord set, a system host lock goes on and the stream lock is cleared.
        // KeyboardUnlocksAfterSilence uses this to see KbdLocked right after the record and
        // KbdUnLocked once the host is silent.
        if (LockOnRecord) {
            Display()->SetHostLock(lrSystem);
            SetStreamLock(0);
        }
        if (MarkUpdated)
            Display()->SetUpdated(true);
        // The answer is "re:" plus at most the first 8 bytes of the record. "secret screen" gives
        // "re:secret s", and "hello" gives "re:hello". It goes out through HostWrite, so it
        // travels with the same framing as any other application send.
        if (Answer) {
            const std::string reply = "re:" + record.substr(0, 8);
            HostWrite(reinterpret_cast<const uint8_t*>(reply.data()), static_cast<int>(reply.size()));
        }
        {
            // Noted last, so a test that saw the record also finds the answer sent.
            std::lock_guard<std::mutex> g(Lock);
            Records.push_back(record);
            PiecesAtProcess.push_back(Pieces);
            Pieces.clear();
        }
        // "boom" throws only after it has been noted. RecordsCommandsAndDataMark can then show
        // that a rejected record still counts and that the next record still arrives.
        if (record == "boom")
            throw Exception("record rejected");
        TOrvStream::ProcessData();
    }
    // Returns a copy taken under Lock, so the caller can read it while the reader keeps adding
    // records.
    std::vector<std::string> TakeRecords()
    {
        std::lock_guard<std::mutex> g(Lock);
        return Records;
    }
    size_t RecordCount()
    {
        std::lock_guard<std::mutex> g(Lock);
        return Records.size();
    }

    // Lock guards Pieces, PiecesAtProcess and Records. These are filled on whichever thread
    // delivers data and read on the test thread.
    std::mutex Lock;
    // Lengths passed to AddBuffer since the last record was processed. The vector is cleared each
    // time a record is noted.
    std::vector<int> Pieces;
    // One entry per processed record: the piece lengths that built it, in arrival order.
    std::vector<std::vector<int>> PiecesAtProcess;
    std::vector<std::string> Records;
    // The switches are atomic because the test thread sets them while another thread may be
    // running ProcessData.
    std::atomic<bool> LockOnRecord{false};
    std::atomic<bool> MarkUpdated{false};
    std::atomic<bool> Answer{false};
};

class TTestSession : public TOrvTelnet {
public:
    // The test stream is installed in the constructor so that TestStream() works before Connect.
    // The idle wait of 10 s and connect timeout of 5 s are the starting values, and tests lower
    // them with SetIdleWait and SetConnectTimeout.
    explicit TTestSession(TConnKind Kind = TConnKind::Tn3270E) : FKind(Kind)
    {
        CreateTnStream();
        FIdleWaitMs = 10000;
        FConnectTimeoutMs = 5000;
    }
    // The connection is stopped while this class's members still exist. The reader calls overrides
    // such as NegociateSubOption, which touch Subs and SubLock.
    ~TTestSession() override { ShutdownConnection(); }

    void CreateTnStream() override { SetStream(std::make_shared<TTestStream>()); }
    // The static_cast relies on CreateTnStream having installed a TTestStream, which the
    // constructor does.
    TTestStream& TestStream() { return static_cast<TTestStream&>(*Stream()); }
    // Counts field rebuilds. PlainTextRecordIsShown expects exactly one after a plain-text screen.
    void GenHostFields() override { ++FieldRebuilds; }
    void SendAid(const std::string&) override {}
    // Row is 1-based. Row 2 reads cells 80 to 159 of CharPlane under the display lock, and any
    // zero byte is shown as a space.
    std::string GetScreenRowEx(int Row, bool, bool) override
    {
        auto* d = TestStream().Display();
        auto g = d->Lock();
        std::string row;
        for (int c = 0; c < d->Cols(); ++c) {
            const uint8_t b = d->CharPlane[static_cast<size_t>((Row - 1) * d->Cols() + c)];
            row.push_back(b ? static_cast<char>(b) : ' ');
        }
        return row;
    }
    std::string GetTermType() override { return TermType; }
    // FKind decides which connection-string keys apply, so the same text can set different values
    // for a 3270, 5250 or printer session.
    void SetConnString(const std::string& Text) override { ReadConnString(Text, FKind); }
    bool ApplyConnItem(TConnKey Key, const std::string& Value) override
    {
        // EXT is taken only by a TN3270E session. Any other kind passes the key to the base class,
        // and TransportKeysAndDefaults shows that a 5250 session then keeps Extended false.
        if (Key == TConnKey::EXT && FKind == TConnKind::Tn3270E) {
            SetExtended(ConnYes(Value));
            return true;
        }
        return TOrvTelnet::ApplyConnItem(Key, Value);
    }
    // Every sub-negotiation is noted raw before any answer, so tests can compare exactly what
    // reached this hook.
    void NegociateSubOption(const uint8_t* Data, int Len) override
    {
        {
            std::lock_guard<std::mutex> g(SubLock);
            Subs.emplace_back(reinterpret_cast<const char*>(Data), static_cast<size_t>(Len));
        }
        if (Len >= 2 && Data[0] == OrvTelnetWire::NEW_ENVIRON && Data[1] == OrvTelnetWire::SEND) {
            // The reply follows the NEW-ENVIRON layout: IAC SB 0x27 IS, a VAR named USER with its
            // VALUE, then a USERVAR carrying a password VALUE, closed by IAC SE.
            // PasswordsStayOutOfTheLogs checks that this value reaches the host but never the
            // logs.
            const std::string reply = Hex("FF FA 27 00 00") + "USER" + Hex("01") + "bob" + Hex("03") + "IBMSUBSPW" + Hex("01") +
                                      "s3cr3t" + Hex("FF F0");
            // The reply is sent before the base class handles the same request.
            SendTelnet(reply.data(), static_cast<int>(reply.size()));
        }
        TOrvTelnet::NegociateSubOption(Data, Len);
    }
    std::vector<std::string> TakeSubs()
    {
        std::lock_guard<std::mutex> g(SubLock);
        return Subs;
    }
    void SetIdleWait(int Ms) { FIdleWaitMs = Ms; }
    void SetConnectTimeout(int Ms) { FConnectTimeoutMs = Ms; }

    // Reported as the terminal type. NegotiationAnswers and LongSubNegotiationIsCutAtHundredBytes
    // expect these 12 bytes in the terminal-type reply.
    std::string TermType = "IBM-3278-2-E";
    std::atomic<int> FieldRebuilds{0};
    std::mutex SubLock;
    std::vector<std::string> Subs;

private:
    // Set once at construction, and passed to ReadConnString on each SetConnString call.
    TConnKind FKind;
};

const char* EventName(TCallBackEvent e)
{
    // The array is indexed by the event's numeric value, so its order has to follow TCallBackEvent
    // from ceSessionConnected through ceEndDocument.
    static const char* names[] = {"Connected",  "ConnectFail", "Disconnected", "State",   "ScreenChanged",
                                  "KbdLocked",  "KbdUnLocked", "IsAlive",      "SendAid", "Noevent",
                                  "Connecting", "Disconnecting", "StartDocument", "EndDocument"};
    return names[e];
}

// Every session event, in order, with the thread it came on.
class TEventLog {
public:
    // One handler is registered per event value in the range. Each handler appends the event's
    // name, the calling thread and a steady-clock time under FLock, so the three vectors stay the
    // same length.
    explicit TEventLog(TOrvComApi& Session)
    {
        for (int e = ceSessionConnected; e <= ceEndDocument; ++e) {
            const auto ev = static_cast<TCallBackEvent>(e);
            Session.RegisterNotification(nullptr, TNotifyEvent::FromCallable([this, ev](TObject*) {
                std::lock_guard<std::mutex> g(FLock);
                FEvents.push_back(EventName(ev));
                FThreads.push_back(std::this_thread::get_id());
                FTimes.push_back(std::chrono::steady_clock::now());
            }),
                                         ev);
        }
    }
    std::string Text() const
    {
        std::lock_guard<std::mutex> g(FLock);
        std::string s;
        for (const std::string& e : FEvents)
            s += (s.empty() ? "" : " ") + e;
        return s;
    }
    int Count(const char* Name) const
    {
        std::lock_guard<std::mutex> g(FLock);
        return static_cast<int>(std::count(FEvents.begin(), FEvents.end(), Name));
    }
    // Polls Count until the event has been seen Times times or Timeout passes. The result says
    // which happened.
    bool Wait(const char* Name, int Times = 1, std::chrono::milliseconds Timeout = 10s) const
    {
        return WaitFor([&] { return Count(Name) >= Times; }, Timeout);
    }
    // Scans from the end to find the latest matching event. It returns a default time_point when
    // the event never came.
    std::chrono::steady_clock::time_point TimeOfLast(const char* Name) const
    {
        std::lock_guard<std::mutex> g(FLock);
        for (size_t i = FEvents.size(); i-- > 0;)
            if (FEvents[i] == Name)
                return FTimes[i];
        return {};
    }
    std::vector<std::thread::id> Threads() const
    {
        std::lock_guard<std::mutex> g(FLock);
        return FThreads;
    }

private:
    // Mutable so that the const readers can still lock.
    mutable std::mutex FLock;
    // FEvents, FThreads and FTimes are parallel: index i in each describes the same event.
    std::vector<std::string> FEvents;
    std::vector<std::thread::id> FThreads;
    std::vector<std::chrono::steady_clock::time_point> FTimes;
};

// Counts the entries of /proc/self/fd. These include "." and ".." and the descriptor opendir
// holds, so the value only serves to compare two counts taken the same way.
int OpenFiles()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

// Points the session at the fake host.
void Aim(TTestSession& S, int Port, const std::string& Extra = "")
{
    S.SetConnString("127.0.0.1;PORT=" + std::to_string(Port) + Extra);
}

// The host asks for binary mode both ways and end-of-record; the client agrees.
TFakeScript& Binary(TFakeScript& S)
{
    // Each side sends three 3-byte commands, 9 bytes in all. SendsFromBothThreadsStayWhole waits
    // for the client's 9 before it sends anything itself.
    return S.Send(Cmd(DO, 0) + Cmd(WILL, 0) + Cmd(DO, 25)).Expect(Cmd(WILL, 0) + Cmd(DO, 0) + Cmd(WILL, 25));
}

bool WaitIdle(TTestSession& S)
{
    // Idle means both that the session holds no reader and that no reader it started is still
    // running.
    return WaitFor([&] { return !S.HasReader() && S.LiveReaderCount() == 0; }, 10s);
}

bool WaitNoReaderThreads()
{
    // This counts reader threads across the whole process, not just one session's.
    return WaitFor([] { return OrvTelnet::TThSocketRead::LiveThreads() == 0; }, 10s);
}

} // namespace

// ---------------------------------------------------------------------------------------

TEST(TelnetThreads, NegotiationAnswers)
{
    TLogCapture logs(6);
    // Each row: what the host sends, the client's whole answer, and, where it matters, the
    // binary mode afterwards. A timing mark follows every row: it is always answered, so
    // the answer before it shows that nothing else came.
    struct TRow {
        std::string Sent, Answer;
        int Binary = -1;
    };
    // Rows run in order on one connection, so each row starts from the modes the rows above it
    // left. For example, the third row finds binary mode already on both ways.
    const std::vector<TRow> rows = {
        {Cmd(DO, 0), Cmd(WILL, 0), 1},
        {Cmd(WILL, 0), Cmd(DO, 0), 1},
        // Requests for what is in effect already get no answer, on either side.
        {Cmd(DO, 0) + Cmd(WILL, 0), "", 1},
        {Cmd(DONT, 3) + Cmd(WONT, 3) + Cmd(WONT, 6) + Cmd(DONT, 25), ""},
        {Cmd(DO, 3), Cmd(WILL, 3)},
        {Cmd(WILL, 3) + Cmd(WILL, 25) + Cmd(DO, 25) + Cmd(WILL, 39) + Cmd(DO, 39),
         Cmd(DO, 3) + Cmd(DO, 25) + Cmd(WILL, 25) + Cmd(DO, 39) + Cmd(WILL, 39)},
        {Cmd(DO, 3) + Cmd(WILL, 3) + Cmd(DO, 25) + Cmd(WILL, 25) + Cmd(DO, 39), ""},
        // A timing mark is no mode: asked again, it is answered again.
        {Cmd(WILL, 6) + Cmd(WILL, 6), Cmd(DO, 6) + Cmd(DO, 6)},
        // Terminal type and location are the terminal's to send; the host's offer stays unanswered.
        {Cmd(WILL, 24) + Cmd(DO, 24), Cmd(WILL, 24)},
        {Cmd(WILL, 23) + Cmd(DO, 23), Cmd(WILL, 23) + Sub("\x17TOrvTelnet")},
        {Cmd(DO, 24) + Cmd(DO, 23), ""},
        // Refusals are answered every time; ending what never ran is not.
        {Cmd(DO, 99) + Cmd(DO, 99), Cmd(WONT, 99) + Cmd(WONT, 99)},
        {Cmd(DONT, 99) + Cmd(WONT, 99), ""},
        {Cmd(WILL, 128), Cmd(WONT, 128)},
        {Sub("\x18\x01"), Sub(std::string("\x18\x00", 2) + "IBM-3278-2-E")},
        // Ending a mode is acknowledged once, and ends it.
        {Cmd(DONT, 0), Cmd(WONT, 0), 0},
        {Cmd(DONT, 0), "", 0},
        {Cmd(DO, 0), Cmd(WILL, 0), 1},
        {Cmd(WONT, 0) + Cmd(WONT, 0), Cmd(DONT, 0), 0},
        {Cmd(DONT, 25) + Cmd(WONT, 25) + Cmd(DONT, 25), Cmd(WONT, 25) + Cmd(DONT, 25)},
        {Cmd(DONT, 24) + Cmd(DONT, 23), Cmd(WONT, 24) + Cmd(WONT, 23)},
    };
    TTestSession session;
    TEventLog events(session);
    TFakeHost host;
    TFakeScript s;
    for (size_t i = 0; i < rows.size(); ++i) {
        const TRow& r = rows[i];
        // Each step expects the row's answer and then WILL 6 for the timing mark. An extra or
        // missing reply therefore shows up as a mismatch before the WILL 6.
        s.Send(r.Sent + Cmd(DO, 6)).Expect(r.Answer + Cmd(WILL, 6));
        // The binary-mode check runs on the host side after the expected answer was read, so it
        // sees the mode that answer set.
        if (r.Binary >= 0)
            s.Do(
                [&session, r](TFakeConnection&, std::string& why) {
                    why = "binary mode " + std::to_string(session.BinaryMode()) + " after " + ToHex(r.Sent);
                    return session.BinaryMode() == (r.Binary == 1);
                },
                "row " + std::to_string(i));
    }
    // This closing terminal-type request is what the assertions below expect to end the session,
    // with "Invalid Terminal Type or LU Name".
    s.Send(Sub("\x18\x01"));
    const int port = host.Start(s);

    Aim(session, port);
    session.Connect();
    ASSERT_TRUE(events.Wait("Disconnected"));
    EXPECT_EQ(host.Errors(), std::vector<std::string>());
    // No event besides these three: the refused and ignored options raise none.
    EXPECT_EQ(events.Text(), "Connecting Connected Disconnected");
    EXPECT_EQ(session.LastErrMsg(), "Invalid Terminal Type or LU Name");
    EXPECT_FALSE(session.IsConnected());
    const std::string messages = logs.Messages();
    // $63 and $80 are options 99 and 128 written in hex.
    EXPECT_NE(messages.find("WARNING: Negociate option is ignored: $63."), std::string::npos);
    EXPECT_NE(messages.find("WARNING: Negociate option is ignored: $80."), std::string::npos);
    EXPECT_NE(messages.find("TN_ERROR: Invalid Terminal Type or LU Name."), std::string::npos);
    EXPECT_NE(messages.find("Connecting. Host: 127.0.0.1 Port: " + std::to_string(port)), std::string::npos);
    EXPECT_NE(logs.Dumps().find("TN STREAM SENT (ASCII): 3 BYTES"), std::string::npos);
}

TEST(TelnetThreads, Tn3270eFollowsExtended)
{
    // The same checks run once with EXT=y and once with EXT=n, each on a fresh session and host.
    for (const bool extended : {true, false}) {
        TTestSession session;
        TEventLog events(session);
        // The mode as the host sees it after each step.
        auto mode = [&session](bool Tn3270E, bool Binary) {
            return [&session, Tn3270E, Binary](TFakeConnection&, std::string& why) {
                why = "TN3270E " + std::to_string(session.TN3270EMode()) + ", binary " + std::to_string(session.BinaryMode());
                return session.TN3270EMode() == Tn3270E && session.BinaryMode() == Binary;
            };
        };
        TFakeHost host;
        TFakeScript s;
        // With EXT=y, WILL and DO 40 are answered by one WILL 40 and turn binary on with TN3270E.
        // A doubled DONT 40 gets a single WONT 40 and clears both. A later DO 0 turns binary back
        // on without TN3270E.
        if (extended)
            s.Send(Cmd(WILL, 40) + Cmd(DO, 40)).Expect(Cmd(WILL, 40)).Do(mode(true, true))
                .Send(Cmd(DO, 40) + Cmd(DO, 3)).Expect(Cmd(WILL, 3))
                .Send(Cmd(DONT, 40) + Cmd(DONT, 40) + Cmd(DO, 25)).Expect(Cmd(WONT, 40) + Cmd(WILL, 25)).Do(mode(false, false))
                .Send(Cmd(DO, 0) + Cmd(DO, 40) + Cmd(DONT, 40)).Expect(Cmd(WILL, 0) + Cmd(WILL, 40) + Cmd(WONT, 40)).Do(mode(false, true));
        else
            s.Send(Cmd(WILL, 40)).Expect(Cmd(WONT, 40)).Send(Cmd(DO, 40)).Expect(Cmd(WONT, 40))
                .Send(Cmd(DONT, 40) + Cmd(WONT, 40) + Cmd(DO, 3)).Expect(Cmd(WILL, 3)).Do(mode(false, false));
        // Closing the script ends the connection, so Disconnected arrives and the loop can move
        // on.
        s.Close();
        const int port = host.Start(s);
        Aim(session, port, extended ? ";EXT=y" : ";EXT=n");
        // Extended is set by parsing the connection string alone, before any connection.
        EXPECT_EQ(session.Extended(), extended);
        session.Connect();
        ASSERT_TRUE(events.Wait("Disconnected")) << extended;
        EXPECT_EQ(host.Errors(), std::vector<std::string>()) << extended;
    }
}

TEST(TelnetThreads, RecordsCommandsAndDataMark)
{
    TFakeHost host;
    TFakeScript s;
    // The first chunk decodes as: 41; FF FF is one literal FF; FF F1 (NOP) is dropped; 42; FF F9
    // (GA) is dropped; 43; FF EF ends the record. That gives 41 FF 42 43. The pauses keep the
    // later sends in separate chunks.
    Binary(s)
        .Send(Hex("41 FF FF FF F1 42 FF F9 43") + Hex("FF EF"))
        .Send(Hex("FF F2"))
        .Pause(50)
        .SendRecord("boom")
        .Pause(50)
        .SendRecord("after");
    const int port = host.Start(s);
    TTestSession session;
    TEventLog events(session);
    Aim(session, port);
    session.Connect();
    // The data mark, FF F2, unlocks the keyboard. That is the only KbdUnLocked in the expected
    // sequence.
    ASSERT_TRUE(events.Wait("KbdUnLocked"));
    ASSERT_TRUE(WaitFor([&] { return session.TestStream().RecordCount() == 3; }));
    // "after" arriving shows that the exception thrown for "boom" did not stop the session from
    // delivering records.
    EXPECT_EQ(session.TestStream().TakeRecords(), (std::vector<std::string>{Hex("41 FF 42 43"), "boom", "after"}));
    EXPECT_EQ(host.Errors(), std::vector<std::string>());
    session.Disconnect();
    ASSERT_TRUE(events.Wait("Disconnected"));
    EXPECT_EQ(events.Text(), "Connecting Connected KbdUnLocked Disconnecting Disconnected");
}

TEST(TelnetThreads, LongSubNegotiationIsCutAtHundredBytes)
{
    TFakeHost host;
    // Two bytes of request plus 148 letters make 150 bytes, which is 50 over the 100 the hook
    // receives.
    std::string data = "\x18\x01";
    for (int i = 0; i < 148; ++i)
        data.push_back(static_cast<char>('a' + i % 26));
    TFakeScript s;
    s.Send(Sub(data) + Sub("\x80\x01"));
    const int port = host.Start(s);
    TTestSession session;
    TEventLog events(session);
    Aim(session, port);
    session.Connect();
    ASSERT_TRUE(WaitFor([&] { return session.TakeSubs().size() == 2; }));
    const auto subs = session.TakeSubs();
    EXPECT_EQ(subs[0], data.substr(0, 100));
    // The short request reaches the hook with the 0xFF of its closing IAC SE still attached, as
    // this expectation requires.
    EXPECT_EQ(subs[1], "\x80\x01\xFF");
    // The long one was a terminal-type request: answered once.
    EXPECT_TRUE(host.WaitReceived(0, 4 + 12 + 2));
    EXPECT_EQ(host.Received(0).substr(0, 18), Sub(std::string("\x18\x00", 2) + "IBM-3278-2-E"));
}

TEST(TelnetThreads, PlainTextRecordIsShown)
{
    TFakeHost host;
    TFakeScript s;
    s.SendRecord("\x01\x02\x03\x04\x05Hello\r\nWorld");
    const int port = host.Start(s);
    TTestSession session;
    TEventLog events(session);
    Aim(session, port);
    session.Connect();
    ASSERT_TRUE(events.Wait("ScreenChanged"));
    // Five letters and 75 spaces fill the 80 columns. The text is split at the line break onto row
    // 2.
    EXPECT_EQ(session.GetScreenRow(1), "Hello" + std::string(75, ' '));
    EXPECT_EQ(session.GetScreenRow(2), "World" + std::string(75, ' '));
    EXPECT_EQ(session.TestStream().Display()->CursorPosition(), 0);
    // A plain-text screen rebuilds the fields once, and the cursor stays at 0.
    EXPECT_EQ(session.FieldRebuilds.load(), 1);
    // Plain text is no data-stream record.
    EXPECT_EQ(session.TestStream().RecordCount(), 0u);
    EXPECT_EQ(session.TestStream().GetDsLen(), 0);
}

TEST(TelnetThreads, LongRecordsReachTheStreamWhole)
{
    const std::string r8200(8200, 'x');
    std::string r30000;
    // The 30000-byte record holds every byte value, 0xFF included, so escaping has to round-trip
    // for the record to compare equal.
    for (int i = 0; i < 30000; ++i)
        r30000.push_back(static_cast<char>(i % 256));
    TFakeHost host;
    TFakeScript s;
    Binary(s).SendRecord(r8200).Pause(100).SendRecord(r30000);
    const int port = host.Start(s);
    TTestSession session;
    Aim(session, port);
    session.Connect();
    ASSERT_TRUE(WaitFor([&] { return session.TestStream().RecordCount() == 2; }));
    const auto records = session.TestStream().TakeRecords();
    EXPECT_EQ(records[0], r8200);
    EXPECT_EQ(records[1], r30000);
    std::lock_guard<std::mutex> g(session.TestStream().Lock);
    // The whole 8200-byte record was handed to AddBuffer in one call before it was processed.
    EXPECT_EQ(session.TestStream().PiecesAtProcess[0], (std::vector<int>{8200}));
}

TEST(TelnetThreads, GatewayAnswers)
{
    struct TCase {
        std::string ConnString; // "@" stands for the fake host's port
        bool SetHostAndPort;
        std::string Target;
    };
    // Each case gives the connection string, whether Host and Port are set afterwards, and the
    // target the gateway reply must name.
    const TCase cases[] = {
        {"H;PORT=992;DBG=0;GWIP=127.0.0.1;GWPORT=@", false, "H 992"},
        {"H;port=992;GWIP=127.0.0.1;GWPORT=@", false, "H 992"},
        {"H;DBG=0;GWIP= 127.0.0.1 ;GWPORT=@", false, "H"},
        {"127.0.0.1", true, "127.0.0.1"},
        {"", true, "127.0.0.1 @"},
    };
    for (const TCase& c : cases) {
        TFakeHost host;
        TFakeScript s;
        s.Send(Sub("\x80\x01"));
        const int port = host.Start(s);
        // Replaces every "@" with the fake host's port. A port of 4000 turns "GWPORT=@" into
        // "GWPORT=4000".
        auto fill = [&](std::string t) {
            for (size_t at; (at = t.find('@')) != std::string::npos;)
                t.replace(at, 1, std::to_string(port));
            return t;
        };
        TTestSession session;
        TEventLog events(session);
        session.SetConnString(fill(c.ConnString));
        // SetHost and SetPort come after SetConnString, so they override whatever the string set.
        if (c.SetHostAndPort) {
            session.SetHost("127.0.0.1");
            session.SetPort(port);
        }
        session.Connect();
        ASSERT_TRUE(events.Wait("Connected")) << c.ConnString << " " << session.LastErrMsg();
        // The expected reply is IAC SB, 0x80, 0x00, the target text, then IAC SE. A lower-case
        // port key still counts, and spaces around GWIP are dropped.
        const std::string want = Sub(std::string("\x80\x00", 2) + fill(c.Target));
        EXPECT_TRUE(host.WaitReceived(0, want.size())) << c.ConnString;
        EXPECT_EQ(host.Received(0), want) << c.ConnString;
    }
}

TEST(TelnetThreads, SecondGatewayRequestCloses)
{
    TFakeHost host;
    TFakeScript s;
    // The 50 ms pause lets the first request be answered before the second one arrives.
    s.Send(Sub("\x80\x01")).Pause(50).Send(Sub("\x80\x01"));
    const int port = host.Start(s);
    TTestSession session;
    TEventLog events(session);
    Aim(session, port);
    session.Connect();
    ASSERT_TRUE(events.Wait("Disconnected"));
    EXPECT_EQ(session.LastErrMsg(), "Invalid Terminal Type or LU Name");
}

// Connect failures say where and why after the sentence callers test for: a refusal, a
// name that cannot resolve, and a host that gives no answer in time. The system's reason
// is its C-locale text whatever locale the test runs under.
TEST(TelnetThreads, ConnectFailuresSayWhereAndWhy)
{
    // TLoopbackPort holds a loopback port that nobody listens on, so a connect there is refused.
    const TLoopbackPort closed;
    const int refused = closed.Port();
    TSilentPort silent;
    ASSERT_GT(silent.Port(), 0);
    // A label over 63 characters: no resolver can look the name up.
    const std::string unresolvable = std::string(64, 'a') + ".invalid";
    const struct {
        std::string Target;
        int TimeoutMs;
        std::string Want; // the whole message, or its start when it ends in ": "
    } cases[] = {
        {"127.0.0.1;PORT=" + std::to_string(refused), 5000,
         "Can't establish the connection. 127.0.0.1:" + std::to_string(refused) + ": Connection refused"},
        {unresolvable + ";PORT=23", 5000, "Can't establish the connection. " + unresolvable + ":23: "},
        {"127.0.0.1;PORT=" + std::to_string(silent.Port()), 500,
         "Can't establish the connection. 127.0.0.1:" + std::to_string(silent.Port()) + ": no answer in 0.5 s"},
    };
    // Each case runs on a fresh session with its own connect timeout.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Target);
        TTestSession session;
        session.SetConnectTimeout(c.TimeoutMs);
        TEventLog events(session);
        session.SetConnString(c.Target);
        session.Connect();
        ASSERT_TRUE(events.Wait("ConnectFail"));
        const std::string msg = session.LastErrMsg();
        // A Want ending in ": " is matched as a prefix, and something must follow it: the system's
        // own reason, whose text the test does not fix.
        if (c.Want.ends_with(": ")) {
            EXPECT_TRUE(msg.starts_with(c.Want)) << msg;
            EXPECT_GT(msg.size(), c.Want.size()) << "the system's reason is missing";
        } else {
            EXPECT_EQ(msg, c.Want);
        }
        // A failed connect leaves no reader behind, so a second Connect is not ignored.
        EXPECT_TRUE(WaitIdle(session));
        EXPECT_EQ(events.Text(), "Connecting ConnectFail");
        // A later Connect starts afresh.
        session.Connect();
        ASSERT_TRUE(events.Wait("ConnectFail", 2));
        EXPECT_EQ(session.LastErrMsg(), msg);
        EXPECT_TRUE(WaitIdle(session));
    }
}

TEST(TelnetThreads, HostThatDropsTheLineEndsTheSession)
{
    // The same check runs once with an orderly close and once with an abrupt reset of the line.
    for (const bool abrupt : {false, true}) {
        TFakeHost host;
        TFakeScript s;
        // This data has no end-of-record, so it never becomes a record. The count below stays 0 in
        // both cases.
        Binary(s).Send("\x01\x02partial record");
        if (abrupt)
            s.Reset();
        else
            s.Close();
        const int port = host.Start(s);
        TTestSession session;
        TEventLog events(session);
        Aim(session, port);
        session.Connect();
        ASSERT_TRUE(events.Wait("Disconnected")) << abrupt;
        EXPECT_EQ(events.Text(), "Connecting Connected Disconnected");
        EXPECT_TRUE(WaitIdle(session));
        EXPECT_FALSE(session.IsConnected());
        EXPECT_EQ(session.TestStream().RecordCount(), 0u);
    }
}

TEST(TelnetThreads, CancelledConnectsAndTheSixth)
{
    // A TLS connect to a host that never answers the handshake stays pending.
    TFakeHost silent;
    TFakeScript wait;
    // The host waits up to 10 s for the client to close, which keeps the TLS handshake pending
    // until Close cancels it.
    wait.WaitClientClose(10000);
    const int silentPort = silent.Start(wait, true);
    TFakeHost good;
    TFakeScript hello;
    hello.Send(Cmd(DO, 24)).Expect(Cmd(WILL, 24));
    const int goodPort = good.Start(hello);

    TTestSession session;
    TEventLog events(session);
    // Five connects are cancelled, each reported as its own ConnectFail with "Connection
    // cancelled".
    for (int i = 1; i <= 5; ++i) {
        Aim(session, silentPort, ";SSL=1");
        session.Connect();
        // Waiting for the host to accept the i-th connection means Close cancels the pending TLS
        // handshake, not the TCP connect.
        ASSERT_TRUE(WaitFor([&] { return silent.ConnectionsAccepted() == i; })) << i;
        // Odd rounds close from the test thread, and even rounds close from a separate thread that
        // is joined at once.
        if (i % 2)
            session.Close();
        else
            std::thread([&] { session.Close(); }).join(); // from another thread
        ASSERT_TRUE(events.Wait("ConnectFail", i)) << i;
        EXPECT_EQ(session.LastErrMsg(), "Connection cancelled");
        EXPECT_FALSE(session.HasReader());
    }
    ASSERT_TRUE(WaitIdle(session));
    Aim(session, goodPort);
    session.Connect();
    ASSERT_TRUE(events.Wait("Connected"));
    // Exactly one Connected and one Disconnected: none of the five cancelled attempts reports
    // later on this sixth connection.
    EXPECT_EQ(events.Count("Connected"), 1);
    EXPECT_TRUE(good.WaitReceived(0, 3));
    session.Disconnect();
    ASSERT_TRUE(events.Wait("Disconnected"));
    EXPECT_EQ(events.Count("Disconnected"), 1);
}

TEST(TelnetThreads, TlsConnectionIsVerified)
{
    {
        TFakeHost host;
        host.UseTls(FixturePath("tls/server.pem"), FixturePath("tls/server.key"));
        TFakeScript s;
        Binary(s).SendRecord("secret screen").ExpectRecord("re:secret s");
        const int port = host.Start(s);
        TTestSession session;
        session.SetTlsCaFile(FixturePath("tls/ca.pem"));
        TEventLog events(session);
        session.TestStream().Answer = true;
        // Spaces around the 1 still turn TLS on, as the UseTls check shows before connecting.
        Aim(session, port, ";SSL= 1 ");
        EXPECT_TRUE(session.UseTls());
        session.Connect();
        ASSERT_TRUE(events.Wait("Connected"));
        ASSERT_TRUE(WaitFor([&] { return session.TestStream().RecordCount() == 1; }));
        session.Disconnect();
        ASSERT_TRUE(events.Wait("Disconnected"));
        EXPECT_EQ(host.Errors(), std::vector<std::string>());
    }
    // Neither certificate is accepted against this CA: one is self-signed and the other names
    // another host.
    for (const char* cert : {"selfsigned", "wronghost"}) {
        TFakeHost host;
        host.UseTls(FixturePath(std::string("tls/") + cert + ".pem"), FixturePath(std::string("tls/") + cert + ".key"));
        const int port = host.Start(TFakeScript());
        TTestSession session;
        session.SetTlsCaFile(FixturePath("tls/ca.pem"));
        TEventLog events(session);
        Aim(session, port, ";SSL=1");
        session.Connect();
        ASSERT_TRUE(events.Wait("ConnectFail")) << cert;
        // rfind with position 0 returns 0 only when the message starts with the given text, so
        // this is a prefix check.
        EXPECT_EQ(session.LastErrMsg().rfind("Can't establish the connection. TLS handshake failed: certificate not accepted", 0), 0u)
            << session.LastErrMsg();
        EXPECT_EQ(events.Count("Connected"), 0);
    }
}

TEST(TelnetThreads, TlsToAPlainHostFailsAtOnceAndSaysWhy)
{
    // A plain telnet host asks for the terminal type and waits for an answer.
    TFakeHost host;
    TFakeScript s;
    // The host sends IAC DO 24 first, so its first byte is 0xFF. It then waits 20 s, far longer
    // than the 5 s in which the failure must be reported.
    s.Send(Cmd(DO, 24)).WaitClientClose(20000);
    const int port = host.Start(s);
    TTestSession session;
    session.SetTlsCaFile(FixturePath("tls/ca.pem"));
    TEventLog events(session);
    Aim(session, port, ";SSL=1");
    session.Connect();
    ASSERT_TRUE(events.Wait("ConnectFail", 1, 5s));
    // The message names the port and the first byte the host sent.
    EXPECT_EQ(session.LastErrMsg(), "Can't establish the connection. TLS handshake failed: the host does not speak TLS on port " +
                                        std::to_string(port) + " (its answer begins with 0xFF, which no TLS record does)");
    EXPECT_EQ(events.Text(), "Connecting ConnectFail");
    EXPECT_TRUE(WaitIdle(session));
}

namespace {

// Uses up the process's file descriptors but Spare of them, while it lives.
class TNoDescriptors {
public:
    // The saved limit is restored by the destructor. The highest open descriptor sets the lowered
    // limit. std::atoi turns "." and ".." into 0, which cannot raise the maximum.
    explicit TNoDescriptors(int Spare)
    {
        getrlimit(RLIMIT_NOFILE, &FSaved);
        int highest = 0;
        if (DIR* d = opendir("/proc/self/fd")) {
            while (const dirent* e = readdir(d))
                highest = std::max(highest, std::atoi(e->d_name));
            closedir(d);
        }
        // A low limit keeps the filling short.
        rlimit low = FSaved;
        // With highest descriptor 10, the soft limit becomes 74 unless it was already lower.
        low.rlim_cur = std::min<rlim_t>(FSaved.rlim_cur, static_cast<rlim_t>(highest) + 64);
        setrlimit(RLIMIT_NOFILE, &low);
        // fd 0 is duplicated until dup fails. Every descriptor number below the limit is then in
        // use.
        for (int fd; (fd = ::dup(0)) >= 0;)
            FTaken.push_back(fd);
        // Closing the last Spare descriptors frees exactly that many, or fewer if too few were
        // taken.
        for (int i = 0; i < Spare && !FTaken.empty(); ++i) {
            ::close(FTaken.back());
            FTaken.pop_back();
        }
    }
    // The descriptors are closed before the saved limit is restored.
    ~TNoDescriptors()
    {
        for (int fd : FTaken)
            ::close(fd);
        setrlimit(RLIMIT_NOFILE, &FSaved);
    }

private:
    rlimit FSaved{};
    std::vector<int> FTaken;
};

} // namespace

TEST(TelnetThreads, NoDescriptorsLeftIsReportedAsAConnectFailure)
{
    TFakeHost host;
    TFakeScript s;
    // This host serves only the connection made after the loop, once descriptors are back.
    s.Send(Cmd(DO, 24)).Expect(Cmd(WILL, 24));
    const int port = host.Start(s);
    // None left: the socket object has no wake-up; one left: the wake-up takes it and the
    // socket finds none.
    const TLoopbackPort closed;
    const int refused = closed.Port();
    // Spare 0 and spare 1 must both end in the same "Too many open files" message.
    for (const int spare : {0, 1}) {
        SCOPED_TRACE(spare);
        {
            // The same way to a failure, first with descriptors (twice, so that a connection
            // also ends on the way): the undefined-behaviour checker needs a descriptor to
            // look at a type it has not met before.
            TTestSession warm;
            TEventLog events(warm);
            Aim(warm, refused);
            for (int round = 1; round <= 2; ++round) {
                warm.Connect();
                ASSERT_TRUE(events.Wait("ConnectFail", round));
                ASSERT_TRUE(WaitIdle(warm));
            }
            // The resource-error type is thrown once while descriptors are still free, for the
            // same reason as the warm-up above.
            EXPECT_EQ(ThrownMessage([] { throw ESocketResourceError("none left"); }), "none left");
        }
        TTestSession session;
        TEventLog events(session);
        Aim(session, port);
        // The wait's result is kept and asserted only after TNoDescriptors has given the
        // descriptors back.
        bool failed;
        {
            TNoDescriptors none(spare);
            // Connect itself throws nothing, and "<no error>" is what ThrownMessage gives then.
            // The failure has to come as a ConnectFail event instead.
            EXPECT_EQ(ThrownMessage([&] { session.Connect(); }), "<no error>");
            failed = events.Wait("ConnectFail");
        }
        ASSERT_TRUE(failed) << events.Text();
        const std::string msg = session.LastErrMsg();
        EXPECT_EQ(msg, "Can't establish the connection. Cannot create a socket: Too many open files");
        EXPECT_EQ(events.Text(), "Connecting ConnectFail");
        ASSERT_TRUE(WaitIdle(session));
    }
    // With descriptors again, the same host is reached.
    TTestSession session;
    TEventLog events(session);
    Aim(session, port);
    session.Connect();
    ASSERT_TRUE(events.Wait("Connected"));
    EXPECT_TRUE(host.WaitReceived(0, 3));
}

TEST(TelnetThreads, BurstGuardStopsAFloodButNotAnExchange)
{
    {
        TLogCapture logs(1);
        TFakeHost host;
        TFakeScript s;
        // 200 NOPs sent 10 ms apart over about 2 s, with nothing else in between, trip the guard.
        for (int i = 0; i < 200; ++i)
            s.Send(Hex("FF F1")).Pause(10);
        const int port = host.Start(s);
        TTestSession session;
        TEventLog events(session);
        Aim(session, port);
        session.Connect();
        ASSERT_TRUE(events.Wait("Disconnected"));
        EXPECT_NE(logs.Messages().find("Receive error(loop)."), std::string::npos);
        // The application learns why.
        EXPECT_EQ(session.LastErrMsg(), "The host repeats telnet negotiation without end.");
    }
    {
        // A host that repaints on its own every 20 ms for three seconds is working, not looping.
        TFakeHost host;
        TFakeScript s;
        Binary(s);
        // 150 records sent 20 ms apart, about 3 s, must not trip it.
        for (int i = 0; i < 150; ++i)
            s.SendRecord("tick " + std::to_string(i)).Pause(20);
        const int port = host.Start(s);
        TTestSession session;
        TEventLog events(session);
        Aim(session, port);
        session.Connect();
        ASSERT_TRUE(WaitFor([&] { return session.TestStream().RecordCount() == 150; }, 20s));
        EXPECT_EQ(events.Count("Disconnected"), 0);
        EXPECT_EQ(session.LastErrMsg(), "");
    }
    {
        // Hundreds of request/reply round trips per second: every chunk answers a record.
        constexpr int Trips = 400;
        TFakeHost host;
        TFakeScript s;
        // This runs on the host: it sends each record and waits up to 5 s for its answer before
        // sending the next.
        Binary(s).Do([](TFakeConnection& c, std::string& why) {
            for (int i = 0; i < Trips; ++i) {
                c.Send(Record("ask " + std::to_string(i)));
                const auto r = c.NextRecord(5000);
                // For i of 7 the record is "ask 7", and the stream answers "re:ask 7". The number
                // is cut to 4 characters here just as the answer keeps only 8 bytes of the record.
                if (!r || *r != "re:ask " + std::to_string(i).substr(0, 4)) {
                    why = "round trip " + std::to_string(i) + (r ? " got " + *r : " got nothing");
                    return false;
                }
            }
            return true;
        });
        const int port = host.Start(s);
        TTestSession session;
        // Answer makes the stream reply to each record through HostWrite.
        session.TestStream().Answer = true;
        TEventLog events(session);
        Aim(session, port);
        session.Connect();
        ASSERT_TRUE(WaitFor([&] { return session.TestStream().RecordCount() == Trips; }, 60s));
        EXPECT_EQ(events.Count("Disconnected"), 0);
        EXPECT_EQ(host.Errors(), std::vector<std::string>());
    }
}

// Pieces of a record never count towards the burst guard, however many: a record in
// hundreds of small pieces passes, and so does one over the size limit, whose own message
// gives the limit and the size it reached.
TEST(TelnetThreads, RecordPiecesNeverCountAsALoop)
{
    const std::string big(200000, 'b');
    const std::string huge(TTelnetParser::MaxRecordSize + 5000, 'h');
    TFakeHost host;
    TFakeScript s;
    Binary(s);
    // Sent in 500-byte pieces 1 ms apart, the 200000-byte record arrives as more than 400 pieces.
    s.SendInPieces(Record(big), 500, 1);
    // The oversized record is sent in 4096-byte pieces with no pause.
    s.SendInPieces(Record(huge), 4096, 0);
    s.SendRecord("after");
    const int port = host.Start(s);
    TTestSession session;
    TEventLog events(session);
    Aim(session, port);
    session.Connect();
    // The wait also ends on a disconnect, so a tripped guard fails fast and shows its message.
    ASSERT_TRUE(WaitFor([&] { return session.TestStream().RecordCount() == 3 || events.Count("Disconnected") > 0; }, 60s))
        << session.LastErrMsg();
    const std::vector<std::string> records = session.TestStream().TakeRecords();
    ASSERT_EQ(records.size(), 3u) << session.LastErrMsg();
    EXPECT_EQ(records[0], big);
    // The oversized record is delivered cut to exactly MaxRecordSize, and "after" still follows
    // it.
    EXPECT_EQ(records[1].size(), static_cast<size_t>(TTelnetParser::MaxRecordSize));
    EXPECT_EQ(records[2], "after");
    EXPECT_EQ(events.Count("Disconnected"), 0);
    // The message gives the full size received, not the size delivered.
    EXPECT_EQ(session.LastErrMsg(), "The host sent a record of " + std::to_string(huge.size()) + " bytes, over the limit of " +
                                        std::to_string(TTelnetParser::MaxRecordSize) + " bytes; the rest was dropped.");
}

TEST(TelnetThreads, IdleProbeAndKeepAlive)
{
    TFakeHost host;
    TFakeScript s;
    // The host expects two NOPs, each within 5 s, and then closes.
    s.Expect(Hex("FF F1"), 5000).Expect(Hex("FF F1"), 5000).Close();
    const int port = host.Start(s);
    TTestSession session;
    // A 20 ms idle wait makes the probes come almost at once.
    session.SetIdleWait(20);
    session.SetKeepAlive(true);
    TEventLog events(session);
    Aim(session, port);
    session.Connect();
    ASSERT_TRUE(events.Wait("Disconnected"));
    // At least one IsAlive per probe the host received.
    EXPECT_GE(events.Count("IsAlive"), 2);
    EXPECT_EQ(host.Errors(), std::vector<std::string>());
}

TEST(TelnetThreads, KeyboardUnlocksAfterSilence)
{
    TFakeHost host;
    TFakeScript s;
    Binary(s).Send(Hex("FF F2")).SendRecord("screen");
    const int port = host.Start(s);
    TTestSession session;
    // The keyboard unlocks after 300 ms of silence from the host.
    session.SetXLockDelay(300);
    // Each record now raises a system lock, which only silence can clear.
    session.TestStream().LockOnRecord = true;
    TEventLog events(session);
    Aim(session, port);
    session.Connect();
    // The data mark unlocks, the record locks at once, silence unlocks again.
    ASSERT_TRUE(events.Wait("KbdUnLocked", 2));
    EXPECT_EQ(events.Text(), "Connecting Connected KbdUnLocked KbdLocked KbdUnLocked");
    // 250 ms rather than 300 leaves room for clock and scheduling slack.
    EXPECT_GE(events.TimeOfLast("KbdUnLocked") - events.TimeOfLast("KbdLocked"), 250ms);
    EXPECT_FALSE(session.IsLocked());
}

TEST(TelnetThreads, EventsOnTheGuiThreadWhenSynchronised)
{
    TFakeHost host;
    TFakeScript s;
    Binary(s).SendRecord("x").Close();
    const int port = host.Start(s);
    TTestSession session;
    session.SetSynchronizeEvents(true);
    // MarkUpdated makes the record mark the screen changed, which yields the one ScreenChanged
    // expected below.
    session.TestStream().MarkUpdated = true;
    TEventLog events(session);
    Aim(session, port);
    session.Connect();
    ASSERT_TRUE(events.Wait("Disconnected"));
    EXPECT_EQ(events.Text(), "Connecting Connected ScreenChanged Disconnected");
    // With events synchronised, every event arrives on the thread running the test.
    for (std::thread::id t : events.Threads())
        EXPECT_EQ(t, std::this_thread::get_id());
}

TEST(TelnetThreads, SendsFromBothThreadsStayWhole)
{
    constexpr int Records = 300;
    TFakeHost host;
    TFakeScript s;
    std::string requests;
    // 300 timing marks mean 300 answers of 3 bytes from the reader, 900 bytes that can land
    // between the application's writes.
    for (int i = 0; i < 300; ++i)
        requests += Cmd(DO, 6);
    // Timing marks, which the reader answers one by one while the application sends.
    Binary(s).Send(requests);
    const int port = host.Start(s);
    TTestSession session;
    TEventLog events(session);
    Aim(session, port);
    session.Connect();
    ASSERT_TRUE(events.Wait("Connected"));
    ASSERT_TRUE(host.WaitReceived(0, 9));
    // 5000 bytes of 0xFF. Each byte is doubled on the wire, which gives 10000 bytes plus IAC EOR
    // per record.
    const std::string big(5000, '\xFF');
    for (int i = 0; i < Records; ++i)
        session.TestStream().HostWrite(reinterpret_cast<const uint8_t*>(big.data()), static_cast<int>(big.size()));
    // 9 + 300 × 10002 + 300 × 3 = 3001509 bytes in all.
    const size_t want = 9 + Records * (10000 + 2) + 300 * 3;
    ASSERT_TRUE(host.WaitReceived(0, want, 30s));
    // The 9-byte binary negotiation answer comes first and is skipped.
    const std::string got = host.Received(0).substr(9);
    // Walk it: whole records and whole answers only.
    size_t at = 0;
    int records = 0, answers = 0;
    // At each position the bytes must be either a whole WILL 6 or a whole 10002-byte record. A
    // write torn by the other thread fails the compare.
    while (at < got.size()) {
        if (got.compare(at, 3, Cmd(WILL, 6)) == 0) {
            ++answers;
            at += 3;
        } else {
            ASSERT_EQ(got.compare(at, 10002, std::string(10000, '\xFF') + "\xFF\xEF"), 0) << "at " << at;
            ++records;
            at += 10002;
        }
    }
    EXPECT_EQ(records, Records);
    EXPECT_EQ(answers, 300);
}

TEST(TelnetThreads, PasswordsStayOutOfTheLogs)
{
    TLogCapture logs(9);
    TFakeHost host;
    TFakeScript s;
    // The host asks via NEW-ENVIRON for USER and IBMSUBSPW. TTestSession answers with a password,
    // and ExpectSomewhere confirms that it reached the host.
    s.Send(Sub(Hex("27 01 00") + "USER" + Hex("03") + "IBMSUBSPW")).ExpectSomewhere("s3cr3t").Close();
    const int port = host.Start(s);
    // A 5250 session, whose connection string also carries a user, password and gateway password.
    TTestSession session(TConnKind::Tn5250);
    TEventLog events(session);
    session.SetConnString("127.0.0.1;PORT=" + std::to_string(port) + ";USR=bob;PWD=hunter2;GWPWD=gwsecret");
    session.Connect();
    ASSERT_TRUE(events.Wait("Disconnected"));
    EXPECT_EQ(host.Errors(), std::vector<std::string>());
    const std::string all = logs.Messages() + logs.Dumps();
    EXPECT_NE(all.find("TN STREAM SENT (ASCII)"), std::string::npos);
    // Each secret must be absent both as text and as its hex dump.
    for (const std::string& secret : {std::string("s3cr3t"), std::string("hunter2"), std::string("gwsecret")}) {
        EXPECT_EQ(all.find(secret), std::string::npos) << secret;
        EXPECT_EQ(all.find(ToHex(secret)), std::string::npos) << secret;
    }
}

TEST(TelnetThreads, DestroyWhileConnected)
{
    TFakeHost host;
    TFakeScript s;
    Binary(s).SendRecord("x");
    const int port = host.Start(s);
    // Held in a unique_ptr so that it can be destroyed in the middle of the test.
    auto session = std::make_unique<TTestSession>();
    TEventLog events(*session);
    Aim(*session, port);
    session->Connect();
    ASSERT_TRUE(events.Wait("Connected"));
    // Destroyed with its reader still live. Its reader thread must end, and the host must see the
    // connection finish.
    session.reset();
    EXPECT_TRUE(WaitNoReaderThreads());
    EXPECT_TRUE(host.WaitConnectionsDone(1));
}

TEST(TelnetThreads, StressConnectExchangeDisconnect)
{
    constexpr int Cycles = 200;
    // Starting from zero reader threads keeps earlier tests from affecting the final count.
    ASSERT_TRUE(WaitNoReaderThreads());
    const int files = OpenFiles();
    {
        TFakeHost host;
        TFakeScript s;
        Binary(s).SendRecord("hello").ExpectRecord("re:hello");
        const int port = host.Start(s, true);
        {
        TTestSession session;
        session.TestStream().Answer = true;
        TEventLog events(session);
        Aim(session, port);
        // Each cycle waits for the i-th record, disconnects, and waits until no reader remains
        // before the next Connect.
        for (int i = 1; i <= Cycles; ++i) {
            session.Connect();
            ASSERT_TRUE(WaitFor([&] { return session.TestStream().RecordCount() == static_cast<size_t>(i); })) << i;
            session.Disconnect();
            ASSERT_TRUE(events.Wait("Disconnected", i)) << i;
            ASSERT_TRUE(WaitIdle(session)) << i;
        }
        EXPECT_EQ(events.Count("Connected"), Cycles);
        EXPECT_EQ(events.Count("ConnectFail"), 0);
        }
        EXPECT_TRUE(host.WaitConnectionsDone(Cycles));
        EXPECT_EQ(host.Errors(), std::vector<std::string>());
    }
    EXPECT_TRUE(WaitNoReaderThreads());
    // After 200 cycles the process holds no more descriptors than it did at the start.
    EXPECT_LE(OpenFiles(), files);
}

TEST(TelnetThreads, DisconnectRacingTheHostsCloseReportsTheEndOnce)
{
    // The host drops the line while the application disconnects: whichever of the reader
    // and Disconnect takes the reader off the session reports the end, the other nothing.
    constexpr int Cycles = 60;
    TFakeHost host;
    TFakeScript s;
    // The host closes right after negotiating, which races the application's Disconnect.
    Binary(s).Close();
    const int port = host.Start(s, true);
    TTestSession session;
    TEventLog events(session);
    Aim(session, port);
    for (int i = 1; i <= Cycles; ++i) {
        session.Connect();
        ASSERT_TRUE(events.Wait("Connected", i)) << i;
        // Disconnect is repeated until the reader is gone, so some calls may meet a reader that
        // the host's close is already ending.
        while (session.HasReader())
            session.Disconnect();
        ASSERT_TRUE(WaitIdle(session)) << i;
        ASSERT_TRUE(WaitNoReaderThreads()) << i;
        // Exactly one end is reported per cycle, whichever side got there first.
        ASSERT_EQ(events.Count("Disconnected") + events.Count("ConnectFail"), i) << i << ": " << events.Text();
    }
}

TEST(TelnetThreads, ConnectDoesNothingWhileAReaderExists)
{
    TFakeHost host;
    TFakeScript s;
    s.Send(Cmd(DO, 3)).Expect(Cmd(WILL, 3));
    const int port = host.Start(s);
    TTestSession session;
    TEventLog events(session);
    Aim(session, port);
    session.Connect();
    // A Connect issued while the first is still under way is ignored, and so is one issued after
    // Connected.
    session.Connect();
    ASSERT_TRUE(events.Wait("Connected"));
    session.Connect();
    EXPECT_EQ(events.Count("Connecting"), 1);
    // The client is connected once the kernel completes the handshake, which may be before
    // the host's accept returns: the answer the host received shows it took the connection.
    ASSERT_TRUE(host.WaitReceived(0, 3));
    // The host accepted one connection, so the ignored calls opened no socket.
    EXPECT_EQ(host.ConnectionsAccepted(), 1);

    TTestSession designed;
    TEventLog none(designed);
    // In designing mode, Connect starts no reader and raises no event.
    designed.SetDesigning(true);
    Aim(designed, port);
    designed.Connect();
    EXPECT_FALSE(designed.HasReader());
    EXPECT_EQ(none.Text(), "");
}

// ---------------------------------------------------------------------------------------
// Connection string as the transport reads it.

TEST(TelnetConnString, TransportKeysAndDefaults)
{
    TTestSession s3270(TConnKind::Tn3270E);
    s3270.SetConnString("h1;PORT=2323;CP=273;EXT=n;GWIP= 10.0.0.9 ;GWPORT= 8023;GWUSR= u ;GWPWD= p ;GWE=1;SSL=1");
    EXPECT_EQ(s3270.GetHost(), "h1");
    EXPECT_EQ(s3270.Port(), 2323);
    // "CP=273" is stored as "CP273", and the display code page follows it.
    EXPECT_EQ(s3270.CodePage(), "CP273");
    EXPECT_EQ(s3270.DisplayCodePage(), "CP273");
    EXPECT_EQ(s3270.TestStream().EbcToAsc[0x4A], 0xC4); // CP273: EBCDIC 4A is the A umlaut
    // GWIP, GWUSR and GWPWD are stored trimmed, while GWPORT keeps its leading space.
    EXPECT_EQ(s3270.GatewayAddress(), "10.0.0.9");
    EXPECT_EQ(s3270.GatewayPort(), " 8023");
    EXPECT_EQ(s3270.GatewayUser(), "u");
    EXPECT_EQ(s3270.GatewayPassword(), "p");
    EXPECT_TRUE(s3270.GatewayEnabled());
    EXPECT_TRUE(s3270.UseTls());
    // The connection string is returned exactly as it was given.
    EXPECT_EQ(s3270.GetConnString(), "h1;PORT=2323;CP=273;EXT=n;GWIP= 10.0.0.9 ;GWPORT= 8023;GWUSR= u ;GWPWD= p ;GWE=1;SSL=1");

    // The defaults come back; the 3270 session keeps its gateway values.
    s3270.SetConnString("h2;PORT=abc");
    // A port that is not a number falls back to 23.
    EXPECT_EQ(s3270.Port(), 23);
    EXPECT_FALSE(s3270.UseTls());
    EXPECT_TRUE(s3270.Extended());
    EXPECT_EQ(s3270.CodePage(), "United States [CP037/2]");
    EXPECT_EQ(s3270.TestStream().EbcToAsc[0x4A], 0xA2);
    EXPECT_EQ(s3270.GatewayAddress(), "10.0.0.9");
    EXPECT_EQ(s3270.GatewayPort(), " 8023");

    TTestSession s5250(TConnKind::Tn5250);
    s5250.SetConnString("h;GWIP=1.2.3.4;GWPORT=99;EXT=n;GWE=1");
    EXPECT_EQ(s5250.GatewayAddress(), "1.2.3.4");
    EXPECT_FALSE(s5250.Extended());  // EXT is no 5250 key
    // GWE is no key for a 5250 session: the gateway stays off even though its address was read.
    EXPECT_FALSE(s5250.GatewayEnabled());
    // A 5250 string without gateway keys clears the gateway, unlike the 3270 session above.
    s5250.SetConnString("h");
    EXPECT_EQ(s5250.GatewayAddress(), "");
    EXPECT_EQ(s5250.GatewayPort(), "");

    TTestSession s3287(TConnKind::Tn3287);
    // When PORT is given twice, the last value wins.
    s3287.SetConnString("h;SSL=1;PORT=23;PORT=992");
    EXPECT_FALSE(s3287.UseTls()); // printers have no SSL key
    EXPECT_EQ(s3287.Port(), 992);
}

TEST(TelnetConnString, DebugTurnsTheProcessLogOnAndOff)
{
    TLogCapture logs(0);
    TTestSession s;
    // The key is matched regardless of case.
    s.SetConnString("h;Dbg=1");
    EXPECT_TRUE(s.Debug());
    // Debug on sets level 9 for the class and for the process log alike.
    EXPECT_EQ(TOrvTelnet::GetDebugLevel(), 9);
    EXPECT_EQ(gLogLevel.load(), 9);
    // A value that is not a number turns debugging off.
    s.SetConnString("h;DBG=x");
    EXPECT_FALSE(s.Debug());
    s.SetConnString("h;DBG=0");
    EXPECT_EQ(TOrvTelnet::GetDebugLevel(), 0);
}

TEST(TelnetGateway, TargetPortRules)
{
    // Where Connect goes: a blank gateway address means Host and Port; a gateway port that
    // is no whole number above 0 means Port.
    // Port and the gateway's port: loopback ports nobody listens on.
    const TLoopbackPort portHeld, gatewayHeld;
    const int port = portHeld.Port();
    const std::string portText = std::to_string(port), gateway = std::to_string(gatewayHeld.Port());
    struct TCase {
        std::string ConnString;
        int Port;
        std::string Want;
    };
    const TCase cases[] = {
        {"localhost;GWIP=   ;GWPORT=" + gateway, port, "Connecting. Host: localhost Port: " + portText + " "},
        {"localhost;GWIP=127.0.0.1;GWPORT=0", port, "Connecting. Host: 127.0.0.1 Port: " + portText + " "},
        {"localhost;GWIP=127.0.0.1;GWPORT=-5", port, "Connecting. Host: 127.0.0.1 Port: " + portText + " "},
        {"localhost;GWIP=127.0.0.1;GWPORT=abc", port, "Connecting. Host: 127.0.0.1 Port: " + portText + " "},
        {"localhost;GWIP=127.0.0.1;GWPORT=" + gateway, port, "Connecting. Host: 127.0.0.1 Port: " + gateway + " "},
        {"localhost", -1, "Connecting. Host: localhost Port: 0 Service: Telnet"},
    };
    for (const TCase& c : cases) {
        TLogCapture logs(2);
        TTestSession s;
        s.SetConnString(c.ConnString);
        // SetPort comes after SetConnString, so it decides the Port value in each case.
        s.SetPort(c.Port);
        s.Connect();
        // Closed at once: only the "Connecting." log line matters here.
        s.Close();
        EXPECT_TRUE(WaitIdle(s));
        EXPECT_NE(logs.Messages().find(c.Want), std::string::npos) << c.ConnString << "\n" << logs.Messages();
    }
}

TEST(TelnetThreads, InterruptCommands)
{
    TFakeHost host;
    TFakeScript s;
    // AO, break, interrupt process and NOP, in the order the calls below make them.
    s.Expect(Hex("FF F5 FF F3 FF F4 FF F1"));
    const int port = host.Start(s);
    TTestSession session;
    TEventLog events(session);
    // Not connected: nothing is sent and nothing is raised.
    session.SendAO();
    EXPECT_FALSE(session.Interrupted());
    Aim(session, port);
    session.Connect();
    ASSERT_TRUE(events.Wait("Connected"));
    session.SendAO();
    EXPECT_TRUE(session.Interrupted());
    session.SendBreak();
    session.SendInterruptProcess();
    session.SendTcpAlive();
    ASSERT_TRUE(host.WaitReceived(0, 8));
    EXPECT_EQ(host.Errors(), std::vector<std::string>());
}

TEST(TelnetTables, CodePagesAndSwaps)
{
    TTestSession s;
    TTestStream& st = s.TestStream();
    // "1141" is stored as "CP1141".
    s.SetCodePage("1141");
    EXPECT_EQ(s.CodePage(), "CP1141");
    EXPECT_EQ(st.EbcToAsc[0x9F], 0x80); // the euro sign
    // An unknown name is stored but leaves the tables; the keyboard and display pages say so.
    s.SetCodePage("Nowhere [CP999]");
    EXPECT_EQ(st.EbcToAsc[0x9F], 0x80);
    EXPECT_THROW(s.SetKbdCodePage("CP999"), Exception);
    EXPECT_EQ(s.KbdCodePage(), "CP999");
    EXPECT_THROW(s.SetDisplayCodePage("CP999"), Exception);
    s.SetCodePage("CP037");
    // ChangeAscChar swaps both the ASCII-to-EBCDIC and the EBCDIC-to-ASCII entries of the two
    // characters.
    const uint8_t a = st.AscToEbc['A'], b = st.AscToEbc['B'];
    s.ChangeAscChar('A', 'B');
    EXPECT_EQ(st.AscToEbc['A'], b);
    EXPECT_EQ(st.AscToEbc['B'], a);
    EXPECT_EQ(st.EbcToAsc[a], 'B');
    EXPECT_EQ(st.EbcToAsc[b], 'A');
    s.SetEbcdic(true);
    EXPECT_TRUE(st.Ebcdic());
}

// Host text is in the code page of the tables the session translates with: the built-in
// table loaded last, or Windows-1252 once a table file was read.
TEST(TelnetTables, TheTextCodePageFollowsTheTablesInUse)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = dir.filePath("identity.ini").toStdString();
    // Every one of the 256 entries maps to itself. The file supplies both directions.
    TCodeTable identity;
    for (unsigned i = 0; i < 256; ++i)
        identity[i] = static_cast<uint8_t>(i);
    SaveTableToFile(file, identity, identity);
    // This path is never written, so reading it finds no file.
    const std::string missing = dir.filePath("missing.ini").toStdString();

    TTestSession s;
    EXPECT_EQ(s.TextCodePage(), 1252);
    const struct {
        std::function<void()> Step;
        const char* What;
        int CodePage;
    } steps[] = {
        {[&] { s.SetConnString("h;CP=2979"); }, "CP=2979", 1251},
        {[&] { s.SetCodePage("Nowhere [CP999]"); }, "an unknown table loads nothing", 1251},
        {[&] { s.SetDisplayCodePage("CP875"); }, "the display table", 1253},
        {[&] { s.SetConnString("h;CP=2979;TBL=" + file); }, "a table file after CP", 1252},
        {[&] { s.SetConnString("h;TBL=" + file + ";CP=Poland [CP2978]"); }, "CP after a table file", 1250},
        {[&] { s.ChangeAscChar('A', 'B'); }, "a swap keeps the table's code page", 1250},
        {[&] { s.SetConnString("h;CP=2978;TBL=" + missing); }, "a file that is not there", 1250},
        {[&] { s.SetConnString("h;CP=850"); }, "CP=850", 850},
        {[&] { s.SetConnString("h"); }, "the default table", 1252},
    };
    // The steps run in order, each starting from the tables the previous step left.
    for (const auto& step : steps) {
        step.Step();
        EXPECT_EQ(s.TextCodePage(), step.CodePage) << step.What;
    }

    s.SetConnString("h;CP=2979");
    // With CP=2979, host bytes are read as Windows-1251.
    EXPECT_EQ(s.HostText("\xCF\xF0\xE8\xE2\xE5\xF2"), QString::fromUtf16(u"\u041F\u0440\u0438\u0432\u0435\u0442"));
    // A character with no byte in the code page becomes "?".
    EXPECT_EQ(s.HostBytes(QString::fromUtf16(u"\u0414\u043E\u043C \u03A9")), "\xC4\xEE\xEC ?"); // "Дом Ω"
    s.SetConnString("h");
    // The default table reads text as Windows-1252, where 0x80 is the euro sign.
    EXPECT_EQ(s.HostText("\xCF\xF0\x80"), QString::fromUtf16(u"\u00CF\u00F0\u20AC"));
    EXPECT_EQ(s.HostBytes(QString::fromUtf16(u"\u0414\u00E9")), "?\xE9");
}
