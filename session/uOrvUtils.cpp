#include "uOrvUtils.h"

#include "ByteString.h"
#include "GuiCall.h"
#include "OwnerFreed.h"
#include "uOrvLog.h"


#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// The GUI-call object through which worker threads run code on the GUI thread and wait.
constexpr const char* kThreadSyncWindow = "TThreadSynchronize";

void ApplyPriority(std::thread& Thread, TThreadPriority Priority)
{
    // Linux honours only the idle class for ordinary threads; the other levels stay normal.
    sched_param param{};
    param.sched_priority = 0;
    pthread_setschedparam(Thread.native_handle(), Priority == tpIdle ? SCHED_IDLE : SCHED_OTHER, &param);
}

} // namespace

struct TThreadedTimer::TShared {
    std::mutex Lock;
    std::condition_variable Wake;
    TThreadedTimer* Owner = nullptr;
    bool Enabled = false;
    bool Running = false;    // the thread counts (enabled with a usable interval)
    bool Signalled = false;  // ends the current wait without a tick
    bool Terminated = false;
    bool AllowZero = false;
    unsigned Interval = 1000;
    TThreadPriority Priority = tpNormal;
    TNotifyEvent OnTimer;
    std::atomic<bool> Finished{false};
    TGuiCallUse Window{kThreadSyncWindow};
    std::thread Thread;

    // Under Lock.
    void Enable(bool Value)
    {
        if (Value == Enabled)
            return;
        Enabled = Value;
        if (Value) {
            if (Interval > 0 || AllowZero) {
                Running = true;
                Signalled = true;
            }
        } else {
            Running = false;
        }
        Wake.notify_all();
    }

    // Runs on the GUI thread.
    void Tick()
    {
        TNotifyEvent handler;
        {
            std::lock_guard<std::mutex> g(Lock);
            if (Terminated || !Enabled)
                return;
            handler = OnTimer;
        }
        if (!handler)
            return;
        // A timer freed inside OnTimer must not wait for the tick that waits for it.
        THandlerScope scope(this, this);
        handler(Owner);
    }

    void Run(std::shared_ptr<TShared> Self)
    {
        std::unique_lock<std::mutex> lk(Lock);
        while (!Terminated) {
            if (!Running) {
                Wake.wait(lk, [&] { return Running || Terminated; });
                Signalled = false; // counting starts afresh
                continue;
            }
            const bool woken = Wake.wait_for(lk, std::chrono::milliseconds(Interval),
                                             [&] { return Signalled || Terminated || !Running; });
            if (Terminated)
                break;
            if (woken) {
                Signalled = false;
                continue;
            }
            std::shared_ptr<TGuiCallWindow> window = Window.Window();
            lk.unlock();
            try {
                if (window)
                    window->Send([Self] { Self->Tick(); });
            } catch (...) {
                // An OnTimer that raises costs that tick only; the timer keeps running.
                MsgLog(1, "OnTimer: " + ExceptionMessage(std::current_exception()));
            }
            lk.lock();
        }
        Finished.store(true);
    }
};

TThreadedTimer::TThreadedTimer(TComponent* AOwner) : TQtComponent<QObject>(AOwner), FShared(std::make_shared<TShared>())
{
    FShared->Owner = this;
    FShared->Window.Acquire();
    FShared->Thread = std::thread([s = FShared] { s->Run(s); });
}

TThreadedTimer::~TThreadedTimer()
{
    {
        std::lock_guard<std::mutex> g(FShared->Lock);
        FShared->Terminated = true;
        FShared->Running = false;
        FShared->Signalled = true;
        FShared->Wake.notify_all();
    }
    if (THandlerScope::Inside(FShared.get())) {
        // Freed from OnTimer: the thread waits for this very handler, so it is let go.
        // Back from the tick it sees Terminated and ends, touching only the shared state.
        FShared->Thread.detach();
        return;
    }
    // A tick may be waiting for the GUI thread: keep serving it until the thread ends.
    PumpingWait([s = FShared] { return s->Finished.load(); }, std::chrono::hours(1));
    if (FShared->Thread.joinable())
        FShared->Thread.join();
    FShared->Window.Reset();
}

bool TThreadedTimer::Enabled() const
{
    std::lock_guard<std::mutex> g(FShared->Lock);
    return FShared->Enabled;
}

void TThreadedTimer::SetEnabled(bool Value)
{
    std::lock_guard<std::mutex> g(FShared->Lock);
    FShared->Enable(Value);
}

unsigned TThreadedTimer::Interval() const
{
    std::lock_guard<std::mutex> g(FShared->Lock);
    return FShared->Interval;
}

void TThreadedTimer::SetInterval(unsigned Value)
{
    std::lock_guard<std::mutex> g(FShared->Lock);
    if (Value == FShared->Interval)
        return;
    // Disable, store, restore: a running timer counts the new interval from now.
    const bool enabled = FShared->Enabled;
    FShared->Enable(false);
    FShared->Interval = Value;
    FShared->Enable(enabled);
}

bool TThreadedTimer::AllowZero() const
{
    std::lock_guard<std::mutex> g(FShared->Lock);
    return FShared->AllowZero;
}

void TThreadedTimer::SetAllowZero(bool Value)
{
    std::lock_guard<std::mutex> g(FShared->Lock);
    FShared->AllowZero = Value;
}

TThreadPriority TThreadedTimer::ThreadPriority() const
{
    std::lock_guard<std::mutex> g(FShared->Lock);
    return FShared->Priority;
}

void TThreadedTimer::SetThreadPriority(TThreadPriority Value)
{
    std::lock_guard<std::mutex> g(FShared->Lock);
    FShared->Priority = Value;
    ApplyPriority(FShared->Thread, Value);
}

TNotifyEvent TThreadedTimer::OnTimer() const
{
    std::lock_guard<std::mutex> g(FShared->Lock);
    return FShared->OnTimer;
}

void TThreadedTimer::SetOnTimer(TNotifyEvent Value)
{
    std::lock_guard<std::mutex> g(FShared->Lock);
    FShared->OnTimer = std::move(Value);
}
