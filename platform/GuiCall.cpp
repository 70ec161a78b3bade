#include "GuiCall.h"

#include "ManualResetEvent.h"
#include "OwnerFreed.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace {

struct TJob {
    TGuiCallWindow::TCall Call;
    // Set only for a sent call: the sender waits on it.
    struct TWait {
        std::mutex Lock;
        std::condition_variable Done;
        bool Finished = false;
        std::exception_ptr Error;

        // Releases the sender with Error (null: the call ran through).
        void Finish(std::exception_ptr Failure)
        {
            std::lock_guard<std::mutex> g(Lock);
            Error = std::move(Failure);
            Finished = true;
            Done.notify_all();
        }
    };
    std::shared_ptr<TWait> Wait;

    // Releases a sender whose call will never run.
    void Abandon()
    {
        if (Wait)
            Wait->Finish(std::make_exception_ptr(EGuiCallAbandoned("GUI call window is gone")));
    }
};

const QEvent::Type DrainEvent = static_cast<QEvent::Type>(QEvent::User + 0x0FFF);

// The live windows by class name and their user counts. Never destroyed, so
// that components freed during static destruction (the global event manager)
// still find it.
struct TRegistry {
    std::mutex Lock;
    std::map<std::string, std::shared_ptr<TGuiCallWindow>> Windows;
    std::map<std::string, int> Users;
};
TRegistry& Registry()
{
    static TRegistry* registry = new TRegistry;
    return *registry;
}

// Qt hands a window made on a worker thread over to the GUI thread through its own
// queue, which ThreadSanitizer cannot see. The constructing thread and every event take
// this lock, so the GUI thread's first touch of a window's members (its Lock included)
// is ordered after their construction.
std::mutex& HandOver()
{
    static std::mutex lock;
    return lock;
}

} // namespace

struct TGuiCallWindow::TImpl : QObject {
    TImpl() { std::lock_guard<std::mutex> g(HandOver()); }

    std::mutex Lock;
    std::deque<TJob> Jobs;
    bool Closed = false;
    // GUI thread only. A call may give back the last use of this window (a component
    // freeing itself); the object then goes when the outermost drain is done with it.
    int Draining = 0;
    bool DeleteWhenDrained = false;

    bool event(QEvent* e) override
    {
        // The wake-up event was made under Lock on the posting thread and handed
        // over by Qt's queue, which ThreadSanitizer cannot see; taking Lock makes
        // the hand-over visible.
        {
            std::lock_guard<std::mutex> h(HandOver());
        }
        {
            std::lock_guard<std::mutex> g(Lock);
        }
        if (e->type() != DrainEvent)
            return QObject::event(e);
        Drain();
        return true;
    }

    // Runs every queued job on the calling (GUI) thread. Never lets an exception
    // out. May free this object (see DeleteWhenDrained): touch nothing after it.
    void Drain()
    {
        ++Draining;
        DrainJobs();
        if (--Draining == 0 && DeleteWhenDrained)
            delete this;
    }

    void DrainJobs()
    {
        for (;;) {
            TJob job;
            {
                std::lock_guard<std::mutex> g(Lock);
                if (Jobs.empty())
                    return;
                job = std::move(Jobs.front());
                Jobs.pop_front();
            }
            std::exception_ptr error;
            try {
                job.Call();
            } catch (...) {
                error = std::current_exception();
            }
            // Moved, not copied: the sender takes the only reference (see Send).
            if (job.Wait)
                job.Wait->Finish(std::move(error));
        }
    }

    void Enqueue(TJob job)
    {
        QEvent* wake = nullptr;
        {
            std::lock_guard<std::mutex> g(Lock);
            if (Closed) {
                job.Abandon();
                return;
            }
            // One wake-up event serves a whole batch: only the first job of a batch
            // posts.
            if (Jobs.empty())
                wake = new QEvent(DrainEvent);
            Jobs.push_back(std::move(job));
        }
        if (wake)
            QCoreApplication::postEvent(this, wake);
    }

    void Close()
    {
        std::deque<TJob> left;
        {
            std::lock_guard<std::mutex> g(Lock);
            Closed = true;
            left.swap(Jobs);
        }
        for (TJob& job : left)
            job.Abandon();
    }
};

TGuiCallWindow::TGuiCallWindow(std::string ClassName)
    : FClassName(std::move(ClassName))
    , FImpl(new TImpl)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        if (FImpl->thread() != app->thread())
            FImpl->moveToThread(app->thread());
}

TGuiCallWindow::~TGuiCallWindow()
{
    FImpl->Close();
    // The QObject belongs to the GUI thread: delete it there.
    TImpl* impl = FImpl.release();
    if (IsGuiThread()) {
        if (impl->Draining > 0)
            impl->DeleteWhenDrained = true; // a call of its own queue let it go
        else
            delete impl;
    } else
        impl->deleteLater();
}

bool TGuiCallWindow::IsGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

std::shared_ptr<TGuiCallWindow> TGuiCallWindow::Acquire(const std::string& ClassName)
{
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.Lock);
    auto& w = r.Windows[ClassName];
    if (!w)
        w.reset(new TGuiCallWindow(ClassName));
    ++r.Users[ClassName];
    return w;
}

void TGuiCallWindow::Release(const std::string& ClassName)
{
    std::shared_ptr<TGuiCallWindow> last;
    {
        TRegistry& r = Registry();
        std::lock_guard<std::mutex> g(r.Lock);
        auto u = r.Users.find(ClassName);
        if (u == r.Users.end() || u->second <= 0)
            return;
        if (--u->second == 0) {
            r.Users.erase(u);
            auto w = r.Windows.find(ClassName);
            if (w != r.Windows.end()) {
                last = std::move(w->second);
                r.Windows.erase(w);
            }
        }
    }
    // The window is gone for everyone: queued sends are abandoned now, later ones
    // at once. Holders of other shared references keep the object itself alive
    // until they are done.
    if (last)
        last->FImpl->Close();
}

std::shared_ptr<TGuiCallWindow> TGuiCallWindow::Find(const std::string& ClassName)
{
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.Lock);
    auto w = r.Windows.find(ClassName);
    return w == r.Windows.end() ? nullptr : w->second;
}

int TGuiCallWindow::UserCount(const std::string& ClassName)
{
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.Lock);
    auto u = r.Users.find(ClassName);
    return u == r.Users.end() ? 0 : u->second;
}

void TGuiCallWindow::Send(TCall Call)
{
    if (IsGuiThread()) {
        Call();
        return;
    }
    // Handlers that run inside this call are inside this thread's handlers too: an object
    // freed there must know that this thread waits for it.
    if (THandlerScope::TFrames carried = THandlerScope::Carry(); !carried.empty())
        Call = [carried = std::move(carried), inner = std::move(Call)] {
            THandlerScope::TCarried scope(carried);
            inner();
        };
    TJob job { std::move(Call), std::make_shared<TJob::TWait>() };
    auto wait = job.Wait;
    FImpl->Enqueue(std::move(job));
    std::exception_ptr error;
    {
        std::unique_lock<std::mutex> g(wait->Lock);
        wait->Done.wait(g, [&] { return wait->Finished; });
        // Taken under the lock, so the exception object changes hands visibly (its
        // count lives in the uninstrumented C++ runtime) and is freed on this
        // thread.
        error = std::move(wait->Error);
    }
    if (error)
        std::rethrow_exception(error);
}

void TGuiCallWindow::Post(TCall Call)
{
    if (!QCoreApplication::instance()) {
        Call();
        return;
    }
    FImpl->Enqueue(TJob { std::move(Call), nullptr });
}

void TGuiCallWindow::RunPending()
{
    if (!IsGuiThread())
        return;
    // Delivered as an event, as the posted wake-up would be, so that a call runs inside an
    // event whichever of the two reaches it first: a deleteLater made there is carried out
    // once control is back in the loop below it, and not only once some loop is started.
    if (QCoreApplication::instance()) {
        QEvent drain(DrainEvent);
        QCoreApplication::sendEvent(FImpl.get(), &drain);
    } else
        FImpl->Drain();
}

void TGuiCallWindow::RunAllPending()
{
    if (!IsGuiThread())
        return;
    std::vector<std::shared_ptr<TGuiCallWindow>> windows;
    {
        TRegistry& r = Registry();
        std::lock_guard<std::mutex> g(r.Lock);
        for (auto& [name, w] : r.Windows)
            windows.push_back(w);
    }
    for (auto& w : windows)
        w->RunPending();
}

bool PumpingWait(const std::function<bool()>& Done, std::chrono::milliseconds Timeout)
{
    const auto poll = std::chrono::milliseconds(WaitCanPump() ? 1 : 2);
    return WaitUntil(Done, {}, Timeout, TWaitMode::Pumping, {}, poll) == TWaitEnd::Ready || Done();
}

bool RunUnlessQuitting(const std::function<void(const std::function<bool()>& Quitting)>& Body)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !TGuiCallWindow::IsGuiThread()) {
        Body([] { return false; });
        return true;
    }
    // A loop that starts drops the quits posted to the application: they are delivered
    // first, so that none is lost and one that ends the application counts here.
    QCoreApplication::sendPostedEvents(app, QEvent::Quit);
    QEventLoop watch;
    bool ran = false;
    bool quitting = false;
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        &watch,
        [&] {
            ran = true;
            const auto ended = [&watch] { return !watch.isRunning(); };
            try {
                Body(ended);
            } catch (...) {
                error = std::current_exception();
            }
            quitting = ended();
            watch.exit();
        },
        Qt::QueuedConnection);
    watch.exec();
    if (error)
        std::rethrow_exception(error);
    return ran && !quitting;
}

TWaitEnd WaitUntilOrQuit(const std::function<bool()>& Ready, std::initializer_list<const TManualResetEvent*> Events,
                         std::chrono::milliseconds Timeout, const std::function<bool()>& Stop,
                         std::chrono::milliseconds Poll)
{
    if (!WaitCanPump())
        return WaitUntil(Ready, Events, Timeout, TWaitMode::Pumping, Stop, Poll);
    const auto deadline = std::chrono::steady_clock::now() + Timeout;
    const TWaitEnd now = WaitUntil(Ready, Events, std::chrono::milliseconds(0), TWaitMode::Pumping, Stop, Poll);
    if (now == TWaitEnd::Ready || Timeout <= std::chrono::milliseconds(0))
        return now;
    TWaitEnd end = TWaitEnd::Stopped;
    RunUnlessQuitting([&](const std::function<bool()>& Quitting) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        end = WaitUntil(Ready, Events, left, TWaitMode::Pumping, [&] { return Quitting() || (Stop && Stop()); }, Poll);
    });
    return end;
}

std::shared_ptr<TGuiCallWindow> TGuiCallUse::Acquire()
{
    std::lock_guard<std::mutex> g(FLock);
    if (!FWindow)
        FWindow = TGuiCallWindow::Acquire(FClassName);
    return FWindow;
}

std::shared_ptr<TGuiCallWindow> TGuiCallUse::Window() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FWindow;
}

void TGuiCallUse::Reset()
{
    std::shared_ptr<TGuiCallWindow> window;
    {
        std::lock_guard<std::mutex> g(FLock);
        window.swap(FWindow);
    }
    if (window)
        TGuiCallWindow::Release(FClassName);
}
