// The screen panel: fits its screen's grid to the box and centres it.

#include "emulator/ScreenLookSupport.h"
#include "uOrvPanel.h"

#include <QCoreApplication>
#include <QFontInfo>
#include <QPainter>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <memory>

namespace {

// A screen stand-in that paints its grid through the panel's scaler.
class TGridScreen : public TLookWidget {
public:
    explicit TGridScreen(TOrvPanel& Panel)
        : FPanel(Panel)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        TOrvFontScaler& s = FPanel.Scaler();
        p.setBackground(ColorToQColor(Props.BackColor()));
        p.setPen(ColorToQColor(Props.BasicColors().UnprotectedNormal));
        for (int row = 1; row <= s.Rows(); ++row)
            s.WriteXY(p, 1, row, std::string(static_cast<size_t>(s.Cols()), row % 2 ? 'X' : '|'));
    }

private:
    TOrvPanel& FPanel;
};

class ScreenPanel : public testing::Test {
protected:
    static void SetUpTestSuite() { gFace = std::make_unique<TestScreenFace>(); }
    static void TearDownTestSuite() { gFace.reset(); }
    void SetUp() override
    {
        ASSERT_TRUE(gFace->Loaded());
        FPanel = std::make_unique<TOrvPanel>();
        FScreen = new TGridScreen(*FPanel);
        FScreen->setFont(QFont("ORVANE", 10));
        FPanel->SetControl(FScreen);
    }

    // Shows the panel with a viewport of Width x Height pixels.
    void ShowWithViewport(int Width, int Height)
    {
        const int frame = 2 * FPanel->frameWidth();
        FPanel->resize(Width + frame, Height + frame);
        FPanel->show();
        QCoreApplication::processEvents();
    }

    static std::unique_ptr<TestScreenFace> gFace;
    std::unique_ptr<TOrvPanel> FPanel;
    TGridScreen* FScreen = nullptr; // the panel's child
};
std::unique_ptr<TestScreenFace> ScreenPanel::gFace;

} // namespace

TEST_F(ScreenPanel, CentresAScreenSmallerThanTheBox)
{
    ShowWithViewport(1000, 500);
    EXPECT_EQ(FPanel->maximumViewportSize(), QSize(1000, 500));
    EXPECT_EQ(QFontInfo(FScreen->font()).pixelSize(), 16);
    EXPECT_TRUE(FPanel->BoldUsable());
    // Cells of 12 x 20 pixels (1000 / 80, 500 / 24) with the 10 x 16 strike.
    EXPECT_EQ(FScreen->geometry(), QRect((1000 - 960) / 2, (500 - 480) / 2, 960, 480));
    EXPECT_FALSE(FPanel->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(FPanel->verticalScrollBar()->isVisible());
    EXPECT_EQ(FPanel->viewport()->palette().color(QPalette::Window), QColor(Qt::black));
    FPanel->grab().save(QString::fromStdString(TestOutputPath("panel-centred.png")));
}

TEST_F(ScreenPanel, PutsALargerScreenAtTheOriginWithScrollBars)
{
    ShowWithViewport(300, 200);
    EXPECT_FALSE(FPanel->TryResize());
    // Nothing fits 3 x 8 cells: the screen keeps its font (10 points: the 12-pixel strike)
    // and the grid takes the cells that font needs.
    EXPECT_EQ(QFontInfo(FScreen->font()).pixelSize(), 12);
    EXPECT_EQ(FScreen->size(), QSize(80 * 8, 24 * 12));
    EXPECT_EQ(FScreen->pos(), QPoint(0, 0));
    EXPECT_TRUE(FPanel->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(FPanel->verticalScrollBar()->isVisible());
    FPanel->grab().save(QString::fromStdString(TestOutputPath("panel-scrolled.png")));
}

TEST_F(ScreenPanel, FollowsTheScreensBackgroundAndItsRemoval)
{
    FScreen->Props.SetStyle(spWhite);
    FPanel->SetColor();
    EXPECT_EQ(FPanel->viewport()->palette().color(QPalette::Window), QColor(Qt::white));

    delete FScreen;
    EXPECT_EQ(FPanel->Control(), nullptr);
    ShowWithViewport(400, 300); // resizing without a screen is harmless
    FPanel->SetColor();
    EXPECT_EQ(FPanel->viewport()->palette().color(QPalette::Window), QColor(Qt::white));
}

TEST(ScreenPanelAlone, WriteLinesDrawsOnTheBoxThroughItsScaler)
{
    TestScreenFace face;
    ASSERT_TRUE(face.Loaded());
    TOrvPanel panel;
    panel.setFont(QFont("ORVANE", 10));
    panel.resize(800 + 2 * panel.frameWidth(), 384 + 2 * panel.frameWidth());
    QPalette pal = panel.viewport()->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    panel.viewport()->setPalette(pal);
    panel.WriteLines({ "|", " X" });
    EXPECT_EQ(panel.Scaler().CellWidth(), 10);
    EXPECT_EQ(panel.Scaler().CellHeight(), 16);

    const QImage img = panel.viewport()->grab().toImage();
    img.save(QString::fromStdString(TestOutputPath("panel-writelines.png")));
    const auto dark = [&img](int x, int y) { return qGray(img.pixel(x, y)) < 128; };
    EXPECT_FALSE(dark(3, 8));
    EXPECT_TRUE(dark(4, 8));
    EXPECT_TRUE(dark(6, 8));
    EXPECT_FALSE(dark(7, 8));
    EXPECT_TRUE(dark(10, 24)) << "X in row 2, column 2";
    EXPECT_FALSE(dark(11, 24));
    EXPECT_TRUE(dark(19, 24));
}
