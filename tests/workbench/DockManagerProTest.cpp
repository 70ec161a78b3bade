// The docking manager: one tree per site, caption strips with the panel's hint, the close
// button, floating by a double click, and the hit codes of the strips.

#include "DockManagerPro.h"
#include "support/TestSupport.h"
#include "uOrvScreenControl.h" // TAlign
#include "uOrvScreenProps.h"

#include <QCoreApplication>
#include <QDockWidget>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace orvscreen; // TAlign

namespace {

// A panel that asks for room, as the workbench's panels do.
class TPanel : public QWidget {
public:
    QSize sizeHint() const override { return { 200, 120 }; }
};

// A site with a central widget and docked panels, shown offscreen.
class DockSite : public testing::Test {
protected:
    void SetUp() override
    {
        FSite = std::make_unique<QMainWindow>();
        FSite->setObjectName("pnlRightSide");
        FSite->setCentralWidget(new QLabel("centre"));
        FSite->resize(480, 320);
    }

    QDockWidget* AddPanel(const char* Name, const QString& Hint, Qt::DockWidgetArea Area = Qt::RightDockWidgetArea)
    {
        auto* dock = new QDockWidget(FSite.get());
        dock->setObjectName(QString(Name) + "Dock");
        auto* panel = new TPanel;
        panel->setObjectName(Name);
        panel->setToolTip(Hint);
        panel->setMinimumSize(1, 1);
        dock->setWidget(panel);
        FSite->addDockWidget(Area, dock);
        return dock;
    }

    void Show()
    {
        FSite->show();
        Settle();
    }

    static void Settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    static TcmsDockCaption* CaptionOf(QDockWidget* Dock)
    {
        return qobject_cast<TcmsDockCaption*>(Dock->titleBarWidget());
    }

    // The caption as an image, also written for a person to look at.
    static QImage Grab(QDockWidget* Dock, const std::string& File)
    {
        QImage image = CaptionOf(Dock)->grab().toImage().convertToFormat(QImage::Format_RGB32);
        image.save(QString::fromStdString(TestOutputPath(File)));
        return image;
    }

    static QRgb Rgb(TColor Color) { return ColorToQColor(Color).rgb(); }

    std::unique_ptr<QMainWindow> FSite;
};

TEST_F(DockSite, OneManagerPerSiteAndSiteMustBeAMainWindow)
{
    QDockWidget* dock = AddPanel("EventPanel", "Trace Window");
    TQtComponent<QObject> owner;
    auto* manager = new TDockManagerPro(&owner);
    manager->SetControl(FSite.get());
    ASSERT_NE(CaptionOf(dock), nullptr);

    // Setting the served site again fails and leaves the site without a tree.
    EXPECT_EQ(ThrownMessage([&] { manager->SetControl(FSite.get()); }),
        "pnlRightSide already has a TDockManagerPro associated with it.");
    EXPECT_EQ(manager->Control(), nullptr);
    EXPECT_EQ(manager->DockTree(), nullptr);
    EXPECT_EQ(dock->titleBarWidget(), nullptr);

    // Setting none first avoids the error; each setting gives a fresh tree.
    manager->SetControl(FSite.get());
    TcmsDockTree* first = manager->DockTree();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(CaptionOf(dock), nullptr);
    manager->SetControl(nullptr);
    EXPECT_EQ(dock->titleBarWidget(), nullptr);
    manager->SetControl(FSite.get());
    EXPECT_NE(CaptionOf(dock), nullptr);

    // Another manager of the same owner may not take the site; the first keeps it.
    auto* other = new TDockManagerPro(&owner);
    EXPECT_EQ(ThrownMessage([&] { other->SetControl(FSite.get()); }),
        "pnlRightSide already has a TDockManagerPro associated with it.");
    EXPECT_EQ(other->Control(), nullptr);
    EXPECT_EQ(manager->Control(), FSite.get());
    EXPECT_NE(CaptionOf(dock), nullptr);

    // A plain widget cannot be a dock site.
    QWidget plain;
    plain.setObjectName("pnlPlain");
    EXPECT_EQ(ThrownMessage([&] { other->SetControl(&plain); }), "pnlPlain cannot contain a TDockManagerPro control.");
    EXPECT_EQ(other->Control(), nullptr);

    // Freeing the manager gives the docks their own title bars back.
    delete manager;
    EXPECT_EQ(dock->titleBarWidget(), nullptr);
}

TEST_F(DockSite, SiteFreedFirstLeavesManagerWithoutControl)
{
    AddPanel("EventPanel", "Trace Window");
    AddPanel("ScriptPanel", "Interactive Script");
    TDockManagerPro manager;
    manager.SetControl(FSite.get());
    Show();
    FSite.reset();
    EXPECT_EQ(manager.Control(), nullptr);
    EXPECT_EQ(manager.DockTree(), nullptr);
    // The manager serves a new site as if nothing had happened.
    FSite = std::make_unique<QMainWindow>();
    QDockWidget* dock = AddPanel("EventPanel", "Trace Window");
    manager.SetControl(FSite.get());
    EXPECT_NE(CaptionOf(dock), nullptr);
}

// The workbench moves panels from site to site: each site's tree takes the docks that
// arrive and lets go of those that leave.
TEST_F(DockSite, DocksMovingBetweenSitesTakeTheNewSitesStrips)
{
    TDockManagerPro right;
    right.SetControl(FSite.get());
    Show();
    QDockWidget* dock = AddPanel("EventPanel", "Trace Window");
    Settle();
    TcmsDockCaption* caption = CaptionOf(dock);
    ASSERT_NE(caption, nullptr) << "a dock added to a served site gets a strip";
    EXPECT_EQ(caption->height(), right.DockTree()->CaptionHeight());

    QMainWindow inner;
    inner.setCentralWidget(new QLabel("inner"));
    inner.setProperty("align", alBottom);
    inner.resize(300, 300);
    inner.show();
    auto left = std::make_unique<TDockManagerPro>();
    left->SetControl(&inner);
    inner.addDockWidget(Qt::LeftDockWidgetArea, dock);
    Settle();
    TcmsDockCaption* moved = CaptionOf(dock);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, caption);
    EXPECT_TRUE(dock->features().testFlag(QDockWidget::DockWidgetVerticalTitleBar));
    int code = -1;
    EXPECT_EQ(right.DockTree()->HitTest({ 10, 10 }, code), nullptr);

    // The old site's manager going away leaves the moved dock's strip alone.
    right.SetControl(nullptr);
    EXPECT_EQ(CaptionOf(dock), moved);
    EXPECT_TRUE(dock->features().testFlag(QDockWidget::DockWidgetVerticalTitleBar));
    left.reset();
    EXPECT_EQ(dock->titleBarWidget(), nullptr);
    EXPECT_FALSE(dock->features().testFlag(QDockWidget::DockWidgetVerticalTitleBar));
}

TEST_F(DockSite, PropertiesReachTheTreeAndTheStripsFollowTheFont)
{
    QDockWidget* dock = AddPanel("EventPanel", "Trace Window");
    TDockManagerPro manager;
    EXPECT_EQ(manager.Font().family(), "Arial");
    EXPECT_EQ(manager.Font().pointSize(), 8);
    EXPECT_EQ(manager.CaptionStartColor(), clBtnFace);
    EXPECT_EQ(manager.CaptionEndColor(), clBtnFace);
    EXPECT_FALSE(manager.TransparentButton());

    manager.SetTransparentButton(true);
    manager.SetCaptionStartColor(clWhite);
    manager.SetControl(FSite.get());
    Show();
    TcmsDockTree* tree = manager.DockTree();
    EXPECT_TRUE(tree->TransparentButton());
    EXPECT_EQ(tree->CaptionStartColor(), clWhite);
    EXPECT_EQ(tree->CaptionEndColor(), clBtnFace);

    const int small = tree->CaptionHeight();
    EXPECT_EQ(CaptionOf(dock)->height(), small);
    QFont big("Arial", 20);
    manager.SetFont(big);
    Settle();
    EXPECT_EQ(tree->Font().pointSize(), 20);
    EXPECT_GT(tree->CaptionHeight(), small);
    EXPECT_EQ(CaptionOf(dock)->height(), tree->CaptionHeight());
}

// Where the strips go and how the panel is laid out beside them, for each site alignment.
TEST_F(DockSite, StripSideFollowsTheSiteAlignment)
{
    QDockWidget* dock = AddPanel("EventPanel", "Trace Window");
    TDockManagerPro manager;
    manager.SetControl(FSite.get());
    Show();
    TcmsDockTree* tree = manager.DockTree();
    const struct {
        int Align;
        bool Left;
    } cases[] = { { alNone, false }, { alLeft, false }, { alRight, false }, { alClient, false }, { alTop, true },
        { alBottom, true }, { alClient + 1, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Align);
        FSite->setProperty("align", c.Align);
        Settle();
        EXPECT_EQ(tree->LeftStrips(), c.Left);
        TcmsDockCaption* caption = CaptionOf(dock);
        QWidget* panel = dock->widget();
        // The frame less the strip is exactly where the dock layout put the panel.
        TDockRect frame = tree->FrameRect(dock, FSite.get());
        tree->AdjustDockRect(panel, frame);
        EXPECT_EQ(frame.ToQRect(), QRect(panel->mapTo(FSite.get(), QPoint()), panel->size()));
        const QRect strip = QRect(caption->mapTo(FSite.get(), QPoint()), caption->size());
        EXPECT_EQ(tree->StripRect(tree->FrameRect(dock, FSite.get())).ToQRect(), strip);
        EXPECT_EQ(c.Left ? strip.width() : strip.height(), tree->CaptionHeight());
    }
}

TEST_F(DockSite, EqualColoursPaintAPlainStrip)
{
    QDockWidget* dock = AddPanel("EventPanel", "");
    TDockManagerPro manager;
    const TColor colour = 0x00C08040;
    manager.SetCaptionStartColor(colour);
    manager.SetCaptionEndColor(colour);
    manager.SetControl(FSite.get());
    Show();
    TcmsDockTree* tree = manager.DockTree();
    const QImage image = Grab(dock, "dock-plain.png");
    const TDockRect button = tree->CloseButtonRect(tree->FrameRect(dock, CaptionOf(dock)));
    const int h = tree->CaptionHeight();
    ASSERT_EQ(image.height(), h);
    // Inside the rounded frame and left of the button, every pixel is the one colour.
    int off = 0;
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < button.Left; ++x)
            if (image.pixel(x, y) != qRgb(0x40, 0x80, 0xC0)) {
                ADD_FAILURE() << x << "," << y;
                ++off;
            }
    EXPECT_EQ(off, 0);
    EXPECT_EQ(image.pixel(image.width() / 2, 0), Rgb(static_cast<TColor>(0xFF000010))); // frame line
}

TEST_F(DockSite, GradientRunsFromStartToEndAlongTheStrip)
{
    QDockWidget* dock = AddPanel("EventPanel", "Trace Window");
    TDockManagerPro manager;
    manager.SetTransparentButton(true);
    manager.SetCaptionStartColor(clRed);
    manager.SetCaptionEndColor(clBlue);
    manager.SetControl(FSite.get());
    Show();
    // Longer than the 256 bands, so that the first band has a pixel of its own.
    FSite->resizeDocks({ dock }, { 300 }, Qt::Horizontal);
    Settle();
    TcmsDockTree* tree = manager.DockTree();
    const int h = tree->CaptionHeight();
    ASSERT_GT(CaptionOf(dock)->width(), 256 + 2);

    // Top strip: start colour at the left, the last band (start + 255/256 of the way) at
    // the right, on the bottom row that neither the text nor the button reaches.
    QImage image = Grab(dock, "dock-gradient-top.png");
    const int row = h - 2;
    EXPECT_EQ(image.pixel(1, row), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(image.width() - 2, row), qRgb(1, 0, 254));
    for (int x = 2; x < image.width() - 1; ++x)
        ASSERT_LE(qRed(image.pixel(x, row)), qRed(image.pixel(x - 1, row))) << x;

    // Left strip: bottom to top.
    FSite->setProperty("align", alBottom);
    Settle();
    image = Grab(dock, "dock-gradient-left.png");
    ASSERT_EQ(image.width(), h);
    ASSERT_GT(image.height(), 256 + 2);
    const int column = h - 2;
    EXPECT_EQ(image.pixel(column, image.height() - 2), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(column, 1), qRgb(1, 0, 254));
}

// A strip too narrow for its hint shows none and keeps its close button inside.
TEST_F(DockSite, NarrowStripDropsTheTitleAndKeepsTheButtonIn)
{
    QDockWidget* dock = AddPanel("EventPanel", "Trace Window", Qt::LeftDockWidgetArea);
    TDockManagerPro manager;
    manager.SetControl(FSite.get());
    Show();
    TcmsDockTree* tree = manager.DockTree();
    const int h = tree->CaptionHeight();
    FSite->resizeDocks({ dock }, { 1 }, Qt::Horizontal);
    Settle();
    TcmsDockCaption* caption = CaptionOf(dock);
    ASSERT_LT(caption->width(), h + 2) << "the strip should be narrower than the button's place";
    ASSERT_GE(caption->width(), 7);

    const TDockRect frame = tree->FrameRect(dock, caption);
    const TDockRect button = tree->CloseButtonRect(frame);
    EXPECT_EQ(button.Left, frame.Left + 3);
    EXPECT_LE(button.Right, caption->width());
    EXPECT_LT(button.Left, button.Right);

    const QImage withHint = Grab(dock, "dock-narrow.png");
    dock->widget()->setToolTip(QString());
    Settle();
    EXPECT_EQ(Grab(dock, "dock-narrow-nohint.png"), withHint);

    // Widened again, the hint is cut with "..." before it is dropped.
    dock->widget()->setToolTip("Trace Window with a rather long name");
    FSite->resizeDocks({ dock }, { h + 70 }, Qt::Horizontal);
    Settle();
    const QImage cut = Grab(dock, "dock-cut-hint.png");
    // Text at x 5 may run to the room's end (strip length - h - 10), not beyond.
    const auto inkIn = [&](int From, int To) {
        int ink = 0;
        for (int x = From; x < To; ++x)
            for (int y = 2; y < h - 2; ++y)
                ink += qGray(cut.pixel(x, y)) < 100;
        return ink;
    };
    const int textEnd = 5 + cut.width() - h - 10;
    const TDockRect wideButton = tree->CloseButtonRect(tree->FrameRect(dock, CaptionOf(dock)));
    EXPECT_GT(inkIn(5, textEnd), 0);
    EXPECT_EQ(inkIn(textEnd, wideButton.Left), 0);
}

// The close button and the caption answer at the edges the geometry rules give.
TEST_F(DockSite, HitCodesAtTheStripGeometry)
{
    QDockWidget* upper = AddPanel("EventPanel", "Trace Window");
    QDockWidget* lower = AddPanel("ScriptPanel", "Interactive Script");
    TDockManagerPro manager;
    manager.SetControl(FSite.get());
    Show();
    TcmsDockTree* tree = manager.DockTree();
    const int h = tree->CaptionHeight();

    for (const bool left : { false, true }) {
        SCOPED_TRACE(left ? "left strips" : "top strips");
        FSite->setProperty("align", left ? alBottom : alRight);
        Settle();
        const TDockRect frame = tree->FrameRect(lower, FSite.get());
        const TDockRect button = tree->CloseButtonRect(frame);
        const TDockRect expected = left
            ? TDockRect { frame.Left + 4, frame.Top + 3, frame.Left + h - 3, frame.Top + h - 4 }
            : TDockRect { frame.Right - h - 2, frame.Top + 3, frame.Right - 3, frame.Top + h - 3 };
        EXPECT_EQ(button, expected);
        const struct {
            QPoint Pos;
            int Code;
        } cases[] = {
            { { button.Left, button.Top }, HTCLOSE },
            { { button.Right, button.Bottom }, HTCLOSE },
            { { button.Left - 1, button.Top + 1 }, HTCAPTION },
            { { button.Left + 1, button.Bottom + 1 }, HTCAPTION },
            { { frame.Left + 1, frame.Top + 1 }, HTCAPTION },
            { { frame.Left, frame.Top + 5 }, HTNOWHERE }, // on the frame's edge: not strictly inside
            { { frame.Left + 5, frame.Top }, HTNOWHERE },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.Pos.x() << "," << c.Pos.y());
            int code = -1;
            QWidget* hit = tree->HitTest(c.Pos, code);
            EXPECT_EQ(code, c.Code);
            EXPECT_EQ(hit, c.Code == HTNOWHERE ? nullptr : lower->widget());
        }
        // The other panel's strip answers for the other panel.
        const TDockRect upperFrame = tree->FrameRect(upper, FSite.get());
        int code = -1;
        EXPECT_EQ(tree->HitTest({ upperFrame.Left + 2, upperFrame.Top + 2 }, code), upper->widget());
        EXPECT_EQ(code, HTCAPTION);
    }

    // Frames too small for the button: it is pulled back inside from the left (top
    // strips) or from the bottom (left strips).
    const struct {
        bool Left;
        TDockRect Frame;
        TDockRect Button;
    } small[] = {
        { false, { 40, 10, 50, 90 }, { 43, 13, 47, 10 + h - 3 } },
        { false, { 40, 10, 40 + h + 2, 90 }, { 40, 13, 40 + h - 1, 10 + h - 3 } },
        { true, { 40, 10, 140, 16 }, { 44, 13, 40 + h - 3, 13 } },
        { true, { 40, 10, 140, 10 + h }, { 44, 13, 40 + h - 3, 10 + h - 4 } },
    };
    for (const auto& c : small) {
        FSite->setProperty("align", c.Left ? alBottom : alRight);
        EXPECT_EQ(tree->CloseButtonRect(c.Frame), c.Button)
            << c.Frame.Left << "," << c.Frame.Top << "," << c.Frame.Right << "," << c.Frame.Bottom;
    }

    // The mouse over a caption makes its panel hot and lights its button.
    FSite->setProperty("align", alRight);
    manager.SetTransparentButton(true);
    Settle();
    TcmsDockCaption* caption = CaptionOf(lower);
    const TDockRect button = tree->CloseButtonRect(tree->FrameRect(lower, caption));
    QTest::mouseMove(caption, QPoint(5, h / 2));
    EXPECT_EQ(tree->HotControl(), lower->widget());
    EXPECT_EQ(tree->CloseButtonControl(), nullptr);
    QTest::mouseMove(caption, QPoint(button.Right, button.Bottom));
    EXPECT_EQ(tree->CloseButtonControl(), lower->widget());
    Grab(lower, "dock-hover.png");
}

TEST_F(DockSite, CloseButtonHidesThePanelAndRaisesOnCloseControl)
{
    QDockWidget* upper = AddPanel("EventPanel", "Trace Window");
    QDockWidget* lower = AddPanel("ScriptPanel", "Interactive Script");
    TDockManagerPro manager;
    std::vector<QObject*> closed;
    manager.SetOnCloseControl(TNotifyEvent::FromCallable([&](TObject* Sender) { closed.push_back(Sender); }));
    manager.SetControl(FSite.get());
    Show();
    TcmsDockTree* tree = manager.DockTree();
    const int lowerHeight = lower->height();

    // Pressed on the button but released off it: nothing closes, nothing stays pressed.
    TcmsDockCaption* caption = CaptionOf(upper);
    const QPoint centre = tree->CloseButtonRect(tree->FrameRect(upper, caption)).ToQRect().center();
    QTest::mousePress(caption, Qt::LeftButton, {}, centre);
    EXPECT_TRUE(tree->CloseButtonPressed());
    QTest::mouseRelease(caption, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(tree->CloseButtonPressed());
    EXPECT_TRUE(closed.empty());
    EXPECT_TRUE(upper->isVisible());

    QTest::mouseClick(caption, Qt::LeftButton, {}, centre);
    Settle();
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0], upper->widget());
    EXPECT_TRUE(upper->widget()->isHidden());
    EXPECT_FALSE(upper->isVisible());
    EXPECT_FALSE(tree->CloseButtonPressed());
    // The site was laid out again: the other panel took the room.
    const int grown = lower->height();
    EXPECT_GT(grown, lowerHeight);
    int code = -1;
    const TDockRect gone = tree->FrameRect(upper, FSite.get());
    tree->HitTest({ gone.Left + 2, gone.Top + 2 }, code);
    EXPECT_NE(code, HTCLOSE);

    // Showing the panel again brings its dock back.
    upper->widget()->show();
    Settle();
    EXPECT_TRUE(upper->isVisible());
    EXPECT_LT(lower->height(), grown);
}

TEST_F(DockSite, OnCloseControlMayFreeTheManager)
{
    QDockWidget* dock = AddPanel("EventPanel", "Trace Window");
    auto* manager = new TDockManagerPro;
    manager->SetOnCloseControl(TNotifyEvent::FromCallable([&](TObject*) { delete manager; }));
    manager->SetControl(FSite.get());
    Show();
    TcmsDockTree* tree = manager->DockTree();
    TcmsDockCaption* caption = CaptionOf(dock);
    const QPoint centre = tree->CloseButtonRect(tree->FrameRect(dock, caption)).ToQRect().center();
    QTest::mouseClick(caption, Qt::LeftButton, {}, centre);
    Settle();
    EXPECT_FALSE(dock->isVisible());
    EXPECT_EQ(dock->titleBarWidget(), nullptr);
}

TEST_F(DockSite, DoubleClickOnTheCaptionFloatsThePanel)
{
    QDockWidget* dock = AddPanel("EventPanel", "Trace Window");
    TDockManagerPro manager;
    manager.SetControl(FSite.get());
    Show();
    TcmsDockTree* tree = manager.DockTree();
    ASSERT_FALSE(dock->isFloating());
    QTest::mouseDClick(CaptionOf(dock), Qt::LeftButton, {}, QPoint(8, tree->CaptionHeight() / 2));
    Settle();
    EXPECT_TRUE(dock->isFloating());
    // A floating panel is not among the docked ones any more, and its own strip still
    // closes it.
    EXPECT_TRUE(tree->DockedDocks().empty());
    int closed = 0;
    manager.SetOnCloseControl(TNotifyEvent::FromCallable([&](TObject*) { ++closed; }));
    TcmsDockCaption* caption = CaptionOf(dock);
    QTest::mouseClick(
        caption, Qt::LeftButton, {}, tree->CloseButtonRect(tree->FrameRect(dock, caption)).ToQRect().center());
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(dock->isVisible());
}

TEST_F(DockSite, DraggingTheCaptionTakesThePanelOut)
{
    QDockWidget* dock = AddPanel("EventPanel", "Trace Window");
    TDockManagerPro manager;
    manager.SetControl(FSite.get());
    Show();
    TcmsDockCaption* caption = CaptionOf(dock);
    // A press focuses the panel and leaves the drag to the dock widget.
    QTest::mousePress(caption, Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_EQ(FSite->focusWidget(), dock->widget());
    QTest::mouseMove(caption, QPoint(-120, 60));
    QTest::mouseMove(caption, QPoint(-140, 80));
    QTest::mouseRelease(caption, Qt::LeftButton, {}, QPoint(-140, 80));
    Settle();
    EXPECT_TRUE(dock->isFloating());
}

} // namespace
