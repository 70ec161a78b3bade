// What the emulator looks like: the caret in its three shapes, hidden while a selection
// shows, and a 5250 X-LOCK with its error text in red. The images are saved for a person
// to look at.
#include "EmulatorSupport.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QTest>

namespace {

// How many pixels of the rectangle differ between the two images.
int Changed(const QImage& A, const QImage& B, const QRect& R)
{
    int n = 0;
    for (int y = R.top(); y <= R.bottom(); ++y)
        for (int x = R.left(); x <= R.right(); ++x)
            n += A.pixel(x, y) != B.pixel(x, y);
    return n;
}

} // namespace

TEST_F(EmulatorTest, TheCaretTakesTheThreeShapesOfTheCursorKind)
{
    Open3270(FakeTn3270::TScreen().At(2, 10).Field(0x40).Text("caret").At(2, 30).Field(0x60));
    // Shown, so that taking an image sends no resize (which makes the caret anew).
    Emu->show();
    CursorAt(2, 12);
    const QRect cell = Emu->CellRect(11, 1);
    ASSERT_EQ(cell, QRect(110, 16, 10, 16));

    struct TShape {
        int Kind;
        const char* File;
        QRect Rect;
    } shapes[] = {
        { 0, "emulator-caret-block.png", cell },
        { 1, "emulator-caret-bar.png", QRect(110, 18, 1, 12) },
        { 2, "emulator-caret-underline.png", QRect(110, 29, 10, 3) },
    };
    for (const TShape& s : shapes) {
        SCOPED_TRACE(s.File);
        Emu->ScreenProps().SetCursorKind(s.Kind);
        Emu->RecreateCaret();
        EXPECT_EQ(Emu->CaretRect(), s.Rect);
        const QImage with = Emu->grab().toImage();
        // The field and its neighbours, eight times as large.
        with.copy(QRect(90, 8, 80, 32)).scaled(640, 256).save(QString::fromStdString(TestOutputPath(s.File)));
        Emu->SetCaret(false);
        const QImage without = Emu->grab().toImage();
        Emu->SetCaret(true);
        // Every pixel of the caret is inverted, nothing outside it changes.
        EXPECT_EQ(Changed(with, without, s.Rect), s.Rect.width() * s.Rect.height());
        EXPECT_EQ(Changed(with, without, with.rect()), s.Rect.width() * s.Rect.height());
    }

    // A keyboard selection hides it; clearing the selection shows it again.
    Emu->ScreenProps().SetCursorKind(0);
    Key("RightSelect");
    Key("RightSelect");
    EXPECT_EQ(Emu->SelectedArea(), QRect(QPoint(11, 1), QPoint(13, 1)));
    EXPECT_TRUE(Emu->CaretRect().isEmpty());
    Key("Left");
    EXPECT_FALSE(Emu->SelectionActive());
    EXPECT_EQ(Emu->CaretRect(), Emu->CellRect(12, 1));
}

TEST_F(EmulatorTest, AFiveTwoFiftyXLockShowsItsTextInRedOnTheErrorLine)
{
    Open5250(T5250Screen().Text(1, 2, "Order entry").Text(3, 2, "Quantity").Input(3, 12, 5, 0x43, 0x00).Cursor(3, 12));
    Type("a");
    ASSERT_EQ(XLockCode(), 9);
    const std::string text = "0009 This field requires numeric characters";
    EXPECT_EQ(Emu->GetScreenRow(24).substr(1, text.size()), text);

    // The text blinks: take the image in the phase that shows it.
    const QColor red = ColorToQColor(Emu->ScreenProps().ExtendedColors().Fore(ecRed));
    auto redPixels = [&](const QImage& Image) {
        int n = 0;
        for (int y = 23 * 16; y < 24 * 16; ++y)
            for (int x = 10; x < static_cast<int>(10 + text.size() * 10); ++x)
                n += Image.pixelColor(x, y) == red;
        return n;
    };
    QImage image = Emu->grab().toImage();
    if (redPixels(image) == 0) {
        Emu->BlinkFields();
        image = Emu->grab().toImage();
    }
    image.save(QString::fromStdString(TestOutputPath("emulator-5250-xlock.png")));
    EXPECT_GT(redPixels(image), 100);
    // Nothing of the error line is red outside the text.
    int outside = 0;
    for (int y = 23 * 16; y < 24 * 16; ++y)
        for (int x = static_cast<int>(10 + text.size() * 10) + 10; x < 800; ++x)
            outside += image.pixelColor(x, y) == red;
    EXPECT_EQ(outside, 0);

    // The blinking error text is what runs the blink timer.
    EXPECT_TRUE(Emu->BlinkTimerActive());
    Reset();
    EXPECT_FALSE(Emu->BlinkTimerActive());
}

// An idle emulator costs nothing: the caret blinks only while the control has the focus,
// and stands still (shown) without it.
TEST_F(EmulatorTest, TheCaretBlinksOnlyWhileTheControlHasTheFocus)
{
    Open3270(FakeTn3270::TScreen().At(2, 10).Field(0x40).Text("caret").At(2, 30).Field(0x60));
    CursorAt(2, 12);
    EXPECT_FALSE(Emu->CaretTimerActive()) << "no focus yet";
    EXPECT_FALSE(Emu->BlinkTimerActive()) << "nothing on the screen blinks";

    Emu->show();
    QApplication::setActiveWindow(Emu.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(Emu.get()));
    Emu->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Emu->hasFocus(); }));
    EXPECT_TRUE(Emu->CaretTimerActive());

    // A selection hides the caret: nothing left to blink.
    Key("RightSelect");
    EXPECT_FALSE(Emu->CaretTimerActive());
    Key("Left");
    EXPECT_TRUE(Emu->CaretTimerActive());

    Emu->clearFocus();
    ASSERT_FALSE(Emu->hasFocus());
    EXPECT_FALSE(Emu->CaretTimerActive());
    const QRect caret = Emu->CaretRect();
    ASSERT_EQ(caret, Emu->CellRect(11, 1));
    const QImage still = Emu->grab().toImage();
    Emu->SetCaret(false);
    const QImage without = Emu->grab().toImage();
    EXPECT_EQ(Changed(still, without, caret), caret.width() * caret.height()) << "the caret stays shown without focus";
    Emu->SetCaret(true);
    EXPECT_FALSE(Emu->CaretTimerActive()) << "shown again, still without focus";

    Emu->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Emu->hasFocus(); }));
    EXPECT_TRUE(Emu->CaretTimerActive());
}

TEST_F(EmulatorTest, InsertModeAndCursorMovesAreAnnounced)
{
    Open5250(T5250Screen().Input(3, 12, 5, 0x40, 0x00).Cursor(3, 12));
    int insertChanges = 0;
    int cursorMoves = 0;
    Emu->SetOnInsertModeChange(TNotifyEvent::FromCallable([&](TObject*) { ++insertChanges; }));
    QObject::connect(Emu.get(), &TOrvCustomEmulator::CursorPosChanged, [&] { ++cursorMoves; });
    Key("Insert");
    EXPECT_TRUE(Emu->InsertMode());
    Type("ab");
    EXPECT_EQ(cursorMoves, 2);
    EXPECT_EQ(Emu->GetCursorRow(), 3);
    EXPECT_EQ(Emu->GetCursorCol(), 14);
    // A new 5250 screen with input fields ends insert mode.
    Emu->Refresh();
    EXPECT_FALSE(Emu->InsertMode());
    EXPECT_EQ(insertChanges, 2);
}
