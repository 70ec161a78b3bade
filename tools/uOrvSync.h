#pragma once
// TOrvSync: lets a program or a script drive a host session step by step: connect and wait
// until the host is ready, send keys with waits between the pieces, wait for a new screen,
// an unlocked keyboard, a text on the screen or, on a printer session, the start or end of
// a print job.
//
// It holds no screen of its own. Ten handlers on the session (unsynchronised, priority 50)
// turn its events into manual-reset signals and a locked flag; the waits block the calling
// thread on those signals until they are set or the time-out passes. On the GUI thread a
// wait pumps (runs the thread's events and GUI calls, ManualResetEvent.h); elsewhere it is
// a plain wait. WaitFor reads the session's published screen, so it sees the rows of one
// record.
//
// The handlers run on the session's raising thread and touch only a shared state that
// outlives the component. A component freed by something its own pumping wait ran is not
// touched again: the wait sees that on return and gives false. With a trace component
// attached, every operation writes a start and an end record; the end record is written
// on every way out.
//
// No wait raises: a time-out, CancelWait, the application's quit (GuiCall.h), a failed
// connection or a missing session give false. What the session's own Connect, Disconnect
// or SendKeys raise, and what an OnReady handler raises, reaches the caller.

#include "Component.h"
#include "ManualResetEvent.h"
#include "uOrvComApi.h"
#include "uOrvTypes.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class TOrvMethodTrace;

class TOrvSync : public TQtComponent<QObject> {
    Q_OBJECT
    Q_PROPERTY(int EmptyScreenDelay READ EmptyScreenDelay WRITE SetEmptyScreenDelay)
    Q_PROPERTY(int WaitTimeout READ WaitTimeout WRITE SetWaitTimeout)
    Q_PROPERTY(TOrvComApi* OrvCom READ OrvCom WRITE SetOrvCom)

public:
    static constexpr int DefaultWaitTimeout = 60000;
    static constexpr int DefaultFirstUnlockTimeout = 10000;

    explicit TOrvSync(TComponent* AOwner = nullptr);
    ~TOrvSync() override;

    // Milliseconds Wait waits for a further screen while the screen is empty; 0 or less:
    // no such wait.
    int EmptyScreenDelay() const { return FEmptyScreenDelay.load(); }
    void SetEmptyScreenDelay(int Value) { FEmptyScreenDelay.store(Value); }
    // The time-out of an operation given -1.
    int WaitTimeout() const { return FWaitTimeout.load(); }
    void SetWaitTimeout(int Value) { FWaitTimeout.store(Value); }
    // How long Wait waits for the first unlock of a connection that has shown no screen
    // yet, whatever its own time-out (10 seconds; tests shorten it).
    int FirstUnlockTimeout() const { return FFirstUnlockTimeout.load(); }
    void SetFirstUnlockTimeout(int Value) { FFirstUnlockTimeout.store(Value); }

    // The clock the waits measure their time by: the steady clock, unless a test sets
    // another (an empty function restores it). Set before any wait starts.
    using TClock = std::function<std::chrono::steady_clock::time_point()>;
    void SetClock(TClock Clock) { FClock = std::move(Clock); }

    TOrvComApi* OrvCom() const { return FOrvCom.load(); }
    // Moves the ten handlers from the old session to the new one.
    void SetOrvCom(TOrvComApi* Session);
    // The trace component that receives the method records (it implements TOrvMethodTrace).
    TComponent* OrvTrace() const { return FOrvTrace.load(); }
    void SetOrvTrace(TComponent* Trace);

    // A session is attached and connected.
    bool IsConnected();

    // Time-outs in milliseconds, -1 meaning WaitTimeout.
    bool WaitForConnect(int Timeout);
    bool WaitForDisconnect(int Timeout);
    bool WaitForScreen(int Timeout);
    bool WaitForNewScreen(int Timeout);
    bool WaitForData(int Timeout);
    bool WaitForUnlock(int Timeout);
    bool WaitForNewUnlock(int Timeout);
    // Until the host is ready for input.
    bool Wait(int Timeout);
    // Until Text stands on a screen row, in any letter case of the session's TextCodePage.
    bool WaitFor(const std::string& Text, int Timeout);
    // Sends the keys in pieces split at "@W" and "{WAIT}" (any case), with Wait(-1) at
    // each split; stops when a wait fails.
    void SendKeys(const std::string& Keys);
    bool Connect(int Timeout);
    bool Disconnect(int Timeout);
    bool WaitForStartDoc(int Timeout);
    bool WaitForEndDoc(int Timeout);
    // Ends the current pumping wait with false after its next step.
    void CancelWait();

    // Called on the waiting thread when a wait for the unlocked keyboard succeeds and when
    // Wait finds the host ready at once.
    TGuardedEvent<TNotifyEvent> OnReady;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    struct TState;
    class TRecord;

    // A wait's time as the moment it ends. A step given what remains of an earlier wait
    // takes that moment, so that no time left cannot be read as -1, "use WaitTimeout".
    using TDeadline = std::chrono::steady_clock::time_point;

    TOrvComApi* Session() const { return FOrvCom.load(); }
    int Resolve(int Timeout) const { return Timeout == -1 ? WaitTimeout() : Timeout; }
    std::chrono::steady_clock::time_point Now() const;
    TDeadline DeadlineOf(int Timeout) const;
    // The time until Deadline, 0 once it has passed.
    std::chrono::milliseconds Left(TDeadline Deadline) const;
    // A display session; a printer session has no keyboard, no screen and no bind to wait for.
    bool HasKeyboard() const;
    // When connected, waits on the signals (Ready empty: until one is set); true when the
    // wait ended ready and the component is still there.
    bool AwaitConnected(std::initializer_list<const TManualResetEvent*> Signals, TDeadline Deadline,
                        const std::function<bool()>& Ready = {});
    // The waits of the public operations of the same names, until Deadline.
    bool ConnectBy(TDeadline Deadline);
    bool ScreenBy(TDeadline Deadline);
    bool NewScreenBy(TDeadline Deadline, const std::function<bool()>& AlreadyThere);
    bool UnlockBy(TDeadline Deadline);
    bool NewUnlockBy(TDeadline Deadline, bool ResetFirst);
    bool WaitForDocument(const char* Name, int Timeout, bool Started);
    // The Index-th of the ten handlers and its event.
    std::pair<TCallBackEvent, TNotifyEvent> Handler(size_t Index) const;
    static constexpr size_t HandlerCount = 10;

    std::shared_ptr<TState> FState;
    std::atomic<TOrvComApi*> FOrvCom{nullptr};
    std::atomic<TComponent*> FOrvTrace{nullptr};
    std::atomic<int> FEmptyScreenDelay{0};
    std::atomic<int> FWaitTimeout{DefaultWaitTimeout};
    std::atomic<int> FFirstUnlockTimeout{DefaultFirstUnlockTimeout};
    TClock FClock;
};
