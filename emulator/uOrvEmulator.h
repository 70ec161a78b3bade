#pragma once
// TOrvEmulator: the emulator control an application puts on a form. It binds one session
// (SetOrvCom) and one AID-key hook (SetOrvAidHook): host screens are painted from the
// session's published snapshot, typed cells go out with every AID, type-ahead follows the
// session's lock and unlock, and a disconnect clears the screen.
//
// Threads. The session raises screen changes and unlocks on its reader thread; the control
// asks for synchronised delivery, so its handlers run on the GUI thread, and the screen
// handler only posts ScreenChangedEvent: painting never runs inside a session notification
// and the reader thread never touches the widget. Screens that arrive faster than the GUI
// thread paints are coalesced into one repaint of the newest.
//
// Painting. Each repaint takes the session's current snapshot and keeps it, with a copy of
// its field lists that is shown and edited (the snapshot itself is never changed); only
// the rows that differ from the snapshot shown before, or whose cells differ, are
// repainted.
//
// Without a session the control is a passive screen: SetOrvFields gives it its own field
// list, which also wins over any session screen while it holds a field.

#include "uOrvAidHook.h"
#include "uOrvComApi.h"
#include "uOrvCustomEmulator.h"
#include "uOrvScreenSnapshot.h"

#include <atomic>
#include <memory>
#include <string>

class TOrvEmulator : public TOrvCustomEmulator {
    Q_OBJECT
    Q_PROPERTY(TOrvComApi* OrvCom READ OrvCom WRITE SetOrvCom)
    Q_PROPERTY(TOrvAidHook* OrvAidHook READ GetOrvAidHook WRITE SetOrvAidHook)
    Q_PROPERTY(bool EnableSelection READ EnableSelection WRITE SetEnableSelecion)

public:
    // The virtual-key code a keypad Enter is reported with.
    static constexpr int KeypadEnterKey = 43;

    explicit TOrvEmulator(TComponent* AOwner = nullptr, QWidget* Parent = nullptr);
    ~TOrvEmulator() override;

    // ---- overrides of the emulator base --------------------------------------------------
    // Rebinds the session's five handlers (synchronised, priority 0) when the session
    // changes; the hook always follows the session.
    void SetOrvCom(TOrvComApi* Session) override;
    TOrvComApi* OrvCom() const { return FOrvCom; }
    // The control's own list while it holds a field, else the session's screen list (null
    // without a session).
    TORVFields* GeTOrvFields() override;
    THostFields* GetEditFields() override;
    // ceScreenChanged: posts ScreenChangedEvent.
    void OnScreenAvailable(TObject* Sender) override;
    // Runs the base check and sends the key through the session; always false.
    bool AidKeyPressed(const std::string& AidKey) override;
    bool Connected() override;
    void CMScreenChanged() override;

    // ---- session handlers -----------------------------------------------------------------
    void OnUnlock(TObject* Sender);
    void OnLock(TObject* Sender);
    // An AID sent by anyone but this control first takes the cells typed here.
    void OnSendAid(TObject* Sender);
    void OnDisconnect(TObject* Sender);

    // Shows the session's current screen with the cursor where the host put it.
    void Refresh();
    // A key as a virtual-key code; Key becomes 0 when the control used it.
    virtual void MyKeyDown(int& Key, TShiftState Shift);
    void SetKbdActive(bool Active);

    TOrvAidHook* GetOrvAidHook() const { return FOrvAidHook; }
    // Binds the hook to this control and its session and activates it. A hook attached
    // before is left as it is.
    void SetOrvAidHook(TOrvAidHook* Hook);

    // The snapshot the screen shows now (null before the first repaint).
    std::shared_ptr<const TOrvScreenSnapshot> ShownScreen() const { return FShown; }

protected:
    void keyPressEvent(QKeyEvent* Event) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void MarkAllDirty() override;

private:
    void BindSession(TOrvComApi* Session);
    void UnbindSession();
    // Whether row Row (0-based) must be repainted after the cells were laid anew.
    bool RowChanged(int Row) const;
    // The control's copy of the shown screen's lists (taken from the session's current
    // screen before the first repaint); null without a session.
    TOrvFieldLists* ShownLists();

    // Cleared by the free notification when the hook goes.
    TOrvAidHook* FOrvAidHook = nullptr;
    // The session whose handlers are registered (the base's reference may be cleared first
    // when the session goes).
    TOrvComApi* FBoundSession = nullptr;
    // Set only while this control's own SendAid runs.
    bool FSentByMe = false;
    std::atomic<bool> FScreenPosted { false };
    // The snapshot whose field lists are shown and edited; the one last laid into the
    // cells and painted; the cells as they were before a repaint.
    std::shared_ptr<const TOrvScreenSnapshot> FShown;
    std::shared_ptr<const TOrvScreenSnapshot> FPainted;
    std::unique_ptr<TScreenCells> FPrevCells;
    bool FRepaintChangedOnly = false;
    // The grid's size when a repaint began.
    int FRefreshRows = 0;
    int FRefreshCols = 0;
};
