#include "support/TestSupport.h"
#include "support/XServer.h"
#include "uOrvAidHook.h"
#include "uOrvComApi.h"
#include "uOrvProfiles.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// X keycodes (evdev + 8) of the keys the cases type.
enum : quint32 {
    xC = 54,
    xControlL = 37,
    xControlR = 105,
    xAltL = 64,
    xF1 = 67,
    xF11 = 95,
    xKP8 = 80,
    xKPEnter = 104,
    xHome = 110,
    xEnd = 115,
};

// A session that only reports its kind and whether it is connected.
class TKindSession : public TOrvComApi {
public:
    explicit TKindSession(const std::string& Kind) { SetSessionKind(Kind); }
    ~TKindSession() override { MarkDestroying(); }
    std::string GetConversionTable() override { return {}; }
    void SetConversionTable(const std::string&) override {}
    void GenHostFields() override {}
    void ShowEditor(QWidget*) override {}
    void SendAid(const std::string&) override {}
    bool IsConnected() override { return Connected; }
    std::string GetScreenRowEx(int, bool, bool) override { return {}; }
    bool Connected = true;
};

// A control that records the keys that reach it.
class TKeyRecorder : public QWidget {
public:
    explicit TKeyRecorder(QWidget* Parent) : QWidget(Parent) { setFocusPolicy(Qt::StrongFocus); }
    std::vector<int> Pressed;
    std::vector<int> Released;

protected:
    void keyPressEvent(QKeyEvent* e) override { Pressed.push_back(e->key()); }
    void keyReleaseEvent(QKeyEvent* e) override { Released.push_back(e->key()); }
};

class AidHook : public ::testing::Test {
protected:
    void SetUp() override
    {
        Window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(Window.get());
        Control = new TKeyRecorder(Window.get());
        Inner = new TKeyRecorder(Control);
        Other = new TKeyRecorder(Window.get());
        layout->addWidget(Control);
        layout->addWidget(Other);
        Window->resize(200, 120);
        Window->show();
        QApplication::setActiveWindow(Window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
        Focus(Control);

        Session3270 = std::make_unique<TKindSession>("TN3270");
        Hook = NewHook();
    }

    void TearDown() override
    {
        Hook.reset();
        Window.reset();
    }

    std::unique_ptr<TOrvAidHook> NewHook(const std::string& Tag = "")
    {
        auto hook = std::make_unique<TOrvAidHook>();
        hook->SetControl(Control);
        hook->SetOrvCom(Session3270.get());
        hook->SetActive(true);
        hook->OnAidKey = TStringNotify::FromCallable([this, Tag](const std::string& n) {
            Log.push_back(Tag + "aid:" + n);
            return true;
        });
        hook->OnLocalKey = TStringNotify::FromCallable([this, Tag](const std::string& n) {
            Log.push_back(Tag + "local:" + n);
            return true;
        });
        return hook;
    }

    void Focus(QWidget* W)
    {
        W->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), W);
    }

    // As the platform delivers a key: a shortcut override to the focus widget first, then
    // the press. True when the override was taken (no shortcut can have the key).
    bool Press(quint32 Keycode, int Key, Qt::KeyboardModifiers Mods = Qt::NoModifier, bool AutoRepeat = false)
    {
        QWidget* focus = QApplication::focusWidget();
        QKeyEvent over(QEvent::ShortcutOverride, Key, Mods, Keycode, 0, 0, QString(), AutoRepeat);
        over.ignore();
        QApplication::sendEvent(focus, &over);
        QKeyEvent press(QEvent::KeyPress, Key, Mods, Keycode, 0, 0, QString(), AutoRepeat);
        QApplication::sendEvent(focus, &press);
        return over.isAccepted();
    }
    void Release(quint32 Keycode, int Key, Qt::KeyboardModifiers Mods = Qt::NoModifier, bool AutoRepeat = false)
    {
        QKeyEvent release(QEvent::KeyRelease, Key, Mods, Keycode, 0, 0, QString(), AutoRepeat);
        QApplication::sendEvent(QApplication::focusWidget(), &release);
    }
    void Click(quint32 Keycode, int Key, Qt::KeyboardModifiers Mods = Qt::NoModifier)
    {
        Press(Keycode, Key, Mods);
        Release(Keycode, Key, Mods);
    }

    std::unique_ptr<QWidget> Window;
    TKeyRecorder* Control = nullptr;
    TKeyRecorder* Inner = nullptr;
    TKeyRecorder* Other = nullptr;
    std::unique_ptr<TKindSession> Session3270;
    std::unique_ptr<TOrvAidHook> Hook;
    std::vector<std::string> Log;
};

using Strings = std::vector<std::string>;

TEST_F(AidHook, MappedKeysAreTakenUnmappedOnesReachTheControl)
{
    EXPECT_TRUE(Press(xF1, Qt::Key_F1));
    Release(xF1, Qt::Key_F1);
    EXPECT_TRUE(Press(xKPEnter, Qt::Key_Enter, Qt::KeypadModifier));
    Release(xKPEnter, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(Press(xHome, Qt::Key_Home));
    Release(xHome, Qt::Key_Home);
    EXPECT_EQ(Log, (Strings{"aid:PF1", "aid:Enter", "local:Home"}));
    EXPECT_TRUE(Control->Pressed.empty());

    Log.clear();
    EXPECT_FALSE(Press(xC, Qt::Key_C));
    Release(xC, Qt::Key_C);
    EXPECT_TRUE(Log.empty());
    EXPECT_EQ(Control->Pressed, (std::vector<int>{Qt::Key_C}));
    EXPECT_EQ(Control->Released, (std::vector<int>{Qt::Key_F1, Qt::Key_Enter, Qt::Key_Home, Qt::Key_C}));

    // Keypad 8: with NumLock on (a keypad digit) no map holds it; off, it moves up.
    EXPECT_FALSE(Press(xKP8, Qt::Key_8, Qt::KeypadModifier));
    EXPECT_TRUE(Press(xKP8, Qt::Key_Up, Qt::KeypadModifier));
    EXPECT_EQ(Log, (Strings{"local:Up"}));
    EXPECT_EQ(Control->Pressed, (std::vector<int>{Qt::Key_C, Qt::Key_8}));
}

TEST_F(AidHook, AShortcutCannotTakeAMappedKey)
{
    QAction mapped(Window.get());
    mapped.setShortcut(QKeySequence(Qt::Key_F1));
    QAction unmapped(Window.get());
    unmapped.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    Window->addAction(&mapped);
    Window->addAction(&unmapped);
    int mappedRuns = 0, unmappedRuns = 0;
    QObject::connect(&mapped, &QAction::triggered, [&] { ++mappedRuns; });
    QObject::connect(&unmapped, &QAction::triggered, [&] { ++unmappedRuns; });

    // Through Qt's own shortcut handling; the events carry no native scan code here.
    QTest::keyClick(Control, Qt::Key_F1);
    QTest::keyClick(Control, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(mappedRuns, 0);
    EXPECT_EQ(unmappedRuns, 1);
    // QTest presses and releases Ctrl around the Q, and a bare Left Ctrl release is Reset.
    EXPECT_EQ(Log, (Strings{"aid:PF1", "local:Reset"}));

    // Not served: the shortcut has the key.
    Hook->SetActive(false);
    QTest::keyClick(Control, Qt::Key_F1);
    EXPECT_EQ(mappedRuns, 1);
}

TEST_F(AidHook, ServedOnlyWhileActiveConnectedAndFocused)
{
    struct TCase {
        const char* Name;
        std::function<void()> Set;
        bool Active; // what the Active property reads
        bool Served;
    };
    const TCase cases[] = {
        {"live", [] {}, true, true},
        {"session disconnected", [&] { Session3270->Connected = false; }, false, false},
        {"no session", [&] { Hook->SetOrvCom(nullptr); }, false, false},
        {"not active", [&] { Hook->SetActive(false); }, false, false},
        {"no control", [&] { Hook->SetControl(nullptr); }, true, false},
        {"a child of the control has the focus", [&] { Focus(Inner); }, true, true},
        {"a widget beside the control has the focus", [&] { Focus(Other); }, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Session3270->Connected = true;
        Hook->SetOrvCom(Session3270.get());
        Hook->SetActive(true);
        Hook->SetControl(Control);
        Focus(Control);
        c.Set();
        EXPECT_EQ(Hook->GetActive(), c.Active);
        Log.clear();
        QWidget* focus = QApplication::focusWidget();
        auto* recorder = static_cast<TKeyRecorder*>(focus);
        recorder->Pressed.clear();
        EXPECT_EQ(Press(xF1, Qt::Key_F1), c.Served);
        Release(xF1, Qt::Key_F1);
        EXPECT_EQ(Log, c.Served ? Strings{"aid:PF1"} : Strings{});
        EXPECT_EQ(recorder->Pressed.size(), c.Served ? 0u : 1u);
    }
    // The stored switch shows at design time whatever the session says.
    Hook->SetOrvCom(nullptr);
    Hook->SetActive(true);
    Hook->SetDesigning(true);
    EXPECT_TRUE(Hook->GetActive());
}

TEST_F(AidHook, AModifierMapFiresOnItsReleaseUnlessAMappedKeyCameBetween)
{
    // 3270: Left Ctrl, C (unmapped), release Left Ctrl: Reset on the release.
    Press(xControlL, Qt::Key_Control);
    Press(xC, Qt::Key_C, Qt::ControlModifier);
    Release(xC, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(Log.empty());
    Release(xControlL, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(Log, (Strings{"local:Reset"}));
    EXPECT_EQ(Control->Released, (std::vector<int>{Qt::Key_C})); // the taken release never arrives

    // Auto-repeat of the held Ctrl changes nothing; the real release fires once.
    Log.clear();
    Press(xControlL, Qt::Key_Control);
    Release(xControlL, Qt::Key_Control, Qt::ControlModifier, true);
    Press(xControlL, Qt::Key_Control, Qt::ControlModifier, true);
    Release(xControlL, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(Log, (Strings{"local:Reset"}));

    // Left Ctrl + F1 is PA1; the later Ctrl release is silent.
    Log.clear();
    Press(xControlL, Qt::Key_Control);
    Click(xF1, Qt::Key_F1, Qt::ControlModifier);
    Release(xControlL, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(Log, (Strings{"aid:PA1"}));

    // Right Ctrl + Home is the 3270 Beginning Of Screen; Left Ctrl + Home is nothing.
    Log.clear();
    Press(xControlR, Qt::Key_Control);
    Click(xHome, Qt::Key_Home, Qt::ControlModifier);
    Release(xControlR, Qt::Key_Control, Qt::ControlModifier);
    Press(xControlL, Qt::Key_Control);
    EXPECT_FALSE(Press(xHome, Qt::Key_Home, Qt::ControlModifier));
    Release(xHome, Qt::Key_Home, Qt::ControlModifier);
    Release(xControlL, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(Log, (Strings{"local:ScreenBegin", "local:Reset"}));

    // 5250: Left Ctrl + Home on the key-down, a silent release.
    Log.clear();
    TKindSession s5250("TN5250");
    Hook->SetOrvCom(&s5250);
    Press(xControlL, Qt::Key_Control);
    Click(xHome, Qt::Key_Home, Qt::ControlModifier);
    Release(xControlL, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(Log, (Strings{"local:ScreenBegin"}));

    // AltGr is Right Alt: the 5250 Right Alt + End.
    Log.clear();
    Press(108, Qt::Key_AltGr);
    Click(xEnd, Qt::Key_End);
    Release(108, Qt::Key_AltGr);
    EXPECT_EQ(Log, (Strings{"local:EraseEof"}));
    Hook->SetOrvCom(nullptr);
}

TEST_F(AidHook, TheEarlierHookThatMapsAKeyTakesIt)
{
    auto second = NewHook("second ");
    Click(xF1, Qt::Key_F1);
    EXPECT_EQ(Log, (Strings{"aid:PF1"}));

    // Left Alt + F11 is mapped by the 5250 keyboard only.
    Log.clear();
    second->SetKbdKind(kbd5250);
    Press(xAltL, Qt::Key_Alt);
    Click(xF11, Qt::Key_F11, Qt::AltModifier);
    Release(xAltL, Qt::Key_Alt, Qt::AltModifier);
    EXPECT_EQ(Log, (Strings{"second aid:SysReq"}));
}

TEST_F(AidHook, AHandlerMayFreeHooks)
{
    auto second = NewHook("second ");
    TOrvAidHook* first = Hook.get();
    // The first hook's handler frees both hooks in the middle of the walk.
    first->OnAidKey = TStringNotify::FromCallable([&](const std::string& n) {
        Log.push_back("freeing on " + n);
        second.reset();
        Hook.reset();
        return true;
    });
    Click(xF1, Qt::Key_F1);
    EXPECT_EQ(Log, (Strings{"freeing on PF1"}));
    Click(xF1, Qt::Key_F1);
    EXPECT_EQ(Control->Pressed, (std::vector<int>{Qt::Key_F1}));

    // The filter comes back with a new first hook.
    Hook = NewHook();
    Click(xF1, Qt::Key_F1);
    EXPECT_EQ(Log.back(), "aid:PF1");
}

TEST_F(AidHook, BindingASessionChoosesTheMap)
{
    TKindSession s5250("TN5250");
    TKindSession printer("TN5250E printer");
    TKindSession lower("tn3270");
    EXPECT_EQ(Hook->KbdKind(), kbd3270);
    Hook->SetOrvCom(&s5250);
    EXPECT_EQ(Hook->KbdKind(), kbd5250);
    EXPECT_EQ(&Hook->CurrentMap(), &Hook->Map5250());
    Hook->SetOrvCom(nullptr);
    EXPECT_EQ(Hook->KbdKind(), kbd5250);
    Hook->SetOrvCom(&lower);
    EXPECT_EQ(Hook->KbdKind(), kbd3270);
    Hook->SetKbdKind(kbd5250);
    Hook->SetOrvCom(&lower); // the same session again: the kind stays as set
    EXPECT_EQ(Hook->KbdKind(), kbd5250);
    Hook->SetOrvCom(&printer);
    EXPECT_EQ(Hook->KbdKind(), kbd5250);
    Hook->SetOrvCom(&s5250);
    {
        TKindSession gone("TN3270");
        Hook->SetOrvCom(&gone);
    }
    EXPECT_EQ(Hook->OrvCom(), nullptr); // told when the session went
    EXPECT_EQ(Hook->GetProfile(), "Default");
    EXPECT_EQ(ThrownMessage([&] { Hook->SetProfile("Nobody"); }), "Invalid profile");
}

TEST_F(AidHook, FormDataKeyboardFileAndMaps)
{
    const QByteArray builtInOnly = QByteArray::fromHex("02010e000200");
    EXPECT_EQ(Hook->property("Kbd3270").toByteArray(), builtInOnly);
    EXPECT_EQ(Hook->property("Kbd5250").toByteArray(), builtInOnly);

    TMemoryStream fixture;
    fixture.LoadFromFile(FixturePath("keyboardmap/onekeyboard.bin"));
    const QByteArray record = QByteArray::fromStdString(fixture.Bytes());
    EXPECT_TRUE(Hook->setProperty("Kbd3270", record));
    EXPECT_EQ(Hook->Map3270().CurrentKeyboard()->KeyboardName(), "Mine");
    EXPECT_EQ(Hook->property("Kbd3270").toByteArray(), record);
    // The older properties are taken and ignored; damaged data changes nothing.
    EXPECT_TRUE(Hook->setProperty("Kbd5250Map", record));
    EXPECT_TRUE(Hook->setProperty("Kbd5250", record.left(30)));
    EXPECT_EQ(Hook->Map5250().Keyboards().Count(), 1);
    const QMetaObject* meta = Hook->metaObject();
    EXPECT_FALSE(meta->property(meta->indexOfProperty("Kbd3270Map")).isStored());
    EXPECT_TRUE(meta->property(meta->indexOfProperty("Kbd3270")).isStored());

    // A keyboard-file error comes as a plain Exception; the name stays.
    try {
        Hook->SetKeyboardFile("/no/such.kbd");
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(typeid(e), typeid(Exception));
        EXPECT_NE(std::string(e.what()), "");
    }
    EXPECT_EQ(Hook->KeyboardFile(), "");

    // Setting a map copies it; the given map stays the caller's.
    {
        auto given = std::make_unique<TOrv5250KeyboardMap>();
        given->Keyboards().Add()->SetKeyboardName("Given");
        given->SetKeyboardIndex(1);
        Hook->SetMap5250(*given);
    }
    EXPECT_EQ(Hook->Map5250().GetCurrentProfile(), "Given");
    EXPECT_TRUE(Hook->Map5250().Keyboards().Items(0)->ReadOnly());
    EXPECT_EQ(Hook->SubKey(), "OrvAidHook");
}

TEST_F(AidHook, WhenTheProfileStoreGoesBothMapsKeepTheirKeyboards)
{
    QTemporaryDir dir;
    auto store = std::make_unique<TOrvProfiles>();
    store->SetFileName(dir.filePath("p.tnp").toStdString());
    Hook->SetOrvProfiles(store.get());
    Hook->Map3270().Keyboards().Add()->SetKeyboardName("Mine3270");
    Hook->Map5250().Keyboards().Add()->SetKeyboardName("Mine5250");
    store.reset();
    EXPECT_EQ(Hook->OrvProfiles(), nullptr);
    EXPECT_EQ(Hook->Map3270().OrvProfiles(), nullptr);
    EXPECT_EQ(Hook->Map5250().OrvProfiles(), nullptr);
    EXPECT_EQ(Hook->Map3270().Keyboards().Count(), 2);
    EXPECT_EQ(Hook->Map5250().Keyboards().Count(), 2);
    Hook->Map3270().WriteToProfile();
}

// ---- the real xcb path ----------------------------------------------------------------------
//
// The parent half starts Xvfb and runs this program again on it with the child half only;
// the child shows a control, types with xdotool and checks what the hook got.

TEST(AidHookXcb, KeysFromAnXServerReachTheHookWithTheirScanCodes)
{
    if (xvfbchild::IsChild())
        GTEST_SKIP() << "the child half runs here";
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "needs Xvfb and xdotool";
    const xvfbchild::TResult run = xvfbchild::RunChild("AidHookXcb.ChildHalf", "640x480x24");
    if (!run.Skipped.empty())
        GTEST_SKIP() << run.Skipped;
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_NE(run.Output.find("[  PASSED  ] 1 test"), std::string::npos) << run.Output;
}

TEST(AidHookXcb, ChildHalf)
{
    if (!xvfbchild::IsChild())
        GTEST_SKIP() << "runs under Xvfb, started by the parent half";
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");

    QWidget window;
    auto* control = new TKeyRecorder(&window);
    window.resize(200, 100);
    control->resize(200, 100);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 10000));
    control->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), control);

    // A keyboard that holds exactly the three keys, each on one code.
    TKindSession session("TN3270");
    TOrvAidHook hook;
    hook.SetControl(control);
    hook.SetOrvCom(&session);
    hook.SetActive(true);
    TOrvKeyboard* k = hook.Map3270().Keyboards().Add();
    k->SetKeyboardName("Smoke");
    const std::pair<const char*, int> keys[] = {{"F1", 0x3B}, {"KeypadEnter", 0x11C}, {"RightCtrl", 0x11D}};
    for (const auto& [aid, scan] : keys) {
        TOrvKeybFunction* f = k->Add();
        f->SetAidKey(aid);
        TOrvKeybMap* m = f->KeyMaps().Add();
        m->ScanCode = scan;
        m->RControl = scan == 0x11D;
    }
    hook.Map3270().SetKeyboardIndex(1);
    std::vector<std::string> log;
    hook.OnLocalKey = TStringNotify::FromCallable([&](const std::string& n) {
        log.push_back(n);
        return true;
    });

    QProcess xdotool;
    // Right Ctrl by its keycode: named, xdotool would hold Left Ctrl with it.
    xdotool.start(QStandardPaths::findExecutable("xdotool"), {"key", "--delay", "30", "F1", "KP_Enter", "105"});
    ASSERT_TRUE(xdotool.waitForStarted(5000));
    EXPECT_TRUE(WaitFor([&] { return log.size() >= 3 && xdotool.state() == QProcess::NotRunning; }));
    EXPECT_EQ(log, (std::vector<std::string>{"F1", "KeypadEnter", "RightCtrl"}));
    // The mapped presses and the mapped modifier release were taken; the rest passed.
    EXPECT_EQ(control->Pressed, std::vector<int>{Qt::Key_Control});
    EXPECT_EQ(control->Released, (std::vector<int>{Qt::Key_F1, Qt::Key_Enter}));
}

} // namespace
