// The screen protocol of IND$FILE on its own: frames built as field lists, the answers
// read back from the edit fields and the AIDs pressed.

#include "uOrvCut.h"

#include "Stream.h"
#include "uOrv3270Consts.h"
#include "uOrv3270Display.h"
#include "uOrvCodePage.h"
#include "uOrvFields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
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

    // How the host lays a screen out: a frame has the autoskip attribute with its modified
    // flag in cell 1919, the field it starts wrapping round to the first cell; a data
    // request also has an input field (modified flag set) from cell 2; a plain screen is
    // one input field.
    // Two broken marks for the tests of the mark: an input field or a protected
    // alphanumeric field starting at cell 1919.
    enum TLayout { lyFrame, lyRequest, lyPlain, lyInputMark, lyProtectedMark };

    // Cells laid out from the first cell, cut into row pieces at the rows and attribute
    // cells as the session's field list is.
    void Show(const std::string& Cells, int Cols = 80, int Rows = 24, TLayout Layout = lyFrame)
    {
        const int size = Cols * Rows;
        std::vector<int> attrs; // ascending
        if (Layout == lyRequest)
            attrs.push_back(1);
        if (Layout != lyPlain)
            attrs.push_back(TOrvCut::ScreenSize - 1);
        const auto attrOf = [&](int Cell) {
            // The attribute that governs Cell: the last one before it, round the end.
            int a = -1;
            for (int at : attrs)
                if (at < Cell)
                    a = at;
            if (a < 0 && !attrs.empty())
                a = attrs.back();
            if (a == 1 || (a >= 0 && Layout == lyInputMark))
                return TORVFieldAttribute{attUnProtected, attAlphanumeric, attDisplay, attModified};
            if (a >= 0 && Layout == lyProtectedMark)
                return TORVFieldAttribute{attProtected, attAlphanumeric, attDisplay, attModified};
            if (a >= 0)
                return TORVFieldAttribute{attProtected, attNumeric, attDisplay, attModified};
            return TORVFieldAttribute{attUnProtected, attAlphanumeric, attDisplay, attNonModified};
        };
        Release();
        Screen = std::make_unique<TORVFields>();
        Edit = std::make_unique<TORVFields>();
        Put.clear();
        std::string all = Cells;
        all.resize(static_cast<size_t>(size), ' ');
        for (int start = 0; start < size;) {
            if (std::find(attrs.begin(), attrs.end(), start) != attrs.end()) {
                ++start;
                continue;
            }
            int end = start + 1;
            while (end < size && end % Cols != 0 && std::find(attrs.begin(), attrs.end(), end) == attrs.end())
                ++end;
            auto* f = new TOrvField(Cols, Rows);
            f->SetRow(start / Cols + 1);
            f->SetCol(start % Cols + 1);
            f->SetLen(end - start);
            f->SetAttr(attrOf(start));
            f->SetData(all.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
            Screen->Add(f);
            if (f->Editable())
                Edit->Add(f);
            start = end;
        }
        Cut.FtCutData(Screen.get(), Edit.get());
    }
    // What Read Modified would find: the screen with the answer typed into it and the
    // cells put outside the input fields; attribute cells are nulls.
    std::string Cells() const
    {
        std::string s(static_cast<size_t>(Screen->Items(0)->ScreenCols() * Screen->Items(0)->ScreenRows()), '\0');
        for (int i = 0; i < Screen->Count(); ++i) {
            const TOrvField* f = Screen->Items(i);
            s.replace(static_cast<size_t>(f->Pos() - 1), f->Data().size(), f->Data());
        }
        for (auto [at, c] : Put)
            s[static_cast<size_t>(at)] = c;
        return s;
    }
    // The session takes a cell only in a field whose modified flag the host set.
    void CutPutCell(int Offset, char Char) override
    {
        const int pos = Offset + 1;
        for (int i = 0; i < Screen->Count(); ++i) {
            const TOrvField* f = Screen->Items(i);
            if (pos >= f->Pos() && pos < f->Pos() + f->Len() && f->Modified())
                Put[Offset] = Char;
        }
    }
    // The edit list shares the screen's fields.
    void Release()
    {
        if (Edit)
            Edit->Clear();
    }
    ~TRig() override { Release(); }

    TMemoryStream File;
    TOrvDft Dft{*this};
    TOrvCut Cut{Dft, *this};
    std::unique_ptr<TORVFields> Screen;
    std::unique_ptr<TORVFields> Edit;
    std::map<int, char> Put;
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
    r.Show("B  e", 80, 24, TRig::lyRequest);
    std::string c = r.Cells();
    EXPECT_EQ(c.substr(3, 4), std::string("e") + DataFrame("=A*A=B")[2] + Len6(6));
    EXPECT_EQ(c.substr(7, 6), "=A*A=B");
    EXPECT_EQ(r.Dft.FtLength(), 3);
    // At the end of the file: the end-of-file data, length 2.
    r.Show("B  f", 80, 24, TRig::lyRequest);
    c = r.Cells();
    EXPECT_EQ(c.substr(3, 6), std::string("f") + DataFrame("*z")[2] + "ac*z");
    EXPECT_EQ(r.Aids, (std::vector<std::string>{"ENTER", "ENTER"}));
    // A request after Abort is refused.
    r.Dft.SetState(stAbortWait);
    r.Show("B  g", 80, 24, TRig::lyRequest);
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

// Only a screen with the frame mark is a frame: the same text without it is some
// application's screen, which is neither answered nor taken for a broken frame.
TEST(Cut, FrameMark)
{
    struct TCase {
        std::string Screen;
        TFtState State;
        TRig::TLayout Layout;
        bool Handled;
    };
    const TCase cases[] = {
        {DataFrame("=Hello"), stRunning, TRig::lyFrame, true},
        {DataFrame("=Hello"), stRunning, TRig::lyPlain, false},
        {DataFrame("=Hello"), stRunning, TRig::lyInputMark, false},
        {DataFrame("=Hello"), stRunning, TRig::lyProtectedMark, false},
        {"B  e", stRunning, TRig::lyRequest, true},
        {"B  e", stRunning, TRig::lyPlain, false},
        {"Xnothing", stRunning, TRig::lyFrame, true},
        {"Xnothing", stRunning, TRig::lyPlain, false},
        {"C aa", stAwaitAck, TRig::lyFrame, true},
        {"C aa", stAwaitAck, TRig::lyPlain, false},
        {"C amTRANS13 canceled $", stRunning, TRig::lyInputMark, false},
    };
    for (const TCase& c : cases) {
        TRig r;
        r.File.Write("x", 1);
        r.File.SetPosition(0);
        r.Dft.SetState(c.State);
        r.Show(c.Screen, 80, 24, c.Layout);
        EXPECT_EQ(r.Aids.size(), c.Handled ? 1u : 0u) << c.Screen << " layout " << c.Layout;
        if (!c.Handled) {
            EXPECT_EQ(r.Dft.State(), c.State) << c.Screen;
            EXPECT_TRUE(r.Messages.empty()) << c.Screen;
            EXPECT_EQ(r.File.Size(), 1) << c.Screen;
            EXPECT_TRUE(r.Put.empty()) << c.Screen;
            EXPECT_EQ(r.Cells().substr(0, 80), (c.Screen + std::string(80, ' ')).substr(0, 80)) << c.Screen;
        }
    }
}

// The abort answer of a data frame lies in the frame's protected field, where no input
// field is: it goes to the session's buffer, which takes it only in a field whose
// modified flag the host set.
TEST(Cut, AbortAnswerInTheFramesField)
{
    TRig r;
    r.Dft.SetState(stAbortWait);
    r.Show(DataFrame("=Hello", 'q'));
    EXPECT_EQ(r.Aids, std::vector<std::string>{"PF2"});
    EXPECT_EQ(r.Messages, std::vector<std::string>{"aborting:ftUserCancel"});
    EXPECT_EQ(r.Put, (std::map<int, char>{{1915, 'C'}, {1916, 'q'}, {1917, 'a'}, {1918, 'm'}}));

    struct TCell {
        int Pos;
        bool Taken;
    };
    TOrv3270display d(24, 80);
    EXPECT_FALSE(d.putModifiedCell(1915, 'C')) << "unformatted";
    d.insertFA(1919, orv3270::FA_PROTECT | orv3270::FA_NUMERIC | orv3270::FA_MODIFY);
    d.insertFA(100, orv3270::FA_PROTECT);
    d.insertFA(300, orv3270::FA_MODIFY);
    const TCell cells[] = {
        {1915, true}, // the frame's field
        {5, true},    // the same field, round the end
        {150, false}, // protected, modified flag off
        {350, true},  // an input field the host marked modified
        {100, false}, // an attribute cell
        {1919, false},
        {-1, false},
        {1920, false},
    };
    for (const TCell& c : cells) {
        EXPECT_EQ(d.putModifiedCell(c.Pos, 'Z'), c.Taken) << c.Pos;
        if (c.Pos >= 0 && c.Pos < 1920) {
            auto g = d.Lock();
            EXPECT_EQ(d.CharPlane[static_cast<size_t>(c.Pos)] == 'Z', c.Taken) << c.Pos;
        }
    }
    // The flag stays as the host left it: a protected field does not become modified.
    EXPECT_FALSE(d.isFieldModified(150));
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
        r.Show(cells, cols, rows, TRig::lyRequest);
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
        EXPECT_EQ(r.Cells().substr(1920), bad.substr(1920));
    }
}

namespace {

// A local file that fails at every read and write, as a vanished or full disk does.
class TFailingFile : public TMemoryStream {
public:
    explicit TFailingFile(std::string Why) : TMemoryStream("some data"), FWhy(std::move(Why)) {}
    int64_t Read(void*, int64_t) override { throw EReadError(FWhy); }
    int64_t Write(const void*, int64_t) override { throw EWriteError(FWhy); }

private:
    std::string FWhy;
};

} // namespace

// The abort message is a component string (Windows-1252, as the host's messages): it
// names the local file, given as a file name (UTF-8), and carries the failure's text
// (UTF-8) with their letters.
TEST(Cut, AFailingLocalFileIsNamedWithItsLetters)
{
    const std::string file = "/data/Größe.txt";
    const std::string why = "Cannot write file \"" + file + "\". No space left on device";
    const std::string shown = "/data/Gr\xF6\xDF" "e.txt";
    const std::string shownWhy = "Cannot write file \"" + shown + "\". No space left on device";
    struct TCase {
        std::string Screen;
        TRig::TLayout Layout;
        std::string Message;
    };
    const TCase cases[] = {
        {DataFrame("=Hello"), TRig::lyFrame, "aborting:write(" + shown + "): " + shownWhy},
        {"B  e", TRig::lyRequest, "aborting:read(" + shown + "): " + shownWhy},
    };
    for (const TCase& c : cases) {
        TFailingFile failing(why);
        TRig r;
        r.Dft.SetStream(&failing);
        r.Cut.SetLocalFilename(file);
        r.Show(c.Screen, 80, 24, c.Layout);
        EXPECT_EQ(r.Messages, std::vector<std::string>{c.Message}) << c.Screen;
        EXPECT_EQ(r.Aids, std::vector<std::string>{"PF2"}) << c.Screen;
    }
}
