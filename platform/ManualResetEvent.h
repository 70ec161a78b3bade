#pragma once
// A manual-reset event, and the one way in this code to wait for events or conditions.
//
// TManualResetEvent stays set until it is reset; every waiter sees it. Its state lives in a
// shared core that each waiter holds for the length of its wait, so an owner may be freed
// while a wait on its events is still unwinding (a pumping wait that ran the handler
// freeing it).
//
// WaitUntil waits until Ready() holds, the time-out passes or, after a pumping step,
// Stop() holds. Ready is checked at the start, whenever one of the events given is set,
// and after each pumping step; with a Poll interval also every Poll, for conditions that
// no event reports. Two ways of waiting:
//
//  plain    a timed wait on a condition variable that the events wake.
//  pumping  only on the GUI thread (the QCoreApplication's): a nested event loop runs the
//           thread's events and queued GUI calls, one batch per step, until an event is
//           set (the setter posts a wake-up to the waiting thread), the time runs out or
//           Stop() holds. Anywhere else, and without a QCoreApplication, waits are plain.
//
// The deadline comes from the monotonic clock. No lock is held while a wait blocks or
// pumps, so a handler run by the pump may set, reset or wait on events itself.

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>

class TManualResetEvent {
public:
    explicit TManualResetEvent(bool InitiallySet = false);
    ~TManualResetEvent();
    TManualResetEvent(const TManualResetEvent&) = delete;
    TManualResetEvent& operator=(const TManualResetEvent&) = delete;

    // Sets the event and wakes every waiter on it.
    void Set();
    void Reset();
    bool IsSet() const;

    struct TCore;

private:
    friend class TEventWaiter;
    std::shared_ptr<TCore> FCore;
};

enum class TWaitMode { Plain, Pumping };
enum class TWaitEnd { Ready, TimedOut, Stopped };

// Ready empty: ready when one of Events is set. A Timeout of 0 or less checks Ready once.
TWaitEnd WaitUntil(const std::function<bool()>& Ready, std::initializer_list<const TManualResetEvent*> Events,
                   std::chrono::milliseconds Timeout, TWaitMode Mode, const std::function<bool()>& Stop = {},
                   std::chrono::milliseconds Poll = std::chrono::milliseconds(0));

// Whether a pumping wait on the calling thread would run its event loop.
bool WaitCanPump();
