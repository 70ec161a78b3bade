#include "uOrvPrinter.h"

#include "uOrvCharSets.h"
#include "uOrvValueStream.h"

#include "FakePrinter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QPrinterInfo>

#include <cmath>
#include <thread>

namespace {

using TPage = std::vector<TFakeText>;

TEST(Printer, RunWiderThanTheAreaBreaksAtTheLastCharacterThatFits)
{
    TFakePrinter f;
    f.P.SetMarginLeft(1);
    f.P.SetMarginRight(1); // the area is x 100 to 900: 80 characters
    const QString digits = QString("0123456789").repeated(10);
    f.Print(digits.toStdString() + "\r\nABCD\t" + digits.left(80).toStdString());
    ASSERT_EQ(f.S->Pages.size(), 1u);
    // After the TAB the run starts at x 160 and has room for 74 characters.
    EXPECT_EQ(f.S->Pages[0], (TPage{{100, 0, digits.left(80)},
                                     {100, 22, digits.mid(80)},
                                     {100, 44, "ABCD"},
                                     {160, 44, digits.left(74)},
                                     {100, 66, digits.mid(74, 6)}}));
}

TEST(Printer, LineFeedsAtThePageTopPrintNothing)
{
    TFakePrinter f;
    f.Print("\n\n\nABC\r\n\r\nDEF\f\r\n\n\nGHI\n");
    ASSERT_EQ(f.S->Pages.size(), 2u);
    EXPECT_EQ(f.S->Pages[0], (TPage{{0, 0, "ABC"}, {0, 44, "DEF"}}));
    EXPECT_EQ(f.S->Pages[1], (TPage{{0, 0, "GHI"}}));
}

TEST(Printer, LinesPerPage)
{
    struct {
        int Lines;
        const char* Text;
        std::vector<std::vector<QString>> Pages;
    } const cases[] = {
        {5, "L1\r\nL2\r\nL3\r\nL4\r\nL5\r\nL6\r\n", {{"L1", "L2", "L3", "L4", "L5"}, {"L6"}}},
        // A job that fills its last page leaves no blank sheet behind.
        {5, "L1\r\nL2\r\nL3\r\nL4\r\nL5\r\n\r\n\r\n", {{"L1", "L2", "L3", "L4", "L5"}}},
        {2, "L1\nL2\nL3\nL4\nL5", {{"L1", "L2"}, {"L3", "L4"}, {"L5"}}},
        {0, "L1\nL2", {{"L1"}, {"L2"}}},
    };
    for (const auto& c : cases) {
        TFakePrinter f;
        f.P.SetLines(c.Lines);
        f.Print(c.Text);
        std::vector<std::vector<QString>> pages;
        for (size_t i = 0; i < f.S->Pages.size(); ++i)
            pages.push_back(f.S->Lines(i));
        EXPECT_EQ(pages, c.Pages) << c.Lines << " " << c.Text;
    }
}

TEST(Printer, TextStaysAboveTheBottomLimit)
{
    TFakePrinter f;
    f.S->PageHeight = 200;
    f.P.SetMarginBottom(0.5); // bottom limit 150
    f.P.Refresh();
    f.Print("x\ny\n" + std::string(40, 'z') + "\na\nb\nc\nd\ne\nf\n");
    for (const auto& page : f.S->Pages)
        for (const TFakeText& t : page)
            EXPECT_LE(t.Y + 22, 150) << t.Text.toStdString();
    EXPECT_EQ(f.AllText(), "xy" + QString(40, 'z') + "abcdef");
}

TEST(Printer, FormFeeds)
{
    struct {
        const char* Text;
        std::vector<std::vector<QString>> Pages;
    } const cases[] = {
        {"A\fB", {{"A"}, {"B"}}},
        {"A\f", {{"A"}}},
        {"A\f\fB", {{"A"}, {}, {"B"}}},
        {"\fA", {{}, {"A"}}},
    };
    for (const auto& c : cases) {
        TFakePrinter f;
        f.Print(c.Text);
        std::vector<std::vector<QString>> pages;
        for (size_t i = 0; i < f.S->Pages.size(); ++i)
            pages.push_back(f.S->Lines(i));
        EXPECT_EQ(pages, c.Pages) << c.Text;
    }
}

TEST(Printer, TabStopsEveryEightAverageCharacters)
{
    struct {
        double MarginLeft;
        const char* Text;
        TPage Page;
    } const cases[] = {
        {0, "A\tB", {{0, 0, "A"}, {80, 0, "B"}}},
        {0, "\tB", {{80, 0, "B"}}},
        {0, "ABCDEFGH\tI", {{0, 0, "ABCDEFGH"}, {160, 0, "I"}}},
        {1, "A\tB", {{100, 0, "A"}, {160, 0, "B"}}},
        // Past the right limit with text on the page: the next line.
        {0, "A\t\t\t\t\t\t\t\t\t\t\t\t\tB", {{0, 0, "A"}, {0, 22, "B"}}},
    };
    for (const auto& c : cases) {
        TFakePrinter f;
        f.P.SetMarginLeft(c.MarginLeft);
        f.Print(c.Text);
        ASSERT_EQ(f.S->Pages.size(), 1u) << c.Text;
        EXPECT_EQ(f.S->Pages[0], c.Page) << c.Text;
    }
}

// Where nothing fits, every line still takes a character: the job ends, all of it printed.
TEST(Printer, NothingFitsStillTerminates)
{
    struct {
        const char* Name;
        std::function<void(TFakePrinter&)> Setup;
        size_t MaxPages;
    } const cases[] = {
        {"left margin past the page", [](TFakePrinter& f) { f.P.SetMarginLeft(20); }, 1},
        {"margins wider than the page",
         [](TFakePrinter& f) {
             f.P.SetMarginLeft(6);
             f.P.SetMarginRight(6);
         },
         1},
        {"top margin below the page", [](TFakePrinter& f) { f.P.SetMarginTop(30); }, 8},
        {"glyph wider than the area", [](TFakePrinter& f) { f.S->Widths[QChar('#')] = 5000; }, 1},
        {"Cols 0", [](TFakePrinter& f) { f.P.SetCols(0); }, 1},
        {"no metrics",
         [](TFakePrinter& f) {
             f.S->CharWidth = 0;
             f.S->LineHeight = 0;
             f.P.SetLineSpacing(0);
         },
         1},
        {"huge margins from a record",
         [](TFakePrinter& f) {
             f.P.SetMarginLeft(1e300);
             f.P.SetMarginTop(1e300);
         },
         8},
    };
    for (const auto& c : cases) {
        TFakePrinter f;
        c.Setup(f);
        f.Print("AB#\r\nC\tD\nE");
        EXPECT_EQ(f.AllText(), "AB#CDE") << c.Name;
        EXPECT_LE(f.S->Pages.size(), c.MaxPages) << c.Name;
    }
}

TEST(Printer, RecalcKeepsTheUsersLinesAndColsUnlessTheMetricsChange)
{
    TFakePrinter f;
    EXPECT_EQ(f.P.GetMaxLines(), 92); // 2000 div 22 + 2
    EXPECT_EQ(f.P.GetLines(), 92);
    EXPECT_EQ(f.P.GetMaxCols(), 99);
    EXPECT_EQ(f.P.GetCols(), 99);

    f.P.SetLines(50);
    f.P.SetCols(40);
    f.P.Refresh();
    f.P.SetLineSpacing(2);
    EXPECT_EQ(f.P.GetLines(), 50);
    EXPECT_EQ(f.P.GetCols(), 40);

    f.P.SetLineSpacing(8); // 2000 div 28 + 2: lines change, columns do not
    EXPECT_EQ(f.P.GetMaxLines(), 73);
    EXPECT_EQ(f.P.GetLines(), 73);
    EXPECT_EQ(f.P.GetCols(), 40);

    f.S->CharWidth = 20; // a wider font
    f.P.SetFont({"Courier New", 0, 0, 16});
    EXPECT_EQ(f.P.GetMaxCols(), 49);
    EXPECT_EQ(f.P.GetCols(), 49);
    EXPECT_EQ(f.S->Font.Size, 16);

    f.P.SetMarginTop(10); // 1000 pixels less
    f.P.RecalcLinesAndCols();
    EXPECT_EQ(f.P.GetLines(), 1000 / 28 + 2);

    // No font metrics at all: a zero divisor counts as one pixel.
    f.S->CharWidth = 0;
    f.S->LineHeight = 0;
    f.P.SetLineSpacing(0);
    f.P.Refresh();
    EXPECT_EQ(f.P.GetMaxLines(), 1000 + 2);
    EXPECT_EQ(f.P.GetMaxCols(), 999);
}

TEST(Printer, LinesAndColsOutsideTheirRangeRaise)
{
    TFakePrinter f;
    EXPECT_EQ(ThrownMessage([&] { f.P.SetLines(93); }), "Lines must be between 0 and 92");
    EXPECT_EQ(ThrownMessage([&] { f.P.SetLines(-1); }), "Lines must be between 0 and 92");
    EXPECT_EQ(ThrownMessage([&] { f.P.SetCols(100); }), "Cols must be between 0 and 99");
    EXPECT_THROW(f.P.SetCols(-1), EPrinter);
    EXPECT_EQ(f.P.GetLines(), 92);
    f.P.SetLines(0);
    f.P.SetCols(99);
    EXPECT_EQ(f.P.GetLines(), 0);
    EXPECT_EQ(f.P.GetCols(), 99);
}

TEST(Printer, CmsToPixels)
{
    TFakePrinter f;
    f.S->DpiX = 5;
    f.S->DpiY = 3;
    // 1.27 cm is half an inch exactly: halves round to even.
    EXPECT_EQ(f.P.CmsToPixels('X', 1.27), 2); // 2.5
    EXPECT_EQ(f.P.CmsToPixels('x', 1.27), 2);
    EXPECT_EQ(f.P.CmsToPixels('Y', 1.27), 2); // 1.5
    EXPECT_EQ(f.P.CmsToPixels('?', 1.27), 2); // any other letter: vertical
    EXPECT_EQ(f.P.CmsToPixels('X', 2.54 * 3), 15);
    f.S->DpiX = 1;
    EXPECT_EQ(f.P.CmsToPixels('X', 1.27), 0); // 0.5
    EXPECT_EQ(f.P.CmsToPixels('X', -1.27), 0);
    EXPECT_EQ(f.P.CmsToPixels('X', std::nan("")), 0);
}

TEST(Printer, SettingsChangeOnlyWhileIdle)
{
    TFakePrinter f;
    f.P.SetMarginLeft(-1);
    EXPECT_EQ(f.P.GetMarginLeft(), 0);
    f.P.SetMarginTop(std::nan(""));
    EXPECT_EQ(f.P.GetMarginTop(), 0);
    f.P.SetMarginRight(1.25);
    EXPECT_EQ(f.P.GetMarginRight(), 1.25);
    f.P.SetPrintMode(pmPostScript);
    EXPECT_EQ(f.P.GetPrintMode(), pmPostScript);
    EXPECT_FALSE(f.P.IsPostScriptPrinter());

    EXPECT_EQ(ThrownMessage([&] { f.P.SendBuffer("A", 1); }), "The printer is not printing");
    EXPECT_EQ(f.P.SendBuffer("A", 0), 0);

    f.P.SetTitle("Orvane Printer");
    f.P.BeginDoc();
    EXPECT_TRUE(f.P.Printing());
    EXPECT_EQ(f.S->Title, "Orvane Printer");
    EXPECT_EQ(f.P.GetPrintMode(), pmText) << "documents always print text";
    const std::string busy = "The printer is alredy printing";
    EXPECT_EQ(ThrownMessage([&] { f.P.BeginDoc(); }), busy);
    EXPECT_EQ(ThrownMessage([&] { f.P.SetPrintMode(pmText); }), busy);
    EXPECT_EQ(ThrownMessage([&] { f.P.SetMarginLeft(1); }), busy);
    EXPECT_EQ(ThrownMessage([&] { f.P.SetMarginRight(1); }), busy);
    EXPECT_EQ(ThrownMessage([&] { f.P.SetMarginTop(1); }), busy);
    EXPECT_EQ(ThrownMessage([&] { f.P.SetMarginBottom(1); }), busy);
    f.P.EndDoc();
    f.P.EndDoc();
    EXPECT_FALSE(f.P.Printing());
    EXPECT_EQ(f.S->Documents, 1);
}

TEST(Printer, NoPrinterInstalled)
{
    auto s = std::make_shared<TFakePrinterState>();
    s->Installed.clear();
    s->Default.clear();
    s->Selected.clear();
    TOrvPrinter p(std::make_unique<TFakePrintDevice>(s));
    p.Refresh();
    EXPECT_EQ(p.GetMaxLines(), 0);
    EXPECT_EQ(p.GetOrientation(), poLandscape) << "the stored orientation when no printer can be asked";
    EXPECT_EQ(ThrownMessage([&] { p.BeginDoc(); }), "Printer selected is not valid");
    EXPECT_EQ(s->Documents, 0);
}

TEST(Printer, NoPrinterInstalledOnTheQtPrinter)
{
    if (!QPrinterInfo::availablePrinterNames().isEmpty())
        GTEST_SKIP() << "this machine has printers";
    TOrvPrinter p;
    EXPECT_TRUE(p.Printers().empty());
    EXPECT_EQ(ThrownMessage([&] { p.BeginDoc(); }), "Printer selected is not valid");
    EXPECT_FALSE(p.Printing());
}

TEST(Printer, SetDeviceKeepsFontOrientationAndSpacing)
{
    TFakePrinter f;
    f.P.SetOrientation(poLandscape);
    f.P.SetFont({"Courier New", 204, 0, 12});
    f.P.SetLineSpacing(5);
    f.P.SetDevice("Fake Matrix");
    EXPECT_EQ(f.S->Selected, "Fake Matrix");
    EXPECT_EQ(f.P.GetOrientation(), poLandscape);
    EXPECT_EQ(f.S->Font, (TOrvPrintFont{"Courier New", 204, 0, 12}));
    EXPECT_EQ(f.P.GetLineSpacing(), 5);

    f.P.SetDevice("Not Installed");
    EXPECT_EQ(f.S->Selected, "Fake Laser") << "an unknown name selects the default printer";
    EXPECT_EQ(f.P.GetDeviceName(), "Not Installed");
}

TEST(Printer, TextIsDecodedByTheFontCharacterSet)
{
    struct {
        int CharSet;
        const char* Bytes;
        const char16_t* Text;
    } const cases[] = {
        {0, "A\x80\xE9", u"A\u20AC\u00E9"},
        {999, "\x80", u"\u20AC"},             // unknown: Windows-1252
        {204, "\xCF\xF0\xE8", u"\u041F\u0440\u0438"},
        {161, "\xC1\xE2", u"\u0391\u03B2"},
        {238, "\x8A\xB9", u"\u0160\u0105"},
        {128, "\x82\xA0" "A", u"\u3042A"},    // Shift-JIS: one character of two bytes
        {128, "A\x82", u"A\uFFFD"},           // cut in the middle
        {255, "\xC4", u"\u2500"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CharSetBytesToQString(c.CharSet, c.Bytes), QString::fromUtf16(c.Text)) << c.CharSet;
        TFakePrinter f;
        f.P.SetFont({"Courier New", c.CharSet, 0, 8});
        f.Print(c.Bytes);
        EXPECT_EQ(f.AllText(), QString::fromUtf16(c.Text)) << c.CharSet;
    }
    EXPECT_EQ(FindCharSet(204)->CodePage, 1251);
    EXPECT_STREQ(FindCharSet(238)->Script, "Central European");
    EXPECT_EQ(FindCharSet(3), nullptr);
}

// The reader thread prints while the dialog changes settings on the GUI thread.
TEST(PrinterThreads, PrintingWhileTheDialogChangesSettings)
{
    TFakePrinter f;
    std::string job;
    for (int i = 0; i < 300; ++i)
        job += "line " + std::to_string(i) + "\r\n";
    std::atomic<bool> done{false};
    std::thread reader([&] {
        for (int i = 0; i < 20; ++i) {
            try {
                f.P.BeginDoc();
                f.P.SendBuffer(job.data(), static_cast<int>(job.size()));
                f.P.EndDoc();
            } catch (const EPrinter&) {
                ADD_FAILURE() << "printing failed";
            }
        }
        done = true;
    });
    for (int i = 0; !done; ++i) {
        try {
            f.P.SetMarginTop(i % 3);
        } catch (const EPrinter&) {
            // printing: margins wait for the end of the document
        }
        f.P.SetLineSpacing(i % 4);
        f.P.SetFont({"Courier New", 0, 0, 8 + i % 3});
        f.P.SetOrientation(i % 2 ? poPortrait : poLandscape);
        try {
            f.P.SetLines(f.P.GetMaxLines() / 2);
        } catch (const EPrinter&) {
        }
        TMemoryStream record;
        f.P.SaveToStream(record);
    }
    reader.join();
    EXPECT_EQ(f.S->Documents, 20);
    EXPECT_FALSE(f.P.Printing());
}

} // namespace
