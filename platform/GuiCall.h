#pragma once
// Runs calls on the GUI thread: the stand-in for a hidden window of a given class name
// that threads send or post messages to.
//
//  Send  - runs the call on the GUI thread and waits for it; on the GUI thread itself it
//          runs directly. An exception raised by the call is carried back and rethrown.
//  Post  - queues the call and returns at once.
//
// One object per class name, shared by its users: Acquire() counts a user (the first
// creates the object), Release() drops one (the last destroys it; calls still queued are
// abandoned and their senders get EGuiCallAbandoned). Without a QCoreApplication there is
// no GUI thread and every call runs directly on the caller's thread.
//
// Calls are handed over through this object's own queue under a std::mutex, so the
// hand-over is visible to ThreadSanitizer; Qt only wakes the GUI thread to drain it.
// A GUI thread that must wait for a worker waits pumping (ManualResetEvent.h), which keeps
// draining calls so that a worker sending to it can never deadlock.

#include "Exception.h"
#include "ManualResetEvent.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

ORV_EXCEPTION(EGuiCallAbandoned, Exception);

class TGuiCallWindow {
public:
    using TCall = std::function<void()>;

    static std::shared_ptr<TGuiCallWindow> Acquire(const std::string& ClassName);
    static void Release(const std::string& ClassName);
    // The live object of that class name, or null.
    static std::shared_ptr<TGuiCallWindow> Find(const std::string& ClassName);
    static int UserCount(const std::string& ClassName);

    // True on the thread of the QCoreApplication, or when there is none.
    static bool IsGuiThread();

    void Send(TCall Call);
    void Post(TCall Call);
    // Runs the calls queued so far; GUI thread only. They run inside an event, as when Qt
    // delivers the wake-up (Qt's deferred deletes made there follow its rules for events).
    void RunPending();
    // RunPending of every live window (a pumping wait's step).
    static void RunAllPending();

    const std::string& ClassName() const { return FClassName; }

    ~TGuiCallWindow();

    struct TImpl;

private:
    explicit TGuiCallWindow(std::string ClassName);
    std::string FClassName;
    std::unique_ptr<TImpl> FImpl;
    friend struct TImpl;
};

// One user's share of a GUI-call window: the use is taken on the first Acquire and given
// back by Reset or the destructor, however often Acquire was called in between.
class TGuiCallUse {
public:
    explicit TGuiCallUse(std::string ClassName) : FClassName(std::move(ClassName)) {}
    ~TGuiCallUse() { Reset(); }
    TGuiCallUse(const TGuiCallUse&) = delete;
    TGuiCallUse& operator=(const TGuiCallUse&) = delete;

    std::shared_ptr<TGuiCallWindow> Acquire();
    // The window while the use is held, else null.
    std::shared_ptr<TGuiCallWindow> Window() const;
    void Reset();

private:
    const std::string FClassName;
    mutable std::mutex FLock;
    std::shared_ptr<TGuiCallWindow> FWindow;
};

// Waits until Done() is true or Timeout passes, pumping on the GUI thread (WaitUntil).
// Nothing tells it when Done() changes, so it looks again every millisecond or two; a
// wait that has an event to wake it uses WaitUntil with that event. Returns Done().
// The application's quit does not end it: waits for threads that must be gone before
// their memory goes use it.
bool PumpingWait(const std::function<bool()>& Done, std::chrono::milliseconds Timeout);

// Waits that an application or a person asked for (a sync component's, a macro's play, a
// script's run) end when the application quits, so that a program closed during one ends
// at once: quit() or exit(), also one made before the wait began while the main loop is
// still ending. The main loop still ends after them.
//
// RunUnlessQuitting runs Body on the GUI thread inside a nested loop, which Qt ends
// together with every other loop when the application quits; Quitting() tells Body so. A
// loop that starts while the application is ending returns at once, and Body does not run.
// Returns false when the application quits (before Body or during it). Off the GUI thread
// Body just runs, and Quitting() stays false.
bool RunUnlessQuitting(const std::function<void(const std::function<bool()>& Quitting)>& Body);

// WaitUntil pumping, ended as Stopped by the application's quit. A wait that is over at
// once returns without a loop.
TWaitEnd WaitUntilOrQuit(const std::function<bool()>& Ready, std::initializer_list<const TManualResetEvent*> Events,
                         std::chrono::milliseconds Timeout, const std::function<bool()>& Stop = {},
                         std::chrono::milliseconds Poll = std::chrono::milliseconds(0));
