// An application's handler that raises inside the screen control's mouse, resize and show
// events, or inside a key the emulator handles itself, reaches the person as the standard
// prompter's error box, and the control goes on working. Events come as Qt delivers them.

#include "emulator/EmulatorSupport.h"
#include "emulator/EmulatorWindowSupport.h"
#include "emulator/ScreenControlSupport.h"
#include "platform/Exception.h"
#include "support/ModalCloser.h"
#include "uOrvPrompter.h"

#include <QClipboard>
#include <QMessageBox>
#include <QTest>

#include <functional>

namespace {

// The texts of the modal windows that opened while it lived, each closed as it opened.
struct TErrorBoxes {
    QStringList Texts;
    TModalCloser Closer { [this](QWidget* Modal) {
        auto* box = qobject_cast<QMessageBox*>(Modal);
        Texts << (box ? box->text() : QStringLiteral("not a message box: ") + Modal->metaObject()->className());
    } };
};

// Runs what the person does; an error that leaves the event handler (which would end a
// program in Qt's event loop) fails the case.
void Unescaped(const std::function<void()>& Run)
{
    try {
        Run();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "left the event handler: " << e.what();
    }
}

// A handler of any of the control's event types that raises Text.
auto Raising(const char* Text)
{
    return [Text](auto&&...) { throw Exception(Text); };
}

QPoint Centre(int Col, int Row) { return { Col * 10 + 5, Row * 16 + 8 }; }

// The left button: pressed, released or double-clicked at P; moved to P while held.
void SendButton(QWidget& W, QEvent::Type Type, QPoint P)
{
    SendMouse(W, Type, P, Qt::LeftButton, Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton);
}
void Drag(QWidget& W, QPoint P) { SendMouse(W, QEvent::MouseMove, P, Qt::NoButton, Qt::LeftButton); }

class ScreenHandlerErrors : public testing::Test {
protected:
    void SetUp() override
    {
        SetOrvPrompter(nullptr); // the standard prompter and its real boxes
        ASSERT_TRUE(Face.Loaded());
        Window.resize(900, 500);
        Window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
        Screen = NewScreen();
        Screen->Loaded();
        Screen->show();
        List = ListOf({ NewField(3, 5, 10, "TEN CELLS", InputNormal) });
        Screen->SetOrvFields(List.get());
    }

    // 24 x 80 cells of 10 x 16 pixels inside the shown window, not yet shown itself.
    TOrvScreen* NewScreen()
    {
        auto* screen = new TOrvScreen(nullptr, &Window);
        screen->SetEmulationType("TN3270");
        screen->SetRowCount(24);
        screen->setGeometry(0, 0, 800, 384);
        return screen;
    }

    TestScreenFace Face;
    QWidget Window;
    TOrvScreen* Screen = nullptr;
    std::unique_ptr<TORVFields> List;
};

} // namespace

TEST_F(ScreenHandlerErrors, WhatAHandlerRaisesIsShownAndTheScreenGoesOn)
{
    using TMouse = TOrvScreen::TMouseEvent;
    struct TCase {
        const char* Name;
        std::function<void()> Run; // sets the raising handler and does what the person does
        int Boxes;
    };
    const TCase cases[] = {
        { "OnMouseDown",
            [&] {
                Screen->SetOnMouseDown(TMouse::FromCallable(Raising("raised")));
                QTest::mouseClick(Screen, Qt::LeftButton, {}, Centre(40, 10));
            },
            1 },
        { "OnClick",
            [&] {
                Screen->SetOnClick(TNotifyEvent::FromCallable(Raising("raised")));
                QTest::mouseClick(Screen, Qt::LeftButton, {}, Centre(40, 10));
            },
            1 },
        { "OnMouseUp of the right button",
            [&] {
                Screen->SetOnMouseUp(TMouse::FromCallable(Raising("raised")));
                QTest::mouseClick(Screen, Qt::RightButton, {}, Centre(40, 10));
            },
            1 },
        { "OnAreaSelected from a press",
            [&] {
                Screen->SetOnAreaSelected(TNotifyEvent::FromCallable(Raising("raised")));
                QTest::mouseClick(Screen, Qt::LeftButton, {}, Centre(40, 10));
            },
            1 },
        { "OnAreaSelected from a drag",
            [&] {
                SendButton(*Screen, QEvent::MouseButtonPress, Centre(2, 2));
                Screen->SetOnAreaSelected(TNotifyEvent::FromCallable(Raising("raised")));
                Drag(*Screen, Centre(6, 4));
                SendButton(*Screen, QEvent::MouseButtonRelease, Centre(6, 4));
            },
            1 },
        { "OnAreaSelected from a double click on a field",
            [&] {
                SendButton(*Screen, QEvent::MouseButtonPress, Centre(8, 2));
                SendButton(*Screen, QEvent::MouseButtonRelease, Centre(8, 2));
                Screen->SetOnAreaSelected(TNotifyEvent::FromCallable(Raising("raised")));
                SendButton(*Screen, QEvent::MouseButtonDblClick, Centre(8, 2));
                SendButton(*Screen, QEvent::MouseButtonRelease, Centre(8, 2));
            },
            1 },
        { "OnAfterResize",
            [&] {
                Screen->SetOnAfterResize(TNotifyEvent::FromCallable(Raising("raised")));
                Screen->resize(800, 400);
            },
            1 },
        // The pending resize and the show each size the grid of a screen shown unloaded.
        { "OnAreaSelected of a screen shown before it was loaded",
            [&] {
                TOrvScreen* fresh = NewScreen();
                fresh->SetOnAreaSelected(TNotifyEvent::FromCallable(Raising("raised")));
                fresh->show();
                delete fresh;
            },
            2 },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TErrorBoxes boxes;
        Unescaped(c.Run);
        EXPECT_EQ(boxes.Texts, QStringList(c.Boxes, QStringLiteral("raised")));
        Screen->SetOnMouseDown({});
        Screen->SetOnMouseUp({});
        Screen->SetOnClick({});
        Screen->SetOnAreaSelected({});
        Screen->SetOnAfterResize({});
    }

    // The screen still answers the mouse: a drag selects, a click is told.
    TErrorBoxes boxes;
    int clicks = 0;
    Screen->SetOnClick(TNotifyEvent::FromCallable([&](TObject*) { ++clicks; }));
    SendButton(*Screen, QEvent::MouseButtonPress, Centre(2, 2));
    Drag(*Screen, Centre(6, 4));
    SendButton(*Screen, QEvent::MouseButtonRelease, Centre(6, 4));
    EXPECT_TRUE(Screen->SelectionActive());
    EXPECT_EQ(Screen->SelectedArea(), QRect(QPoint(2, 2), QPoint(6, 4)));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(boxes.Texts.isEmpty()) << boxes.Texts.join(", ").toStdString();
}

TEST(EmulatorHandlerErrors, WhatAHandlerRaisesFromAClickOrAPasteIsShown)
{
    SetOrvPrompter(nullptr);
    auto session = std::make_unique<TTestSession>("TN3270");
    session->SetState(ssLuLu);
    TEmulatorWindow w(session.get());
    Publish(*session, Form("TITLE", 5));
    ASSERT_TRUE(WaitFor([&] { return w.Emu->GetScreenRow(1).find("TITLE") != std::string::npos; }));
    TOrvEmulator& emu = *w.Emu;
    // Cells of the input field on row 5 (0-based 4), which starts at 0-based column 10.
    const QPoint first = emu.CellRect(11, 4).center();
    const QPoint last = emu.CellRect(15, 4).center();

    struct TCase {
        const char* Name;
        std::function<void()> Run;
    };
    const TCase cases[] = {
        { "OnCursorPos from a click",
            [&] {
                emu.SetOnCursorPos(TNotifyEvent::FromCallable(Raising("raised")));
                QTest::mouseClick(&emu, Qt::LeftButton, {}, first);
            } },
        { "OnAreaSelected from Ctrl+V over a selection",
            [&] {
                SendButton(emu, QEvent::MouseButtonPress, first);
                Drag(emu, last);
                SendButton(emu, QEvent::MouseButtonRelease, last);
                ASSERT_TRUE(emu.SelectionActive());
                emu.SetOnAreaSelected(TNotifyEvent::FromCallable(Raising("raised")));
                QGuiApplication::clipboard()->setText("ab");
                // Not TEmulatorWindow::Key: the box takes the focus from the key's release.
                QTest::keyClick(&emu, Qt::Key_V, Qt::ControlModifier);
            } },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TErrorBoxes boxes;
        Unescaped(c.Run);
        EXPECT_EQ(boxes.Texts, QStringList { QStringLiteral("raised") });
        emu.SetOnCursorPos({});
        emu.SetOnAreaSelected({});
        // The box had the focus; keys go to the emulator again.
        QApplication::setActiveWindow(w.Window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.Window.get()));
        emu.setFocus();
    }

    // Typing still reaches the field.
    QTest::mouseClick(&emu, Qt::LeftButton, {}, first);
    TEmulatorWindow::Type("he");
    EXPECT_EQ(emu.GetScreenRow(5).substr(11, 2), "he");
}
