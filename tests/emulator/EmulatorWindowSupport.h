#pragma once
// Shared by the emulator component's tests: the emulator, its AID-key hook and the status
// bar in a shown, active top-level window, keys delivered as the platform delivers them,
// and grabs of the window.

#include "emulator/ScreenLookSupport.h"
#include "platform/ByteString.h"
#include "support/TestSupport.h"
#include "uOrvAidHook.h"
#include "uOrvComApi.h"
#include "uOrvEmulator.h"
#include "uOrvPanel.h"
#include "uOrvStatusBar.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

// X keycodes (evdev + 8) of the keys the tests press.
namespace XKey {
enum : quint32 {
    E = 26, H = 43, L = 46, O = 32, A = 38, C = 54, V = 55, Digit2 = 11,
    Return = 36, KPEnter = 104, F3 = 69, ControlL = 37,
};
}

struct TEmulatorWindow {
    // Make builds the emulator (a test's own derived class) inside its parent.
    explicit TEmulatorWindow(TOrvComApi* Session, bool WithHook = true, TOrvEmulator* (*Make)(QWidget*) = nullptr)
    {
        // The bitmap test face draws glyphs in exact colours; it goes with the window, so
        // other tests find the machine's fonts.
        Face = std::make_unique<TestScreenFace>();
        EXPECT_TRUE(Face->Loaded());
        Window = std::make_unique<QMainWindow>();
        Panel = new TOrvPanel(nullptr, Window.get());
        Window->setCentralWidget(Panel);
        Emu = Make ? Make(Panel) : new TOrvEmulator(nullptr, Panel);
        Status = new TOrvStatusBar(nullptr, Window.get());
        Window->setStatusBar(Status);
        if (WithHook) {
            Hook = std::make_unique<TOrvAidHook>();
            Emu->SetOrvAidHook(Hook.get());
        }
        Emu->SetOrvCom(Session);
        Status->SetOrvCom(Session);
        Status->SetOrvEmulator(Emu);
        Window->resize(820, 470);
        Window->show();
        QApplication::setActiveWindow(Window.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(Window.get()));
        Emu->setFocus();
    }
    ~TEmulatorWindow()
    {
        Status->SetOrvCom(nullptr);
        if (Emu)
            Emu->SetOrvCom(nullptr);
        Window.reset();
        Hook.reset();
        Face.reset();
    }

    // As the platform delivers a key to the focus widget: a shortcut override, the press
    // and the release.
    static void Key(quint32 Keycode, int QtKey, const QString& Text = {}, Qt::KeyboardModifiers Mods = Qt::NoModifier)
    {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QKeyEvent over(QEvent::ShortcutOverride, QtKey, Mods, Keycode, 0, 0, Text);
        over.ignore();
        QApplication::sendEvent(focus, &over);
        QKeyEvent press(QEvent::KeyPress, QtKey, Mods, Keycode, 0, 0, Text);
        QApplication::sendEvent(focus, &press);
        QKeyEvent release(QEvent::KeyRelease, QtKey, Mods, Keycode, 0, 0, Text);
        QApplication::sendEvent(QApplication::focusWidget(), &release);
    }
    // Lower-case letters and digits typed with their X keycodes.
    static void Type(const std::string& Text)
    {
        static const std::pair<char, quint32> codes[] = { { 'h', XKey::H }, { 'e', XKey::E }, { 'l', XKey::L },
            { 'o', XKey::O }, { 'a', XKey::A }, { 'c', XKey::C }, { '2', XKey::Digit2 } };
        for (char ch : Text) {
            quint32 code = 0;
            for (const auto& [c, k] : codes)
                if (c == ch)
                    code = k;
            ASSERT_NE(code, 0u) << ch;
            const int qtKey = ch >= 'a' && ch <= 'z' ? Qt::Key_A + (ch - 'a') : Qt::Key_0 + (ch - '0');
            Key(code, qtKey, QString(QChar(ch)));
        }
    }

    std::string PanelText(int Index) const { return QStringToBytes(Status->Panels(Index)->text()); }
    bool PanelRaised(int Index) const { return Status->Panels(Index)->frameShadow() == QFrame::Raised; }
    // The emulator's rows, each right-trimmed.
    std::vector<std::string> Rows() const
    {
        std::vector<std::string> rows;
        for (int r = 1; r <= Emu->RowCount(); ++r)
            rows.push_back(RightTrimmed(Emu->GetScreenRow(r)));
        return rows;
    }
    static std::string RightTrimmed(std::string S)
    {
        while (!S.empty() && S.back() == ' ')
            S.pop_back();
        return S;
    }
    // The window grabbed to a PNG under the test output folder; the emulator's pixels.
    QImage Grab(const std::string& Name) const
    {
        Window->grab().save(QString::fromStdString(TestOutputPath(Name)));
        return Emu->grab().toImage();
    }

    std::unique_ptr<TestScreenFace> Face;
    std::unique_ptr<QMainWindow> Window;
    TOrvPanel* Panel = nullptr;
    TOrvEmulator* Emu = nullptr;
    TOrvStatusBar* Status = nullptr;
    std::unique_ptr<TOrvAidHook> Hook;
};
