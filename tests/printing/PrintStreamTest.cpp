// The print stream base: document framing and its events, text for the application and
// the printer, the start-up response codes and the printer value tables.

#include "PrinterSessionRig.h"
#include "support/LogCapture.h"
#include "uOrvPrintConst.h"

#include <gtest/gtest.h>

namespace {

using TEvents = std::vector<std::string>;

TEST(PrintStream, DocumentEventsComeOnlyWithTheirHandlers)
{
    struct TCase {
        const char* Name;
        bool Handlers;
        TEvents Want;
    };
    const TCase cases[] = {
        // The notification first, then the handler.
        {"handlers", true,
         {"ceStartDocument", "OnStartDocument", "ceScreenChanged", "OnDataAvailable", "ceEndDocument", "OnEndDocument"}},
        // Without a handler not even the notification: a component waiting for it waits in vain.
        {"no handlers", false, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TOrv3287 s;
        TPrintEventLog log;
        log.Attach(s, c.Handlers);
        auto stream = s.PrintStream();
        stream->PrintBuffer("JOB\r\n", 5); // opens the document itself
        EXPECT_TRUE(stream->DocumentOpen());
        stream->EndDoc();
        stream->EndDoc(); // nothing more once closed
        EXPECT_FALSE(stream->DocumentOpen());
        EXPECT_EQ(log.Events(), c.Want);
        EXPECT_EQ(s.ScreenCount(), c.Handlers ? 1 : 0);
    }
}

TEST(PrintStream, NothingToPrintOpensNoDocument)
{
    TOrv3287 s;
    TPrintEventLog log;
    log.Attach(s);
    auto stream = s.PrintStream();
    stream->PrintBuffer("KEPT", 4);
    stream->EndDoc();
    const size_t before = log.Events().size();
    stream->PrintBuffer("ignored", 0);
    stream->PrintBuffer("ignored", -3);
    stream->PrintBuffer(nullptr, 5);
    EXPECT_FALSE(stream->DocumentOpen());
    EXPECT_EQ(log.Events().size(), before);
    EXPECT_EQ(s.GetText(), "KEPT");
}

TEST(PrintStream, EndOfDocumentEmptiesTheJobButKeepsTheLastText)
{
    TOrv3287 s;
    auto stream = s.PrintStream();
    stream->SetTN3270EMode(true);
    // An SCS-DATA record, handed over as the transport does.
    const std::string record = FakeTn3270::PrinterRecord(FakeTn3270::SCS_DATA, 0, 1, FakeTn3270::ScsText("HELLO\n"));
    stream->AddBuffer(reinterpret_cast<const uint8_t*>(record.data()), static_cast<int>(record.size()));
    EXPECT_EQ(stream->GetDsLen(), static_cast<int>(record.size()));
    stream->ProcessData();
    EXPECT_EQ(stream->GetDsLen(), 0);
    stream->SetResponseCode("I902");
    EXPECT_EQ(s.GetStream(), FakeTn3270::ScsText("HELLO\n"));
    EXPECT_EQ(s.GetText(), "HELLO\r\n");

    stream->EndDoc();
    EXPECT_EQ(s.GetStream(), "");
    EXPECT_EQ(stream->ResponseCode(), "");
    EXPECT_EQ(s.GetText(), "HELLO\r\n");
}

TEST(PrintStream, StartUpResponseCodesAreLogged)
{
    struct TCase {
        const char* Code;
        const char* Line; // nullptr: no line at all
    };
    const TCase cases[] = {
        {"I902", "Start-Up. Success response code: (I902) Session successfully started"},
        {"8902", "Start-Up. Error response code: (8902) Device not available."},
        {"I904", "Start-Up. Error response code: (I904) Source system at incompatible release."},
        {"9999", "Unknow response code in Start-Up: (9999)."},
        {"i902", "Unknow response code in Start-Up: (i902)."}, // codes compare exactly
        {"", nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Code);
        TLogCapture logs(1);
        TOrvPrintStream stream;
        stream.SetResponseCode(c.Code);
        EXPECT_EQ(stream.ResponseCode(), c.Code);
        const std::string all = logs.Messages();
        if (c.Line)
            EXPECT_NE(all.find(c.Line), std::string::npos) << all;
        else
            EXPECT_EQ(all.find("Start-Up"), std::string::npos) << all;
    }
}

TEST(PrintConst, PaperAndEnvelopeValues)
{
    const std::string none("\xFF\xFF", 2);
    struct TCase {
        std::string (*Value)(int);
        int Index;
        std::string Want;
    };
    const TCase cases[] = {
        {PaperValue, 0, none},          {PaperValue, 1, std::string(1, '\0')}, {PaperValue, 2, "\x02\x01"},
        {PaperValue, 12, "\x10"},       {PaperValue, 13, none},                {PaperValue, -1, none},
        {EnvValue, 0, none},            {EnvValue, 3, "\x09"},                 {EnvValue, 7, "\x0D"},
        {EnvValue, 8, none},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(c.Value(c.Index), c.Want) << (c.Value == PaperValue ? "paper " : "envelope ") << c.Index;
    EXPECT_STREQ(aPICPapers[2], "*LETTER");
    EXPECT_STREQ(aPICEnvelops[7], "*DL");
}

TEST(PrintStream, JobsOnThePrinterCarryTheirTitle)
{
    TFakeDeviceFactory device;
    TOrv3287 s;
    s.Printer(); // made now, on the fake device
    s.SetSendToPrinter(true);
    auto stream = s.PrintStream();
    stream->PrintBuffer("FIRST LINE\r\n", 12);
    EXPECT_TRUE(device.S->Printing);
    stream->PrintBuffer("SECOND\r\n", 8);
    stream->EndDoc();
    EXPECT_FALSE(device.S->Printing);
    EXPECT_EQ(device.S->Documents, 1);
    EXPECT_EQ(device.S->Title, "Orvane Printer");
    const std::vector<QString> want = {"FIRST LINE", "SECOND"};
    EXPECT_EQ(device.S->Lines(0), want);
}

TEST(PrintStream, PrinterThatCannotStartStillEndsTheDocument)
{
    TFakeDeviceFactory device;
    device.S->Installed.clear();
    device.S->Default.clear();
    device.S->Selected.clear();
    TOrv3287 s;
    TPrintEventLog log;
    log.Attach(s, true);
    s.SetSendToPrinter(true);
    auto stream = s.PrintStream();
    EXPECT_THROW(stream->PrintBuffer("LOST\r\n", 6), EPrinter);
    stream->EndDoc();
    EXPECT_EQ(log.Count("ceStartDocument"), 1);
    EXPECT_EQ(log.Count("ceEndDocument"), 1);
    EXPECT_FALSE(stream->DocumentOpen());
    // A reprint on that printer fails, and its document ends all the same.
    EXPECT_THROW(s.PrintText(), EPrinter);
    EXPECT_FALSE(stream->DocumentOpen());
    EXPECT_EQ(log.Count("ceEndDocument"), 2);
}

TEST(PrintStream, PrintTextMakesADocumentOfItsOwn)
{
    TFakeDeviceFactory device;
    TOrv3287 s;
    TPrintEventLog log;
    log.Attach(s);
    s.Printer();
    s.SetSendToPrinter(true);
    // Even an empty text opens and closes a document.
    s.PrintText();
    EXPECT_EQ(log.Events(), (TEvents{"ceStartDocument", "OnStartDocument", "ceEndDocument", "OnEndDocument"}));
    EXPECT_EQ(device.S->Documents, 1);

    s.PrintStream()->PrintBuffer("AGAIN\r\n", 7);
    s.PrintStream()->EndDoc();
    s.PrintText();
    EXPECT_EQ(device.S->Documents, 3);
    EXPECT_EQ(device.S->Lines(0), std::vector<QString>{"AGAIN"});
    EXPECT_EQ(log.Texts("data").back(), "AGAIN\r\n");
}

// The printer settings travel with the session as the binary property "OrvPrinter"; the
// printer dialog opens on the session's own printer.
TEST(PrintStream, PrinterSettingsPropertyAndEditor)
{
    TFakeDeviceFactory device;
    TOrv3287 a;
    a.Printer()->SetLineSpacing(5);
    a.Printer()->SetMarginLeft(1.5);
    const QByteArray record = a.property("OrvPrinter").toByteArray();
    TMemoryStream saved;
    a.Printer()->SaveToStream(saved);
    EXPECT_EQ(record.toStdString(), saved.Bytes());

    TOrv3287 b;
    ASSERT_TRUE(b.setProperty("OrvPrinter", record));
    EXPECT_EQ(b.Printer()->GetLineSpacing(), 5);
    EXPECT_DOUBLE_EQ(b.Printer()->GetMarginLeft(), 1.5);

    TOrvPrinter* shown = nullptr;
    TOrv3287::SetPrinterEditorHook(nullptr);
    b.ShowPrinterEditor(); // no dialog: nothing happens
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

} // namespace
