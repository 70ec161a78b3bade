// Fitting the screen font to a grid and drawing one character per cell.

#include "emulator/ScreenLookSupport.h"
#include "uOrvFontScaler.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The test face registered for the suite; the widget starts in it at 10 points.
class FontScaler : public testing::Test {
protected:
    static void SetUpTestSuite() { gFace = std::make_unique<TestScreenFace>(); }
    static void TearDownTestSuite() { gFace.reset(); }
    void SetUp() override
    {
        ASSERT_TRUE(gFace->Loaded());
        FWidget.setFont(QFont("ORVANE", 10));
    }

    static std::unique_ptr<TestScreenFace> gFace;
    TLookWidget FWidget;
};
std::unique_ptr<TestScreenFace> FontScaler::gFace;

// A scaler fitted to 10x16 cells of the test face.
void FitTenBySixteen(TOrvFontScaler& s)
{
    ASSERT_TRUE(s.SetClientArea(16 * 24, 10 * 80));
    ASSERT_EQ(QFontInfo(s.Font()).pixelSize(), 16);
}

bool Dark(const QImage& img, int x, int y)
{
    return qGray(img.pixel(x, y)) < 128;
}

// Columns of row y from x0 to x1 as '#' (dark) and '.' (light).
std::string Columns(const QImage& img, int y, int x0, int x1)
{
    std::string s;
    for (int x = x0; x <= x1; ++x)
        s += Dark(img, x, y) ? '#' : '.';
    return s;
}

} // namespace

TEST_F(FontScaler, RasterFaceListsItsStrikesOnly)
{
    TOrvFontScaler s(&FWidget);
    s.SetParent(&FWidget);
    std::vector<std::array<int, 3>> sizes;
    for (const TOrvFontSize& f : s.Sizes())
        sizes.push_back({ f.Width, f.Height, f.Weight });
    // Qt would hand out a 16-pixel bold strike for a 12-pixel bold request: no such entry.
    const std::vector<std::array<int, 3>> expected { { 8, 12, 500 }, { 10, 16, 500 }, { 10, 16, 700 } };
    EXPECT_EQ(sizes, expected);
}

TEST_F(FontScaler, RasterFaceFitsGrid)
{
    struct Case {
        int width, height;
        int strike; // pixel size chosen
        int cellW, cellH;
        bool bold;
    };
    const Case cases[] = {
        { 800, 384, 16, 10, 16, true },
        { 800, 383, 12, 10, 15, false },
        { 799, 384, 12, 9, 16, false }, // one pixel too narrow for the 10-pixel strike
        { 640, 288, 12, 8, 12, false },
        { 1200, 600, 16, 15, 25, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        TOrvFontScaler s(&FWidget);
        s.SetParent(&FWidget);
        EXPECT_TRUE(s.SetClientArea(c.height, c.width));
        EXPECT_EQ(QFontInfo(FWidget.font()).pixelSize(), c.strike);
        EXPECT_EQ(QFontInfo(FWidget.font()).weight(), 500) << "the regular strike";
        EXPECT_EQ(s.CellWidth(), c.cellW);
        EXPECT_EQ(s.CellHeight(), c.cellH);
        EXPECT_EQ(s.BoldUsable(), c.bold);
    }
}

TEST_F(FontScaler, AreaTooSmallKeepsAndMeasuresTheFont)
{
    TOrvFontScaler s(&FWidget);
    s.SetParent(&FWidget);
    FitTenBySixteen(s);
    const QFont fitted = FWidget.font();

    EXPECT_FALSE(s.SetClientArea(11 * 24, 7 * 80));
    EXPECT_EQ(FWidget.font(), fitted);
    EXPECT_FALSE(s.BoldUsable());
    EXPECT_EQ(s.CharWidth(), 10);
    EXPECT_EQ(s.CharHeight(), 16);
    EXPECT_EQ(s.CellWidth(), 10) << "the cells grow to what the font needs";
    EXPECT_EQ(s.CellHeight(), 16);
}

TEST_F(FontScaler, RowsAndColumnsRefitTheStoredArea)
{
    TOrvFontScaler s(&FWidget);
    s.SetParent(&FWidget);
    FitTenBySixteen(s);
    s.SetRows(32); // 384 / 32 = 12 pixels a row
    EXPECT_EQ(QFontInfo(FWidget.font()).pixelSize(), 12);
    EXPECT_EQ(s.CellHeight(), 12);
    s.SetRows(24);
    s.SetCols(132); // 800 / 132 = 6 pixels a column: nothing fits
    EXPECT_FALSE(s.BoldUsable());
    EXPECT_EQ(s.CellWidth(), 10);
}

TEST_F(FontScaler, BusyScalerSkipsAreaChanges)
{
    TOrvFontScaler s(&FWidget);
    s.SetParent(&FWidget);
    FitTenBySixteen(s);
    s.SetBusy(true);
    EXPECT_TRUE(s.SetClientArea(12 * 24, 8 * 80));
    EXPECT_EQ(QFontInfo(FWidget.font()).pixelSize(), 16);
    EXPECT_EQ(s.CellWidth(), 10);
    s.SetBusy(false);
    EXPECT_TRUE(s.SetClientArea(12 * 24, 8 * 80));
    EXPECT_EQ(QFontInfo(FWidget.font()).pixelSize(), 12);
}

TEST_F(FontScaler, FontAutoSizeOffNeverChangesTheFont)
{
    const QFont own("DejaVu Sans Mono", 10);
    FWidget.setFont(own);
    FWidget.Props.SetFontAutoSize(false);
    TOrvFontScaler s(&FWidget);
    s.SetParent(&FWidget);
    for (auto [h, w] : { std::pair { 384, 800 }, std::pair { 600, 1200 }, std::pair { 100, 200 } }) {
        EXPECT_FALSE(s.SetClientArea(h, w));
        EXPECT_EQ(FWidget.font(), own);
        EXPECT_GE(s.CellWidth(), QFontMetrics(own).horizontalAdvance('X'));
    }
    FWidget.Props.SetFontAutoSize(true);
    EXPECT_TRUE(s.SetClientArea(600, 1200));
    EXPECT_NE(FWidget.font(), own);
}

TEST_F(FontScaler, ScalableFaceTakesLargestListedSizeAndCellWidth)
{
    FWidget.setFont(QFont("DejaVu Sans Mono", 10));
    TOrvFontScaler s(&FWidget);
    s.SetParent(&FWidget);
    ASSERT_EQ(s.Sizes().size(), 20u);
    std::vector<int> listed;
    for (const TOrvFontSize& f : s.Sizes()) {
        EXPECT_EQ(f.Width, 0);
        listed.push_back(f.Height);
    }
    for (auto [cellW, cellH] : { std::pair { 10, 16 }, std::pair { 8, 17 }, std::pair { 12, 20 }, std::pair { 7, 13 },
             std::pair { 16, 30 } }) {
        SCOPED_TRACE(std::to_string(cellW) + "x" + std::to_string(cellH));
        EXPECT_TRUE(s.SetClientArea(cellH * 24, cellW * 80));
        EXPECT_TRUE(s.BoldUsable());
        EXPECT_EQ(s.CellWidth(), cellW);
        EXPECT_EQ(s.CellHeight(), cellH);
        int size = 0, below = 0;
        for (int h : listed)
            if (h <= cellH) {
                below = size;
                size = h;
            }
        const QFontMetrics fm(FWidget.font());
        EXPECT_LE(fm.height(), size) << "the largest listed size not above the cell";
        EXPECT_GT(fm.height(), below);
        EXPECT_NEAR(QFontMetricsF(FWidget.font()).horizontalAdvance('X'), cellW, 0.75);
    }
}

TEST_F(FontScaler, TextOutCentresEachCharacterInItsCell)
{
    TOrvFontScaler s(&FWidget);
    s.SetParent(&FWidget);
    FitTenBySixteen(s);
    EXPECT_EQ(s.CharAdvance('|'), 3);
    EXPECT_EQ(s.CharAdvance('W'), 14);

    QImage img(60, 16, QImage::Format_RGB32);
    img.fill(Qt::gray);
    {
        QPainter p(&img);
        p.setBackground(Qt::white);
        p.setPen(Qt::black);
        s.TextOut(p, 0, 0, "|WX");
        s.TextOut(p, 40, 0, "W");
    }
    img.save(QString::fromStdString(TestOutputPath("scaler-textout.png")));

    const int mid = 8;
    // "|" takes 4 blank pixels, its 3, then 3 blank: one cell.
    EXPECT_EQ(Columns(img, mid, 0, 9), "....###...");
    // "W" starts at its cell's left edge and runs 4 pixels into the next cell, where "X"
    // still starts one cell later.
    EXPECT_EQ(Columns(img, mid, 10, 19), "#.........");
    EXPECT_EQ(Columns(img, mid, 20, 29), "#..#.....#");
    EXPECT_EQ(Columns(img, 0, 10, 29), std::string(20, '#'));
    // The run is clipped to its cells and filled with the background: nothing beyond 50.
    EXPECT_EQ(Columns(img, 0, 40, 49), std::string(10, '#'));
    EXPECT_EQ(qGray(img.pixel(50, 0)), qGray(QColor(Qt::gray).rgb()));
    EXPECT_EQ(qGray(img.pixel(30, mid)), qGray(QColor(Qt::gray).rgb()));
}

TEST_F(FontScaler, BoldRunsUseTheBoldStrikeOnlyWhenUsable)
{
    TOrvFontScaler s(&FWidget);
    s.SetParent(&FWidget);
    const auto draw = [&s](bool bold) {
        QImage img(10, 16, QImage::Format_RGB32);
        QPainter p(&img);
        p.setBackground(Qt::white);
        p.setPen(Qt::black);
        s.TextOut(p, 0, 0, "X", bold);
        return img;
    };
    FitTenBySixteen(s);
    ASSERT_TRUE(s.BoldUsable());
    EXPECT_EQ(Columns(draw(false), 8, 0, 9), "#........#");
    EXPECT_EQ(Columns(draw(true), 8, 0, 9), "##......##");

    ASSERT_TRUE(s.SetClientArea(12 * 24, 8 * 80));
    ASSERT_FALSE(s.BoldUsable());
    EXPECT_EQ(Columns(draw(true), 6, 0, 7), "#......#") << "no bold strike at 12 pixels";
}

TEST_F(FontScaler, WriteLinesAndClearPlaceTextByRowAndColumn)
{
    TOrvFontScaler s(&FWidget);
    s.SetParent(&FWidget);
    s.SetCols(4);
    s.SetRows(2);
    ASSERT_TRUE(s.SetClientArea(32, 40));
    QImage img(40, 32, QImage::Format_RGB32);
    img.fill(Qt::gray);
    {
        QPainter p(&img);
        p.setBackground(Qt::white);
        p.setPen(Qt::black);
        s.Clear(p);
        s.Write(p, "|\r\n  X");
    }
    img.save(QString::fromStdString(TestOutputPath("scaler-writelines.png")));
    EXPECT_EQ(Columns(img, 8, 0, 39), "....###.................................");
    EXPECT_EQ(Columns(img, 24, 0, 39), "....................#........#..........");
}
