// The trace viewer's core: records in, tree and lists out; spool files; the remote reader.

#include "GuiCall.h"
#include "Socket.h"
#include "Stream.h"
#include "support/TestSupport.h"
#include "uOrvTraceDecoder.h"
#include "uOrvTraceSocketRead.h"
#include "TraceCases.h"
#include "TraceSupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

using namespace traceframe;
using namespace tracecases;

namespace {

// Records what the decoder hands its sink: each screen it shows, in order, and how many times it
// was cleared, so tests can check which field list reached the display.
struct TRecordingSink : TTraceSink {
    std::vector<std::string> Shown;
    int Clears = 0;
    void ScreenShown(const std::string& F) override { Shown.push_back(F); }
    void Cleared() override { ++Clears; }
};

} // namespace

// Each case feeds a fresh decoder its records and compares the indented tree, two spaces per
// level: a connect opens a top node, an end-method renames its open start-method node, an AID node
// holds what follows it until the next AID, and an end-page drops back to the top.
TEST(TraceDecoder, RecordSequencesMakeTheTree)
{
    const std::string scr = Screen({{1, 2, 5, "HELLO"}});
    struct TCase {
        const char* Name;
        std::vector<std::string> Records;
        std::string Tree;
    } cases[] = {
        {"screens under the host", {Text(ttConnected, "host1"), Text(ttEvent, "OnScreenChange"), Fields(ttFieldsReceived, scr), Fields(ttFieldsReceived, scr)},
         "host1\n  OnScreenChange\n  OnScreenChange\n"},
        {"a wait renamed by its end", {Text(ttConnected, "h"), Text(ttStartMethod, "Wait"), Text(ttEndMethod, "Wait,True")}, "h\n  Wait,True\n"},
        {"arguments kept in the rename", {Text(ttStartMethod, "WaitFor,5,'A'"), Text(ttEndMethod, "waitfor,False")}, "WaitFor,5,'A',False\n"},
        {"an AID closes the AID before it",
         {Text(ttConnected, "h"), Text(ttSendAid, "Enter"), Text(ttEvent, "OnSystemLock"), Text(ttSendAid, "PF3"), Text(ttInfo, "x")},
         "h\n  Enter\n    OnSystemLock\n  PF3\n    x\n"},
        {"end page empties the stack", {Text(ttStartPage, "P"), Text(ttStartMethod, "M"), Text(ttEndPage, "P"), Text(ttInfo, "top")}, "P\n  M\ntop\n"},
        {"unknown value type", {Rec(ttInfo, TTraceValue::OfType(0x2003))}, "Unknown data type: 8195\n"},
        {"a broken record is dropped", {Text(ttInfo, "a"), std::string("\x01\x02"), Text(ttInfo, "b")}, "a\nb\n"},
        {"properties and errors under the open node", {Text(ttStartMethod, "M"), Text(ttSetProperty, "Port=23"), Text(ttError, "bad")}, "M\n  Port=23\n  bad\n"},
    };
    // A new decoder per case, so no open node or spooled record carries over from one case into
    // the next.
    for (const TCase& c : cases) {
        TTraceDecoder d;
        for (const std::string& r : c.Records)
            d.Process(r);
        EXPECT_EQ(d.TreeText(), c.Tree) << c.Name;
    }
}

TEST(TraceDecoder, ListsAndTimeColumns)
{
    TTraceDecoder d;
    const std::string scr = Screen({{1, 1, 3, "ABC"}});
    // The pair after the value reads as a day number and milliseconds into that day: 3723004 ms is
    // 1 h, 2 min, 3 s and 4 ms, hence the 01:02:03,004 shown for the first event.
    d.Process(Rec(ttEvent, TTraceValue("OnConnect"), {738000, 3723004}));
    d.Process(Rec(ttFieldsReceived, TTraceValue::Bytes(scr), {738000, 3723254}));
    d.Process(Rec(ttEvent, TTraceValue("OnSystemUnlock"), {738001, 10}));
    ASSERT_EQ(d.Events().size(), 3u);
    EXPECT_EQ(d.Events()[0].Time, "01:02:03,004 ms.");
    // The first event has nothing before it, so its delta is zero, right-aligned in three places;
    // the second comes 3723254 - 3723004 = 250 ms later.
    EXPECT_EQ(d.Events()[0].Delta, "  0 ms.");
    EXPECT_EQ(d.Events()[1].Delta, "250 ms.");
    // The third record falls on the next day at 10 ms, so the delta spans midnight: 86400000 -
    // 3723254 + 10 = 82676756 ms.
    EXPECT_EQ(d.Events()[2].Delta, std::to_string(86400000 - 3723254 + 10) + " ms.");
    ASSERT_EQ(d.Screens().size(), 1u);
    EXPECT_EQ(d.Screens()[0].Image, 9);
    EXPECT_EQ(*d.Screens()[0].Data.Data, scr);
    EXPECT_EQ(d.LastScreen(), scr);

    // A filter that refuses everything keeps the new screen out of the screen list, though it is
    // still received.
    d.OnFilterScreen = [](const TTraceData&) { return false; };
    d.Process(Rec(ttFieldsReceived, TTraceValue::Bytes(scr)));
    EXPECT_EQ(d.Screens().size(), 1u);
    // Listed again, every screen received meets the filter as it is now.
    int added = 0;
    d.OnScreenAdded = [&](const TTraceData&) { ++added; };
    d.OnFilterScreen = {};
    d.ShowScreens();
    EXPECT_EQ(d.Screens().size(), 2u);
    EXPECT_EQ(added, 2);
    // added is 2 here, so the filter passes only its first call, and each call bumps added; of the
    // two screens only the first is listed.
    d.OnFilterScreen = [&](const TTraceData&) { return added++ == 2; };
    d.ShowScreens();
    ASSERT_EQ(d.Screens().size(), 1u);
    EXPECT_EQ(d.Screens()[0].Node, 1) << "the first screen, as it came";
    // Clearing empties the tree, both lists and the spool.
    d.ClearTrace();
    EXPECT_TRUE(d.Items().empty() && d.Events().empty() && d.Screens().empty() && !d.HasSpool());
}

TEST(TraceDecoder, SentFieldsJoinedIntoTheLastScreen)
{
    TRecordingSink sink;
    TTraceDecoder d(&sink);
    // A received screen of two labels and two empty inputs, then Enter, then the fields sent with
    // one input filled and the cursor at 95.
    d.Process(Fields(ttFieldsReceived, Screen({{1, 1, 6, "NAME: "}, {1, 8, 10, ""}, {2, 1, 5, "PASS:"}, {2, 8, 10, ""}})));
    d.Process(Text(ttSendAid, "Enter"));
    d.Process(Fields(ttSendingFields, Screen({{1, 8, 10, "SMITH", true}}, 24, 80, 95)));
    // The sent fields end up as the last tree node, and its data is the received screen with the
    // sent value merged in, not the sent list alone.
    const TTraceTreeItem& sent = d.Items().back();
    EXPECT_EQ(sent.Text, "OnSendAid");
    auto joined = LoadTraceScreen(*sent.Data.Data);
    ASSERT_TRUE(joined);
    ASSERT_EQ(joined->Count(), 4);
    // The filled input keeps the received layout and gets template 1, while the input that was not
    // sent keeps template 0.
    EXPECT_EQ(joined->Items(1)->Template(), 1);
    EXPECT_EQ(joined->Items(1)->Data(), "SMITH");
    EXPECT_EQ(joined->Items(3)->Template(), 0);
    EXPECT_EQ(joined->CursorPos, 95);
    // The sink was last shown the joined list, so the display matches the tree node.
    EXPECT_EQ(sink.Shown.back(), *sent.Data.Data);

    // A sent field where the screen has none: no join, the sent list stays as it came.
    const std::string stray = Screen({{5, 5, 2, "XX", true}});
    d.Process(Fields(ttSendingFields, stray));
    EXPECT_EQ(*d.Items().back().Data.Data, stray);
}

TEST(TraceDecoder, FieldListsAreCheckedBeforeUse)
{
    // Bytes that do not parse, and a field list declaring 200 rows or 250 columns, are refused
    // whole with a null result.
    EXPECT_EQ(LoadTraceScreen("garbage"), nullptr);
    EXPECT_EQ(LoadTraceScreen(Screen({}, 200, 80)), nullptr);
    EXPECT_EQ(LoadTraceScreen(Screen({}, 24, 250)), nullptr);
    // Fields outside the 24x80 grid are dropped one by one instead of refusing the list: row 0,
    // row 25 and column 81 go, the field at row 24 column 79 is cut from 10 cells to the 2 that
    // fit, giving AB, and a cursor of 9999, past 24*80 = 1920, becomes 0.
    auto f = LoadTraceScreen(Screen({{0, 1, 2, ""}, {25, 1, 2, ""}, {3, 81, 2, ""}, {24, 79, 10, "ABCDEFGHIJ"}, {3, 3, 3, "ok"}}, 24, 80, 9999));
    ASSERT_TRUE(f);
    ASSERT_EQ(f->Count(), 2);
    EXPECT_EQ(f->Items(0)->Len(), 2);
    EXPECT_EQ(f->Items(0)->Data(), "AB");
    EXPECT_EQ(f->Items(1)->Data(), "ok");
    EXPECT_EQ(f->CursorPos, 0);
}

TEST(TraceDecoder, SpoolFilesOpenSaveAndStopAtDamage)
{
    QTemporaryDir dir;
    // A 27x132 screen shows that sizes other than 24x80 pass through the spool unchanged.
    const std::string scr = Screen({{1, 1, 3, "ABC"}}, 27, 132);
    // whole is what the saved spool must contain: each record wrapped by Entry, in order, and
    // nothing else.
    std::vector<std::string> recs = {Text(ttConnected, "h"), Fields(ttFieldsReceived, scr), Text(ttSendAid, "Enter"), Fields(ttFieldsReceived, scr)};
    std::string whole;
    for (auto& r : recs)
        whole += Entry(r);

    TTraceDecoder d;
    for (auto& r : recs)
        d.Process(r);
    ASSERT_TRUE(d.HasSpool());
    const std::string saved = dir.filePath("a.twt").toStdString();
    // SaveSpool returns the number of records written, here all four.
    ASSERT_EQ(d.SaveSpool(saved), 4);
    EXPECT_EQ(LoadFileBytes(saved), whole);

    TRecordingSink sink;
    TTraceDecoder v(&sink);
    // Reopening replays the records through the same decoding, so the tree and the two shown
    // screens come back as when they were received.
    EXPECT_EQ(v.OpenTraceFile(saved), 4);
    EXPECT_EQ(v.TreeText(), "h\n  OnScreenChange\n  Enter\n    OnScreenChange\n");
    EXPECT_EQ(sink.Shown.size(), 2u);

    struct TCase {
        const char* Name;
        std::string Bytes;
        int Count;
    } cases[] = {
        {"cut inside the last record", whole.substr(0, whole.size() - 3), 3},
        {"cut inside a length", whole.substr(0, Entry(recs[0]).size() + 2), 1},
        {"a length past the end", Entry(recs[0]) + std::string("\x00\x00\x00\x01", 4) + "xx", 1},
        {"a length past the cap", Entry(recs[0]) + std::string("\xff\xff\xff\xff", 4) + std::string(64, 'x'), 1},
    };
    // The same viewer opens each damaged file in turn; each open replaces what was loaded before,
    // and loading stops at the first record that cannot be read whole, keeping the ones before it.
    for (const TCase& c : cases) {
        const std::string name = dir.filePath("cut.twt").toStdString();
        std::ofstream(name, std::ios::binary | std::ios::trunc) << c.Bytes;
        EXPECT_EQ(v.OpenTraceFile(name), c.Count) << c.Name;
        EXPECT_EQ(v.Items().size(), size_t(c.Count)) << c.Name;
    }
    // A file that does not exist gives -1 rather than zero records.
    EXPECT_EQ(v.OpenTraceFile(dir.filePath("none.twt").toStdString()), -1);
}

TEST(TraceDecoder, TheSpoolKeepsTheRecordsBeforeTheFirstItCannotWrite)
{
    QTemporaryDir dir;
    const std::string a = Text(ttInfo, "a"), b = Text(ttInfo, "b"), c = Text(ttInfo, "c");
    const std::string saved = dir.filePath("a.twt").toStdString();
    TTraceDecoder d;
    d.Process(a);
    {
        // While full lives the spool cannot grow, so writing b fails; b is still decoded and
        // shown.
        TFileSizeLimit full(1);
        d.Process(b);
    }
    // Room again, yet c would follow a gap.
    d.Process(c);
    EXPECT_EQ(d.TreeText(), "a\nb\nc\n") << "shown all the same";
    // Records counts everything decoded, SpooledRecords only what reached the spool, and
    // SpoolError keeps the reason the spool stopped.
    EXPECT_EQ(d.Records(), 3);
    EXPECT_EQ(d.SpooledRecords(), 1);
    EXPECT_FALSE(d.SpoolError().empty());
    EXPECT_EQ(d.SaveSpool(saved), 1);
    EXPECT_EQ(LoadFileBytes(saved), Entry(a));

    // ClearTrace starts a new spool, so c is spooled and the earlier error is gone.
    d.ClearTrace();
    d.Process(c);
    EXPECT_EQ(d.SpooledRecords(), 1);
    EXPECT_TRUE(d.SpoolError().empty()) << "a clear starts a new spool";

    d.ClearTrace();
    {
        TFileSizeLimit full(1);
        // With even the first record unwritable nothing is spooled, and SaveSpool throws, leaving
        // the file saved earlier untouched.
        d.Process(a);
    }
    EXPECT_EQ(d.SpooledRecords(), 0);
    EXPECT_THROW(d.SaveSpool(saved), std::exception);
    EXPECT_EQ(LoadFileBytes(saved), Entry(a));
}

namespace {

// A trace server's side: the session list, the choice, then frames each answered "OK".
struct TFakeTraceServer {
    // Listening on port 0 lets the system pick a free port; Connect reads it back through Port.
    TListenSocket Listen;
    // Runs the whole conversation for one client; the destructor joins it, and tests join it
    // themselves before reading Choice, Oks or Gone.
    std::thread Thread;
    // Whatever bytes the client sent after the session list, up to 256.
    std::string Choice;
    // How many frames the client answered with exactly OK.
    int Oks = 0;
    bool Gone = false; // the client closed the connection
    explicit TFakeTraceServer(std::vector<std::string> Frames, std::string Raw = {})
    {
        Listen.Listen("127.0.0.1", 0);
        // Frames and Raw are copied into the thread, so the constructor's arguments may go before
        // the thread ends.
        Thread = std::thread([this, Frames, Raw] {
            // Without a client within five seconds the thread ends and the members keep their
            // starting values.
            auto c = Listen.Accept(5000);
            if (!c)
                return;
            const std::string list = TraceFrame(WriteTraceSessionList({{{1, 2}, "20240305_140709_00", {}}, {{1, 3}, "20240305_140709_01", {}}}));
            c->Send(list.data(), int(list.size()));
            char buf[256];
            if (c->WaitForData(5000) != TClientSocket::wrReady)
                return;
            const int n = c->Receive(buf, sizeof buf);
            Choice.assign(buf, size_t(std::max(n, 0)));
            // A receive of zero or less means the client closed, so no frames are sent at all.
            Gone = n <= 0;
            for (const std::string& f : Frames) {
                if (Gone)
                    break;
                const std::string frame = TraceFrame(f);
                c->Send(frame.data(), int(frame.size()));
                std::string ok;
                // Reads the two-byte answer, asking only for what is still missing so bytes of a
                // later answer are never taken; a timeout leaves ok short and the frame uncounted.
                while (ok.size() < 2 && c->WaitForData(5000) == TClientSocket::wrReady) {
                    const int k = c->Receive(buf, 2 - int(ok.size()));
                    if (k <= 0) {
                        Gone = true;
                        break;
                    }
                    ok.append(buf, size_t(k));
                }
                Oks += ok == "OK";
            }
            // Raw goes out unframed after all frames, to put damaged or oversized bytes on the
            // wire.
            if (!Raw.empty())
                c->Send(Raw.data(), int(Raw.size()));
            c->Close();
        });
    }
    ~TFakeTraceServer()
    {
        if (Thread.joinable())
            Thread.join();
    }
    std::unique_ptr<TClientSocket> Connect()
    {
        auto s = std::make_unique<TClientSocket>();
        s->Open("127.0.0.1", std::to_string(Listen.Port()), 5000);
        return s;
    }
};

} // namespace

TEST(TraceRemoteReaderThreads, ListChoiceThenRecordsEachAnswered)
{
    // A full 27x132 screen of short fields: far over 8192 bytes as a field list.
    std::vector<TF> cells;
    // 27 rows of 12 ten-cell fields (columns 1, 12, up to 122, since c + 10 must stay within 132),
    // 324 fields in all, make a frame far larger than 8192 bytes.
    for (int r = 1; r <= 27; ++r)
        for (int c = 1; c + 10 <= 132; c += 11)
            cells.push_back({r, c, 10, std::string(10, char('A' + r % 26))});
    const std::string big = Screen(cells, 27, 132);
    // The frame bad is not a record; it must be answered like the others but adds nothing to the
    // tree.
    std::vector<std::string> frames = {Text(ttConnected, "h"), Fields(ttFieldsReceived, big), std::string("bad")};
    for (int i = 0; i < 60; ++i)
        frames.push_back(Text(ttInfo, "line"));
    TFakeTraceServer server(frames);
    TTraceDecoder d;
    std::vector<std::string> offered;
    bool ended = false;
    {
        // Callbacks in order: choose a session, take each record, report an error (none here) and
        // the end; the chooser takes the last session offered.
        TThSocketRead reader(server.Connect(), {[&](const std::vector<TTraceSessionEntry>& List) -> std::optional<std::string> {
                                                    for (auto& e : List)
                                                        offered.push_back(e.Name);
                                                    return List.back().Name;
                                                },
                                                [&](std::string_view R) { d.Process(R); }, {}, [&] { ended = true; }});
        // PumpingWait keeps processing events while it polls Finished, for up to 20 s; the reader
        // is freed at the end of this block, before the server thread is joined.
        ASSERT_TRUE(PumpingWait([&] { return reader.Finished(); }, std::chrono::seconds(20)));
    }
    server.Thread.join();
    EXPECT_EQ(offered, (std::vector<std::string>{"20240305_140709_00", "20240305_140709_01"}));
    EXPECT_EQ(server.Choice, "20240305_140709_01");
    // Every frame, the bad one included, was answered OK.
    EXPECT_EQ(server.Oks, int(frames.size()));
    EXPECT_TRUE(ended);
    ASSERT_EQ(d.Screens().size(), 1u);
    EXPECT_GT(big.size(), 8192u);
    EXPECT_EQ(*d.Screens()[0].Data.Data, big);
    // 62 items: the connect node, one screen node and 60 info lines; the bad frame adds none.
    EXPECT_EQ(d.Items().size(), 62u);
}

TEST(TraceRemoteReaderThreads, OversizedOrCutFramesEndTheConnection)
{
    const std::string tooLong("\x01\x00\x00\x02", 4); // 32 MB
    const std::string cut = std::string("\x10\x00\x00\x00", 4) + "abc";
    // Each damaged tail follows one good framed record; the reader delivers that record, then ends
    // the connection on the damage and still reports the end.
    for (const std::string& raw : {tooLong, cut}) {
        TFakeTraceServer server({Text(ttInfo, "first")}, raw);
        int records = 0;
        bool ended = false;
        TThSocketRead reader(server.Connect(), {[](const auto& L) { return std::optional<std::string>(L.front().Name); },
                                                [&](std::string_view) { ++records; }, {}, [&] { ended = true; }});
        ASSERT_TRUE(PumpingWait([&] { return reader.Finished(); }, std::chrono::seconds(20)));
        EXPECT_EQ(records, 1);
        EXPECT_TRUE(ended);
    }
}

TEST(TraceRemoteReaderThreads, DeclinedChoiceSendsNothingAndEnds)
{
    TFakeTraceServer server({});
    bool ended = false;
    // A chooser returning no name declines: nothing is sent back, so the server's Choice stays
    // empty, and the reader still ends and says so.
    TThSocketRead reader(server.Connect(), {[](const auto&) { return std::optional<std::string>(); }, {}, {}, [&] { ended = true; }});
    ASSERT_TRUE(PumpingWait([&] { return reader.Finished(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(ended);
    server.Thread.join();
    EXPECT_EQ(server.Choice, "");
}

TEST(TraceRemoteReaderThreads, FreedFromItsOwnCallbackItStopsAtOnceAndCallsNothingMore)
{
    enum TWhere { InChoose, InRecord, InError };
    // The reader is freed inside Choose, inside Record, or inside Error, the last reached because
    // Record throws in the other cases.
    for (const TWhere where : {InChoose, InRecord, InError}) {
        SCOPED_TRACE(where);
        const std::vector<std::string> records = {Text(ttInfo, "first"), Text(ttInfo, "second")};
        // With the reader freed in Choose no records are needed, as none will be read.
        TFakeTraceServer server(where == InChoose ? std::vector<std::string>{} : records);
        std::unique_ptr<TThSocketRead> reader;
        std::vector<std::string> calls;
        TThSocketRead::TCallbacks c;
        c.Choose = [&](const std::vector<TTraceSessionEntry>& List) -> std::optional<std::string> {
            calls.push_back("choose");
            if (where == InChoose)
                reader.reset();
            return List.front().Name;
        };
        c.Record = [&](std::string_view) {
            calls.push_back("record");
            if (where == InRecord)
                reader.reset();
            else
                throw Exception("unreadable");
        };
        c.Error = [&](const std::string&) {
            calls.push_back("error");
            reader.reset();
        };
        c.Ended = [&] { calls.push_back("ended"); };
        {
            // The reader waits for the very callback that frees it: waiting for it would never end.
            TMustReturnWithin guard("freeing the reader from its own callback", std::chrono::seconds(20));
            reader = std::make_unique<TThSocketRead>(server.Connect(), std::move(c));
            // Done once reader is null, that is once the callback has freed it.
            ASSERT_TRUE(PumpingWait([&] { return !reader; }, std::chrono::seconds(20)));
        }
        server.Thread.join();
        // Freeing the reader closes the connection, which the server sees as a failed receive.
        EXPECT_TRUE(server.Gone) << "the connection ends with the reader";
        // No OK is ever sent: the reader is freed before it answers even the first frame, and in
        // Choose before the choice goes out.
        EXPECT_EQ(server.Oks, 0);
        const std::vector<std::string> want[] = {{"choose"}, {"choose", "record"}, {"choose", "record", "error"}};
        // Only the calls up to the freeing one are made; Ended never runs once the reader is
        // freed.
        EXPECT_EQ(calls, want[where]);
        // Freed inside Choose, the returned name never reaches the server.
        EXPECT_EQ(server.Choice, where == InChoose ? "" : "20240305_140709_00");
    }
}
