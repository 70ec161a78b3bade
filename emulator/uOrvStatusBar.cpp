/*
 * Keeps five labels in step with one terminal session and one emulator control. Session events
 * reach the bar through handlers that SetOrvCom registers and UnbindSession removes, keyed to the
 * kEvents table. Emulator events arrive through three Qt connections that SetOrvEmulator makes and
 * stores in FEmulatorLinks. Notification clears whichever pointer names a removed component. Every
 * handler writes through SetPanel, and KbdUnLock and SessionState read a panel's text or frame
 * back to decide what to keep.
 */
#include "uOrvStatusBar.h"

#include "platform/ByteString.h"

#include <QLabel>

#include <cstdio>

namespace {

// One label's starting text, width in pixels and alignment; for the last panel the width is a
// minimum rather than a fixed size.
struct TPanelSpec {
    const char* Text;
    int Width;
    Qt::Alignment Align;
};

// Indexed by panel number, so its order must match the constant indices the handlers pass to
// SetPanel: 0 connection, 1 keyboard, 2 insert mode, 3 cursor, 4 error text.
constexpr TPanelSpec kPanels[TOrvStatusBar::PanelCount] = {
    { "OFF-LINE", 80, Qt::AlignLeft | Qt::AlignVCenter },
    { "", 80, Qt::AlignCenter },
    { "Insert", 60, Qt::AlignCenter },
    { "", 50, Qt::AlignCenter },
    { "", 200, Qt::AlignLeft | Qt::AlignVCenter },
};

// The session events the status bar handles, in the order they are registered.
constexpr TCallBackEvent kEvents[] = { ceKbdUnLocked, ceKbdLocked, ceScreenChanged, ceSessionConnected,
    ceSessionDisconnected, ceSessionConnectFail, ceSessionState, ceSendAid };

} // namespace

TOrvStatusBar::TOrvStatusBar(TComponent* AOwner, QWidget* Parent)
    : TQtComponent<QStatusBar>(AOwner)
{
    if (Parent)
        setParent(Parent);
    // Labels are added in index order, so they appear left to right as in kPanels, and FPanels is
    // filled before any handler can reach SetPanel.
    for (int i = 0; i < PanelCount; ++i) {
        auto* label = new QLabel(this);
        label->setAlignment(kPanels[i].Align);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // The last panel takes what the others leave.
        if (i == PanelCount - 1) {
            label->setMinimumWidth(kPanels[i].Width);
            // Stretch factor 1 gives panel 4 all the width the fixed panels leave.
            addWidget(label, 1);
        } else {
            label->setFixedWidth(kPanels[i].Width);
            addWidget(label);
        }
        FPanels[static_cast<size_t>(i)] = label;
        // Panel 2 reads "Insert" until an emulator is bound and InsertModeChange replaces it.
        SetPanel(i, kPanels[i].Text, false);
    }
}

TOrvStatusBar::~TOrvStatusBar()
{
    // Called first; from here on SetOrvEmulator returns at once, so nothing can rebind during
    // teardown.
    Destroying();
    // Unregisters every session handler, so the bound session stops calling into this object.
    SetOrvCom(nullptr);
    // Cuts the three emulator connections before the labels are destroyed.
    for (QMetaObject::Connection& link : FEmulatorLinks)
        disconnect(link);
    if (TOrvEmulator* emulator = FOrvEmulator)
        RemoveFreeNotification(emulator);
}

QLabel* TOrvStatusBar::Panels(int Index) const
{
    // Any index outside 0..4 gives nullptr, e.g. Panels(5) or Panels(-1).
    return Index >= 0 && Index < PanelCount ? FPanels[static_cast<size_t>(Index)] : nullptr;
}

void TOrvStatusBar::SetPanel(int Index, const std::string& Text, bool Raised)
{
    // Index must be 0..PanelCount-1; this file only passes constants in that range.
    QLabel* label = FPanels[static_cast<size_t>(Index)];
    label->setText(BytesToQString(Text));
    // The frame shadow doubles as a state flag: SessionState reads it back to keep panel 0 raised
    // or sunken.
    label->setFrameShadow(Raised ? QFrame::Raised : QFrame::Sunken);
}

std::string TOrvStatusBar::PanelText(int Index) const
{
    // KbdUnLock compares this text with the literals the handlers set, so the byte conversion must
    // round-trip them.
    return QStringToBytes(FPanels[static_cast<size_t>(Index)]->text());
}

// ---- binding -------------------------------------------------------------------------------

void TOrvStatusBar::SetOrvCom(TOrvComApi* Session)
{
    // Binding the same session again skips registration, so one session never holds this bar's
    // handlers twice.
    if (Session != FBoundSession) {
        UnbindSession();
        if (Session) {
            // handlers[i] pairs with kEvents[i]; a new event needs an entry in both arrays and a
            // matching UnRegisterNotification call.
            const TNotifyEvent handlers[] = { TNotifyEvent(this, &TOrvStatusBar::KbdUnLock),
                TNotifyEvent(this, &TOrvStatusBar::KbdLock), TNotifyEvent(this, &TOrvStatusBar::ScreenChanged),
                TNotifyEvent(this, &TOrvStatusBar::Connect), TNotifyEvent(this, &TOrvStatusBar::Disconnect),
                TNotifyEvent(this, &TOrvStatusBar::ConnectFail), TNotifyEvent(this, &TOrvStatusBar::SessionState),
                TNotifyEvent(this, &TOrvStatusBar::SendAid) };
            for (size_t i = 0; i < std::size(kEvents); ++i)
                Session->RegisterNotification(this, handlers[i], kEvents[i], true, 0);
            FBoundSession = Session;
        }
    }
    // Assigned even when the session is unchanged or null.
    FOrvCom = Session;
}

void TOrvStatusBar::UnbindSession()
{
    // Cleared before the unregister calls; with nothing bound there is nothing to remove.
    TOrvComApi* session = FBoundSession;
    FBoundSession = nullptr;
    if (!session)
        return;
    // Each removal names the same handler and event that SetOrvCom registered together.
    session->UnRegisterNotification(TNotifyEvent(this, &TOrvStatusBar::KbdUnLock), ceKbdUnLocked);
    session->UnRegisterNotification(TNotifyEvent(this, &TOrvStatusBar::KbdLock), ceKbdLocked);
    session->UnRegisterNotification(TNotifyEvent(this, &TOrvStatusBar::ScreenChanged), ceScreenChanged);
    session->UnRegisterNotification(TNotifyEvent(this, &TOrvStatusBar::Connect), ceSessionConnected);
    session->UnRegisterNotification(TNotifyEvent(this, &TOrvStatusBar::Disconnect), ceSessionDisconnected);
    session->UnRegisterNotification(TNotifyEvent(this, &TOrvStatusBar::ConnectFail), ceSessionConnectFail);
    session->UnRegisterNotification(TNotifyEvent(this, &TOrvStatusBar::SessionState), ceSessionState);
    session->UnRegisterNotification(TNotifyEvent(this, &TOrvStatusBar::SendAid), ceSendAid);
    session->UnRegisterNotificator(this);
}

void TOrvStatusBar::SetOrvEmulator(TOrvEmulator* Emulator)
{
    if (IsDestroying())
        return;
    if (Emulator != FOrvEmulator) {
        // All three links are cut; disconnecting a link that was never made does nothing.
        for (QMetaObject::Connection& link : FEmulatorLinks)
            disconnect(link);
        if (TOrvEmulator* old = FOrvEmulator)
            RemoveFreeNotification(old);
        if (Emulator) {
            // The bar is the context object of each lambda, so Qt drops these connections when the
            // bar is destroyed.
            FEmulatorLinks[0] = connect(Emulator, &TOrvCustomEmulator::InputInhibitChanged, this,
                [this] { InputInhibitChange(); });
            FEmulatorLinks[1] = connect(Emulator, &TOrvCustomEmulator::InsertModeChanged, this,
                [this, Emulator] { InsertModeChange(Emulator); });
            FEmulatorLinks[2] = connect(Emulator, &TOrvCustomEmulator::CursorPosChanged, this,
                [this] { CursorPosChange(); });
            FreeNotification(Emulator);
        }
        FOrvEmulator = Emulator;
        // Insert mode is shown at once; the keyboard and cursor panels wait for their signals.
        if (Emulator)
            InsertModeChange(Emulator);
    }
    FOrvEmulator = Emulator;
}

void TOrvStatusBar::Notification(TComponent* AComponent, TOperation Operation)
{
    TQtComponent<QStatusBar>::Notification(AComponent, Operation);
    if (Operation != opRemove)
        return;
    // FOrvCom and FBoundSession usually name the same session, so each pointer is tested on its
    // own.
    if (FOrvCom && AComponent == static_cast<TComponent*>(FOrvCom))
        FOrvCom = nullptr;
    if (FBoundSession && AComponent == static_cast<TComponent*>(FBoundSession))
        FBoundSession = nullptr;
    if (FOrvEmulator && AComponent == static_cast<TComponent*>(FOrvEmulator)) {
        // Its signals went with it.
        FOrvEmulator = nullptr;
    }
}

// ---- session handlers ----------------------------------------------------------------------

void TOrvStatusBar::Connect(TObject*)
{
    // Clears the keyboard and error panels left from an earlier dropped or failed connection.
    SetPanel(0, "ON LINE", true);
    SetPanel(1, "", false);
    SetPanel(4, "", false);
}

void TOrvStatusBar::ConnectFail(TObject*)
{
    SetPanel(0, "OFF LINE", false);
    // Panel 1 is left as it was; with no session bound the error panel is emptied.
    SetPanel(4, FOrvCom ? FOrvCom->LastErrMsg() : std::string(), false);
}

void TOrvStatusBar::Disconnect(TObject*)
{
    SetPanel(0, "OFF LINE", false);
    SetPanel(1, "", false);
    SetPanel(4, "", false);
}

void TOrvStatusBar::SessionState(TObject*)
{
    // Example: ssSscpLu shows "SSCP", ssLuLu shows "IN SESSION", and any other state, including no
    // session, shows "ON LINE".
    const TSessionState state = FOrvCom ? FOrvCom->GetSessionState() : ssNoSession;
    // Keeps panel 0's current frame, so it stays raised after Connect and sunken after Disconnect.
    const bool raised = FPanels[0]->frameShadow() == QFrame::Raised;
    SetPanel(0, state == ssSscpLu ? "SSCP" : state == ssLuLu ? "IN SESSION" : "ON LINE", raised);
}

void TOrvStatusBar::KbdLock(TObject*)
{
    SetPanel(1, "X-WAIT", true);
}

void TOrvStatusBar::SendAid(TObject*)
{
    // Every AID except RESET shows X-SYSTEM; with no session bound nothing changes.
    if (FOrvCom && !SameText(FOrvCom->AidName(), "RESET"))
        SetPanel(1, "X-SYSTEM", true);
}

void TOrvStatusBar::KbdUnLock(TObject*)
{
    // Only the two session-set texts are cleared; "X-LOCK" from InputInhibitChange survives an
    // unlock.
    const std::string text = PanelText(1);
    if (text == "X-SYSTEM" || text == "X-WAIT")
        SetPanel(1, "", false);
}

// ---- emulator handlers ---------------------------------------------------------------------

TOrvOperatorStatus TOrvStatusBar::KeyboardStatus() const
{
    // The emulator types by its own error line and insert mode; a session's bits copy them
    // only while it is that emulator's session, and a bar may sit on another one.
    if (TOrvEmulator* emulator = FOrvEmulator) {
        TOrvOperatorStatus status;
        // Any non-empty inhibit message counts as an operator lock.
        if (!emulator->InputInhibitMsg().empty())
            status.LockReasons |= lrOperator;
        status.InsertMode = emulator->InsertMode();
        return status;
    }
    // With neither an emulator nor a session bound, a default-constructed status is returned.
    return FOrvCom ? FOrvCom->OperatorStatus() : TOrvOperatorStatus();
}

std::string TOrvStatusBar::OperatorErrorText(const TOrvOperatorStatus& Status)
{
    // Only the lrOperator bit is tested; any other lock reason gives empty text.
    return (Status.LockReasons & lrOperator) ? "X-LOCK" : "";
}

std::string TOrvStatusBar::InsertText(const TOrvOperatorStatus& Status)
{
    return Status.InsertMode ? "Insert" : "Overwrite";
}

void TOrvStatusBar::InputInhibitChange()
{
    // Overwrites panel 1 whatever it holds, including X-WAIT or X-SYSTEM, and always sunken.
    SetPanel(1, OperatorErrorText(KeyboardStatus()), false);
}

void TOrvStatusBar::InsertModeChange(TObject*)
{
    const TOrvOperatorStatus status = KeyboardStatus();
    // Raised in insert mode, sunken in overwrite.
    SetPanel(2, InsertText(status), status.InsertMode);
}

void TOrvStatusBar::CursorPosChange()
{
    TOrvEmulator* emulator = FOrvEmulator;
    if (!emulator)
        return;
    // At least 1, so the division and remainder below never use zero.
    const int cols = std::max(1, emulator->GetColCount());
    const int pos = emulator->GetCursorPos();
    // Each int takes at most 11 characters, plus the comma and the terminating NUL: 24.
    char text[24]; // two ints and the comma
    // With 80 columns and pos 165: row 165/80+1 = 3, column 165%80+1 = 6, giving "03,06"; %.2d
    // pads to two digits.
    std::snprintf(text, sizeof text, "%.2d,%.2d", pos / cols + 1, pos % cols + 1);
    SetPanel(3, text, false);
}
