#include "uOrvTelnetParser.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Writes each event as a line.
class TLogSink : public TTelnetParserSink {
public:
    TTelnetParser Parser{*this};
    std::string Log;

    void NegociateOption(uint8_t Verb, uint8_t Option) override { Log += "opt " + ToHex(std::string{char(Verb), char(Option)}) + "\n"; }
    void NegociateSubOption(const uint8_t* Data, int Len) override
    {
        Log += "sub " + ToHex(std::string(reinterpret_cast<const char*>(Data), static_cast<size_t>(Len))) + "\n";
    }
    void EndOfRecord(const TTelnetRecord& R) override
    {
        Log += "eor " + ToHex(std::string(reinterpret_cast<const char*>(R.Data), static_cast<size_t>(R.Len))) +
               (R.Truncated ? " (cut)" : "") + "\n";
    }
    void DataMark() override { Log += "dm\n"; }
    void Feed(const std::string& Bytes) { Parser.Receive(reinterpret_cast<const uint8_t*>(Bytes.data()), static_cast<int>(Bytes.size())); }
};

} // namespace

TEST(TelnetParser, CommandsAndRecords)
{
    struct TCase {
        const char* In;
        const char* Log;
    };
    const TCase cases[] = {
        {"FF FD 18", "opt FD 18\n"},
        {"FF FB 00 FF FE 63 FF FC 28", "opt FB 00\nopt FE 63\nopt FC 28\n"},
        {"41 42 FF FF 43 FF EF", "eor 41 42 FF 43\n"},
        {"FF F1 41 FF F9 42 FF F4 FF EF", "eor 41 42\n"},
        {"41 FF F2 42 FF EF", "dm\neor 41 42\n"},
        {"FF FA 18 01 FF F0", "sub 18 01 FF\n"},
        // Only IAC SE ends a sub-negotiation; IAC IAC inside is one 0xFF.
        {"FF FA 27 01 F0 FF FF 02 FF F0", "sub 27 01 F0 FF 02 FF\n"},
        {"FF FA 80 01 FF F0 FF FD 00", "sub 80 01 FF\nopt FD 00\n"},
        // A verb takes the next byte whatever it is.
        {"FF FD FF 41 FF EF", "opt FD FF\neor 41\n"},
        {"FF EF", "eor \n"},
    };
    for (const TCase& c : cases) {
        TLogSink s;
        s.Feed(Hex(c.In));
        EXPECT_EQ(s.Log, c.Log) << c.In;
    }
}

TEST(TelnetParser, SplitAnywhere)
{
    const std::string in = Hex("FF FD 18 41 FF FF FF FA 18 01 FF F0 42 FF EF");
    TLogSink whole;
    whole.Feed(in);
    for (size_t cut = 1; cut < in.size(); ++cut) {
        TLogSink s;
        s.Feed(in.substr(0, cut));
        s.Feed(in.substr(cut));
        EXPECT_EQ(s.Log, whole.Log) << cut;
    }
    EXPECT_EQ(whole.Log, "opt FD 18\nsub 18 01 FF\neor 41 FF 42\n");
}

TEST(TelnetParser, LongSubNegotiationKeepsItsFirstHundredBytes)
{
    TLogSink s;
    std::string data;
    for (int i = 0; i < 150; ++i)
        data.push_back(static_cast<char>(i));
    s.Feed(Hex("FF FA") + data + Hex("FF F0 FF FD 01"));
    EXPECT_EQ(s.Log, "sub " + ToHex(data.substr(0, 100)) + "\nopt FD 01\n");
}

TEST(TelnetParser, LongRecordArrivesWholeAndAnOversizedOneIsCut)
{
    TLogSink s;
    std::string record(8200, 'x');
    record[8191] = '\xFF';
    std::string wire;
    for (char c : record) {
        wire.push_back(c);
        if (c == '\xFF')
            wire.push_back(c);
    }
    // Fed in two chunks, as two receives would bring it.
    s.Feed(wire.substr(0, 5000));
    EXPECT_EQ(s.Parser.PendingLength(), 5000);
    s.Feed(wire.substr(5000) + Hex("FF EF"));
    EXPECT_EQ(s.Log, "eor " + ToHex(record) + "\n");
    EXPECT_EQ(s.Parser.PendingLength(), 0);

    TLogSink big;
    const std::string huge(TTelnetParser::MaxRecordSize + 10, 'y');
    big.Feed(huge + Hex("FF EF 41 FF EF"));
    EXPECT_EQ(big.Log, "eor " + ToHex(huge.substr(0, TTelnetParser::MaxRecordSize)) + " (cut)\neor 41\n");
}

TEST(TelnetParser, ResetForgetsAHalfCommand)
{
    TLogSink s;
    s.Feed(Hex("41 FF FA 18"));
    s.Parser.Reset();
    EXPECT_EQ(s.Parser.PendingLength(), 0);
    s.Feed(Hex("42 FF EF"));
    EXPECT_EQ(s.Log, "eor 42\n");
}
