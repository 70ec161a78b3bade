// The emulator component and the status bar without a network: sessions fed with
// records or given field lists, notifications raised by hand. Binding and unbinding, the
// rows a new screen repaints, own fields, keys, type-ahead at unlock, and the status
// bar's panels over the session's and the emulator's events.

#include "emulator/EmulatorSupport.h"
#include "emulator/EmulatorWindowSupport.h"

#include <QClipboard>
#include <QPaintEvent>

namespace {

using FakeTn3270::TScreen;

// Notes what it painted and the key codes that reached MyKeyDown.
class TProbe : public TOrvEmulator {
public:
    using TOrvEmulator::TOrvEmulator;
    // Records the code as it arrives, before the base handler runs, since the base takes Key by
    // reference and may change it.
    void MyKeyDown(int& Key, TShiftState Shift) override
    {
        Keys.push_back(Key);
        TOrvEmulator::MyKeyDown(Key, Shift);
    }
    // The union of every region painted since a test last reset it to an empty QRegion, so a test
    // can ask whether a given cell was repainted.
    QRegion Painted;
    std::vector<int> Keys;

protected:
    // Adds the region to Painted and then lets the base class draw, so the probe changes nothing
    // the control shows.
    void paintEvent(QPaintEvent* Event) override
    {
        Painted += Event->region();
        TOrvEmulator::paintEvent(Event);
    }
};

TOrvEmulator* MakeProbe(QWidget* Parent)
{
    return new TProbe(nullptr, Parent);
}

// The session's newest screen is the one the control shows, and pending paints are done.
bool ShowsNewest(TOrvComApi& Session, TOrvEmulator& Emu)
{
    // ShownScreen may be null before the first screen arrives, hence the null check; screens are
    // matched by their Sequence, not by address.
    const bool shown = WaitFor([&] {
        const auto s = Emu.ShownScreen();
        return s && s->Sequence == Session.Screen()->Sequence;
    });
    // WaitFor can return as soon as the screen is shown, while the paints it requested are still
    // queued; without this call Painted would miss them.
    QCoreApplication::processEvents(); // the paints it asked for
    return shown;
}

// A test session under the name "TN3270", put straight into the LU-LU state so that keys and AIDs
// are taken without a connect step.
std::unique_ptr<TTestSession> Session3270()
{
    auto s = std::make_unique<TTestSession>("TN3270");
    s->SetState(ssLuLu);
    return s;
}

} // namespace

TEST(EmulatorComponent, ANewScreenRepaintsTheRowsItChanged)
{
    TOrv3270E session; // fed with records, never connected
    TEmulatorWindow w(&session, false, MakeProbe);
    auto& probe = static_cast<TProbe&>(*w.Emu);
    TScreen first;
    // Six protected fields, each starting at column 2 of its row and labelled with its row number,
    // so later writes can be checked against rows that already hold text.
    for (int row : { 1, 5, 7, 10, 12, 15 })
        first.At(row, 2).Field(FakeTn3270::Protected).Text("ROW " + std::to_string(row));
    PlayBytes(session, first.Data());
    ASSERT_TRUE(ShowsNewest(session, *w.Emu));
    // Rows() is indexed from 0, so index 9 is row 10; the field attribute at column 2 shows as a
    // blank, which puts the label at column 3 after two leading spaces.
    EXPECT_EQ(w.Rows()[9], "  ROW 10");

    // Checks the centre of one cell in the row; CellRect takes the row from 0, hence Row - 1.
    auto painted = [&](int Row) { return probe.Painted.contains(w.Emu->CellRect(40, Row - 1).center()); };
    struct TCase {
        const char* Name;
        std::vector<TScreen> Writes; // played back to back, shown as one
        std::vector<int> Changed;    // rows, from 1
        std::vector<int> Kept;       // rows left alone (the rows between changed ones may be repainted)
    };
    // In the second case rows 8 to 11 lie between the changed rows and are checked neither way,
    // because a single coalesced repaint may cover the whole span.
    const TCase cases[] = {
        { "one write to row 5", { TScreen(80, 0xF1).At(5, 30).Text("FIVE") }, { 5 }, { 10, 15, 20 } },
        { "two writes coalesced into one repaint",
            { TScreen(80, 0xF1).At(7, 30).Text("SEVEN"), TScreen(80, 0xF1).At(12, 30).Text("TWELVE") }, { 7, 12 }, { 5, 15, 20 } },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Cleared before each case so that only the paints caused by this case's writes are
        // counted.
        probe.Painted = QRegion();
        for (const TScreen& s : c.Writes)
            PlayBytes(session, s.Data());
        ASSERT_TRUE(ShowsNewest(session, *w.Emu));
        for (int row : c.Changed)
            EXPECT_TRUE(painted(row)) << "row " << row << " not repainted";
        for (int row : c.Kept)
            EXPECT_FALSE(painted(row)) << "row " << row << " repainted";
    }
    // Row 5 keeps its label and gains the later text: "  ROW 5" is 7 characters, then 22 spaces
    // bring the text to index 29, which is column 30 as written.
    EXPECT_EQ(w.Rows()[4], "  ROW 5                      FIVE");
    EXPECT_EQ(w.Rows()[11], "  ROW 12                     TWELVE");

    // A new screen of another size is painted whole.
    probe.Painted = QRegion();
    PlayBytes(session, TScreen(80, 0xF5).At(20, 2).Field(FakeTn3270::Protected).Text("ERASED").Data());
    ASSERT_TRUE(ShowsNewest(session, *w.Emu));
    // Row 10 is not written by the new screen, yet it must be repainted, because it still showed
    // "ROW 10" from the screen before.
    EXPECT_TRUE(painted(10)) << "an erased row keeps its old text";
    EXPECT_TRUE(painted(20));
}

TEST(EmulatorComponent, OwnFieldsKeepShowingThroughASessionScreen)
{
    TOrv3270E session;
    TEmulatorWindow w(&session, false);
    PlayBytes(session, Form("SESSION ONE", 5).Data());
    ASSERT_TRUE(ShowsNewest(session, *w.Emu));
    EXPECT_EQ(w.Rows()[0], "  SESSION ONE");

    // A second engine that is never bound to the window; it is used only as a source of a field
    // list.
    TOrv3270E own;
    PlayBytes(own, Form("OWN FIELDS", 8).Data());
    // From here on the control shows this list instead of the session's screen, and the next lines
    // check that a new session screen does not take its place.
    w.Emu->SetOrvFields(&own.FieldLists()->Fields);
    EXPECT_EQ(w.Rows()[0], "  OWN FIELDS");
    PlayBytes(session, Form("SESSION TWO", 5).Data());
    ASSERT_TRUE(ShowsNewest(session, *w.Emu));
    EXPECT_EQ(w.Rows()[0], "  OWN FIELDS");
    // Only the counts are compared: the control reports a list with as many fields as the own
    // list, which rules out the session's list taking over.
    EXPECT_EQ(w.Emu->GeTOrvFields()->Count(), own.FieldLists()->Fields.Count());
}

TEST(EmulatorComponent, KeysReachMyKeyDownAsVirtualKeyCodes)
{
    auto session = Session3270();
    TEmulatorWindow w(session.get(), false, MakeProbe);
    auto& probe = static_cast<TProbe&>(*w.Emu);
    struct TCase {
        const char* Name;
        quint32 Keycode;
        int Key;
        Qt::KeyboardModifiers Mods;
        int Vk;
    };
    // Each case gives an X keycode, a Qt key, the modifiers and the virtual-key code expected at
    // MyKeyDown; Return and keypad Enter must map to different codes, and a letter arrives as its
    // capital.
    const TCase cases[] = {
        { "keypad Enter", XKey::KPEnter, Qt::Key_Enter, Qt::KeypadModifier, TOrvEmulator::KeypadEnterKey },
        { "Return", XKey::Return, Qt::Key_Return, Qt::NoModifier, 0x0D },
        { "letter c", XKey::C, Qt::Key_C, Qt::NoModifier, 'C' },
        { "F3", XKey::F3, Qt::Key_F3, Qt::NoModifier, 0x72 },
        { "keypad Enter without its X keycode", 0, Qt::Key_Enter, Qt::KeypadModifier, TOrvEmulator::KeypadEnterKey },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        probe.Keys.clear();
        TEmulatorWindow::Key(c.Keycode, c.Key, {}, c.Mods);
        EXPECT_EQ(probe.Keys, std::vector<int> { c.Vk });
    }
    // A key of another layout has no virtual-key code and still types its character.
    Publish(*session, Form("TITLE", 5));
    ASSERT_TRUE(ShowsNewest(*session, *w.Emu));
    probe.Keys.clear();
    TEmulatorWindow::Key(0, Qt::Key_Eacute, QString(QChar(0xE9)));
    // The key still reaches MyKeyDown, with code 0, and the character is typed from the event's
    // text rather than from a virtual-key code.
    EXPECT_EQ(probe.Keys, std::vector<int> { 0 });
    EXPECT_EQ(w.Emu->GetScreenRow(5).substr(10, 1), "\xE9");
}

TEST(EmulatorComponent, CtrlCAndCtrlVCopyAndPasteOnlyWithAHook)
{
    for (const bool hook : { false, true }) {
        SCOPED_TRACE(hook ? "with a hook" : "without a hook");
        auto session = Session3270();
        TEmulatorWindow w(session.get(), hook);
        Publish(*session, Form("TITLE", 5));
        ASSERT_TRUE(ShowsNewest(*session, *w.Emu));
        QClipboard* clipboard = QGuiApplication::clipboard();

        clipboard->setText("before");
        // "\x03" is the text that Ctrl+C produces; with no hook the control leaves the clipboard
        // as it was.
        TEmulatorWindow::Key(XKey::C, Qt::Key_C, "\x03", Qt::ControlModifier);
        EXPECT_EQ(clipboard->text() != "before", hook) << clipboard->text().toStdString();

        clipboard->setText("ab");
        TEmulatorWindow::Key(XKey::V, Qt::Key_V, "\x16", Qt::ControlModifier);
        // Without a hook the field keeps its blanks, so the pasted "ab" must appear only when a
        // hook is present.
        EXPECT_EQ(w.Emu->GetScreenRow(5).substr(10, 2), hook ? "ab" : "  ");
    }
}

TEST(EmulatorComponent, TypeAheadGoesIntoTheScreenThatCameWithTheUnlock)
{
    auto session = Session3270();
    TEmulatorWindow w(session.get(), false);
    Publish(*session, Form("FIRST", 5));
    ASSERT_TRUE(ShowsNewest(*session, *w.Emu));
    // While the host holds the keyboard, typed keys are queued rather than written; the next lines
    // expect two queued keys.
    session->NotifyEvent(ceKbdLocked);
    EXPECT_TRUE(w.Emu->InputInhibitedByHost());
    TEmulatorWindow::Type("he");
    EXPECT_EQ(w.Emu->TypeAheadCount(), 2);

    // The host's answer: a new screen, then the unlock, both before the GUI thread shows it.
    TOrv3270E engine;
    PlayBytes(engine, Form("SECOND", 8).Data());
    // The new screen is put into the session and both notifications are raised at once, so the
    // unlock arrives before the GUI thread has shown SECOND; the queued keys must still land in
    // SECOND's field on row 8, not in FIRST's field on row 5.
    session->TakeScreen(engine);
    session->NotifyEvent(ceScreenChanged);
    session->NotifyEvent(ceKbdUnLocked);
    EXPECT_FALSE(w.Emu->InputInhibitedByHost());
    ASSERT_TRUE(ShowsNewest(*session, *w.Emu));
    EXPECT_EQ(w.Emu->TypeAheadCount(), 0);
    EXPECT_EQ(w.Rows()[0], "  SECOND");
    EXPECT_EQ(w.Emu->GetScreenRow(8).substr(10, 2), "he");

    // Keys typed ahead for a connection that ends are not replayed into the next one.
    session->NotifyEvent(ceKbdLocked);
    TEmulatorWindow::Type("lo");
    EXPECT_EQ(w.Emu->TypeAheadCount(), 2);
    // A disconnect empties the queue, stops type-ahead, lifts the host inhibit and clears the
    // screen, so "lo" cannot be typed into a later connection.
    session->NotifyEvent(ceSessionDisconnected);
    EXPECT_EQ(w.Emu->TypeAheadCount(), 0);
    EXPECT_FALSE(w.Emu->TypeAheadActive());
    EXPECT_FALSE(w.Emu->InputInhibitedByHost());
    EXPECT_EQ(w.Rows()[0], "");
}

TEST(EmulatorComponent, BindingFollowsTheSessionAndEndsWithEitherSide)
{
    auto a = Session3270();
    auto b = Session3270();
    auto w = std::make_unique<TEmulatorWindow>(a.get());
    TOrvEmulator* emu = w->Emu;
    TOrvAidHook* hook = w->Hook.get();
    // IsNotificator tells whether the control is registered for the session's events; rebinding
    // must move that registration, as the lines after SetOrvCom(b) check.
    EXPECT_TRUE(a->IsNotificator(emu));
    EXPECT_EQ(hook->OrvCom(), a.get());
    EXPECT_EQ(hook->Control(), emu);
    // The hook's stored active flag follows SetKbdActive on the control.
    EXPECT_TRUE(hook->StoredActive());
    emu->SetKbdActive(false);
    EXPECT_FALSE(hook->StoredActive());

    emu->SetOrvCom(b.get());
    EXPECT_FALSE(a->IsNotificator(emu));
    EXPECT_TRUE(b->IsNotificator(emu));
    EXPECT_EQ(hook->OrvCom(), b.get());

    // The session goes first, with a screen message still queued.
    Publish(*b, Form("GONE", 5));
    // The session is destroyed while the screen message from Publish is still queued; after the
    // queue is processed, the control must hold no pointer to it and no field list from it.
    b.reset();
    QCoreApplication::processEvents(); // the queued message
    EXPECT_EQ(emu->OrvCom(), nullptr);
    EXPECT_EQ(emu->GeTOrvFields(), nullptr);

    // The control goes first: the hook stays, calling nothing, and the session's events
    // reach nobody.
    emu->SetOrvCom(a.get());
    w->Status->SetOrvCom(nullptr);
    // The hook is moved out of the window so that it outlives the control deleted on the next
    // line.
    auto keep = std::move(w->Hook);
    delete emu;
    // Set to null so the window does not use the deleted control again; after this, emu is used
    // only as a value to compare.
    w->Emu = nullptr;
    EXPECT_EQ(w->Status->OrvEmulator(), nullptr);
    EXPECT_FALSE(a->IsNotificator(emu));
    // Once its control is gone, the hook has no handlers and no control left to call.
    EXPECT_FALSE(keep->OnAidKey);
    EXPECT_FALSE(keep->OnLocalKey);
    EXPECT_EQ(keep->Control(), nullptr);
    // Each of these events is raised on a session whose control is gone; the test expects them to
    // reach no receiver, and processing the queue afterwards must not touch the deleted control.
    for (TCallBackEvent e : { ceScreenChanged, ceKbdLocked, ceKbdUnLocked, ceSendAid, ceSessionDisconnected })
        a->NotifyEvent(e);
    QCoreApplication::processEvents(); // the queued events
    w.reset();
}

TEST(OrvStatusBar, PanelsFollowTheSessionsEvents)
{
    auto session = Session3270();
    TEmulatorWindow w(session.get());
    Publish(*session, Form("TITLE", 5));
    ASSERT_TRUE(ShowsNewest(*session, *w.Emu));
    for (int i = 0; i < TOrvStatusBar::PanelCount; ++i)
        EXPECT_EQ(w.Status->Panels(i)->frameShape(), QFrame::Panel);
    // An index of 5 returns null rather than failing.
    EXPECT_EQ(w.Status->Panels(5), nullptr);

    struct TStep {
        const char* Name;
        std::function<void()> Do;
        const char* P0;
        const char* P1;
        const char* P4;
        bool Raised0, Raised1;
    };
    TOrvComApi& s = *session;
    // Each step runs Do and then checks the texts of panels 0, 1 and 4 and whether panels 0 and 1
    // are raised; note "OFF-LINE" before any event against "OFF LINE" after a failure or
    // disconnect, the error text in panel 4 until the next connect, X-SYSTEM after ENTER but not
    // after RESET, and an X-LOCK that outlasts an unlock until Reset.
    const TStep steps[] = {
        { "created", [] {}, "OFF-LINE", "", "", false, false },
        { "connection failed", [&] { s.SetLastErrMsg("Connection refused"); s.NotifyEvent(ceSessionConnectFail); },
            "OFF LINE", "", "Connection refused", false, false },
        { "connected", [&] { s.NotifyEvent(ceSessionConnected); }, "ON LINE", "", "", true, false },
        { "SSCP-LU", [&] { session->SetState(ssSscpLu); s.NotifyEvent(ceSessionState); }, "SSCP", "", "", true, false },
        { "LU-LU", [&] { session->SetState(ssLuLu); s.NotifyEvent(ceSessionState); }, "IN SESSION", "", "", true, false },
        { "no session", [&] { session->SetState(ssNoSession); s.NotifyEvent(ceSessionState); }, "ON LINE", "", "", true, false },
        { "host locks", [&] { s.NotifyEvent(ceKbdLocked); }, "ON LINE", "X-WAIT", "", true, true },
        { "host unlocks", [&] { s.NotifyEvent(ceKbdUnLocked); }, "ON LINE", "", "", true, false },
        { "RESET sent", [&] { s.SetAidName("RESET"); s.NotifyEvent(ceSendAid); }, "ON LINE", "", "", true, false },
        { "ENTER sent", [&] { s.SetAidName("ENTER"); s.NotifyEvent(ceSendAid); }, "ON LINE", "X-SYSTEM", "", true, true },
        { "unlock after the AID", [&] { s.NotifyEvent(ceKbdUnLocked); }, "ON LINE", "", "", true, false },
        { "operator error", [&] { w.Emu->SetInputInhibitMsg("X-LOCK", 5); }, "ON LINE", "X-LOCK", "", true, false },
        { "an unlock leaves the X-LOCK", [&] { s.NotifyEvent(ceKbdUnLocked); }, "ON LINE", "X-LOCK", "", true, false },
        { "Reset", [&] { w.Emu->ProcessResetKey(); }, "ON LINE", "", "", true, false },
        { "failed again", [&] { s.SetLastErrMsg("Host not found"); s.NotifyEvent(ceSessionConnectFail); }, "OFF LINE",
            "", "Host not found", false, false },
        { "connected again", [&] { s.NotifyEvent(ceSessionConnected); }, "ON LINE", "", "", true, false },
        { "ENTER sent again", [&] { s.SetAidName("ENTER"); s.NotifyEvent(ceSendAid); }, "ON LINE", "X-SYSTEM", "", true, true },
        { "disconnected", [&] { s.NotifyEvent(ceSessionDisconnected); }, "OFF LINE", "", "", false, false },
    };
    // A fresh status bar shows the initial texts before any event.
    TOrvStatusBar fresh;
    EXPECT_EQ(QStringToBytes(fresh.Panels(0)->text()), "OFF-LINE");
    EXPECT_EQ(QStringToBytes(fresh.Panels(2)->text()), "Insert");
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.Name);
        // A bar bound to a session that has raised no connect event shows the initial text, even
        // though that session is already in the LU-LU state.
        if (std::string(step.Name) == "created") {
            // Bound to the session before it connected.
            TOrvStatusBar bar;
            bar.SetOrvCom(session.get());
            EXPECT_EQ(QStringToBytes(bar.Panels(0)->text()), step.P0);
            bar.SetOrvCom(nullptr);
            continue;
        }
        step.Do();
        EXPECT_EQ(w.PanelText(0), step.P0);
        EXPECT_EQ(w.PanelText(1), step.P1);
        EXPECT_EQ(w.PanelText(4), step.P4);
        EXPECT_EQ(w.PanelRaised(0), step.Raised0);
        EXPECT_EQ(w.PanelRaised(1), step.Raised1);
    }
    w.Grab("emulator-statusbar-disconnected.png");
}

// The keyboard panels' texts derived from status bits; the control keeps its operator error
// and insert mode in its session's bits as well, and the panels agree with them.
TEST(OrvStatusBar, KeyboardPanelsAreTheSessionsBits)
{
    // Texts are derived from the bits alone: only lrOperator gives "X-LOCK", so lrWaiting with
    // code 0 gives no text, and the last value picks Insert or Overwrite.
    struct TRow {
        TOrvOperatorStatus Status;
        const char* Error;
        const char* Insert;
    };
    const TRow rows[] = {
        {{}, "", "Overwrite"},
        {{lrOperator, 5}, "X-LOCK", "Overwrite"},
        {{lrSystem | lrOperator, 5, true}, "X-LOCK", "Insert"},
        {{lrWaiting, 0, true}, "", "Insert"},
    };
    for (const TRow& r : rows) {
        EXPECT_EQ(TOrvStatusBar::OperatorErrorText(r.Status), r.Error);
        EXPECT_EQ(TOrvStatusBar::InsertText(r.Status), r.Insert);
    }

    auto session = Session3270();
    TEmulatorWindow w(session.get());
    Publish(*session, Form("TITLE", 5));
    ASSERT_TRUE(ShowsNewest(*session, *w.Emu));
    // A key in the protected title: an operator error with its code, in the session.
    w.Emu->SetCursorPos(2);
    char key = 'x';
    w.Emu->KeyPress(key);
    EXPECT_EQ(session->OperatorStatus().LockReasons, lrOperator);
    EXPECT_EQ(session->OperatorStatus().ErrorCode, 5);
    // The operator's error sets lrOperator in the session's bits but does not count as the host
    // locking the keyboard.
    EXPECT_FALSE(session->IsLocked()) << "the operator's error is no host lock";
    EXPECT_EQ(w.PanelText(1), "X-LOCK");
    w.Emu->ProcessResetKey();
    EXPECT_EQ(session->OperatorStatus().LockReasons, 0u);
    EXPECT_EQ(w.PanelText(1), "");
    // Insert toggles the mode, stored in the session's bits; pressing it twice returns to
    // Overwrite.
    w.Emu->DoKeyDownLocal("Insert", {});
    EXPECT_TRUE(session->OperatorStatus().InsertMode);
    EXPECT_EQ(w.PanelText(2), "Insert");
    w.Emu->DoKeyDownLocal("Insert", {});
    EXPECT_FALSE(session->OperatorStatus().InsertMode);
    EXPECT_EQ(w.PanelText(2), "Overwrite");
}

// Without a session the panels show what the emulator shows.
TEST(OrvStatusBar, KeyboardPanelsReadTheEmulatorWithoutASession)
{
    // With no session, the keyboard panels take the operator error and insert mode from the
    // control itself.
    TEmulatorWindow w(nullptr);
    w.Emu->SetInputInhibitMsg("X-LOCK", 5);
    EXPECT_EQ(w.PanelText(1), "X-LOCK");
    w.Emu->ProcessResetKey();
    EXPECT_EQ(w.PanelText(1), "");
    w.Emu->DoKeyDownLocal("Insert", {});
    EXPECT_TRUE(w.Emu->InsertMode());
    EXPECT_EQ(w.PanelText(2), "Insert");
    w.Emu->DoKeyDownLocal("Insert", {});
    EXPECT_EQ(w.PanelText(2), "Overwrite");
}

// Bound to an emulator, the keyboard panels show that emulator's operator error and insert
// mode, whichever session the bar itself is bound to; the bar's session, when it is not the
// emulator's, says the opposite each time.
TEST(OrvStatusBar, KeyboardPanelsFollowTheBoundEmulator)
{
    enum TEmulatorSession { esNone, esOther, esBars };
    struct TBinding {
        const char* Name;
        TEmulatorSession Emulator;
    };
    const TBinding bindings[] = {
        {"bar on S, emulator without a session", esNone},
        {"bar on S, emulator on T", esOther},
        {"bar and emulator on S", esBars},
    };
    struct TState {
        bool Insert, Error;
    };
    const TState states[] = {{true, true}, {false, true}, {false, false}, {true, false}};
    for (const TBinding& b : bindings) {
        SCOPED_TRACE(b.Name);
        TOrv3270E s, t; // never connected
        TEmulatorWindow w(nullptr);
        // The control is bound to no session, to the other session t, or to the same session s as
        // the bar.
        w.Emu->SetOrvCom(b.Emulator == esOther ? &t : b.Emulator == esBars ? &s : nullptr);
        w.Status->SetOrvCom(&s);
        for (const TState& st : states) {
            SCOPED_TRACE(std::string(st.Insert ? "insert" : "overwrite") + (st.Error ? ", operator error" : ", reset"));
            // When the bar's session is not the control's, s is given the opposite insert mode and
            // error state each time, so panels that match the control prove the bar reads the
            // control, not its own session.
            if (b.Emulator != esBars) {
                s.SetInsertMode(!st.Insert);
                if (st.Error)
                    s.ResetOperatorError();
                else
                    s.SetOperatorError(5);
            }
            w.Emu->SetInsertMode(st.Insert);
            if (st.Error)
                w.Emu->SetInputInhibitMsg("X-LOCK", 5);
            else
                w.Emu->ProcessResetKey();
            EXPECT_EQ(w.PanelText(2), st.Insert ? "Insert" : "Overwrite");
            // Only the insert panel is raised, and only in Insert mode; the error panel is never
            // raised, whatever the state.
            EXPECT_EQ(w.PanelRaised(2), st.Insert);
            EXPECT_EQ(w.PanelText(1), st.Error ? "X-LOCK" : "");
            EXPECT_FALSE(w.PanelRaised(1));
        }
    }
}

// On a 5250 the operator error also writes its line; its code is in the session's bits.
TEST_F(EmulatorTest, A5250OperatorErrorIsTheSessionsBitUntilReset)
{
    Open5250(T5250Screen().Input(2, 11, 5, 0x40, 0x00).Cursor(2, 11));
    // Row 1 column 1 lies outside the only input field at row 2 column 11, so typing there is an
    // operator error with code 5.
    CursorAt(1, 1);
    Type("a");
    EXPECT_TRUE(Emu->InputInhibited());
    EXPECT_EQ(Session->OperatorStatus().LockReasons, lrOperator);
    EXPECT_EQ(Session->OperatorStatus().ErrorCode, 5);
    EXPECT_EQ(Session->OperatorStatus().Text(), "X-LOCK");
    Reset();
    EXPECT_EQ(Session->OperatorStatus().LockReasons, 0u);
    EXPECT_FALSE(Emu->InputInhibited());
}

TEST(OrvStatusBar, CursorAndInsertPanelsWhileTheApplicationsHandlersKeepRunning)
{
    auto session = Session3270();
    TEmulatorWindow w(session.get());
    Publish(*session, Form("TITLE", 5));
    ASSERT_TRUE(ShowsNewest(*session, *w.Emu));
    // The application's handlers, set before the status bar is bound.
    w.Status->SetOrvEmulator(nullptr);
    int cursorCalls = 0, insertCalls = 0, inhibitCalls = 0;
    w.Emu->SetOnCursorPos(TNotifyEvent::FromCallable([&](TObject*) { ++cursorCalls; }));
    w.Emu->SetOnInsertModeChange(TNotifyEvent::FromCallable([&](TObject*) { ++insertCalls; }));
    w.Emu->SetOnInputInhibitChange(TNotifyEvent::FromCallable([&](TObject*) { ++inhibitCalls; }));
    w.Emu->SetInsertMode(true);
    w.Status->SetOrvEmulator(w.Emu);
    EXPECT_EQ(w.PanelText(2), "Insert") << "taken at once when bound";
    EXPECT_TRUE(w.PanelRaised(2));

    struct TCase {
        int Pos;
        const char* Text;
    };
    // Positions count from 0 across 80 columns: 1919 is row 1919/80 + 1 = 24, column 1919 % 80 + 1
    // = 80; 81 gives 02,02 and 79 gives 01,80.
    for (const TCase& c : { TCase { 0, "01,01" }, TCase { 1919, "24,80" }, TCase { 81, "02,02" }, TCase { 79, "01,80" } }) {
        SCOPED_TRACE(c.Text);
        const int before = cursorCalls;
        w.Emu->SetCursorPos(c.Pos);
        EXPECT_EQ(w.PanelText(3), c.Text);
        EXPECT_GT(cursorCalls, before) << "the application's OnCursorPos no longer runs";
    }
    w.Emu->SetInsertMode(false);
    EXPECT_EQ(w.PanelText(2), "Overwrite");
    EXPECT_FALSE(w.PanelRaised(2));
    // Two calls: one from SetInsertMode(true) before binding and one from SetInsertMode(false).
    EXPECT_EQ(insertCalls, 2);
    w.Emu->SetInputInhibitMsg("X-LOCK", 5);
    EXPECT_EQ(w.PanelText(1), "X-LOCK");
    EXPECT_EQ(inhibitCalls, 1);

    // Unbound, the status bar follows the emulator no more.
    w.Status->SetOrvEmulator(nullptr);
    w.Emu->SetCursorPos(0);
    // After unbinding, the panel keeps the text for position 79, the last one set while bound.
    EXPECT_EQ(w.PanelText(3), "01,80") << "the last position before unbinding";
    w.Grab("emulator-statusbar.png");
}

TEST(EmulatorComponent, UnboundItShowsTheFieldsItIsGiven)
{
    TEmulatorWindow w(nullptr, false);
    EXPECT_EQ(w.Emu->GeTOrvFields(), nullptr);
    EXPECT_EQ(w.Emu->GetEditFields(), nullptr);
    TOrv3270E source;
    PlayBytes(source, Form("REPLAYED", 5).Data());
    w.Emu->SetOrvFields(&source.FieldLists()->Fields);
    EXPECT_EQ(w.Rows()[0], "  REPLAYED");
    // Position 4 * 80 + 10 is row 5, column 11, shown as "05,11".
    w.Emu->SetCursorPos(4 * 80 + 10);
    EXPECT_EQ(w.PanelText(3), "05,11");
    // Typing and AID keys need a connected session.
    TEmulatorWindow::Type("he");
    EXPECT_EQ(w.Emu->GetScreenRow(5).substr(10, 2), "  ");
    EXPECT_FALSE(w.Emu->AidKeyPressed("Enter"));
    // Clearing leaves the first row empty, even though the shown fields were given from outside.
    w.Emu->ClearScreen();
    EXPECT_EQ(w.Rows()[0], "");
}
