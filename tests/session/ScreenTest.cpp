// The published screen: one object per record with planes, changed rows, operator status
// and field lists; the record tap and the record source that replays a recorded dialogue.
#include "hosts/FakeHost.h"
#include "hosts/FakeTn3270Host.h"
#include "hosts/FakeTn5250Host.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "uOrv3270e.h"
#include "uOrv5250.h"
#include "Tn5250Helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using FakeTn3270::TLog;
using FakeTn3270::TOptions;
using FakeTn3270::TScreen;

namespace {

void Play(TOrvComApi& S, const std::string& Bytes, bool Binary = true)
{
    TOrvRecord r;
    r.Data = reinterpret_cast<const uint8_t*>(Bytes.data());
    r.Len = Bytes.size();
    r.Binary = Binary;
    S.PlayRecord(r);
}

std::pair<int, int> Rows(const TOrvScreenSnapshot& S) { return {S.Changed.First, S.Changed.Last}; }

// A screen reduced to what a reader sees: every row, the cursor and the fields.
std::string Picture(const TOrvScreenSnapshot& S)
{
    std::string p;
    for (int r = 0; r < S.Rows; ++r)
        p += S.RowText(r) + "\n";
    p += "cursor " + std::to_string(S.Cursor) + "\n";
    const TORVFields& f = S.Lists->Fields;
    for (int i = 0; i < f.Count(); ++i)
        p += f.Items(i)->Name() + " " + f.Items(i)->Data() + "\n";
    return p;
}

} // namespace

TEST(Screen, AOneFieldUpdateChangesOnlyThatFieldsRows)
{
    // 3270: fields on rows 1, 5 and 10; the update writes into the one on row 5.
    TOrv3270E s3;
    TScreen full;
    full.At(1, 2).Field(FakeTn3270::Protected).Text("TITLE");
    full.At(5, 2).Field(FakeTn3270::Unprotected).Text("one");
    full.At(10, 2).Field(FakeTn3270::Protected).Text("other");
    Play(s3, full.Data());
    EXPECT_EQ(Rows(*s3.Screen()), std::make_pair(0, 23));
    TScreen update(80, 0xF1, 0xC2);
    update.At(5, 3).Text("two");
    Play(s3, update.Data());
    EXPECT_EQ(Rows(*s3.Screen()), std::make_pair(4, 4));
    // A write that spans a row end changes both rows.
    TScreen spanning(80, 0xF1, 0xC2);
    spanning.At(10, 78).Text("wrapped");
    Play(s3, spanning.Data());
    EXPECT_EQ(Rows(*s3.Screen()), std::make_pair(9, 10));
    // The same bytes again change nothing.
    Play(s3, spanning.Data());
    EXPECT_TRUE(s3.Screen()->Changed.Empty());

    // 5250: two input fields, on rows 2 and 4; the update writes into the first.
    TOrv5250 s5;
    const std::string twoFields = "04 40 04 11 00 08 11 02 01 20 D5 81 94 85 11 02 0B 1D 40 00 24 00 0A"
                                  " 11 04 0B 1D 40 00 24 00 05 04 52 00 08";
    Play(s5, Rec5250(0x03, twoFields));
    EXPECT_EQ(Rows(*s5.Screen()), std::make_pair(1, 3)); // rows 2 and 4, and the end marker on 3
    Play(s5, Rec5250(0x01, "04 11 00 08 11 02 0C C1 C2 C3"));
    EXPECT_EQ(Rows(*s5.Screen()), std::make_pair(1, 1));
    EXPECT_EQ(s5.Screen()->RowText(1).substr(11, 3), "ABC");
}

TEST(Screen, EnginePlanesBecomeOneMeaningForBothEngines)
{
    TOrv3270E s3;
    TScreen screen;
    screen.At(1, 1).Field(FakeTn3270::ProtectedHigh).Text("HI");
    screen.At(2, 1).Field(FakeTn3270::UnprotectedHidden).Text("pw");
    Play(s3, screen.Data());
    auto a = s3.Screen();
    EXPECT_EQ(a->FieldAttr[0], faAttrCell | faProtected | faIntensified);
    EXPECT_EQ(a->Chars[0], 0);
    EXPECT_EQ(a->Chars[1], 'H');
    EXPECT_EQ(a->FieldAttr[1], faProtected | faIntensified);
    EXPECT_EQ(a->FieldAttr[81], faHidden);
    EXPECT_EQ(a->RowText(0).substr(0, 3), " HI");

    // 5250 "Name" under attribute 0x20 (green) and an input field under 0x24 (green, underscore).
    TOrv5250 s5;
    Play(s5, Rec5250(0x03, "04 40 04 11 00 08 11 02 01 20 D5 81 94 85 11 02 0B 1D 40 00 24 00 0A"));
    auto b = s5.Screen();
    const int name = 80, input = 80 + 11;
    EXPECT_EQ(b->FieldAttr[name] & faAttrCell, faAttrCell);
    EXPECT_EQ(b->Fore[name + 1], clrGreen);
    EXPECT_EQ(b->FieldAttr[name + 1] & faProtected, faProtected);
    EXPECT_EQ(b->FieldAttr[input] & faProtected, 0);
    EXPECT_EQ(b->Highlight[input], hlUnderscore);
}

TEST(Screen, OperatorStatusFollowsHostWritesAidsUnlockAndReset)
{
    // 3270: Erase/Write without keyboard restore keeps the start lock; ENTER waits for the
    // host; a write with restore unlocks once the host has fallen silent.
    TOrv3270E s;
    std::vector<std::pair<std::string, uint32_t>> seen;
    auto note = [&](const char* What) {
        s.GenHostFields();
        seen.emplace_back(What, s.Screen()->Status.LockReasons);
    };
    auto host = [&](const std::string& Record) {
        Play(s, Record);
        s.Stream3270()->SettleStatus();
    };
    host(TScreen(80, 0xF5, 0x40).At(1, 1).Field(FakeTn3270::Unprotected).Data());
    note("write, no restore");
    host(TScreen(80, 0xF1, 0x42).Data());
    note("write with restore");
    gOrvDll = true; // no connection here
    s.SetAidKey(akEnter);
    gOrvDll = false;
    note("ENTER");
    host(TScreen(80, 0xF1, 0x42).Data());
    note("answer with restore");
    auto d = s.Stream3270()->Display3270();
    d->SetOperatorError(5);
    note("operator error");
    host(TScreen(80, 0xF1, 0x42).Data());
    note("unlock keeps the operator error");
    d->ResetOperatorError();
    note("reset");
    const std::vector<std::pair<std::string, uint32_t>> want = {
        {"write, no restore", lrSystem},
        {"write with restore", 0},
        {"ENTER", lrSending},
        {"answer with restore", 0},
        {"operator error", lrOperator},
        {"unlock keeps the operator error", lrOperator},
        {"reset", 0},
    };
    EXPECT_EQ(seen, want);

    // 5250: a new connection waits for the host; the write that invites input unlocks.
    TOrv5250 f;
    f.NotifyEvent(ceSessionConnected);
    f.GenHostFields();
    EXPECT_EQ(f.Screen()->Status.LockReasons, lrWaiting);
    EXPECT_EQ(f.Screen()->Status.Text(), "WAITING");
    Play(f, Rec5250(0x03, "04 40 04 11 00 08 11 02 0B 1D 40 00 24 00 0A"));
    f.Stream5250()->SettleStatus();
    f.GenHostFields();
    EXPECT_EQ(f.Screen()->Status.LockReasons, 0u);
    EXPECT_EQ(TOrvOperatorStatus{lrSystem | lrOperator}.Text(), "X-LOCK");
}

// A host may answer an AID at once, on the reader, while the thread that sent it is still
// on its way out of the send. The keyboard therefore shows locked (and its event goes)
// before the AID leaves; the answer then unlocks it after, whatever the threads' timing.
TEST(Screen, KeyboardLocksBeforeTheAidGoesOut)
{
    TOrv3270E s;
    // What a connection hooks up: the status changes become the keyboard events.
    s.Stream3270()->SetOnStatusChange(TNotifyEvent(&s, &TOrvTelnet::StatusChange));
    std::vector<std::string> events;
    s.RegisterNotification(nullptr, TNotifyEvent::FromCallable([&](TObject*) { events.push_back("locked"); }), ceKbdLocked);
    s.RegisterNotification(nullptr, TNotifyEvent::FromCallable([&](TObject*) { events.push_back("unlocked"); }), ceKbdUnLocked);
    const std::string answer = TScreen(80, 0xF1, 0x42).At(1, 1).Field(FakeTn3270::Unprotected).Data();
    Play(s, answer);
    s.Stream3270()->SettleStatus();
    ASSERT_FALSE(s.IsLocked());
    events.clear();
    // The AID on its way out; the host's answer comes back before the send returns.
    s.Stream3270()->SetOnOutput(TOrvOutputEvent::FromCallable([&](const uint8_t*, int) {
        events.push_back("sent");
        Play(s, answer);
        s.Stream3270()->SettleStatus();
    }));
    for (TOrvAidKey key : {akEnter, akPA1}) {
        SCOPED_TRACE(key == akEnter ? "ENTER" : "PA1");
        events.clear();
        gOrvDll = true; // no connection here
        s.SetAidKey(key);
        gOrvDll = false;
        EXPECT_EQ(events, (std::vector<std::string>{"locked", "sent", "unlocked"}));
        EXPECT_FALSE(s.IsLocked());
        s.GenHostFields();
        EXPECT_EQ(s.Screen()->Status.LockReasons, 0u);
    }
}

// The operator's part of the keyboard status (an operator error with its code, insert mode)
// sits beside the host's lock reasons in the session's one status and is published with the
// next screen, but it is no host lock: IsLocked and the lock events stay the host's.
TEST(Screen, OperatorErrorAndInsertModeAreBitsBesideTheHostsLock)
{
    TOrv3270E s3;
    TOrv5250 s5;
    struct TCase {
        const char* Kind;
        TOrvTelnet& S;
        TOrvStreamBase& Stream;
        std::string Unlock;
    } cases[] = {
        {"3270", s3, *s3.Stream3270(), TScreen(80, 0xF1, 0x42).At(1, 1).Field(FakeTn3270::Unprotected).Data()},
        {"5250", s5, *s5.Stream5250(), Rec5250(0x03, "04 40 04 11 00 08 11 02 0B 1D 40 00 24 00 0A")},
    };
    for (TCase& c : cases) {
        SCOPED_TRACE(c.Kind);
        c.Stream.SetOnStatusChange(TNotifyEvent(&c.S, &TOrvTelnet::StatusChange));
        std::vector<std::string> events;
        c.S.RegisterNotification(nullptr, TNotifyEvent::FromCallable([&](TObject*) { events.push_back("locked"); }), ceKbdLocked);
        c.S.RegisterNotification(nullptr, TNotifyEvent::FromCallable([&](TObject*) { events.push_back("unlocked"); }), ceKbdUnLocked);
        Play(c.S, c.Unlock);
        c.Stream.SettleStatus();
        ASSERT_FALSE(c.S.IsLocked());
        events.clear();

        c.S.SetInsertMode(true);
        c.S.SetOperatorError(7);
        TOrvOperatorStatus st = c.S.OperatorStatus();
        EXPECT_EQ(st.LockReasons, lrOperator);
        EXPECT_EQ(st.ErrorCode, 7);
        EXPECT_TRUE(st.InsertMode);
        EXPECT_EQ(st.Text(), "X-LOCK");
        EXPECT_EQ(c.S.GetStatus(), "X-LOCK");
        EXPECT_FALSE(st.SystemWait());
        EXPECT_FALSE(c.S.IsLocked());
        EXPECT_TRUE(events.empty());
        c.S.GenHostFields();
        EXPECT_EQ(c.S.Screen()->Status, st) << "published with the screen";

        // The host's unlock leaves the operator error; Reset takes it and keeps insert mode.
        Play(c.S, c.Unlock);
        c.Stream.SettleStatus();
        EXPECT_EQ(c.S.OperatorStatus().LockReasons, lrOperator);
        c.S.ResetOperatorError();
        st = c.S.OperatorStatus();
        EXPECT_EQ(st.LockReasons, 0u);
        EXPECT_EQ(st.ErrorCode, 0);
        EXPECT_TRUE(st.InsertMode);
        EXPECT_EQ(c.S.GetStatus(), "");
        EXPECT_TRUE(events.empty());
    }
}

TEST(ScreenThreads, ReadersSeeRowsAndFieldsOfOneRecord)
{
    // The host sends screens back to back; each carries its number in a title row and in a
    // field further down. A reader on another thread takes screens all the while.
    constexpr int kScreens = 300;
    TOptions options;
    auto log = std::make_shared<TLog>();
    auto conv = std::make_shared<FakeTn3270::TTn3270Conversation>(options, log);
    TFakeScript script;
    script.Do([conv](TFakeConnection& c, std::string& why) { return conv->Negotiate(c, why); }, "negotiate");
    script.Do(
        [conv](TFakeConnection& c, std::string& why) {
            for (int i = 1; i <= kScreens; ++i) {
                char n[8];
                std::snprintf(n, sizeof n, "%04d", i);
                TScreen s;
                s.At(1, 2).Field(FakeTn3270::Protected).Text(std::string("SCREEN ") + n);
                s.At(12, 2).Field(FakeTn3270::Unprotected).Text(n);
                if (!conv->Send(c, s.Data(), why))
                    return false;
            }
            return true;
        },
        "screens");
    script.WaitClientClose(20000);
    TFakeHost host;
    const int port = host.Start(script);
    TOrv3270E session;
    session.SetConnString("127.0.0.1;PORT=" + std::to_string(port));
    std::atomic<bool> stop{false};
    std::atomic<int> read{0}, torn{0};
    std::thread reader([&] {
        uint64_t last = 0;
        while (!stop.load()) {
            const auto screen = session.Screen();
            if (screen->Sequence < last)
                ++torn;
            last = screen->Sequence;
            const std::string title = screen->RowText(0);
            const size_t at = title.find("SCREEN ");
            if (at == std::string::npos)
                continue;
            const std::string n = title.substr(at + 7, 4);
            const TOrvField* field = nullptr;
            const TORVFields& fields = screen->Lists->Fields;
            for (int i = 0; i < fields.Count(); ++i)
                if (fields.Items(i)->Row() == 12)
                    field = fields.Items(i);
            if (!field || field->Data().substr(0, 4) != n || screen->RowText(11).substr(2, 4) != n)
                ++torn;
            ++read;
        }
    });
    session.Connect();
    EXPECT_TRUE(WaitFor([&] { return session.GetScreenRow(1).find("SCREEN 0300") != std::string::npos; }, 20s));
    stop = true;
    reader.join();
    session.Disconnect();
    EXPECT_TRUE(WaitFor([&] { return !session.HasReader(); }, 5s));
    host.Stop();
    EXPECT_GT(read.load(), 0);
    EXPECT_EQ(torn.load(), 0);
}

// The README's row loop, run all the while a host moves between the default and the
// alternate screen size every few milliseconds: every row the loop asks for is there.
namespace {

// Connects Session to a host playing Script (screens of 24 and 27 rows in turn, the last
// titled FINAL) and runs the loops on this thread until the last screen is there: no row
// they ask for is missing, and they met both sizes. One loop asks for the row count before
// every row; the other asks for the rows and the columns once, then reads every row.
void ExpectRowLoopUnharmed(TOrvTelnet& Session, TFakeScript Script, const std::string& Terminal)
{
    TFakeHost host;
    const int port = host.Start(std::move(Script));
    Session.SetConnString("127.0.0.1;PORT=" + std::to_string(port) + Terminal);
    Session.Connect();
    int tall = 0, shorter = 0, caught = 0;
    std::string firstError;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (Session.Screen()->RowText(0).find("FINAL") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        try {
            std::string text;
            int rows = 0;
            for (int row = 1; row <= Session.GetRows(); ++row) {
                text += Session.GetScreenRow(row);
                rows = row;
            }
            tall += rows == 27;
            shorter += rows == 24;
            rows = Session.GetRows();
            const int cols = Session.GetCols();
            for (int row = 1; row <= rows; ++row)
                text += Session.GetScreenRow(row);
            tall += rows == 27;
            shorter += rows == 24;
            EXPECT_TRUE(cols == 80 || cols == 132) << cols;
        } catch (const std::exception& e) {
            if (caught++ == 0)
                firstError = e.what();
        }
    }
    EXPECT_EQ(caught, 0) << firstError;
    EXPECT_GT(tall, 0);
    EXPECT_GT(shorter, 0);
    EXPECT_NE(Session.GetScreenRow(1).find("FINAL"), std::string::npos);
    Session.Disconnect();
    EXPECT_TRUE(WaitFor([&] { return !Session.HasReader(); }, 5s));
    EXPECT_EQ(host.Errors(), std::vector<std::string>());
}

} // namespace

TEST(ScreenThreads, TheRowLoopNeverMeetsAnotherScreensSize)
{
    constexpr int kScreens = 150;
    {
        // 3270 model 5: Erase/Write (24 x 80) and Erase/Write Alternate (27 x 132) in turn.
        auto conv = std::make_shared<FakeTn3270::TTn3270Conversation>(TOptions(), std::make_shared<TLog>());
        TFakeScript script;
        script.Do([conv](TFakeConnection& c, std::string& why) { return conv->Negotiate(c, why); }, "negotiate");
        for (int i = 1; i <= kScreens; ++i) {
            const bool alternate = i % 2 == 0;
            TScreen screen(alternate ? 132 : 80, alternate ? 0x7E : 0xF5);
            screen.At(1, 2).Field(FakeTn3270::Protected).Text((i == kScreens ? "FINAL " : "SCREEN ") + std::to_string(i));
            screen.At(alternate ? 27 : 24, 2).Text("LAST ROW");
            const std::string data = screen.Data();
            script.Do([conv, data](TFakeConnection& c, std::string& why) { return conv->Send(c, data, why); }, "screen");
            script.Pause(3);
        }
        script.WaitClientClose(60000);
        TOrv3270E session;
        ExpectRowLoopUnharmed(session, std::move(script), ";TRM=IBM-3278-5-E");
    }
    {
        // 5250, a 27 x 132 terminal: Clear Unit (24 x 80) and Clear Unit Alternate in turn.
        TFakeScript script;
        FakeTn5250::Negotiate(script, nullptr, nullptr);
        for (int i = 1; i <= kScreens; ++i) {
            const bool alternate = i % 2 == 0;
            const std::string title = FakeTn3270::Ebcdic((i == kScreens ? "FINAL " : "SCREEN ") + std::to_string(i));
            const std::string last = FakeTn3270::Ebcdic("LAST ROW");
            std::string data = Hex(alternate ? "04 20 00" : "04 40") + Hex("04 11 00 08 11 01 02") + title;
            data += Hex(alternate ? "11 1B 02" : "11 18 02") + last;
            FakeTn5250::SendScreen(script, data);
            script.Pause(3);
        }
        script.WaitClientClose(60000);
        TOrv5250 session;
        ExpectRowLoopUnharmed(session, std::move(script), ";TRM=IBM-3477-FC");
    }
}

// Every read answers from the published screen, also when a record switched the size and
// then failed: the screen the record left on the display is published, with its size.
TEST(Screen, ARecordThatFailsAfterANewSizeLeavesNoReadsApart)
{
    TOrv3270E s;
    s.SetTerminalType(tt3278m5E);
    std::atomic<int> screens{0};
    s.RegisterNotification(nullptr, TNotifyEvent::FromCallable([&](TObject*) { ++screens; }), ceScreenChanged);
    TScreen primary;
    primary.At(1, 2).Field(FakeTn3270::Protected).Text("PRIMARY");
    Play(s, primary.Data());
    ASSERT_EQ(s.GetRows(), 24);
    ASSERT_EQ(screens.load(), 1);
    // Erase/Write Alternate, text, then an SBA order cut short.
    TScreen alternate(132, 0x7E);
    alternate.At(1, 2).Field(FakeTn3270::Protected).Text("ALTERNATE");
    EXPECT_EQ(ThrownMessage([&] { Play(s, alternate.Data() + "\x11\x40"); }), "Order SBA cut short");
    EXPECT_EQ(screens.load(), 2);
    const auto screen = s.Screen();
    EXPECT_EQ(s.GetRows(), screen->Rows);
    EXPECT_EQ(s.GetCols(), screen->Cols);
    EXPECT_EQ(screen->Rows, 27);
    EXPECT_EQ(screen->Cols, 132);
    EXPECT_EQ(s.GetScreenRow(27).size(), 132u);
    EXPECT_NE(s.GetScreenRow(1).find("ALTERNATE"), std::string::npos);
    EXPECT_EQ(ThrownMessage([&] { s.GetScreenRow(28); }), "Invalid row");
    EXPECT_EQ(s.OrvFields()->Count() > 0 ? s.OrvFields()->Items(s.OrvFields()->Count() - 1)->Row() : 0, 27);
}

// An application asks for the rows and then the columns, and the host changes the size
// between the two calls: the rows it was told of answer, until it asks for the rows again.
TEST(Screen, TheRowsToldAnswerWhenTheColumnsCameFromAnotherScreen)
{
    TOrv3270E s;
    s.SetTerminalType(tt3278m5E);
    TScreen primary;
    primary.At(1, 2).Field(FakeTn3270::Protected).Text("PRIMARY");
    TScreen alternate(132, 0x7E);
    alternate.At(27, 2).Text("BOTTOM");
    Play(s, alternate.Data());
    const int rows = s.GetRows();
    Play(s, primary.Data());
    const int cols = s.GetCols();
    ASSERT_EQ(rows, 27);
    ASSERT_EQ(cols, 80);
    for (int row = 25; row <= rows; ++row)
        EXPECT_EQ(s.GetScreenRow(row).size(), 132u) << row;
    EXPECT_NE(s.GetScreenRow(27).find("BOTTOM"), std::string::npos);
    EXPECT_NE(s.GetScreenRow(1).find("PRIMARY"), std::string::npos) << "rows the newest screen has come from it";
    // Asked again, the thread is told the newest size, and nothing beyond it answers.
    ASSERT_EQ(s.GetRows(), 24);
    EXPECT_EQ(ThrownMessage([&] { s.GetScreenRow(25); }), "Invalid row");
    // Columns asked first and rows second: the same.
    Play(s, alternate.Data());
    ASSERT_EQ(s.GetCols(), 132);
    Play(s, primary.Data());
    Play(s, alternate.Data());
    ASSERT_EQ(s.GetRows(), 27);
    Play(s, primary.Data());
    EXPECT_NE(s.GetScreenRow(27).find("BOTTOM"), std::string::npos);
}

TEST(RecordSource, ARecordedDialogueReplaysToTheSameScreens)
{
    TLogCapture logs(6);
    // Live: the demo dialogue over plain TN3270, logging on with a password.
    TOptions options;
    options.Tn3270E = false;
    auto log = std::make_shared<TLog>();
    TFakeHost host;
    const int port = host.Start(FakeTn3270::DemoDialogue(options, log));
    std::mutex lock;
    std::vector<TOrvRecordedRecord> records;
    std::vector<std::string> live;
    TOrv3270E session;
    session.RecordTap().Subscribe([&](const TOrvRecord& r) {
        std::lock_guard<std::mutex> g(lock);
        records.push_back({r.Direction, r.Bytes(), r.Binary});
    });
    session.RegisterNotification(nullptr, TNotifyEvent::FromCallable([&](TObject*) {
                                     std::lock_guard<std::mutex> g(lock);
                                     live.push_back(Picture(*session.Screen()));
                                 }),
                                 ceScreenChanged);
    session.SetConnString("127.0.0.1;PORT=" + std::to_string(port));
    session.Connect();
    ASSERT_TRUE(WaitFor([&] { return session.GetScreenRow(6).find("User") != std::string::npos; }, 10s));
    ASSERT_TRUE(WaitFor([&] { return !session.IsLocked(); }, 10s));
    session.SendKeys("alice{TAB}Secret99{ENTER}");
    ASSERT_TRUE(WaitFor([&] { return session.GetScreenText(1, 1920, false, false).find("alice") != std::string::npos &&
                                     !session.IsLocked(); },
                        10s));
    session.Disconnect();
    ASSERT_TRUE(WaitFor([&] { return !session.HasReader(); }, 5s));
    host.Stop();

    std::vector<TOrvRecordedRecord> kept;
    std::vector<std::string> expected;
    {
        std::lock_guard<std::mutex> g(lock);
        kept = records;
        expected = live;
    }
    ASSERT_GE(expected.size(), 2u);
    int sent = 0;
    for (const auto& r : kept)
        sent += r.Direction == rdSent;
    EXPECT_GE(sent, 1); // the logon went out through the tap too

    // Replayed without a socket, the received records give the same screens.
    TOrv3270E replay;
    std::vector<std::string> again;
    replay.RegisterNotification(nullptr, TNotifyEvent::FromCallable([&](TObject*) { again.push_back(Picture(*replay.Screen())); }),
                                ceScreenChanged);
    TOrvRecordSource source(kept);
    source.PlayAll(replay);
    EXPECT_EQ(again, expected);

    // The dump log, the tap's first subscriber, shows both directions without the password.
    const std::string dumps = logs.Dumps();
    EXPECT_NE(dumps.find("DATA STREAM RECEIVED (EBCDIC)"), std::string::npos);
    EXPECT_NE(dumps.find("DATA STREAM SENT (EBCDIC)"), std::string::npos);
    EXPECT_EQ(dumps.find("TN STREAM RECEIVED (EBCDIC)"), std::string::npos) << "a printer's title";
    EXPECT_EQ(dumps.find("Secret99"), std::string::npos);
    EXPECT_EQ(dumps.find(ToHex(FakeTn3270::Ebcdic("Secret99"))), std::string::npos);
}
