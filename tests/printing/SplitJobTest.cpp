// Print jobs whose host cut the SCS data into records anywhere (in the middle of a line,
// of a control sequence, at odd sizes), printed by both printer sessions and compared
// with what pr3287 printed for the same records. pr3287's output is kept in
// tests/fixtures/printer/pr3287/; scripts/refresh-peer-fixtures.sh records it again
// where pr3287 is installed (the test itself never needs pr3287).

#include "PrinterSessionRig.h"
#include "hosts/FakeTn5250Host.h"

#include <QFile>

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace FakeTn3270;
using FakeTn5250::PrintAck;
using FakeTn5250::PrintRecord;
using FakeTn5250::TPrinterLog;
using FakeTn5250::TPrintStep;

// One job: the SCS data of each record as the host cut it.
struct TSplitCase {
    std::string Name;
    std::vector<std::string> Records;
    int PageLines = 1;       // the host's page length (Set Vertical Format), for form feeds
    bool CountPages = false; // the job's pages are those of its text printed in one piece
    // What the job prints where pr3287 is no guide (it reads a control sequence that a
    // record's end cuts as separate bytes): compared with this instead of pr3287's output.
    std::optional<std::string> Own;
};

std::vector<std::string> CutEvery(const std::string& Data, size_t Size)
{
    std::vector<std::string> records;
    for (size_t i = 0; i < Data.size(); i += Size)
        records.push_back(Data.substr(i, Size));
    return records;
}

std::string LongJob(int Lines)
{
    std::string text;
    for (int i = 1; i <= Lines; ++i)
        text += "LINE " + std::to_string(i) + "\n";
    return ScsText(text);
}

std::vector<TSplitCase> Cases()
{
    const std::string svf6 = "\x2B\xC2\x02\x06"; // pages of six lines
    return {
        {.Name = "mid-line", .Records = {ScsText("HELLO WO"), ScsText("RLD\nSECOND LI"), ScsText("NE\n")}, .CountPages = true},
        {.Name = "last-line-unended", .Records = {ScsText("FIRST\nLAST WITHOUT"), ScsText(" A NEW LINE")}, .CountPages = true},
        {.Name = "form-feed", .Records = {svf6 + ScsText("PAGE ONE\n\fPAGE T"), ScsText("WO\n")}, .PageLines = 6},
        {.Name = "control-cut",
         .Records = {svf6.substr(0, 3), svf6.substr(3) + ScsText("PAGE ONE\n\fPAGE T"), ScsText("WO\n")},
         .PageLines = 6,
         .Own = "PAGE ONE\n\n\n\n\n\nPAGE TWO\n"},
        {.Name = "long-job", .Records = CutEvery(LongJob(4000), 997), .CountPages = true},
        {.Name = "empty-job", .Records = {""}},
    };
}

std::vector<TPrintRecord> Tn3270Records(const TSplitCase& C)
{
    std::vector<TPrintRecord> records;
    uint16_t seq = 1;
    for (const std::string& data : C.Records) {
        records.push_back({SCS_DATA, ALWAYS_RESPONSE, seq, data, PositiveResponse(seq)});
        ++seq;
    }
    records.push_back(EojRecord(seq, ALWAYS_RESPONSE));
    return records;
}

std::vector<TPrintStep> Tn5250Steps(const TSplitCase& C)
{
    std::vector<TPrintStep> steps;
    for (size_t i = 0; i < C.Records.size(); ++i) {
        const bool first = i == 0, last = i + 1 == C.Records.size();
        const auto flags = static_cast<uint8_t>((first ? FakeTn5250::JobBegins : 0) | (last ? FakeTn5250::JobEnds : 0));
        const std::string record = PrintRecord(flags, C.Records[i]);
        steps.push_back({record, PrintAck(record)});
    }
    return steps;
}

std::string FixtureFile(const TSplitCase& C)
{
    return FixturePath("printer/pr3287/" + C.Name + ".txt");
}

// What pr3287 printed for the case: recorded again first when the refresh is asked for.
std::string Pr3287Printed(const TSplitCase& C)
{
    if (C.Own)
        return *C.Own;
    const QString path = QString::fromStdString(FixtureFile(C));
    if (qEnvironmentVariableIsSet("ORV_WRITE_FIXTURES")) {
        const TPr3287Run run = RunPr3287(Tn3270Records(C));
        EXPECT_TRUE(run.Installed && run.Ended) << "pr3287 is not installed or did not end";
        EXPECT_EQ(run.HostErrors, std::vector<std::string>{});
        QFile out(path);
        if (run.Ended && out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(run.Printed.data(), static_cast<qint64>(run.Printed.size()));
    }
    QFile in(path);
    EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << path.toStdString() << " is missing (scripts/refresh-peer-fixtures.sh)";
    return in.readAll().toStdString();
}

std::string Joined(const std::vector<std::string>& Pieces)
{
    std::string all;
    for (const std::string& p : Pieces)
        all += p;
    return all;
}

// The lines with text that went on paper, page after page.
std::string Paper(const TFakePrinterState& Device)
{
    std::string text;
    for (size_t page = 0; page < Device.Pages.size(); ++page)
        for (const QString& line : Device.Lines(page))
            text += line.toStdString() + "\n";
    return text;
}

std::string WithoutBlankLines(const std::string& Text)
{
    std::string out;
    size_t from = 0;
    while (from < Text.size()) {
        size_t end = Text.find('\n', from);
        end = end == std::string::npos ? Text.size() : end + 1;
        if (Text.find_first_not_of(" \n", from) < end)
            out += Text.substr(from, end - from);
        from = end;
    }
    return out;
}

// What went on paper, to OnDataAvailable and to the session's text after the job.
struct TPrinted {
    std::string Paper;
    std::string DataAvailable;
    std::string Text;
    size_t Pages = 0;
    int Documents = 0;
    int StartDocuments = 0;
};

// The pages of Text printed in one piece on the fake printer.
size_t PagesInOnePiece(const std::string& Text)
{
    auto state = std::make_shared<TFakePrinterState>();
    TOrvPrinter printer(std::make_unique<TFakePrintDevice>(state));
    printer.BeginDoc();
    printer.SendBuffer(Text.data(), static_cast<int>(Text.size()));
    printer.EndDoc();
    return state->Pages.size();
}

void CheckAgainstPr3287(const TSplitCase& C, const std::string& Peer, const TPrinted& Ours)
{
    const std::string want = Normalised(Peer, C.PageLines);
    EXPECT_EQ(Normalised(Ours.Text, C.PageLines), want);
    EXPECT_EQ(Normalised(Ours.DataAvailable, C.PageLines), want);
    EXPECT_EQ(Ours.Paper, WithoutBlankLines(want));
    if (want.empty()) {
        EXPECT_EQ(Ours.Documents, 0) << "a job without text prints no sheet";
        return;
    }
    EXPECT_EQ(Ours.Documents, 1);
    if (C.CountPages)
        EXPECT_EQ(Ours.Pages, PagesInOnePiece(want));
}

TEST(SplitPrintJobs, Tn3270ePrinterPrintsWholeLinesAsPr3287Does)
{
    for (const TSplitCase& c : Cases()) {
        SCOPED_TRACE(c.Name);
        const std::string peer = Pr3287Printed(c);
        TFakeDeviceFactory device;
        TPrinted ours;
        {
            auto log = std::make_shared<TLog>();
            TPrinterRig rig(PrinterScript(PrinterHost(), log, Tn3270Records(c)));
            rig.S.Printer();
            rig.S.SetSendToPrinter(true);
            rig.S.Connect();
            ASSERT_TRUE(rig.WaitPlayed(*log));
            EXPECT_EQ(rig.HostErrors(), "");
            // The host heard the response to PRINT-EOJ: the job has ended.
            EXPECT_FALSE(rig.S.PrintStream()->DocumentOpen());
            ours.DataAvailable = Joined(rig.Log.Texts("data"));
            ours.Text = rig.S.GetText();
            ours.StartDocuments = rig.Log.Count("ceStartDocument");
            EXPECT_EQ(rig.Log.Count("OnEndDocument"), ours.StartDocuments);
        }
        ours.Paper = Paper(*device.S);
        ours.Pages = device.S->Pages.size();
        ours.Documents = device.S->Documents;
        CheckAgainstPr3287(c, peer, ours);
        if (Normalised(peer, c.PageLines).empty())
            EXPECT_EQ(ours.StartDocuments, 0) << "a job without text opens no document";
    }
}

// The TN5250E printer prints a job as a whole at its end; the records' cuts change nothing.
TEST(SplitPrintJobs, Tn5250ePrinterPrintsWholeLinesAsPr3287Does)
{
    for (const TSplitCase& c : Cases()) {
        if (c.Name == "empty-job")
            continue; // a 5250 job frames its document from its first record
        SCOPED_TRACE(c.Name);
        const std::string peer = Pr3287Printed(c);
        TFakeDeviceFactory device;
        TPrinted ours;
        {
            auto log = std::make_shared<TPrinterLog>();
            TSessionRig<TOrv3812> rig(FakeTn5250::PrinterScript(log, Tn5250Steps(c)));
            rig.S.Printer();
            rig.S.SetSendToPrinter(true);
            rig.S.Connect();
            ASSERT_TRUE(rig.WaitPlayed(*log));
            EXPECT_EQ(rig.HostErrors(), "");
            ASSERT_TRUE(rig.Log.WaitCount("OnEndDocument", 1));
            ours.DataAvailable = Joined(rig.Log.Texts("data"));
            ours.Text = rig.S.GetOutputStr();
        }
        ours.Paper = Paper(*device.S);
        ours.Pages = device.S->Pages.size();
        ours.Documents = device.S->Documents;
        CheckAgainstPr3287(c, peer, ours);
    }
}

} // namespace
