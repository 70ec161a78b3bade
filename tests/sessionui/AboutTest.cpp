// The about box: its version text, the difference between the modal box and the splash,
// and the wait cursor of the splash, which must come back however the splash closes.

#include "support/ModalCloser.h"
#include "support/TestSupport.h"

#include "OrvkitVersion.h"
#include "uOrvAbout.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

namespace {

bool WaitCursorSet()
{
    return QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
}

} // namespace

TEST(AboutBox, VersionText)
{
    struct {
        std::optional<TOrvVersion> Version;
        const char* Text;
    } cases[] = {
        {TOrvVersion{7, 2, 0, 15}, "7.2 Build 15"},
        {TOrvVersion{1, 0, 3, 0}, "1.0.3"},
        {TOrvVersion{3, 1, 0, 0}, "3.1"},
        {TOrvVersion{2, 5, 1, 9}, "2.5.1 Build 9"},
        {std::nullopt, "Unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatVersionDigitsAndBuild(c.Version), QString::fromLatin1(c.Text)) << c.Text;

    // What CMake gives: missing parts are 0; nothing, or no number, is no version.
    struct {
        const char* Text;
        const char* Shown;
    } parsed[] = {{"7.2.0.15", "7.2 Build 15"}, {"1.0.3", "1.0.3"}, {"4", "4.0"}, {"", "Unknown"},
                  {"1.x.0.0", "Unknown"}, {"1.2.3.4.5", "Unknown"}};
    for (const auto& p : parsed)
        EXPECT_EQ(FormatVersionDigitsAndBuild(ParseOrvVersion(QString::fromLatin1(p.Text))), QString::fromLatin1(p.Shown))
            << p.Text;
    EXPECT_EQ(TfrmAbout::GetVersionDigitsAndBuild(),
              FormatVersionDigitsAndBuild(ParseOrvVersion(QStringLiteral(ORVKIT_VERSION_STRING))));
}

TEST(AboutBox, AboutModeShowsCloseAndAClickOnThePictureClosesIt)
{
    ProductName = QStringLiteral("orvkit test");
    TfrmAbout box;
    bool closeShown = false;
    QString label;
    TModalCloser closer([&](QWidget* modal) {
        closeShown = box.Button1->isVisible();
        label = box.Label1->text();
        EXPECT_FALSE(WaitCursorSet()) << "no wait cursor in the about box";
        // The picture takes no click itself: it reaches the panel, which closes the box.
        QTest::mouseClick(box.Image1, Qt::LeftButton, {}, QPoint(100, 100));
        EXPECT_FALSE(box.isVisible());
    });
    box.ShowAbout();
    EXPECT_TRUE(closeShown);
    EXPECT_EQ(label, QStringLiteral("orvkit test V ") + TfrmAbout::GetVersionDigitsAndBuild());
    EXPECT_FALSE(box.AboutMode);
    ProductName = QStringLiteral("orvkit");
}

TEST(AboutBox, SplashIgnoresClicksClosesAfterItsTimeAndGivesTheCursorBack)
{
    TfrmAbout splash;
    EXPECT_EQ(splash.Timer1->interval(), TfrmAbout::SplashMs);
    splash.Timer1->setInterval(150);
    splash.show();
    EXPECT_TRUE(WaitCursorSet());
    EXPECT_FALSE(splash.Button1->isVisible());
    EXPECT_EQ(splash.size(), QSize(550, 352));

    QTest::mouseClick(splash.Image1, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_TRUE(splash.isVisible()) << "a click does not close the splash";
    EXPECT_TRUE(WaitFor([&] { return !splash.isVisible(); }, std::chrono::seconds(5)));
    EXPECT_FALSE(WaitCursorSet());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(AboutBox, CursorComesBackWhenTheSplashClosesEarly)
{
    // Esc, close() and freeing the window before the timer: the cursor is back each time,
    // and the timer firing later restores nothing twice.
    const std::function<void(TfrmAbout&)> ways[] = {
        [](TfrmAbout& s) { QTest::keyClick(&s, Qt::Key_Escape); },
        [](TfrmAbout& s) { s.close(); },
    };
    for (const auto& closeIt : ways) {
        QApplication::setOverrideCursor(Qt::CrossCursor);  // the application's own, kept
        {
            TfrmAbout splash;
            splash.Timer1->setInterval(100);
            splash.show();
            ASSERT_TRUE(WaitCursorSet());
            closeIt(splash);
            EXPECT_FALSE(splash.isVisible());
            QTest::qWait(200);
        }
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::CrossCursor);
        QApplication::restoreOverrideCursor();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    {
        TfrmAbout splash;
        splash.show();
        ASSERT_TRUE(WaitCursorSet());
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "freed while showing";
}

TEST(AboutBox, Screenshot)
{
    ProductName = QStringLiteral("orvkit host session components");
    TfrmAbout box;
    box.AboutMode = true;
    box.show();
    QApplication::processEvents();
    const QImage shot = box.grab().toImage();
    ASSERT_TRUE(shot.save(QString::fromStdString(TestOutputPath("about-box.png"))));
    EXPECT_EQ(shot.size(), QSize(550, 352));
    // Black around the picture; the picture is not empty.
    EXPECT_EQ(QColor(shot.pixel(548, 5)).value() < 40, true);
    EXPECT_GT(QColor(shot.pixel(140, 150)).value(), 0);
    box.close();
    ProductName = QStringLiteral("orvkit");
}
