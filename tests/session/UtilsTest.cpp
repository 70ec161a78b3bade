#include "uOrvUtils.h"

#include "Exception.h"
#include "GuiCall.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Ticks as the GUI thread sees them: when, and on which thread.
struct TickLog {
    std::vector<Clock::time_point> At;
    int WrongThread = 0;
    TObject* Sender = nullptr;
    TNotifyEvent Handler()
    {
        return TNotifyEvent::FromCallable([this](TObject* s) {
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                ++WrongThread;
            Sender = s;
            At.push_back(Clock::now());
        });
    }
    size_t Count() const { return At.size(); }
};

// Pumps the GUI thread for a while, so that any tick that is due can arrive.
void Pump(milliseconds For)
{
    WaitFor([] { return false; }, For);
}

TEST(ThreadedTimerThreads, ANewTimerStaysQuietUntilEnabled)
{
    TThreadedTimer timer;
    TickLog log;
    timer.SetOnTimer(log.Handler());
    timer.SetInterval(20);
    const auto until = Clock::now() + milliseconds(150);
    while (Clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(log.At.empty());
}

TEST(ThreadedTimerThreads, TicksOnGuiThreadAtItsIntervalAndStopsWhenDisabled)
{
    TThreadedTimer timer;
    TickLog log;
    timer.SetOnTimer(log.Handler());
    timer.SetInterval(80);
    const auto start = Clock::now();
    timer.SetEnabled(true);
    ASSERT_TRUE(WaitFor([&] { return log.Count() >= 3; }));
    timer.SetEnabled(false);
    EXPECT_EQ(log.WrongThread, 0);
    EXPECT_EQ(log.Sender, &timer);
    // Never earlier than the interval: the first after enabling, each after the one before.
    EXPECT_GE(std::chrono::duration_cast<milliseconds>(log.At[0] - start).count(), 78);
    for (size_t i = 1; i < log.Count(); ++i)
        EXPECT_GE(std::chrono::duration_cast<milliseconds>(log.At[i] - log.At[i - 1]).count(), 78);

    const size_t seen = log.Count();
    Pump(milliseconds(300));
    EXPECT_EQ(log.Count(), seen);
}

TEST(ThreadedTimerThreads, HandlerThatDisablesGetsNoFurtherTick)
{
    TThreadedTimer timer;
    int ticks = 0;
    timer.SetOnTimer(TNotifyEvent::FromCallable([&](TObject*) {
        ++ticks;
        timer.SetEnabled(false);
    }));
    timer.SetInterval(10);
    timer.SetEnabled(true);
    ASSERT_TRUE(WaitFor([&] { return ticks == 1; }));
    Pump(milliseconds(150));
    EXPECT_EQ(ticks, 1);
}

TEST(ThreadedTimerThreads, ZeroIntervalIdlesUnlessAllowedAndAUsableIntervalStartsIt)
{
    TThreadedTimer timer;
    TickLog log;
    timer.SetOnTimer(log.Handler());
    timer.SetInterval(0);
    timer.SetEnabled(true);
    Pump(milliseconds(200));
    EXPECT_EQ(log.Count(), 0u);
    EXPECT_TRUE(timer.Enabled());

    // Setting a usable interval on an enabled, idle timer starts it.
    timer.SetInterval(40);
    ASSERT_TRUE(WaitFor([&] { return log.Count() >= 2; }));
    timer.SetEnabled(false);

    TThreadedTimer fast;
    std::atomic<int> ticks{0};
    fast.SetOnTimer(TNotifyEvent::FromCallable([&](TObject*) { ++ticks; }));
    fast.SetAllowZero(true);
    fast.SetInterval(0);
    fast.SetEnabled(true);
    EXPECT_TRUE(WaitFor([&] { return ticks.load() >= 20; }));
    fast.SetEnabled(false);
}

// Re-enabling and a new interval both count a full interval from that moment. Each case
// runs a 300 ms timer for 200 ms, restarts the count and takes the first tick. A tick is
// decided under the timer's lock, so when the restart has returned less than 300 ms after
// the first enabling began, no tick of the first count can exist; on a machine so loaded
// that the restart came later, that tick may be in flight, and the case runs again. The
// clock is read before the restart, so a delay inside the call only adds to the interval
// the timer must still keep.
TEST(ThreadedTimerThreads, ReEnablingAndNewIntervalRestartTheCount)
{
    struct TCase {
        const char* Name;
        std::function<void(TThreadedTimer&)> Restart;
        long long Interval;
    };
    const TCase cases[] = {
        {"re-enabled", [](TThreadedTimer& t) { t.SetEnabled(false); t.SetEnabled(true); }, 300},
        {"new interval", [](TThreadedTimer& t) { t.SetInterval(350); }, 350},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        bool ran = false;
        for (int attempt = 0; attempt < 20 && !ran; ++attempt) {
            TThreadedTimer timer;
            TickLog log;
            timer.SetOnTimer(log.Handler());
            timer.SetInterval(300);
            const auto enabling = Clock::now();
            timer.SetEnabled(true);
            Pump(milliseconds(200));
            const auto restarting = Clock::now();
            c.Restart(timer);
            if (Clock::now() - enabling >= milliseconds(300))
                continue;  // too late to tell a tick of the first count from one of the new
            ran = true;
            EXPECT_EQ(log.Count(), 0u);
            ASSERT_TRUE(WaitFor([&] { return log.Count() >= 1; }));
            EXPECT_GE(std::chrono::duration_cast<milliseconds>(log.At[0] - restarting).count(), c.Interval - 2);
        }
        EXPECT_TRUE(ran) << "the machine never restarted the count within 300 ms";
    }
}

TEST(ThreadedTimerThreads, EnabledFromAnotherThreadStillTicksOnGuiThread)
{
    TThreadedTimer timer;
    TickLog log;
    timer.SetOnTimer(log.Handler());
    std::thread worker([&] {
        timer.SetInterval(30);
        timer.SetEnabled(true);
    });
    worker.join();
    ASSERT_TRUE(WaitFor([&] { return log.Count() >= 2; }));
    std::thread stopper([&] { timer.SetEnabled(false); });
    stopper.join();
    EXPECT_EQ(log.WrongThread, 0);
}

TEST(ThreadedTimerThreads, RaisingHandlerDoesNotStopTheTimer)
{
    TThreadedTimer timer;
    int ticks = 0;
    timer.SetOnTimer(TNotifyEvent::FromCallable([&](TObject*) {
        ++ticks;
        throw Exception("tick failed");
    }));
    timer.SetInterval(20);
    timer.SetEnabled(true);
    EXPECT_TRUE(WaitFor([&] { return ticks >= 3; }));
    timer.SetEnabled(false);
}

TEST(ThreadedTimerThreads, FreesCleanlyWhileWaitingOrWithATickInFlight)
{
    {
        auto* idle = new TThreadedTimer;
        delete idle; // disabled: the thread is halted
    }
    {
        auto* waiting = new TThreadedTimer;
        waiting->SetInterval(60000);
        waiting->SetEnabled(true);
        delete waiting; // in the middle of a long wait
    }
    {
        // The GUI thread does not pump, so the tick waits in the queue for it; freeing
        // the timer serves it without running OnTimer.
        auto* busy = new TThreadedTimer;
        int ticks = 0;
        busy->SetOnTimer(TNotifyEvent::FromCallable([&](TObject*) { ++ticks; }));
        busy->SetInterval(5);
        busy->SetEnabled(true);
        std::this_thread::sleep_for(milliseconds(100));
        delete busy;
        Pump(milliseconds(50));
        EXPECT_EQ(ticks, 0);
    }
}

// The application frees the timer from its own OnTimer: the freeing code returns at once
// (the timer thread waits for that very handler), the thread ends by itself, and no tick
// follows.
TEST(ThreadedTimerThreads, FreedFromItsOwnTickLetsTheThreadGo)
{
    struct TCase {
        const char* Name;
        std::function<void(TThreadedTimer*)> Free;
        bool Later; // ticks may still come until the free runs
    };
    const TCase cases[] = {
        {"delete", [](TThreadedTimer* t) { delete t; }, false},
        {"delete from a nested loop",
         [](TThreadedTimer* t) {
             // As a dialog the handler opens, in which the timer is freed.
             QEventLoop loop;
             QTimer::singleShot(0, &loop, [&] {
                 delete t;
                 loop.quit();
             });
             loop.exec();
         },
         false},
        {"deleteLater", [](TThreadedTimer* t) { t->deleteLater(); }, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The timer thread holds a share of the GUI-call object until it ends.
        const int users = TGuiCallWindow::UserCount("TThreadSynchronize");
        auto* timer = new TThreadedTimer;
        QPointer<QObject> alive(timer);
        int ticks = 0;
        bool freed = false;
        timer->SetOnTimer(TNotifyEvent::FromCallable([&](TObject* sender) {
            if (ticks++ == 0) {
                c.Free(static_cast<TThreadedTimer*>(sender));
                freed = true;
            }
        }));
        timer->SetInterval(5);
        timer->SetEnabled(true);
        EXPECT_TRUE(WaitFor([&] { return freed && alive.isNull(); }));
        EXPECT_TRUE(WaitFor([&] { return TGuiCallWindow::UserCount("TThreadSynchronize") == users; }));
        if (!c.Later)
            EXPECT_EQ(ticks, 1);
    }
}

} // namespace
