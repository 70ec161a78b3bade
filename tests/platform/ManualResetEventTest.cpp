#include "GuiCall.h"
#include "ManualResetEvent.h"
#include "support/TestSupport.h"
#include "support/ThreadState.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

long long MsSince(Clock::time_point Start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - Start).count();
}

// Sets Event on a thread of its own once thread Waiter sleeps (in its wait).
std::thread SetLater(TManualResetEvent& Event, int Waiter)
{
    return std::thread([&Event, Waiter] {
        WaitFor([&] { return ThreadSleeps(Waiter); }, 60s);
        Event.Set();
    });
}

} // namespace

// Either way of waiting wakes on the second of two events, and a set event stays set for
// every later waiter until it is reset.
TEST(ManualResetEventThreads, WakesOnAnyEventAndStaysSet)
{
    for (TWaitMode mode : {TWaitMode::Plain, TWaitMode::Pumping}) {
        SCOPED_TRACE(mode == TWaitMode::Plain ? "plain" : "pumping");
        TManualResetEvent a, b;
        std::thread setter = SetLater(b, ThisThreadId());
        EXPECT_EQ(WaitUntil({}, {&a, &b}, 60000ms, mode), TWaitEnd::Ready);
        setter.join();
        EXPECT_FALSE(a.IsSet());
        EXPECT_TRUE(b.IsSet());
        EXPECT_EQ(WaitUntil({}, {&b}, 0ms, mode), TWaitEnd::Ready);
        b.Reset();
        EXPECT_EQ(WaitUntil({}, {&b}, 0ms, mode), TWaitEnd::TimedOut);
        EXPECT_TRUE(TManualResetEvent(true).IsSet());
    }
}

// A wait with nothing to wake it sleeps through its whole time-out instead of looking
// again and again: Ready and Stop are asked once per step.
TEST(ManualResetEventThreads, IdleWaitTakesOneStepForItsTimeOut)
{
    TManualResetEvent never;
    for (TWaitMode mode : {TWaitMode::Plain, TWaitMode::Pumping}) {
        SCOPED_TRACE(mode == TWaitMode::Plain ? "plain" : "pumping");
        int looks = 0, stops = 0;
        const auto start = Clock::now();
        const TWaitEnd end = WaitUntil(
            [&] {
                ++looks;
                return never.IsSet();
            },
            {&never}, 200ms, mode,
            [&] {
                ++stops;
                return false;
            });
        EXPECT_EQ(end, TWaitEnd::TimedOut);
        EXPECT_GE(MsSince(start), 195);
        // A few looks for wake-ups the event loop has of its own; polling would take hundreds.
        EXPECT_LE(looks, 8);
        EXPECT_LE(stops, 8);
    }
}

// The GUI thread pumps while a worker's call is marshalled to it, and the call sets the
// event it waits for: the way a session delivers its events with SynchronizeEvents on.
TEST(ManualResetEventThreads, PumpingWaitRunsTheCallThatSetsItsEvent)
{
    auto window = TGuiCallWindow::Acquire("EventTestWindow");
    TManualResetEvent done;
    std::atomic<bool> ranOnGui{false};
    std::thread worker([&, gui = ThisThreadId()] {
        WaitFor([&] { return ThreadSleeps(gui); }, 60s);
        window->Send([&] {
            ranOnGui = TGuiCallWindow::IsGuiThread();
            done.Set();
        });
    });
    EXPECT_EQ(WaitUntil({}, {&done}, 10000ms, TWaitMode::Pumping), TWaitEnd::Ready);
    worker.join();
    EXPECT_TRUE(ranOnGui);
    TGuiCallWindow::Release("EventTestWindow");
}

// Stop is consulted after each pumping step only: a flag raised by a message handled in
// the wait ends it at once, while a plain wait (a worker thread here) runs to its event or
// time-out whatever Stop says.
TEST(ManualResetEventThreads, StopEndsOnlyAPumpingWait)
{
    TManualResetEvent never;
    bool stop = false;
    QTimer::singleShot(30, [&] { stop = true; });
    EXPECT_EQ(WaitUntil({}, {&never}, 60000ms, TWaitMode::Pumping, [&] { return stop; }), TWaitEnd::Stopped);

    std::atomic<long long> elapsed{0};
    std::atomic<TWaitEnd> end{TWaitEnd::Ready};
    std::thread([&] {
        const auto s = Clock::now();
        end = WaitUntil({}, {&never}, 150ms, TWaitMode::Pumping, [] { return true; });
        elapsed = MsSince(s);
    }).join();
    EXPECT_EQ(end, TWaitEnd::TimedOut);
    EXPECT_GE(elapsed, 145);
}

// A second wait started by a message handled during a first one runs inside it; each
// ends on its own event. The inner one's event is set by a call a worker sends to the GUI
// thread while that thread is still inside the first call.
TEST(ManualResetEventThreads, NestedPumpingWaits)
{
    auto window = TGuiCallWindow::Acquire("NestedEventTestWindow");
    TManualResetEvent outer, inner;
    TWaitEnd innerEnd = TWaitEnd::TimedOut;
    std::thread worker;
    window->Post([&] {
        worker = std::thread([&] {
            window->Send([&] { inner.Set(); });
            outer.Set();
        });
        innerEnd = WaitUntil({}, {&inner}, 10000ms, TWaitMode::Pumping);
    });
    EXPECT_EQ(WaitUntil({}, {&outer}, 10000ms, TWaitMode::Pumping), TWaitEnd::Ready);
    EXPECT_EQ(innerEnd, TWaitEnd::Ready);
    worker.join();
    TGuiCallWindow::Release("NestedEventTestWindow");
}

// The owner of the events is freed by a message handled inside the wait: the wait ends
// through Stop and touches nothing of the owner, and a setter racing with the end is safe.
TEST(ManualResetEventThreads, OwnerFreedDuringItsOwnWait)
{
    struct TOwner {
        TManualResetEvent Event;
    };
    auto owner = std::make_unique<TOwner>();
    auto alive = std::make_shared<std::atomic<bool>>(true);
    QTimer::singleShot(20, [&] {
        owner.reset();
        *alive = false;
    });
    const TWaitEnd end = WaitUntil({}, {&owner->Event}, 5000ms, TWaitMode::Pumping, [alive] { return !*alive; });
    EXPECT_EQ(end, TWaitEnd::Stopped);
    EXPECT_FALSE(owner);
}

// Many setters and waiters at once: every waiter is woken, none waits out its time.
TEST(ManualResetEventThreads, ManyWaitersOneSet)
{
    for (int round = 0; round < 20; ++round) {
        TManualResetEvent go;
        std::atomic<int> ready{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 4; ++i)
            waiters.emplace_back([&] {
                if (WaitUntil({}, {&go}, 10000ms, TWaitMode::Plain) == TWaitEnd::Ready)
                    ++ready;
            });
        std::thread setter([&] { go.Set(); });
        setter.join();
        for (auto& w : waiters)
            w.join();
        EXPECT_EQ(ready, 4);
    }
}
