#pragma once
// TOrvStatusBar: the state of one session and one emulator control in five panels, as a
// terminal's operator information area shows it: connection and session state, keyboard
// state ("X-WAIT", "X-SYSTEM", "X-LOCK"), insert or overwrite mode, cursor row and column,
// and the error text of a failed connection. A raised panel shows an active state.
//
// The session's events arrive through its notifications (delivered on the GUI thread);
// the emulator's through its Qt signals, so handlers the application gave the emulator's
// events keep running.

#include "platform/Component.h"
#include "uOrvComApi.h"
#include "uOrvEmulator.h"

#include <QMetaObject>
#include <QStatusBar>

#include <array>
#include <string>

class QLabel;

class TOrvStatusBar : public TQtComponent<QStatusBar> {
    Q_OBJECT
    Q_PROPERTY(TOrvComApi* OrvCom READ OrvCom WRITE SetOrvCom)
    Q_PROPERTY(TOrvEmulator* OrvEmulator READ OrvEmulator WRITE SetOrvEmulator)

public:
    static constexpr int PanelCount = 5;

    explicit TOrvStatusBar(TComponent* AOwner = nullptr, QWidget* Parent = nullptr);
    ~TOrvStatusBar() override;

    TOrvComApi* OrvCom() const { return FOrvCom; }
    // Registers the eight session handlers (synchronised, priority 0) when the session
    // changes.
    void SetOrvCom(TOrvComApi* Session);
    TOrvEmulator* OrvEmulator() const { return FOrvEmulator; }
    // Follows the emulator's input-inhibit, insert-mode and cursor changes.
    void SetOrvEmulator(TOrvEmulator* Emulator);

    // Panel 0..4 (null outside).
    QLabel* Panels(int Index) const;

    // The keyboard panels' texts, from keyboard status bits.
    static std::string OperatorErrorText(const TOrvOperatorStatus& Status);
    static std::string InsertText(const TOrvOperatorStatus& Status);

    // ---- session handlers -----------------------------------------------------------------
    void Connect(TObject* Sender);
    void ConnectFail(TObject* Sender);
    void Disconnect(TObject* Sender);
    void KbdLock(TObject* Sender);
    void KbdUnLock(TObject* Sender);
    void SendAid(TObject* Sender);
    void SessionState(TObject* Sender);
    void ScreenChanged(TObject* Sender) {}

    // ---- emulator handlers ----------------------------------------------------------------
    void InputInhibitChange();
    void InsertModeChange(TObject* Sender);
    void CursorPosChange();

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    // The bound emulator's operator error and insert mode, else the bound session's bits.
    TOrvOperatorStatus KeyboardStatus() const;
    void SetPanel(int Index, const std::string& Text, bool Raised);
    std::string PanelText(int Index) const;
    void UnbindSession();

    std::array<QLabel*, PanelCount> FPanels {};
    TOrvComApi* FOrvCom = nullptr;
    // The session whose handlers are registered.
    TOrvComApi* FBoundSession = nullptr;
    // Cleared by the free notification when the emulator goes.
    TOrvEmulator* FOrvEmulator = nullptr;
    std::array<QMetaObject::Connection, 3> FEmulatorLinks;
};
