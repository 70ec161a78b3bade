#include "uOrvScsDataStream.h"

#include "Stream.h"
#include "uOrvCodePage.h"

#include "CodeTables.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

std::string Repeat(const std::string& Bytes, int Times)
{
    std::string out;
    for (int i = 0; i < Times; ++i)
        out += Bytes;
    return out;
}

const std::string CRLF = "\r\n";

// Runs the interpreter over Input from Start; the text and where the input was left.
struct TRun {
    std::string Text;
    int64_t LeftAt;
};

TRun Interpret(TOrvScsDataStream& Scs, const std::string& Input, int64_t Start = 0)
{
    TMemoryStream in(Input);
    TMemoryStream* out = Scs.ProcessScs(in, Start);
    EXPECT_EQ(out->Position(), 0);
    return {out->ReadRest(), in.Position()};
}

// One call of a case: SCS bytes in, text out, and where the input is left (-1: at its end).
struct TCall {
    std::string Input;
    std::string Text;
    int64_t LeftAt = -1;
};

struct TScsCase {
    const char* Name;
    std::vector<TCall> Calls; // on one interpreter, so the state carries over
};

class ScsCases : public testing::TestWithParam<TScsCase> {};

TEST_P(ScsCases, TextAndStateAcrossCalls)
{
    TOrvScsDataStream scs(BuiltInEbcToAsc("CP037"));
    for (size_t i = 0; i < GetParam().Calls.size(); ++i) {
        const TCall& call = GetParam().Calls[i];
        SCOPED_TRACE("call " + std::to_string(i + 1) + ": " + ToHex(call.Input));
        const TRun r = Interpret(scs, call.Input);
        EXPECT_EQ(ToHex(r.Text), ToHex(call.Text));
        EXPECT_EQ(r.LeftAt, call.LeftAt < 0 ? int64_t(call.Input.size()) : call.LeftAt);
        EXPECT_EQ(r.Text.find('\x0C'), std::string::npos) << "no form feed is ever written";
    }
}

const std::string kSvf66 = Hex("2B C2 04 42 01 3C"); // MPL 66, top margin 1, bottom margin 60

INSTANTIATE_TEST_SUITE_P(
    Scs, ScsCases,
    testing::Values(
        TScsCase{"Text", {{Hex("C1 C2 C3 15"), "ABC" + CRLF}}},
        TScsCase{"EmptyInput", {{"", ""}}},
        TScsCase{"LastLineEndedByTheCall", {{Hex("C1 C2"), "AB" + CRLF}}},
        TScsCase{"LineOf140BreaksAfter132",
                 {{Repeat(Hex("C1"), 140), std::string(132, 'A') + CRLF + std::string(8, 'A') + CRLF}}},
        TScsCase{"TrailingBlanksDropped", {{Hex("C1 40 40 40 15 15 40 15"), "A" + CRLF + CRLF + CRLF}}},
        TScsCase{"SvfThenFormFeedPadsThePage", {{kSvf66 + Hex("C1 0C"), "A" + Repeat(CRLF, 66)}}},
        TScsCase{"FormFeedOnOneLinePages", {{Hex("C1 0C C2"), "A" + CRLF + "B" + CRLF}}},
        TScsCase{"TextPastTheBottomMarginStartsAPage",
                 // MPL 4, top margin 2, bottom margin 3: the fourth line goes to line 2 of the next page.
                 {{Hex("2B C2 04 04 02 03 C1 15 C2 15 C3 15 C4 15"),
                   "A" + CRLF + "B" + CRLF + "C" + CRLF + CRLF + CRLF + "D" + CRLF}}},
        TScsCase{"SvfWithoutBottomMarginRunsToThePageEnd",
                 {{Hex("2B C2 02 05 C1 15 C2 15 C3"), "A" + CRLF + "B" + CRLF + "C" + CRLF}}},
        TScsCase{"RffEndsThePage", {{Hex("2B C2 02 05 C1 3A C2"), "A" + Repeat(CRLF, 5) + "B" + CRLF}}},
        TScsCase{"ShfMarginAndCarriageReturn",
                 {{Hex("2B C1 04 50 05 00 0D C1 15"), "    A" + CRLF}, {Hex("C2"), "    B" + CRLF}}},
        TScsCase{"ShfWidthWrapsToTheLeftMargin",
                 {{Hex("2B C1 03 0A 03") + Repeat(Hex("C1"), 12), std::string(10, 'A') + CRLF + "  AA" + CRLF}}},
        TScsCase{"ShfOutOfRangeValues", // MPP 0 is 132; a left margin not below MPP is 1
                 {{Hex("2B C1 03 00 90 0D") + Repeat(Hex("C1"), 133), std::string(132, 'A') + CRLF + "A" + CRLF}}},
        TScsCase{"HorizontalTabs", // stop at 10; none further gives one blank
                 {{Hex("2B C1 05 84 01 00 0A C1 05 C2 05 C3"), "A        B C" + CRLF}}},
        TScsCase{"VerticalTabKeepsTheColumn",
                 {{Hex("2B C2 05 42 01 3C 05 C1 0B C2"), "A" + Repeat(CRLF, 4) + " B" + CRLF}}},
        TScsCase{"LineFeedKeepsTheColumn", {{Hex("C1 C2 25 C3 1E C4"), "AB" + CRLF + "  C" + CRLF + "D" + CRLF}}},
        TScsCase{"Transparent", {{Hex("35 03 C1 C2 C3"), Hex("C1 C2 C3") + CRLF}}},
        TScsCase{"BellPrintsABlankNulNothing", {{Hex("C1 07 C2 00 C3"), "A BC" + CRLF}}},
        TScsCase{"BackspaceStopsAtColumnOne", {{Hex("16 C1 C2 16 C3"), "AC" + CRLF}}},
        TScsCase{"GraphicEscapeSubAndSetAttribute", {{Hex("08 C1 C2 3F 28 01 02 C3"), " B-C" + CRLF}}},
        TScsCase{"ParametersSkipped", // SLD, a skipped group, an unknown sub-code, an unknown PP form
                 {{Hex("2B C6 02 08 C1 2B D1 03 01 02 C2 2B 00 C3 34 00 05 C4"), "ABCD" + CRLF}}},
        TScsCase{"PresentationPositions",
                 {{Hex("34 C0 05 C1 34 C0 00 C2"), "B   A" + CRLF},
                  {Hex("0D C1 34 C8 03 C2"), "A   B" + CRLF},
                  {Hex("0D C1 34 C4 03 C2"), "A" + CRLF + CRLF + "B" + CRLF},
                  {Hex("34 C0 C8 C1"), CRLF + "A" + CRLF}}},
        TScsCase{"RelativeVerticalNeedsAPage",
                 {{Hex("C1 34 4C 02 C2"), "AB" + CRLF},
                  {Hex("2B C2 02 0A 0D C1 34 4C 02 C2"), "A" + CRLF + CRLF + "B" + CRLF}}},
        TScsCase{"TruncatedSequenceLeftUnreadLineStillEnded", {{Hex("C1 2B C1"), "A" + CRLF, 1}}},
        TScsCase{"TruncatedSequencesAreLeftUnread",
                 {{Hex("C1 15 2B"), "A" + CRLF, 2},
                  {Hex("C1 15 2B C1 04 50"), "A" + CRLF, 2},
                  {Hex("35 05 C1 C2"), "", 0},
                  {Hex("C1 15 34 C0"), "A" + CRLF, 2},
                  {Hex("28 01"), "", 0},
                  {Hex("C2 15 08"), "B" + CRLF, 2}}},
        TScsCase{"StateCarriesIntoTheNextCall",
                 {{Hex("C1 C2 C3 2B C1 03 0A 05"), "ABC" + CRLF}, {Hex("C1 C2 C3 2B C1 03 0A 05"), "   ABC" + CRLF}}}),
    [](const testing::TestParamInfo<TScsCase>& info) { return info.param.Name; });

TEST(Scs, ResetMakesTheSameTextGiveTheSameOutput)
{
    TOrvScsDataStream scs(BuiltInEbcToAsc("CP037"));
    const std::string text = Hex("C1 C2 C3 2B C1 03 0A 05");
    const std::string first = Interpret(scs, text).Text;
    scs.InitScs();
    EXPECT_EQ(Interpret(scs, text).Text, first);
}

TEST(Scs, StartPositionAndOutputOfThisCallOnly)
{
    TOrvScsDataStream scs(BuiltInEbcToAsc("CP037"));
    const std::string job = Hex("C1 15 C2 15");
    EXPECT_EQ(Interpret(scs, job).Text, "A" + CRLF + "B" + CRLF);
    EXPECT_EQ(Interpret(scs, job, 2).Text, "B" + CRLF);
    EXPECT_EQ(Interpret(scs, job, 99).Text, "");
}

TEST(Scs, BottomMarginFromThePrinterLines)
{
    TOrvScsDataStream scs(BuiltInEbcToAsc("CP037"));
    scs.SetBm(5);
    EXPECT_EQ(scs.BottomMargin(), 1) << "the default page is one line long";
    Interpret(scs, kSvf66);
    EXPECT_EQ(scs.BottomMargin(), 60);
    struct {
        int Lines, Bm;
    } const cases[] = {{10, 10}, {66, 66}, {67, 66}, {0, 66}, {-3, 66}};
    for (const auto& c : cases) {
        scs.SetBm(c.Lines);
        EXPECT_EQ(scs.BottomMargin(), c.Bm) << c.Lines;
    }
}

// Each interpreter keeps the table its print stream gave it: two printer sessions with
// different code pages print their own characters, whatever the last loaded table was.
TEST(Scs, EachInterpreterTranslatesWithItsOwnTable)
{
    TOrvScsDataStream us(BuiltInEbcToAsc("CP037"));
    TOrvScsDataStream de(BuiltInEbcToAsc("CP273"));
    const std::string bytes = Hex("4A 5A C1 15");
    TCodeTable asc, ebc;
    LoadTable("CP500", asc, ebc); // what other sessions load does not reach them
    EXPECT_EQ(ToHex(Interpret(us, bytes).Text), ToHex("\xA2!A" + CRLF));
    EXPECT_EQ(ToHex(Interpret(de, bytes).Text), ToHex("\xC4\xDC" "A" + CRLF));

    us.SetEbc2Asc(BuiltInEbcToAsc("CP273"));
    EXPECT_EQ(ToHex(Interpret(us, bytes).Text), ToHex("\xC4\xDC" "A" + CRLF));
}

TEST(ScsThreads, TableChangesWhileAnotherThreadInterprets)
{
    TOrvScsDataStream scs(BuiltInEbcToAsc("CP037"));
    const std::string job = Repeat(Hex("4A C1 15"), 200);
    const std::string us = Interpret(scs, job).Text;
    std::atomic<bool> done{false};
    std::thread changer([&] {
        for (int i = 0; !done; ++i)
            scs.SetEbc2Asc(BuiltInEbcToAsc(i % 2 ? "CP037" : "CP273"));
    });
    for (int i = 0; i < 50; ++i) {
        const std::string text = Interpret(scs, job).Text;
        // One table per call: never a mix of the two inside one job.
        EXPECT_TRUE(text == us || text.find('\xA2') == std::string::npos) << i;
    }
    done = true;
    changer.join();
}

} // namespace
