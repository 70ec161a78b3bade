// The screen protocol of IND$FILE on its own: frames built as field lists, the answers
// read back from the edit fields and the AIDs pressed.

#include "uOrvCut.h"

#include "Stream.h"
#include "uOrvCodePage.h"
#include "uOrvFields.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class TRig : public TOrvDftOwner, public TOrvCutOwner {
public:
    TRig()
    {
        TCodeTable a2e, e2a;
        LoadTable("CP037", a2e, e2a);
        Cut.SetTables(a2e, e2a);
        Dft.SetStream(&File);
        Dft.SetState(stRunning);
    }
    // TOrvDftOwner
    void DftOpened(bool) override {}
    void DftProgress() override {}
    void DftAborting() override {}
    void DftComplete(const std::string&) override {}
    // TOrvCutOwner
    void CutSendAid(const std::string& Name) override { Aids.push_back(Name); }
    void CutRunning() override { Dft.ChangeState({stAwaitAck}, stRunning); ++Running; }
    void CutProgress() override { ++Progress; }
    void CutAborting() override
    {
        Dft.ChangeState({stRunning, stAbortWait}, stAbortSent);
        Cut.AbortSent();
        Messages.push_back("aborting:" + Dft.FtMessage());
    }
    void CutComplete(const std::string& Message) override
    {
        Dft.SetState(stNone);
        Messages.push_back("complete:" + Message);
    }

    // The screen as one-row fields (input fields all), Cells laid out from the first cell.
    void Show(const std::string& Cells, int Cols = 80, int Rows = 24)
    {
        Screen = std::make_unique<TORVFields>();
        std::string all = Cells;
        all.resize(static_cast<size_t>(Cols * Rows), ' ');
        for (int r = 0; r < Rows; ++r) {
            auto* f = new TOrvField(Cols, Rows);
            f->SetRow(r + 1);
            f->SetCol(1);
            f->SetLen(Cols);
            f->SetData(all.substr(static_cast<size_t>(r * Cols), static_cast<size_t>(Cols)));
            Screen->Add(f);
        }
        Cut.FtCutData(Screen.get(), Screen.get());
    }
    // What the screen holds now, row after row (the answer typed into it included).
    std::string Cells() const
    {
        std::string s;
        for (int i = 0; i < Screen->Count(); ++i)
            s += Screen->Items(i)->Data();
        return s;
    }

    TMemoryStream File;
    TOrvDft Dft{*this};
    TOrvCut Cut{Dft, *this};
    std::unique_ptr<TORVFields> Screen;
    std::vector<std::string> Aids;
    std::vector<std::string> Messages;
    int Running = 0, Progress = 0;
};

std::string Len6(int N) { return {TOrvCut::table6[N >> 6], TOrvCut::table6[N & 63]}; }

// A data frame of the host, with its checksum worked out by the test's own XOR over CP037.
std::string DataFrame(const std::string& Chars, char Seq = 'k')
{
    TCodeTable a2e, e2a;
    LoadTable("CP037", a2e, e2a);
    uint8_t x = 0;
    for (char c : Chars)
        x ^= a2e[static_cast<uint8_t>(c)];
    return std::string("A") + Seq + TOrvCut::table6[x & 63] + Len6(static_cast<int>(Chars.size())) + Chars;
}

std::string Download(TOrvCut& Cut, const std::string& Bytes)
{
    std::vector<char> out(static_cast<size_t>(TOrvCut::FrameLimit));
    int remaining = static_cast<int>(Bytes.size());
    const int n = Cut.DownloadConvert(reinterpret_cast<const uint8_t*>(Bytes.data()), remaining, out.data());
    EXPECT_EQ(remaining, 0);
    return std::string(out.data(), static_cast<size_t>(n));
}

} // namespace

TEST(Cut, ConversionsBothWays)
{
    TRig r;
    // Quadrant 0 chosen first, then quadrant 2 for the null byte, then back.
    EXPECT_EQ(Download(r.Cut, std::string("\x41\x00\x42", 3)), "=A*A=B");

    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    for (int q = -1; q < 4; ++q) {
        r.Cut.SetQuadrant(q);
        std::string chars = Download(r.Cut, all);
        EXPECT_LE(chars.size(), 512u);
        r.Cut.SetQuadrant(q);
        const int n = r.Cut.UploadConvert(chars.data(), static_cast<int>(chars.size()));
        ASSERT_EQ(n, 256) << "from quadrant " << q;
        EXPECT_TRUE(chars.substr(0, 256) == all) << "from quadrant " << q;
    }
    EXPECT_TRUE(r.Aids.empty());

    // A character no quadrant explains, and a character outside the table's range.
    for (std::string bad : {std::string("=A\"B"), std::string("=A\x01")}) {
        TRig t;
        t.Show(DataFrame(bad));
        EXPECT_EQ(t.Messages, std::vector<std::string>{"aborting:ftCutConversionError"}) << bad;
        EXPECT_EQ(t.Cells().substr(1917, 2), "aq");
    }
}

TEST(Cut, DataFramesFromTheHost)
{
    // A text frame: its bytes reach the file, a closing 0x1A of an ASCII transfer stays out.
    {
        TRig r;
        r.Show(DataFrame("=Hello*<"));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.File.Memory()), r.File.Size()), "Hello");
        EXPECT_EQ(r.Dft.FtLength(), 5);
        EXPECT_EQ(r.Aids, std::vector<std::string>{"ENTER"});
        EXPECT_EQ(r.Progress, 1);
    }
    // "*z" ends the data: acknowledged, nothing written.
    {
        TRig r;
        r.Show(DataFrame("*z"));
        EXPECT_EQ(r.File.Size(), 0);
        EXPECT_EQ(r.Aids, std::vector<std::string>{"ENTER"});
        EXPECT_EQ(r.Progress, 0);
    }
    // A wrong checksum: the abort answer with 0x8194 at 1915-1918, and PF2.
    {
        TRig r;
        std::string f = DataFrame("=Hello", 'q');
        f[2] = f[2] == 'a' ? 'b' : 'a';
        r.Show(f);
        EXPECT_EQ(r.Cells().substr(1915, 4), "Cqam");
        EXPECT_EQ(r.Aids, std::vector<std::string>{"PF2"});
        EXPECT_EQ(r.Messages, std::vector<std::string>{"aborting:Checksum Error"});
        EXPECT_EQ(r.File.Size(), 0);
    }
    // 1910 data characters are too many; 1909 are taken.
    for (int n : {1909, 1910}) {
        TRig r;
        r.Show(DataFrame("=" + std::string(static_cast<size_t>(n - 1), 'x')));
        if (n == 1910) {
            EXPECT_EQ(r.Messages, std::vector<std::string>{"aborting:ftCutOversize"});
            EXPECT_EQ(r.Cells().substr(1917, 2), "aq");
        } else {
            EXPECT_EQ(r.File.Size(), n - 1);
        }
    }
}

TEST(Cut, DataRequestsOfTheHost)
{
    TRig r;
    r.File.Write("\x41\x00\x42", 3);
    r.File.SetPosition(0);
    r.Show("B  e");
    std::string c = r.Cells();
    EXPECT_EQ(c.substr(3, 4), std::string("e") + DataFrame("=A*A=B")[2] + Len6(6));
    EXPECT_EQ(c.substr(7, 6), "=A*A=B");
    EXPECT_EQ(r.Dft.FtLength(), 3);
    // At the end of the file: the end-of-file data, length 2.
    r.Show("B  f");
    c = r.Cells();
    EXPECT_EQ(c.substr(3, 6), std::string("f") + DataFrame("*z")[2] + "ac*z");
    EXPECT_EQ(r.Aids, (std::vector<std::string>{"ENTER", "ENTER"}));
    // A request after Abort is refused.
    r.Dft.SetState(stAbortWait);
    r.Show("B  g");
    EXPECT_EQ(r.Messages.back(), "aborting:ftUserCancel");
    EXPECT_EQ(r.Aids.back(), "PF2");
}

TEST(Cut, ControlFrames)
{
    struct TCase {
        const char* Screen;
        TFtState State;
        std::vector<std::string> Aids;
        std::vector<std::string> Messages;
    };
    const std::string blanks(80, ' ');
    const TCase cases[] = {
        {"C aa", stAwaitAck, {"ENTER"}, {}},
        {"C ai", stRunning, {"ENTER"}, {"complete:"}},
        {"C amTRANS13 canceled $   ", stRunning, {"ENTER"}, {"complete:TRANS13 canceled"}},
        {"C aq", stRunning, {"ENTER"}, {"complete:ftHostCancel"}},
        {"C zz", stRunning, {"PF2"}, {"aborting:ftCutUnknownControl"}},
        {"<", stRunning, {"PF2"}, {"aborting:ftCutRetransmit"}},
        {"Xnothing", stRunning, {"PF2"}, {"aborting:ftCutUnknownFrame"}},
        // Before the host's acknowledgement only a control frame is taken: the user's own
        // screens stay untouched.
        {"A menu", stAwaitAck, {}, {}},
        {"Bills", stAwaitAck, {}, {}},
        {"Customer", stAwaitAck, {}, {}},
        {"<html>", stAwaitAck, {}, {}},
        {"C amRECORD NOT FOUND", stAwaitAck, {"ENTER"}, {"complete:RECORD NOT FOUND"}},
    };
    for (const TCase& c : cases) {
        TRig r;
        r.Dft.SetState(c.State);
        r.Show(c.Screen);
        EXPECT_EQ(r.Aids, c.Aids) << c.Screen;
        EXPECT_EQ(r.Messages, c.Messages) << c.Screen;
        if (c.Aids.empty())
            EXPECT_EQ(r.Cells().substr(0, 80), (std::string(c.Screen) + blanks).substr(0, 80)) << c.Screen;
    }
    TRig r;
    r.Dft.SetState(stAwaitAck);
    r.Cut.SetQuadrant(2);
    r.Show("C aa");
    EXPECT_EQ(r.Cut.Quadrant(), -1);
    EXPECT_EQ(r.Running, 1);
    EXPECT_EQ(r.Dft.State(), stRunning);
}

// After this side gave up, only the host's closing control frame is answered, and this
// side's reason stands.
TEST(Cut, AfterAnAbort)
{
    TRig r;
    std::string bad = DataFrame("=Hi");
    bad[2] = bad[2] == 'a' ? 'b' : 'a';
    r.Show(bad);
    ASSERT_EQ(r.Dft.State(), stAbortSent);
    r.Show(DataFrame("=Again"));
    r.Show("B  e");
    r.Show("Welcome to the menu");
    EXPECT_EQ(r.Aids, std::vector<std::string>{"PF2"});
    r.Show("C amTRANS13 canceled by the workstation$");
    EXPECT_EQ(r.Aids, (std::vector<std::string>{"PF2", "ENTER"}));
    EXPECT_EQ(r.Messages.back(), "complete:Checksum Error");
    EXPECT_EQ(r.Dft.State(), stNone);
}

// A screen bigger than 24 x 80: the frame is read from its first 1920 cells, nothing is
// written beyond them, and the answer lands in the field under its place.
TEST(Cut, BigScreens)
{
    for (auto [rows, cols] : {std::pair{27, 132}, std::pair{43, 80}}) {
        TRig r;
        r.File.Write("ok", 2);
        r.File.SetPosition(0);
        std::string cells = "B  e";
        cells.resize(static_cast<size_t>(rows * cols), 'y');
        r.Show(cells, cols, rows);
        const std::string c = r.Cells();
        ASSERT_EQ(c.size(), static_cast<size_t>(rows * cols));
        EXPECT_EQ(c.substr(7, 3), "=ok");
        EXPECT_EQ(c.substr(1920), cells.substr(1920)) << rows << "x" << cols;
        // A checksum failure writes its answer at 1915-1918 of the same cells.
        std::string bad = DataFrame("=Hi");
        bad[2] = bad[2] == 'a' ? 'b' : 'a';
        bad.resize(static_cast<size_t>(rows * cols), 'y');
        r.Show(bad, cols, rows);
        EXPECT_EQ(r.Cells().substr(1915, 4), "Ckam");
        EXPECT_EQ(r.Cells().substr(1919), bad.substr(1919));
    }
}
