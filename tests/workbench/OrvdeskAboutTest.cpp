// The workbench's about box and splash: its text, the splash that only its timer ends,
// and the about box that a click on the picture or its button ends.

#include "support/ModalCloser.h"
#include "support/TestSupport.h"

#include "uOrvdeskAbout.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <optional>

// The table expects a third digit of zero to be dropped, so { 2, 0, 0, 15 } gives "2.0 Build 15".
// A build of zero adds no suffix, so { 2, 1, 3, 0 } gives "2.1.3". A missing version reads
// "Unknown".
TEST(OrvdeskAbout, VersionText)
{
    const struct {
        std::optional<TOrvVersion> Version;
        const char* Text;
    } cases[] = {
        { TOrvVersion { 2, 0, 0, 15 }, "2.0 Build 15" },
        { TOrvVersion { 2, 1, 3, 0 }, "2.1.3" },
        { TOrvVersion { 2, 1, 3, 7 }, "2.1.3 Build 7" },
        { TOrvVersion { 0, 1, 0, 0 }, "0.1" },
        { std::nullopt, "Unknown" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatVersionDigitsAndBuild(c.Version), QString::fromLatin1(c.Text)) << c.Text;
}

TEST(OrvdeskAbout, AboutBoxShowsNameVersionAndCloseAndAClickOnThePictureClosesIt)
{
    TfrmTraceAbout box;
    {
        QString label;
        bool closeShown = false;
        bool closedByClick = false;
        // The callback runs while the box is up as a modal window, so every reading of its state
        // is taken here. Once ShowAbout returns, the box is already closed.
        TModalCloser closer([&](QWidget* modal) {
            EXPECT_EQ(modal, &box);
            label = box.Label1->text();
            closeShown = box.Button1->isVisible();
            box.grab().save(QString::fromStdString(TestOutputPath("orvdesk-about.png")));
            // A left click on the picture is expected to end the modal run. The visibility check
            // on the next line therefore sees it hidden.
            QTest::mouseClick(box.Image1, Qt::LeftButton, {}, QPoint(60, 300));
            closedByClick = !box.isVisible();
        });
        box.ShowAbout();
        // The label is expected to show the same version text that the about form reports.
        EXPECT_EQ(label, QStringLiteral("Orvane Benchmate V ") + TfrmAbout::GetVersionDigitsAndBuild());
        EXPECT_TRUE(closeShown);
        EXPECT_TRUE(closedByClick);
        // After the about box closes, AboutMode is expected to be reset to false.
        EXPECT_FALSE(box.AboutMode);
    }

    // Shown again, its button ends it.
    bool closedByButton = false;
    // A second closer is used on the same box object, to check that showing it again still works
    // and that its button also ends it.
    TModalCloser second([&](QWidget*) {
        QTest::mouseClick(box.Button1, Qt::LeftButton);
        closedByButton = !box.isVisible();
    });
    box.ShowAbout();
    EXPECT_TRUE(closedByButton);
}

TEST(OrvdeskAbout, SplashIgnoresClicksAndEscAndClosesByItsTimer)
{
    TfrmTraceAbout splash;
    // The splash timer starts out at 3000 ms and is not running until the form is shown. The test
    // shortens it to 300 ms so the wait below finishes quickly.
    EXPECT_EQ(splash.Timer1->interval(), 3000);
    EXPECT_FALSE(splash.Timer1->isActive());
    splash.Timer1->setInterval(300);
    splash.show();
    EXPECT_FALSE(splash.Button1->isVisible());
    EXPECT_TRUE(splash.Label1->text().startsWith(QStringLiteral("Orvane Benchmate V ")));
    splash.grab().save(QString::fromStdString(TestOutputPath("orvdesk-splash.png")));

    QTest::mouseClick(splash.Image1, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseClick(splash.Label1, Qt::LeftButton);
    QTest::keyClick(&splash, Qt::Key_Escape);
    // The clicks and the Esc key must all leave the splash up.
    EXPECT_TRUE(splash.isVisible()) << "only the timer ends the splash";
    EXPECT_TRUE(WaitFor([&] { return !splash.isVisible(); }, std::chrono::seconds(5)));
    // Once the splash has ended, no override cursor should be left set.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor is back";
}

// The splash stays above every window, as it comes up before the main window; the about box
// is an ordinary modal window, also when it is the box that was the splash before.
TEST(OrvdeskAbout, OnlyTheSplashStaysOnTop)
{
    const auto onTop = [](QWidget& Box) {
        const bool widget = Box.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        // Before the form is shown, windowHandle can be null, and then the window side reads as
        // not on top.
        const bool window = Box.windowHandle() && Box.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
        EXPECT_EQ(widget, window) << "the shown window follows the widget's flags";
        return widget;
    };
    // The second pass uses one object as splash first and about box after, to check that the
    // stay-on-top flag is cleared.
    for (const bool splashFirst : {false, true}) {
        SCOPED_TRACE(splashFirst ? "about box after the splash" : "about box alone");
        TfrmTraceAbout box;
        if (splashFirst) {
            box.Timer1->setInterval(50);
            box.show();
            EXPECT_TRUE(onTop(box));
            EXPECT_EQ(box.windowModality(), Qt::NonModal);
            EXPECT_TRUE(WaitFor([&] { return !box.isVisible(); }, std::chrono::seconds(5)));
        }
        // These start at the values the expectations reject, so the test fails if the callback
        // never runs.
        bool aboutOnTop = true;
        Qt::WindowModality modality = Qt::NonModal;
        TModalCloser closer([&](QWidget* modal) {
            EXPECT_EQ(modal, &box);
            aboutOnTop = onTop(box);
            modality = box.windowModality();
        });
        box.ShowAbout();
        // Exactly one modal window, the about form, must have appeared.
        EXPECT_EQ(closer.Seen, QStringList{QStringLiteral("TfrmTraceAbout")});
        EXPECT_FALSE(aboutOnTop);
        EXPECT_EQ(modality, Qt::ApplicationModal);
    }
}
