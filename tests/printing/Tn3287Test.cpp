// The TN3270E printer session: its connection string, the negotiation as bytes against
// the fake host, print jobs with their responses, the end-of-job timer, and the fake host
// checked against an independent client (pr3287) that prints the same jobs.

#include "PdfTools.h"
#include "PrinterSessionRig.h"
#include "support/LogCapture.h"

#include "Exception.h"
#include "uOrv3270Consts.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using FakeTn3270::TLog;
using FakeTn3270::TOptions;
using FakeTn3270::TPrintRecord;
using namespace FakeTn3270;
using TEvents = std::vector<std::string>;

std::string Printable(const std::string& S)
{
    std::string r;
    for (char c : S)
        r += (c >= 0x20 && c < 0x7F) ? std::string(1, c) : "<" + std::to_string(static_cast<unsigned char>(c)) + ">";
    return r;
}

TEST(Tn3287Session, ConnectionString)
{
    struct TCase {
        std::string Conn;
        int Port;
        std::string Device;
        TOrvAttachMode Mode;
    };
    const TCase cases[] = {
        {"h;PORT=992;DEV= PRT1 ;EXT=Y", 992, "PRT1", amAssociate},
        {"h;ext=y;dev=PRT2", 23, "PRT2", amDirect}, // only "Y" itself associates
        {"h;EXT= Y ;TRM=IBM-3278-2;PORT=x", 23, "", amAssociate},
        {"h;EXT=N", 23, "", amDirect},
    };
    TOrv3287 s;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Conn);
        s.SetConnString(c.Conn);
        EXPECT_EQ(s.GetHost(), "h");
        EXPECT_EQ(s.Port(), c.Port);
        EXPECT_EQ(s.GetDeviceName(), c.Device);
        EXPECT_EQ(s.AttachMode(), c.Mode);
        EXPECT_EQ(s.GetTermType(), "IBM-3287-1");
    }
    // The defaults of the session kind.
    TOrv3287 fresh;
    EXPECT_EQ(fresh.SessionKind(), "TN3287");
    EXPECT_EQ(fresh.CodePage(), "United States [CP037/2]");
    EXPECT_EQ(fresh.XLockDelay(), 0);
    EXPECT_TRUE(fresh.Extended());
    EXPECT_TRUE(fresh.KeepAlive());
    EXPECT_EQ(fresh.AttachMode(), amDirect);
    EXPECT_EQ(fresh.Functions(), (TOrv3270ExtendedFunctions{efBindImage, efResponses, efScsCtlCodes, efSysReq}));
}

TEST(Tn3287Session, DeviceNameTakesPrintableAsciiOnly)
{
    TOrv3287 s;
    s.SetConnString("h1;DEV=GOOD;PORT=24");
    for (const std::string& bad : {std::string("P\x01R"), std::string("A\xFF\xF0" "B"), std::string("L\x7FX")}) {
        SCOPED_TRACE(Printable(bad));
        EXPECT_EQ(ThrownMessage([&] { s.SetDeviceName(bad); }), "Invalid device name");
        // A string with such a name is refused whole.
        EXPECT_EQ(ThrownMessage([&] { s.SetConnString("h2;PORT=25;DEV=" + bad); }), "Invalid device name");
        EXPECT_EQ(s.GetDeviceName(), "GOOD");
        EXPECT_EQ(s.GetHost(), "h1");
        EXPECT_EQ(s.Port(), 24);
    }
    s.SetDeviceName("LU 01~");
    EXPECT_EQ(s.GetDeviceName(), "LU 01~");
}

TEST(Tn3287Session, ServerFunctionsIsSetsTheSet)
{
    TOrv3287 s;
    const auto receive = [&s](const std::string& Bytes) {
        try {
            s.NewData(reinterpret_cast<const uint8_t*>(Bytes.data()), static_cast<int>(Bytes.size()));
        } catch (const std::exception&) {
            // No connection to send an answer on; what was received counts all the same.
        }
    };
    receive(FakeTelnet::Cmd(FakeTelnet::DO, 40));
    // IAC SB TN3270E FUNCTIONS IS 02 03 IAC SE, as the host would send it (no answer is due).
    receive(FakeTelnet::Sub(std::string{40, 3, 4, 2, 3}));
    EXPECT_EQ(s.Functions(), (TOrv3270ExtendedFunctions{efResponses, efScsCtlCodes}));
    EXPECT_TRUE(s.PrintStream()->TN3270EMode());
}

TEST(Tn3287SessionThreads, Negotiation)
{
    const std::string ours{0, 2, 3, 4};
    struct TCase {
        const char* Name;
        std::string Conn;
        TOptions Host;
        std::vector<std::string> Requests;  // DEVICE-TYPE REQUESTs the host saw
        std::vector<std::string> Functions; // the session's FUNCTIONS messages (verb first)
        std::string Connected;              // the name the host assigned; "" when the session gave up
        std::string Error;
        TOrv3270ExtendedFunctions Agreed;
    };
    TOptions counter = PrinterHost();
    counter.Functions = std::string{1, 2};
    counter.CounterFunctions = std::string{1, 2};
    TOptions reject = PrinterHost();
    reject.RejectReason = 1;
    TOptions rejectTwice = PrinterHost();
    rejectTwice.RejectWithoutReason = 2;
    TOptions rejectOnce = PrinterHost();
    rejectOnce.RejectWithoutReason = 1;
    const std::vector<TCase> cases = {
        {"connect", ";DEV=PRT1", PrinterHost(), {std::string("IBM-3287-1\x01PRT1")}, {"\x07" + ours, std::string("\x04\x02\x03")}, "PRT1", "",
         {efResponses, efScsCtlCodes}},
        {"associate", ";DEV=DISP1;EXT=Y", PrinterHost(), {std::string("IBM-3287-1") + '\0' + "DISP1"}, {"\x07" + ours, std::string("\x04\x02\x03")},
         "LU000001", "", {efResponses, efScsCtlCodes}},
        // EXT=y is no association.
        {"lower-case y", ";DEV=PRT1;EXT=y", PrinterHost(), {std::string("IBM-3287-1\x01PRT1")}, {"\x07" + ours, std::string("\x04\x02\x03")}, "PRT1", "",
         {efResponses, efScsCtlCodes}},
        // A proposal with a function the session lacks: it proposes its part of it.
        {"counter-proposal", "", counter, {"IBM-3287-1"}, {"\x07" + ours, std::string("\x07\x02")}, "LU000001", "", {efResponses}},
        {"reject with reason", ";DEV=BUSY", reject, {std::string("IBM-3287-1\x01" "BUSY")}, {}, "", "Device in use", TOrv3287::DefaultFunctions},
        {"reject, retry without name", ";DEV=BUSY", rejectOnce, {std::string("IBM-3287-1\x01" "BUSY"), "IBM-3287-1"},
         {"\x07" + ours, std::string("\x04\x02\x03")}, "LU000001", "", {efResponses, efScsCtlCodes}},
        // Refused again without a name: the session ends instead of asking for ever.
        {"rejected twice", ";DEV=BUSY", rejectTwice, {std::string("IBM-3287-1\x01" "BUSY"), "IBM-3287-1"}, {}, "", "Device type rejected",
         TOrv3287::DefaultFunctions},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto log = std::make_shared<TLog>();
        TPrinterRig rig(NegotiationScript(c.Host, log), c.Conn);
        rig.S.Connect();
        if (c.Connected.empty()) {
            ASSERT_TRUE(WaitFor([&] { return rig.Disconnects > 0; }, 10s));
            EXPECT_EQ(rig.S.LastErrMsg(), c.Error);
            EXPECT_EQ(rig.S.ConnectedDeviceName(), "");
            ASSERT_TRUE(WaitFor([&] {
                std::lock_guard<std::mutex> g(log->Lock);
                return log->ClientGaveUp;
            }));
        } else {
            ASSERT_TRUE(WaitFor([&] { return rig.S.Functions() == c.Agreed && log->FunctionMessagesCopy().size() == c.Functions.size(); }, 10s))
                << rig.HostErrors();
            EXPECT_EQ(rig.S.ConnectedDeviceName(), c.Connected);
        }
        EXPECT_EQ(log->DeviceTypeRequestsCopy(), c.Requests);
        EXPECT_EQ(log->FunctionMessagesCopy(), c.Functions);
        EXPECT_EQ(rig.HostErrors(), "");
    }
}

// Four SCS-DATA records and PRINT-EOJ: each record's whole lines are printed as they come
// (a line the host cut waits for its rest), the job ends once, and the host hears exactly
// the responses it asked for.
TEST(Tn3287SessionThreads, JobEndedByPrintEoj)
{
    TFakeDeviceFactory device;
    auto log = std::make_shared<TLog>();
    const std::vector<TPrintRecord> records = {
        ScsRecord(0x0012, ALWAYS_RESPONSE, "FIRST LINE\n"),
        ScsRecord(0x0013, ERROR_RESPONSE, "SECOND "), // succeeds: no response
        ScsRecord(0x12FF, ALWAYS_RESPONSE, "HALF\n"), // the 0xFF of its number doubled on the wire
        ScsRecord(0x0015, NO_RESPONSE, "THIRD LINE\n"),
        EojRecord(0x0016, ALWAYS_RESPONSE),
    };
    TPrinterRig rig(PrinterScript(PrinterHost(), log, records));
    rig.S.Printer();
    rig.S.SetSendToPrinter(true);
    rig.S.Connect();
    ASSERT_TRUE(rig.WaitPlayed(*log));
    EXPECT_EQ(rig.HostErrors(), "");
    ASSERT_TRUE(rig.Log.WaitCount("OnEndDocument", 1));
    EXPECT_EQ(rig.Log.Events(), (TEvents{"ceStartDocument", "OnStartDocument", "ceScreenChanged", "OnDataAvailable", "ceScreenChanged",
                                         "OnDataAvailable", "ceScreenChanged", "OnDataAvailable", "ceEndDocument", "OnEndDocument"}));
    // Each record's whole lines as they came ...
    EXPECT_EQ(rig.Log.Texts("data"), (TEvents{"FIRST LINE\r\n", "SECOND HALF\r\n", "THIRD LINE\r\n"}));
    // ... and the whole job at its end, read again from its start.
    const std::string job = "FIRST LINE\r\nSECOND HALF\r\nTHIRD LINE\r\n";
    EXPECT_EQ(rig.Log.Texts("end"), TEvents{job});
    EXPECT_EQ(rig.S.GetText(), job);
    EXPECT_EQ(rig.S.GetStream(), ""); // the job's data went with its end
    EXPECT_EQ(device.S->Documents, 1);
    EXPECT_EQ(device.S->Title, "Orvane Printer");
    EXPECT_EQ(device.S->Lines(0), (std::vector<QString>{"FIRST LINE", "SECOND HALF", "THIRD LINE"}));
    EXPECT_FALSE(rig.S.PrintStream()->TimerEnabled());
}

// The whole job is read again from the formatting of its begin, not from where the
// records left it: page breaks stay where the host put them.
TEST(Tn3287SessionThreads, WholeJobKeepsItsPageBreaks)
{
    auto log = std::make_shared<TLog>();
    const std::string fourLinePages = "\x2B\xC2\x02\x04"; // Set Vertical Format: 4 lines a page
    TPrintRecord first = ScsRecord(1, NO_RESPONSE, "ONE\nTWO\nTHREE\n");
    first.Data = fourLinePages + first.Data;
    const std::vector<TPrintRecord> records = {first, ScsRecord(2, NO_RESPONSE, "FOUR\nFIVE\n\fSIX\n"), EojRecord(3, NO_RESPONSE)};
    TPrinterRig rig(PrinterScript(PrinterHost(), log, records));
    rig.S.Connect();
    ASSERT_TRUE(rig.Log.WaitCount("OnEndDocument", 1));
    EXPECT_EQ(rig.S.GetText(), "ONE\r\nTWO\r\nTHREE\r\nFOUR\r\nFIVE\r\n\r\n\r\n\r\nSIX\r\n");
}

TEST(Tn3287Stream, ControlSequenceCutByTheRecordEnd)
{
    // Set Horizontal Format (2B C1 02 0A: lines of 10) arrives in two records.
    TOrv3287 s;
    auto stream = s.PrintStream();
    stream->SetTN3270EMode(true); // records with their TN3270E header
    const auto feed = [&](const std::string& Data) {
        const std::string r = PrinterRecord(SCS_DATA, NO_RESPONSE, 1, Data);
        stream->AddBuffer(reinterpret_cast<const uint8_t*>(r.data()), static_cast<int>(r.size()));
        stream->ProcessData();
    };
    feed(ScsText("AB\n") + "\x2B\xC1");
    EXPECT_EQ(s.GetText(), "AB\r\n");
    feed("\x02\x0A" + ScsText("ABCDEFGHIJKLMN\n"));
    EXPECT_EQ(s.GetText(), "ABCDEFGHIJ\r\nKLMN\r\n");
    feed(std::string());
}

// Without PRINT-EOJ a job ends after the host has been silent for the time-out, with the
// last record's text; the next record begins a new job.
TEST(Tn3287SessionThreads, JobEndedByTheTimeOut)
{
    auto log = std::make_shared<TLog>();
    const std::vector<TPrintRecord> records = {
        ScsRecord(1, ALWAYS_RESPONSE, "ALPHA\n"),
        ScsRecord(2, ALWAYS_RESPONSE, "BETA\n", 100),
        ScsRecord(3, ALWAYS_RESPONSE, "GAMMA\n", 1500), // the time-out ends the first job here
        ScsRecord(4, NO_RESPONSE, "DELTA\n"),
    };
    TPrinterRig rig(PrinterScript(PrinterHost(), log, records), "", 400);
    rig.S.Connect();
    ASSERT_TRUE(rig.WaitPlayed(*log));
    EXPECT_EQ(rig.HostErrors(), "");
    ASSERT_TRUE(rig.Log.WaitCount("OnEndDocument", 2));
    EXPECT_EQ(rig.Log.Texts("end"), (TEvents{"GAMMA\r\n", "DELTA\r\n"}));
    EXPECT_EQ(rig.Log.Count("ceStartDocument"), 2);
    EXPECT_EQ(rig.S.GetText(), "DELTA\r\n");
    EXPECT_FALSE(rig.S.PrintStream()->DocumentOpen());
    EXPECT_FALSE(rig.S.PrintStream()->TimerEnabled());
}

// A job without text opens no document and prints no sheet, whether PRINT-EOJ or the
// time-out ends it; its data goes with it, and the next job starts afresh.
TEST(Tn3287SessionThreads, EmptyJobsOpenNoDocument)
{
    TFakeDeviceFactory device;
    auto log = std::make_shared<TLog>();
    const std::vector<TPrintRecord> records = {
        ScsRecord(1, ALWAYS_RESPONSE, ""),
        EojRecord(2, ALWAYS_RESPONSE),
        {SCS_DATA, ALWAYS_RESPONSE, 3, "\x2B\xC1\x02\x28", PositiveResponse(3)}, // a format, no text
        ScsRecord(4, ALWAYS_RESPONSE, "", 1200),
        ScsRecord(5, ALWAYS_RESPONSE, "AFTER\n"),
        EojRecord(6, ALWAYS_RESPONSE),
    };
    TPrinterRig rig(PrinterScript(PrinterHost(), log, records), "", 300);
    rig.S.Printer();
    rig.S.SetSendToPrinter(true);
    rig.S.Connect();
    ASSERT_TRUE(rig.WaitPlayed(*log));
    EXPECT_EQ(rig.HostErrors(), "");
    ASSERT_TRUE(rig.Log.WaitCount("OnEndDocument", 1));
    EXPECT_EQ(rig.Log.Events(), (TEvents{"ceStartDocument", "OnStartDocument", "ceScreenChanged", "OnDataAvailable", "ceEndDocument",
                                         "OnEndDocument"}));
    EXPECT_EQ(rig.S.GetText(), "AFTER\r\n");
    EXPECT_EQ(device.S->Documents, 1);
    EXPECT_EQ(device.S->Lines(0), std::vector<QString>{"AFTER"});
    EXPECT_FALSE(rig.S.PrintStream()->DocumentOpen());
}

// A record that fails gets a negative response when the host asked for one: the printer
// that cannot print needs an operator, data the session cannot interpret is rejected.
TEST(Tn3287SessionThreads, FailedRecordsGetNegativeResponses)
{
    TFakeDeviceFactory device;
    device.S->Installed.clear();
    device.S->Default.clear();
    device.S->Selected.clear();
    auto log = std::make_shared<TLog>();
    TPrintRecord printerFails = ScsRecord(0x21, ERROR_RESPONSE, "LOST\n");
    printerFails.Answer = NegativeResponse(0x21, INTERVENTION_REQUIRED);
    TPrintRecord alsoFails = ScsRecord(0x22, ALWAYS_RESPONSE, "LOST TOO\n");
    alsoFails.Answer = NegativeResponse(0x22, INTERVENTION_REQUIRED);
    TPrintRecord displayData{0 /* 3270-DATA */, ALWAYS_RESPONSE, 0x23, "\xF5\xC3", NegativeResponse(0x23, COMMAND_REJECT)};
    const std::vector<TPrintRecord> records = {
        printerFails,
        ScsRecord(0x24, NO_RESPONSE, "NOT ANSWERED\n"),
        alsoFails,
        displayData,
        EojRecord(0x25, ALWAYS_RESPONSE), // the job ends without a printer
    };
    auto script = PrinterScript(PrinterHost(), log, records);
    TPrinterRig rig(std::move(script));
    rig.S.Printer();
    rig.S.SetSendToPrinter(true);
    rig.S.Connect();
    ASSERT_TRUE(rig.WaitPlayed(*log));
    EXPECT_EQ(rig.HostErrors(), "");
    EXPECT_EQ(rig.Log.Count("ceEndDocument"), 1);
}

TEST(Tn3287Stream, RecordShorterThanItsHeaderIsDropped)
{
    TLogCapture logs(1);
    TOrv3287 s;
    TPrintEventLog events;
    events.Attach(s);
    auto stream = s.PrintStream();
    stream->SetTN3270EMode(true);
    const std::string shortRecord("\x01\x00\x02\x00", 4);
    stream->AddBuffer(reinterpret_cast<const uint8_t*>(shortRecord.data()), 4);
    stream->ProcessData();
    EXPECT_EQ(stream->GetDsLen(), 0);
    EXPECT_TRUE(events.Events().empty());
    EXPECT_NE(logs.Messages().find("shorter than its header"), std::string::npos);
}

// The host drops the line in the middle of a job: the document ends.
TEST(Tn3287SessionThreads, DisconnectMidJobEndsTheDocument)
{
    auto log = std::make_shared<TLog>();
    std::atomic<int> disconnecting{0};
    TPrinterRig rig(PrinterScript(PrinterHost(), log, {ScsRecord(1, ALWAYS_RESPONSE, "CUT OFF\n")}).Close());
    rig.S.RegisterNotification(nullptr, TNotifyEvent::FromCallable([&](TObject*) { ++disconnecting; }), ceDisconnecting);
    rig.S.Connect();
    ASSERT_TRUE(rig.Log.WaitCount("OnEndDocument", 1));
    EXPECT_EQ(rig.Log.Texts("end"), TEvents{"CUT OFF\r\n"});
    ASSERT_TRUE(WaitFor([&] { return rig.Disconnects == 1; }));
    EXPECT_EQ(disconnecting, 0);
    EXPECT_FALSE(rig.S.PrintStream()->DocumentOpen());
}

// The session ends the connection itself in the middle of a job: one ceDisconnecting, one
// ceSessionDisconnected, and the document ends.
TEST(Tn3287SessionThreads, DisconnectRunsOnce)
{
    auto log = std::make_shared<TLog>();
    std::atomic<int> disconnecting{0};
    TPrinterRig rig(PrinterScript(PrinterHost(), log, {ScsRecord(1, ALWAYS_RESPONSE, "OPEN JOB\n")}));
    rig.S.RegisterNotification(nullptr, TNotifyEvent::FromCallable([&](TObject*) { ++disconnecting; }), ceDisconnecting);
    rig.S.Connect();
    ASSERT_TRUE(rig.WaitPlayed(*log));
    ASSERT_TRUE(rig.Log.WaitCount("OnDataAvailable", 1));
    rig.S.Disconnect();
    ASSERT_TRUE(WaitFor([&] { return rig.Disconnects == 1 && !rig.S.HasReader(); }));
    EXPECT_EQ(disconnecting, 1);
    ASSERT_TRUE(rig.Log.WaitCount("OnEndDocument", 1));
    EXPECT_EQ(rig.Log.Count("ceEndDocument"), 1);
}

TEST(Tn3287Session, EndOfDocumentBeforeAnyRecord)
{
    TOrv3287 s;
    TPrintEventLog log;
    log.Attach(s);
    s.PrintStream()->EndDoc();
    s.PrintStream()->EndJob();
    EXPECT_FALSE(s.PrintStream()->HasTimer());
    EXPECT_TRUE(log.Events().empty());
}

// Records now close together, now past the time-out, some jobs ended by PRINT-EOJ: the
// timer's ticks (GUI thread) and the records (reader thread) take turns on the job, with
// every event delivered on the GUI thread while handlers read the session's text and data.
TEST(Tn3287SessionThreads, TimerAndReaderTakeTurnsWithSynchronisedEvents)
{
    auto log = std::make_shared<TLog>();
    std::vector<TPrintRecord> records;
    uint16_t seq = 0;
    for (int k = 0; k < 24; ++k) {
        records.push_back(ScsRecord(++seq, k % 3 == 0 ? ALWAYS_RESPONSE : NO_RESPONSE, "RECORD " + std::to_string(k) + "\n", (k % 4) * 70));
        if (k % 7 == 6)
            records.push_back(EojRecord(++seq, ALWAYS_RESPONSE, 10));
    }
    std::atomic<size_t> seenData{0};
    TPrinterRig rig(PrinterScript(PrinterHost(), log, records), "", 150);
    rig.S.SetSynchronizeEvents(true);
    rig.S.RegisterNotification(nullptr, TNotifyEvent::FromCallable([&](TObject*) { seenData += rig.S.GetStream().size(); }),
                               ceScreenChanged);
    rig.S.Connect();
    ASSERT_TRUE(WaitFor(
        [&] {
            // The test thread reads too, while the job changes hands.
            rig.S.GetText();
            rig.S.PrintStream()->DocumentOpen();
            std::lock_guard<std::mutex> g(log->Lock);
            return log->Played || !rig.Host.Errors().empty();
        },
        30s));
    EXPECT_EQ(rig.HostErrors(), "");
    ASSERT_TRUE(WaitFor([&] { return !rig.S.PrintStream()->DocumentOpen() && rig.Log.Count("OnDataAvailable") == 24; }))
        << "document open: " << rig.S.PrintStream()->DocumentOpen()
        << ", data events: " << rig.Log.Count("OnDataAvailable");
    // Every job begins once and ends once, in turn.
    int open = 0;
    int jobs = 0;
    for (const std::string& e : rig.Log.Events()) {
        if (e == "ceStartDocument") {
            EXPECT_EQ(open, 0);
            ++open;
            ++jobs;
        } else if (e == "ceEndDocument") {
            EXPECT_EQ(open, 1);
            --open;
        } else if (e == "ceScreenChanged") {
            EXPECT_EQ(open, 1);
        }
    }
    EXPECT_EQ(open, 0);
    EXPECT_GE(jobs, 4); // three ended by PRINT-EOJ, the rest by the time-out
    EXPECT_EQ(rig.Log.Count("OnEndDocument"), jobs);
    EXPECT_GT(seenData.load(), 0u);
}

// The session goes while its end-of-job timer is about to tick.
TEST(Tn3287SessionThreads, SessionFreedWhileTheTimerRuns)
{
    for (int delay : {0, 20, 40, 60, 80}) {
        SCOPED_TRACE(delay);
        auto log = std::make_shared<TLog>();
        TFakeHost host;
        const int port = host.Start(PrinterScript(PrinterHost(), log, {ScsRecord(1, NO_RESPONSE, "PENDING\n")}));
        auto s = std::make_unique<TOrv3287>();
        s->SetConnString("127.0.0.1;PORT=" + std::to_string(port));
        s->PrintStream()->SetEndOfJobMs(50);
        s->SetSynchronizeEvents(delay % 40 == 0);
        std::atomic<int> ended{0};
        s->OnEndDocument() = TNotifyEvent::FromCallable([&](TObject*) { ++ended; });
        s->Connect();
        // The timer runs for 50 ms only: a busy machine may end the job before a look at
        // the timer, so its end counts as having seen it run.
        ASSERT_TRUE(WaitFor([&] { return s->PrintStream()->TimerEnabled() || ended > 0; }, 120s));
        WaitFor([] { return false; }, std::chrono::milliseconds(delay));
        s.reset();
        host.Stop();
        EXPECT_LE(ended.load(), 1);
    }
}

// The job that pr3287 and this session both print: two host pages of six lines (Set
// Vertical Format, a form feed), a line cut between two records, every kind of response
// request, a sequence number with a 0xFF byte.
std::vector<TPrintRecord> ComparisonJob()
{
    TPrintRecord first = ScsRecord(0x0010, NO_RESPONSE, "ORVKIT PRINT TEST\nLINE TWO OF PAGE ONE\n");
    first.Data = "\x2B\xC2\x02\x06" + first.Data;
    return {first,
            ScsRecord(0x0011, ERROR_RESPONSE, "SPLIT "),
            ScsRecord(0x0012, ALWAYS_RESPONSE, "LINE\n\fPAGE TWO\n"),
            ScsRecord(0x00FF, ALWAYS_RESPONSE, "LAST LINE $%&\n"),
            EojRecord(0x0013, ALWAYS_RESPONSE)};
}

// pr3287 negotiates with the fake host, answers its response requests byte for byte and
// prints the job; this session prints the same job to the same text, and to a PDF file
// that shows it. (Not in the ThreadSanitizer run: it starts processes.)
TEST(Tn3287Session, SameJobAsPr3287)
{
    const TPr3287Run peer = RunPr3287(ComparisonJob());
    if (!peer.Installed)
        GTEST_SKIP() << "pr3287 is not installed";
    ASSERT_TRUE(peer.Ended) << "pr3287 did not end";
    for (const std::string& e : peer.HostErrors)
        ADD_FAILURE() << "pr3287: " << e;
    {
        std::lock_guard<std::mutex> g(peer.Log->Lock);
        EXPECT_TRUE(peer.Log->Played);
        ASSERT_EQ(peer.Log->DeviceTypeRequests.size(), 1u);
        EXPECT_EQ(peer.Log->DeviceTypeRequests[0], "IBM-3287-1");
        EXPECT_EQ(peer.Log->Functions, PrinterFunctions());
    }
    ASSERT_FALSE(peer.Printed.empty()) << "pr3287 printed nothing";
    const std::string peerText = peer.Printed;

    const QString pdf = QString::fromStdString(TestOutputPath("tn3287-job.pdf"));
    QFile::remove(pdf);
    SetPrintDeviceFactory([pdf] { return std::make_unique<TOrvQtPrintDevice>(pdf); });
    std::string ourText;
    {
        auto log = std::make_shared<TLog>();
        TPrinterRig rig(PrinterScript(PrinterHost(), log, ComparisonJob()).Close());
        rig.S.Printer()->SetFont({"Courier New", 0, 0, 10});
        rig.S.SetSendToPrinter(true);
        rig.S.Connect();
        ASSERT_TRUE(rig.WaitPlayed(*log));
        EXPECT_EQ(rig.HostErrors(), "");
        ASSERT_TRUE(rig.Log.WaitCount("OnEndDocument", 1));
        ourText = rig.S.GetText();
    }
    SetPrintDeviceFactory([] { return std::make_unique<TOrvQtPrintDevice>(); });
    EXPECT_EQ(Normalised(ourText, 6), Normalised(peerText, 6)) << "ours:\n" << ourText << "\npr3287:\n" << peerText;
    EXPECT_EQ(ourText.find('\f'), std::string::npos);

    // The PDF holds the lines the job printed, in order.
    const QString pdfText = RunTool("pdftotext", {"-layout", pdf, "-"});
    EXPECT_EQ(Lines(pdfText), (QStringList{"ORVKIT PRINT TEST", "LINE TWO OF PAGE ONE", "SPLIT LINE", "PAGE TWO", "LAST LINE $%&"}))
        << pdfText.toStdString();
}

} // namespace
