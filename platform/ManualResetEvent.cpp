#include "ManualResetEvent.h"

#include "GuiCall.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

using Clock = std::chrono::steady_clock;

class TEventWaiter;

struct TManualResetEvent::TCore {
    std::mutex Lock;
    bool Signalled = false;
    std::vector<TEventWaiter*> Waiters;
};

namespace {
const QEvent::Type WakeEvent = static_cast<QEvent::Type>(QEvent::User + 0x0FFE);
} // namespace

// One wait in progress, woken by the events it watches. A setter calls Wake under its
// event's lock, and the waiter leaves every event's list before it goes, so a setter never
// reaches a waiter that is gone.
class TEventWaiter {
public:
    explicit TEventWaiter(bool Pumping)
    {
        if (Pumping)
            FReceiver = std::make_unique<TReceiver>(*this);
    }

    ~TEventWaiter()
    {
        for (const auto& core : FCores) {
            std::lock_guard<std::mutex> g(core->Lock);
            auto& list = core->Waiters;
            list.erase(std::remove(list.begin(), list.end(), this), list.end());
        }
        // Wake-ups still queued for the receiver go with it.
        FReceiver.reset();
    }

    void Watch(const TManualResetEvent& Event)
    {
        const std::shared_ptr<TManualResetEvent::TCore>& core = Event.FCore;
        std::lock_guard<std::mutex> g(core->Lock);
        core->Waiters.push_back(this);
        FCores.push_back(core);
    }

    // Under the setting event's lock.
    void Wake()
    {
        std::lock_guard<std::mutex> g(FLock);
        FWoken = true;
        FWake.notify_all();
        // One wake-up in the queue is enough until the waiting thread has taken it.
        if (FReceiver && !FPosted) {
            FPosted = true;
            QCoreApplication::postEvent(FReceiver.get(), new QEvent(WakeEvent));
        }
    }

    // One of the watched events is set (read through the cores: an event may be gone).
    bool AnySet() const
    {
        return std::any_of(FCores.begin(), FCores.end(), [](const auto& core) {
            std::lock_guard<std::mutex> g(core->Lock);
            return core->Signalled;
        });
    }

    // Plain: until woken or Until.
    void Sleep(Clock::time_point Until)
    {
        std::unique_lock<std::mutex> g(FLock);
        FWake.wait_until(g, Until, [this] { return FWoken; });
        FWoken = false;
    }

private:
    struct TReceiver : QObject {
        explicit TReceiver(TEventWaiter& Owner) : Owner(Owner) {}
        bool event(QEvent* e) override
        {
            // The wake-up was made and posted under this lock: taking it before reading
            // the event makes the hand-over through Qt's queue (whose own locking
            // ThreadSanitizer cannot see) visible to it too.
            {
                std::lock_guard<std::mutex> g(Owner.FLock);
                if (e->type() == WakeEvent) {
                    Owner.FPosted = false;
                    return true;
                }
            }
            return QObject::event(e);
        }
        TEventWaiter& Owner;
    };

    std::mutex FLock;
    std::condition_variable FWake;
    bool FWoken = false;
    bool FPosted = false;
    std::unique_ptr<TReceiver> FReceiver;
    std::vector<std::shared_ptr<TManualResetEvent::TCore>> FCores;
};

TManualResetEvent::TManualResetEvent(bool InitiallySet) : FCore(std::make_shared<TCore>())
{
    FCore->Signalled = InitiallySet;
}

TManualResetEvent::~TManualResetEvent() = default;

void TManualResetEvent::Set()
{
    std::lock_guard<std::mutex> g(FCore->Lock);
    FCore->Signalled = true;
    for (TEventWaiter* w : FCore->Waiters)
        w->Wake();
}

void TManualResetEvent::Reset()
{
    std::lock_guard<std::mutex> g(FCore->Lock);
    FCore->Signalled = false;
}

bool TManualResetEvent::IsSet() const
{
    std::lock_guard<std::mutex> g(FCore->Lock);
    return FCore->Signalled;
}

bool WaitCanPump()
{
    return QCoreApplication::instance() && TGuiCallWindow::IsGuiThread();
}

TWaitEnd WaitUntil(const std::function<bool()>& Ready, std::initializer_list<const TManualResetEvent*> Events,
                   std::chrono::milliseconds Timeout, TWaitMode Mode, const std::function<bool()>& Stop,
                   std::chrono::milliseconds Poll)
{
    const Clock::time_point deadline = Clock::now() + Timeout;
    const bool pump = Mode == TWaitMode::Pumping && WaitCanPump();
    // Watching starts before the first look, so a set between the two is not missed.
    TEventWaiter waiter(pump);
    for (const TManualResetEvent* e : Events)
        waiter.Watch(*e);
    auto ready = [&] { return Ready ? Ready() : waiter.AnySet(); };
    auto stopped = [&] { return Stop && Stop(); };

    // Made when the wait first has to block: a wait that is ready at once, as most are
    // in a brisk dialogue, pays for no event loop.
    std::optional<QEventLoop> loop;
    std::optional<QTimer> timer;
    for (;;) {
        if (ready())
            return TWaitEnd::Ready;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return TWaitEnd::TimedOut;
        const Clock::time_point until = Poll.count() > 0 ? std::min(deadline, now + Poll) : deadline;
        if (!pump) {
            waiter.Sleep(until);
            continue;
        }
        // Calls queued behind the one that runs this wait are served here, since the
        // running one holds their queue.
        TGuiCallWindow::RunAllPending();
        if (stopped())
            return TWaitEnd::Stopped;
        if (ready())
            return TWaitEnd::Ready;
        if (!loop) {
            loop.emplace();
            timer.emplace();
            timer->setSingleShot(true);
            timer->setTimerType(Qt::PreciseTimer);
        }
        // The timer only ends the step when nothing else does.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        timer->start(std::max<std::chrono::milliseconds>(left, std::chrono::milliseconds(1)));
        loop->processEvents(QEventLoop::WaitForMoreEvents);
        if (stopped())
            return TWaitEnd::Stopped;
    }
}
