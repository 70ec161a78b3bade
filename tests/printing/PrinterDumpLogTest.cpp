// What the dump log calls the records a printer session exchanges with the fake printer
// hosts: the print records as telnet traffic, the 3812's acknowledgements too, the 3287's
// responses as data stream. (A display session's titles are checked in tests/session.)

#include "PrinterSessionRig.h"
#include "hosts/FakeTn5250Host.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using TTitles = std::vector<std::string>;

// The titles of the EBCDIC dumps, in the order they were written.
TTitles EbcdicDumpTitles(const std::string& Dumps)
{
    static const std::regex title("(DATA|TN) STREAM (RECEIVED|SENT) \\(EBCDIC\\): [0-9]+ BYTES");
    TTitles titles;
    for (auto it = std::sregex_iterator(Dumps.begin(), Dumps.end(), title); it != std::sregex_iterator(); ++it)
        titles.push_back(it->str());
    return titles;
}

// A title as the dump log writes it, for a record of Len bytes.
std::string Title(const std::string& Head, size_t Len)
{
    return Head + ": " + std::to_string(Len) + " BYTES";
}

// The dump log of a TN3270E printer job with responses, positive and negative.
TTitles Tn3287Run(TTitles& Expected)
{
    using namespace FakeTn3270;
    TLogCapture logs(6);
    auto log = std::make_shared<TLog>();
    const std::vector<TPrintRecord> records = {
        ScsRecord(0x21, ALWAYS_RESPONSE, "FIRST LINE\n"),
        ScsRecord(0x22, NO_RESPONSE, "NOT ANSWERED\n"),
        {0 /* 3270-DATA */, ALWAYS_RESPONSE, 0x23, "\xF5\xC3", NegativeResponse(0x23, COMMAND_REJECT)},
        EojRecord(0x24, ALWAYS_RESPONSE),
    };
    for (const TPrintRecord& r : records) {
        Expected.push_back(Title("TN STREAM RECEIVED (EBCDIC)", TOrv3287PrintStream::HeaderSize + r.Data.size()));
        if (r.Answer)
            Expected.push_back(Title("DATA STREAM SENT (EBCDIC)", r.Answer->size()));
    }
    TPrinterRig rig(PrinterScript(PrinterHost(), log, records));
    rig.S.Connect();
    EXPECT_TRUE(rig.WaitPlayed(*log));
    EXPECT_EQ(rig.HostErrors(), "");
    return EbcdicDumpTitles(logs.Dumps());
}

// The dump log of a TN5250E printer: the start-up response, a job, and a record it fails.
TTitles Tn3812Run(TTitles& Expected)
{
    using namespace FakeTn5250;
    TLogCapture logs(6);
    auto log = std::make_shared<TPrinterLog>();
    std::string badHeader = PrintRecord(JobContinues, FakeTn3270::ScsText("LOST\n"));
    badHeader[Orv3812::HeaderLengthAt] = '\x30'; // data beyond the record
    const std::vector<TPrintStep> steps = {
        {StartUpResponse("I902", "ORVHOST", "PRT01"), std::nullopt},
        JobRecord(JobBegins, "FIRST LINE\n"),
        {badHeader, PrintAck(badHeader, true)},
        JobRecord(JobEnds, "LAST LINE\n"),
    };
    for (const TPrintStep& s : steps) {
        Expected.push_back(Title("TN STREAM RECEIVED (EBCDIC)", s.Record.size()));
        if (s.Answer)
            Expected.push_back(Title("TN STREAM SENT (EBCDIC)", s.Answer->size()));
    }
    TSessionRig<TOrv3812> rig(PrinterScript(log, steps), ";DEV=PRT01");
    rig.S.Connect();
    EXPECT_TRUE(rig.WaitPlayed(*log));
    EXPECT_EQ(rig.HostErrors(), "");
    return EbcdicDumpTitles(logs.Dumps());
}

} // namespace

TEST(PrinterSessionThreads, DumpLogTitlesOfEachRecord)
{
    struct TCase {
        const char* Name;
        TTitles (*Run)(TTitles& Expected);
    };
    for (const TCase& c : {TCase{"TN3287", Tn3287Run}, TCase{"TN3812", Tn3812Run}}) {
        SCOPED_TRACE(c.Name);
        TTitles expected;
        const TTitles titles = c.Run(expected);
        EXPECT_EQ(titles, expected);
    }
}
