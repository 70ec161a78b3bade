// The TN5250E printer session: its connection string, the NEW-ENVIRON answer as bytes,
// print jobs against the fake host with their acknowledgements, the start-up response,
// malformed records, and a job printed to a PDF file.

#include "PdfTools.h"
#include "PrinterSessionRig.h"
#include "hosts/FakeTn5250Host.h"
#include "support/LogCapture.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace FakeTn5250;
using FakeTn3270::ScsText;
using TEvents = std::vector<std::string>;

std::string Hex(const std::string& Bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string r;
    for (unsigned char c : Bytes) {
        r += digits[c >> 4];
        r += digits[c & 15];
        r += ' ';
    }
    return r;
}

std::string Bytes(const std::vector<uint8_t>& V)
{
    return std::string(V.begin(), V.end());
}

// ---- NEW-ENVIRON ----------------------------------------------------------------------

// Variables as (name, value as it goes on the wire), in order.
using TVars = std::vector<std::pair<std::string, std::string>>;

const std::string None("\xFF\xFF", 2);

// IAC SB NEW-ENVIRON IS, each variable as USERVAR name VALUE value, IAC SE.
std::string EnvironMessage(const TVars& Vars)
{
    std::string m{'\xFF', '\xFA', '\x27', '\x00'};
    for (const auto& [name, value] : Vars)
        m += '\x03' + name + '\x01' + value;
    return m + "\xFF\xF0";
}

TVars DefaultVars()
{
    return {{"IBMMSGQNAME", "QSYSOPR"}, {"IBMMSGQLIB", "*LIBL"}, {"IBMTRANSFORM", "0"}, {"IBMMFRTYPMDL", "*NONE"}, {"IBMFONT", "12"},
            {"IBMFORMFEED", "C"},       {"IBMPPRSRC1", None},    {"IBMPPRSRC2", None},   {"IBMENVELOPE", None}};
}

TVars With(TVars Vars, const std::string& Name, const std::string& Value)
{
    for (auto& v : Vars)
        if (v.first == Name)
            v.second = Value;
    return Vars;
}

TVars Without(TVars Vars, const std::vector<std::string>& Names)
{
    std::erase_if(Vars, [&](const auto& v) { return std::find(Names.begin(), Names.end(), v.first) != Names.end(); });
    return Vars;
}

TVars Inserted(TVars Vars, const std::string& After, const TVars& More)
{
    auto at = std::find_if(Vars.begin(), Vars.end(), [&](const auto& v) { return v.first == After; });
    Vars.insert(at + 1, More.begin(), More.end());
    return Vars;
}

TEST(Tn3812Session, ConnectionString)
{
    TOrv3812 fresh;
    EXPECT_EQ(fresh.SessionKind(), "TN3812");
    EXPECT_EQ(fresh.GetTermType(), "IBM-3812-1");
    EXPECT_EQ(fresh.CodePage(), "United States [CP037/2]");
    EXPECT_EQ(fresh.XLockDelay(), 0);
    EXPECT_FALSE(fresh.Extended());
    EXPECT_EQ(fresh.MsgQueueName(), "QSYSOPR");
    EXPECT_EQ(fresh.MsgQueueLib(), "*LIBL");

    TOrv3812 s;
    s.SetConnString("as400;port=8023;DEV= PRT01 ;MSGQNAME=PRTQ;MSGQLIB=QGPL;WSCSTLIB=WLIB;MFRTYPMDL=*HP4;PPRSRC1=*A4;"
                    "ENVELOPE=*DL;CP=Belgium [CP500];TRM=IBM-3179-2");
    EXPECT_EQ(s.GetHost(), "as400");
    EXPECT_EQ(s.Port(), 8023);
    EXPECT_EQ(s.GetDeviceName(), "PRT01");
    EXPECT_EQ(s.CodePage(), "Belgium [CP500]");
    EXPECT_EQ(s.GetTermType(), "IBM-3812-1");
    const Orv3812::TPrinterEnviron set = s.Environ();
    EXPECT_EQ(set.MsgQueueName, "PRTQ");
    EXPECT_EQ(set.MsgQueueLib, "QGPL");
    EXPECT_EQ(set.WscstLib, "WLIB");
    EXPECT_EQ(set.MfrTypMdl, "*HP4");
    EXPECT_EQ(set.PaperSource1, "*A4");
    EXPECT_EQ(set.Envelope, "*DL");
    EXPECT_EQ(set.WscstName, "*NONE");

    // Only the port, the device name and the code page go back to their defaults.
    s.SetConnString("other;PORT=x");
    EXPECT_EQ(s.GetHost(), "other");
    EXPECT_EQ(s.Port(), 23);
    EXPECT_EQ(s.GetDeviceName(), "");
    EXPECT_EQ(s.CodePage(), "United States [CP037/2]");
    const Orv3812::TPrinterEnviron kept = s.Environ();
    EXPECT_EQ(kept.MsgQueueName, "PRTQ");
    EXPECT_EQ(kept.MfrTypMdl, "*HP4");
    EXPECT_EQ(kept.Envelope, "*DL");
}

TEST(Tn3812Environ, AnswerBytes)
{
    struct TCase {
        const char* Name;
        std::string Items;
        TVars Want;
    };
    const TVars d = DefaultVars();
    const auto device = [&](const std::string& Wire) {
        TVars v = d;
        v.insert(v.begin(), {"DEVNAME", Wire});
        return v;
    };
    const std::string own("\x02\x00", 2); // the printer's own setting: the byte 00, escaped
    const TCase cases[] = {
        {"device and defaults", ";DEV=PRT01", device("PRT01")},
        {"paper in lower case", ";PPRSRC1=*letter", With(d, "IBMPPRSRC1", "\x02\x01")},
        {"paper in no table", ";PPRSRC1=*POSTCARD", With(d, "IBMPPRSRC1", "")},
        {"no message queue", ";MSGQNAME=*none", With(d, "IBMMSGQNAME", None)},
        {"customising object", ";MFRTYPMDL=*WSCST;WSCSTLIB=PRTLIB",
         Inserted(With(d, "IBMMFRTYPMDL", "*WSCST"), "IBMMFRTYPMDL", {{"IBMWSCSTNAME", "*NONE"}, {"IBMWSCSTLIB", "PRTLIB"}})},
        // The connection dialog spells the envelope's *MFRTYPMDL as *MFRTTYPMDL.
        {"printer's own paper and envelope", ";PPRSRC1=*MFRTYPMDL;ENVELOPE=*MFRTTYPMDL", With(With(d, "IBMPPRSRC1", own), "IBMENVELOPE", own)},
        {"table values", ";PPRSRC1=*a4;ENVELOPE=*Number10", With(With(d, "IBMPPRSRC1", "\x04"), "IBMENVELOPE", "\x0B")},
        // A 0xFF is doubled, a type byte escaped.
        {"device name bytes", ";DEV=P\x01\xFF", device(std::string("P\x02\x01\xFF\xFF", 5))},
        {"empty values left out", ";MSGQNAME=;MSGQLIB=;MFRTYPMDL=", Without(d, {"IBMMSGQNAME", "IBMMSGQLIB", "IBMMFRTYPMDL"})},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TOrv3812 s;
        s.SetConnString("h" + c.Items);
        EXPECT_EQ(Hex(Bytes(Orv3812::NewEnvironIs(s.Environ()))), Hex(EnvironMessage(c.Want)));
    }
}

// Only what a SEND asks for goes back (RFC 1572).
TEST(Tn3812Environ, AnswersWhatTheSendAsksFor)
{
    Orv3812::TPrinterEnviron printer;
    printer.DeviceName = "PRT01";
    const auto answer = [&](const std::string& Send) {
        const std::string sb = "\x27\x01" + Send + "\xFF";
        return Bytes(Orv3812::NewEnvironIs(printer, Orv5250::EnvRequestOf(reinterpret_cast<const uint8_t*>(sb.data()), static_cast<int>(sb.size()))));
    };
    EXPECT_EQ(Hex(answer(std::string("\x03" "DEVNAME\x03" "IBMFONT"))), Hex(EnvironMessage({{"DEVNAME", "PRT01"}, {"IBMFONT", "12"}})));
    EXPECT_EQ(Hex(answer(std::string(1, '\0'))), Hex(EnvironMessage({}))); // VAR only: no user variable
    TVars all = DefaultVars();
    all.insert(all.begin(), {"DEVNAME", "PRT01"});
    EXPECT_EQ(Hex(answer("")), Hex(EnvironMessage(all)));
    EXPECT_EQ(Hex(answer(std::string("\x00\x03", 2))), Hex(EnvironMessage(all)));
}

using T3812Rig = TSessionRig<TOrv3812>;

// The negotiation as the host sees it: the terminal type every time it asks, the
// printer's user variables well formed, the gateway's question answered as in every
// session, a sub-negotiation of an unknown option refused.
TEST(Tn3812SessionThreads, NegotiationOnTheWire)
{
    auto log = std::make_shared<TPrinterLog>();
    TFakeScript script;
    PrinterNegotiate(script, log);
    script.Send(FakeTelnet::Sub(std::string("\x18\x01", 2))).Expect(FakeTelnet::Sub(std::string("\x18\x00", 2) + "IBM-3812-1"));
    script.Send(FakeTelnet::Sub(std::string("\x80\x01", 2)));
    script.Do(
        [](TFakeConnection& C, std::string& Why) {
            const auto sb = C.NextSubNegotiation(5000);
            if (sb && sb->rfind(std::string("\x80\x00", 2) + "127.0.0.1 ", 0) == 0)
                return true;
            Why = "no GATEWAY IS: " + (sb ? Hex(*sb) : std::string("nothing"));
            return false;
        },
        "gateway");
    script.Send(FakeTelnet::Sub(std::string("\x63\x01", 2))).Expect(FakeTelnet::Cmd(FakeTelnet::WONT, 0x63));
    PlayPrintSteps(script, log, {});
    T3812Rig rig(std::move(script), ";DEV=PRT01;PPRSRC1=*LETTER");
    rig.S.Connect();
    ASSERT_TRUE(rig.WaitPlayed(*log));
    EXPECT_EQ(rig.HostErrors(), "");
    std::lock_guard<std::mutex> g(log->Lock);
    EXPECT_EQ(log->TermType, "IBM-3812-1");
    // On the wire the message is the bytes the answer table holds.
    const std::string sent = Bytes(Orv3812::NewEnvironIs(rig.S.Environ()));
    EXPECT_EQ(Hex("\xFF\xFA" + log->Environ + "\xFF\xF0"), Hex(sent));
    const auto vars = ParseEnvironIs(log->Environ);
    ASSERT_TRUE(vars.has_value()) << Hex(log->Environ);
    ASSERT_EQ(vars->size(), 10u);
    for (const TEnvVar& v : *vars)
        EXPECT_EQ(v.Type, 3) << v.Name; // every one a user variable
    EXPECT_EQ((*vars)[0], (TEnvVar{3, "DEVNAME", "PRT01"}));
    EXPECT_EQ((*vars)[7], (TEnvVar{3, "IBMPPRSRC1", std::string("\x01")}));
    EXPECT_EQ((*vars)[8], (TEnvVar{3, "IBMPPRSRC2", std::string("\xFF")}));
}

// A job of three records prints once, at its end, as one text; every record is
// acknowledged byte for byte with its own record type.
TEST(Tn3812SessionThreads, JobPrintsOnceAtItsEnd)
{
    TFakeDeviceFactory device;
    auto log = std::make_shared<TPrinterLog>();
    const std::string oddType = PrintRecord(JobContinues, ScsText("SECOND LINE\n"), "\x12\xFF");
    const std::vector<TPrintStep> steps = {
        {StartUpResponse("I902", "ORVHOST", "PRT01"), std::nullopt},
        JobRecord(JobBegins, "FIRST LINE\n"),
        {oddType, PrintAck(oddType)}, // its 0xFF doubled in the answer on the wire
        JobRecord(JobEnds, "THIRD LINE\n"),
    };
    T3812Rig rig(PrinterScript(log, steps), ";DEV=PRT01");
    rig.S.Printer();
    rig.S.SetSendToPrinter(true);
    rig.S.Connect();
    ASSERT_TRUE(rig.WaitPlayed(*log));
    EXPECT_EQ(rig.HostErrors(), "");
    ASSERT_TRUE(rig.Log.WaitCount("OnEndDocument", 1));
    EXPECT_EQ(rig.Log.Events(),
              (TEvents{"ceStartDocument", "OnStartDocument", "ceScreenChanged", "OnDataAvailable", "ceEndDocument", "OnEndDocument"}));
    const std::string job = "FIRST LINE\r\nSECOND LINE\r\nTHIRD LINE\r\n";
    EXPECT_EQ(rig.Log.Texts("data"), TEvents{job});
    EXPECT_EQ(rig.S.GetOutputStr(), job);
    EXPECT_EQ(rig.S.GetOutput(), "");
    EXPECT_EQ(device.S->Documents, 1);
    EXPECT_EQ(device.S->Title, "Orvane Printer");
    EXPECT_EQ(device.S->Lines(0), (std::vector<QString>{"FIRST LINE", "SECOND LINE", "THIRD LINE"}));
    EXPECT_EQ(rig.S.PrintStream()->HostSystemName(), "ORVHOST ");
    EXPECT_EQ(rig.S.PrintStream()->AssignedDeviceName(), "PRT01     ");
}

// A job of one record, and an empty job, each end their documents.
TEST(Tn3812SessionThreads, SingleRecordAndEmptyJobs)
{
    auto log = std::make_shared<TPrinterLog>();
    T3812Rig rig(PrinterScript(log, {JobRecord(JobWhole, "ONLY RECORD\n"), JobRecord(JobBegins, ""), JobRecord(JobEnds, "")}));
    rig.S.Connect();
    ASSERT_TRUE(rig.WaitPlayed(*log));
    EXPECT_EQ(rig.HostErrors(), "");
    ASSERT_TRUE(rig.Log.WaitCount("OnEndDocument", 2));
    EXPECT_EQ(rig.Log.Events(), (TEvents{"ceStartDocument", "OnStartDocument", "ceScreenChanged", "OnDataAvailable", "ceEndDocument",
                                         "OnEndDocument", "ceStartDocument", "OnStartDocument", "ceEndDocument", "OnEndDocument"}));
    EXPECT_EQ(rig.Log.Texts("end"), (TEvents{"ONLY RECORD\r\n", ""}));
    EXPECT_FALSE(rig.S.PrintStream()->DocumentOpen());
}

// The host drops the line in the middle of a job: the document and the printer's
// document end.
TEST(Tn3812SessionThreads, DisconnectMidJobEndsTheDocument)
{
    TFakeDeviceFactory device;
    auto log = std::make_shared<TPrinterLog>();
    T3812Rig rig(PrinterScript(log, {JobRecord(JobBegins, "CUT OFF\n")}).Close());
    rig.S.Printer();
    rig.S.SetSendToPrinter(true);
    rig.S.Connect();
    ASSERT_TRUE(rig.Log.WaitCount("OnEndDocument", 1));
    ASSERT_TRUE(WaitFor([&] { return rig.Disconnects == 1; }));
    EXPECT_EQ(rig.Log.Count("ceEndDocument"), 1);
    EXPECT_FALSE(rig.S.PrintStream()->DocumentOpen());
    EXPECT_EQ(device.S->Documents, 1);
    EXPECT_FALSE(device.S->Printing);
}

// ---- the stream fed directly ------------------------------------------------------------

// A printer session whose stream is fed records by hand; what it sends is kept.
struct TFedStream {
    TFedStream()
    {
        Stream->SetOnOutput(TOrvOutputEvent::FromCallable([this](const uint8_t* B, int N) { Sent.emplace_back(reinterpret_cast<const char*>(B), N); }));
        Events.Attach(S);
    }
    void Feed(const std::string& Record)
    {
        Stream->AddBuffer(reinterpret_cast<const uint8_t*>(Record.data()), static_cast<int>(Record.size()));
        Stream->ProcessData();
    }
    TOrv3812 S;
    std::shared_ptr<TOrv3812PrintStream> Stream = S.PrintStream();
    TPrintEventLog Events;
    std::vector<std::string> Sent; // as handed to the transport: 0xFF doubled, no IAC EOR
};

// The whole job is read again from the formatting its document began with, not from
// where the record runs left it.
TEST(Tn3812Stream, WholeJobReadFromTheStateOfItsBegin)
{
    TFedStream f;
    f.Feed(PrintRecord(JobBegins, ScsText("ABCDEFGHIJKLMNOP\n") + "\x2B\xC1\x02\x0A")); // then lines of 10
    f.Feed(PrintRecord(JobEnds, ScsText("XY\n")));
    EXPECT_EQ(f.S.GetOutputStr(), "ABCDEFGHIJKLMNOP\r\nXY\r\n");
}

TEST(Tn3812Stream, StartUpResponses)
{
    struct TCase {
        const char* Name;
        std::string Record;
        const char* Line; // in the log
        std::string System, Device;
    };
    std::string cutName = StartUpResponse("I902", "SYS", "PRT01");
    cutName[33] = '\0';
    std::string shortRecord = StartUpResponse("I902", "SYS", "").substr(0, 27);
    shortRecord[1] = 27;
    const TCase cases[] = {
        {"success", StartUpResponse("I902", "ORVHOST", "PRT01"), "Start-Up. Success response code: (I902) Session successfully started",
         "ORVHOST ", "PRT01     "},
        {"error", StartUpResponse("8902", "ORVHOST", "PRT01"), "Start-Up. Error response code: (8902) Device not available.", "ORVHOST ",
         "PRT01     "},
        {"device name ends at a zero byte", cutName, "Start-Up. Success", "SYS     ", "PRT01"},
        {"too short for its fields", shortRecord, "Start-up response record of 27 bytes malformed", "", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TLogCapture logs(1);
        TFedStream f;
        f.Feed(c.Record);
        EXPECT_NE(logs.Messages().find(c.Line), std::string::npos) << logs.Messages();
        EXPECT_EQ(f.Stream->HostSystemName(), c.System);
        EXPECT_EQ(f.Stream->AssignedDeviceName(), c.Device);
        EXPECT_TRUE(f.Sent.empty()); // no acknowledgement for a start-up response
        EXPECT_TRUE(f.Events.Events().empty());
    }
}

// The code is read with the session's own code page, not with whichever one the process
// loaded last.
TEST(Tn3812Stream, ResponseCodeReadWithTheStreamsTable)
{
    TLogCapture logs(1);
    TFedStream f;
    f.Stream->ChangeTables([](TCodeTable&, TCodeTable& EbcToAsc) { EbcToAsc[0xC9] = 'X'; });
    f.Feed(StartUpResponse("I902", "ORVHOST", "PRT01"));
    EXPECT_EQ(f.Stream->ResponseCode(), "X902");
    EXPECT_NE(logs.Messages().find("Unknow response code in Start-Up: (X902)."), std::string::npos) << logs.Messages();
}

// Records the stream cannot take are answered as failed, so the host does not wait; one
// too short to answer is dropped. None of them disturbs the next job.
TEST(Tn3812Stream, MalformedRecords)
{
    const std::string good = PrintRecord(JobWhole, ScsText("OK\n"));
    const auto patched = [&](size_t At, char Value) {
        std::string r = good;
        r[At] = Value;
        return r;
    };
    struct TCase {
        const char* Name;
        std::string Record;
        bool Answered; // with 81 81
        const char* Line;
    };
    const TCase cases[] = {
        {"three bytes", good.substr(0, 3), false, "too short to acknowledge"},
        {"header cut", std::string("\x00\x09\x12\xA0\x01\x01\x04\x10\x00", 9), true, "does not match its length"},
        {"length beyond the bytes", patched(1, static_cast<char>(good.size() + 1)), true, "does not match its length"},
        {"length short of the bytes", patched(1, static_cast<char>(good.size() - 1)), true, "does not match its length"},
        {"data start beyond the record", patched(6, '\x30'), true, "outside its"},
        {"header too short for flags", patched(6, '\x02'), true, "outside its"},
        {"unknown job flags", patched(7, '\x40'), false, "job flags $40 ignored"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TLogCapture logs(6);
        TFedStream f;
        f.Feed(c.Record);
        EXPECT_NE(logs.Messages().find(c.Line), std::string::npos) << logs.Messages();
        if (c.Answered)
            EXPECT_EQ(f.Sent, (std::vector<std::string>{PrintAck(c.Record, true)}));
        else
            EXPECT_TRUE(f.Sent.empty());
        // A record answered as failed is dumped once more, in its ASCII form.
        const std::string ascii = "TN STREAM RECEIVED (ASCII): " + std::to_string(c.Record.size()) + " BYTES";
        EXPECT_EQ(logs.Dumps().find(ascii) != std::string::npos, c.Answered) << logs.Dumps();
        EXPECT_EQ(f.S.GetOutputStr(), "");
        EXPECT_FALSE(f.Stream->DocumentOpen());
        f.Feed(good);
        EXPECT_EQ(f.S.GetOutputStr(), "OK\r\n");
        EXPECT_EQ(f.Sent.back(), PrintAck(good));
    }
}

// A printer that cannot start its document: the record is answered as failed, and the
// job's end still ends the document.
TEST(Tn3812Stream, FailingPrinterIsReportedAndTheJobStillEnds)
{
    TFakeDeviceFactory device;
    device.S->Installed.clear();
    device.S->Default.clear();
    device.S->Selected.clear();
    TFedStream f;
    f.S.SetSendToPrinter(true);
    const std::string first = PrintRecord(JobBegins, ScsText("LOST\n"));
    const std::string last = PrintRecord(JobEnds, ScsText("ALSO LOST\n"));
    f.Feed(first);
    f.Feed(last);
    EXPECT_EQ(f.Sent, (std::vector<std::string>{PrintAck(first, true), PrintAck(last)}));
    EXPECT_EQ(f.Events.Count("ceEndDocument"), 1);
    EXPECT_FALSE(f.Stream->DocumentOpen());
    EXPECT_EQ(f.S.GetOutput(), "");
}

TEST(Tn3812Session, PrintTextOnlyWhenThereIsText)
{
    TFakeDeviceFactory device;
    TFedStream f;
    f.S.Printer();
    f.S.SetSendToPrinter(true);
    f.S.PrintText(); // nothing printed yet: no document
    EXPECT_TRUE(f.Events.Events().empty());
    EXPECT_EQ(device.S->Documents, 0);
    f.Feed(PrintRecord(JobWhole, ScsText("AGAIN\n")));
    f.S.PrintText();
    EXPECT_EQ(device.S->Documents, 2);
    EXPECT_EQ(device.S->Lines(0), std::vector<QString>{"AGAIN"});
    EXPECT_EQ(f.Events.Count("ceEndDocument"), 2);
}

// The printer settings travel as "OrvPrinter"; the printer dialog serves this session too.
TEST(Tn3812Session, PrinterSettingsPropertyAndEditor)
{
    TFakeDeviceFactory device;
    TOrv3812 a;
    a.Printer()->SetLineSpacing(7);
    const QByteArray record = a.property("OrvPrinter").toByteArray();
    TOrv3812 b;
    ASSERT_TRUE(b.setProperty("OrvPrinter", record));
    EXPECT_EQ(b.Printer()->GetLineSpacing(), 7);
    ASSERT_TRUE(b.setProperty("MsgQueueName", QString("PRTQ")));
    EXPECT_EQ(b.MsgQueueName(), "PRTQ");

    TOrvPrinter* shown = nullptr;
    TComponent* session = nullptr;
    TOrv3287::SetPrinterEditorHook([&](TOrvPrinter& P, TComponent* Session) {
        shown = &P;
        session = Session;
    });
    b.ShowPrinterEditor();
    TOrv3287::SetPrinterEditorHook(nullptr);
    EXPECT_EQ(shown, b.Printer());
    EXPECT_EQ(session, static_cast<TComponent*>(&b)) << "the dialog follows the session";
}

// A job from the fake host printed through Qt's printer into a PDF file, read back.
TEST(Tn3812Session, JobPrintedToPdf)
{
    const QString pdf = QString::fromStdString(TestOutputPath("tn3812-job.pdf"));
    QFile::remove(pdf);
    SetPrintDeviceFactory([pdf] { return std::make_unique<TOrvQtPrintDevice>(pdf); });
    {
        auto log = std::make_shared<TPrinterLog>();
        const std::vector<TPrintStep> steps = {
            {StartUpResponse("I902", "ORVHOST", "PRT01"), std::nullopt},
            JobRecord(JobBegins, "ORVKIT 5250 PRINT TEST\nSECOND "),
            JobRecord(JobContinues, "HALF OF A LINE\n"),
            JobRecord(JobEnds, "LAST LINE $%&\n"),
        };
        T3812Rig rig(PrinterScript(log, steps).Close());
        rig.S.Printer()->SetFont({"Courier New", 0, 0, 10});
        rig.S.SetSendToPrinter(true);
        rig.S.Connect();
        ASSERT_TRUE(rig.WaitPlayed(*log));
        EXPECT_EQ(rig.HostErrors(), "");
        ASSERT_TRUE(rig.Log.WaitCount("OnEndDocument", 1));
    }
    SetPrintDeviceFactory([] { return std::make_unique<TOrvQtPrintDevice>(); });
    const QString text = RunTool("pdftotext", {"-layout", pdf, "-"});
    EXPECT_EQ(Lines(text), (QStringList{"ORVKIT 5250 PRINT TEST", "SECOND HALF OF A LINE", "LAST LINE $%&"})) << text.toStdString();
}

} // namespace
