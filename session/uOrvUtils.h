#pragma once
// A timer that keeps time on a thread of its own and runs OnTimer on the GUI thread.
// (The notification-area icon that shares its origin lives in ui/uOrvTrayIcon.)

#include "Component.h"
#include "Delegate.h"

#include <QObject>

#include <memory>
#include <string>

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// The timer's waiting happens on its own thread, so it keeps time while the GUI thread is
// busy, and Enabled and Interval may be set from any thread. Each tick runs OnTimer on
// the GUI thread while the timer thread waits, so ticks never overlap; a tick already on
// its way calls OnTimer only if the timer is still enabled when it arrives.
class TThreadedTimer : public TQtComponent<QObject> {
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(unsigned Interval READ Interval WRITE SetInterval)
    Q_PROPERTY(bool AllowZero READ AllowZero WRITE SetAllowZero)
public:
    explicit TThreadedTimer(TComponent* AOwner = nullptr);
    // Stops the thread and waits for it; on the GUI thread it keeps serving GUI calls
    // meanwhile, so a tick in flight cannot hold it up. Freed inside its own OnTimer, it
    // lets the thread go at once instead: that thread is waiting for the handler.
    ~TThreadedTimer() override;

    bool Enabled() const;
    void SetEnabled(bool Value);
    unsigned Interval() const;
    void SetInterval(unsigned Value);
    bool AllowZero() const;
    void SetAllowZero(bool Value);
    TThreadPriority ThreadPriority() const;
    void SetThreadPriority(TThreadPriority Value);

    TNotifyEvent OnTimer() const;
    void SetOnTimer(TNotifyEvent Value);

    struct TShared;

private:
    std::shared_ptr<TShared> FShared;
};
