#include "GuiCall.h"

#include "QuitCases.h"
#include "support/TestSupport.h"
#include "support/ThreadState.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

// Sends from several workers run on the GUI thread, one at a time, each sender's calls in
// its own order, and an exception raised there reaches the sender.
TEST(GuiCallThreads, SendsRunOnGuiThreadInOrderAndCarryExceptions)
{
    auto window = TGuiCallWindow::Acquire("TestWindow");
    QThread* gui = QCoreApplication::instance()->thread();
    constexpr int kWorkers = 4, kCalls = 50;
    std::vector<std::vector<int>> seen(kWorkers);
    std::atomic<int> wrongThread{0}, caught{0}, finished{0};

    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < kCalls; ++i) {
                window->Send([&, w, i] {
                    if (QThread::currentThread() != gui)
                        ++wrongThread;
                    seen[w].push_back(i); // GUI thread only: no lock needed
                });
            }
            try {
                window->Send([] { throw Exception("from the GUI thread"); });
            } catch (const Exception& e) {
                if (e.Message() == "from the GUI thread")
                    ++caught;
            }
            ++finished;
        });
    EXPECT_TRUE(WaitFor([&] { return finished == kWorkers; }));
    for (auto& t : workers)
        t.join();

    EXPECT_EQ(wrongThread, 0);
    EXPECT_EQ(caught, kWorkers);
    for (const auto& s : seen) {
        ASSERT_EQ(s.size(), size_t(kCalls));
        for (int i = 0; i < kCalls; ++i)
            EXPECT_EQ(s[i], i);
    }
    TGuiCallWindow::Release("TestWindow");
}

TEST(GuiCallThreads, SendOnGuiThreadRunsDirectlyAndPostRunsLater)
{
    auto window = TGuiCallWindow::Acquire("TestWindow2");
    bool ran = false;
    window->Send([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_THROW(window->Send([] { throw Exception("x"); }), Exception);

    bool posted = false;
    window->Post([&] { posted = true; });
    EXPECT_FALSE(posted);
    EXPECT_TRUE(WaitFor([&] { return posted; }));
    TGuiCallWindow::Release("TestWindow2");
}

TEST(GuiCallThreads, UserCountingCreatesAndDestroys)
{
    EXPECT_EQ(TGuiCallWindow::Find("Counted"), nullptr);
    auto a = TGuiCallWindow::Acquire("Counted");
    auto b = TGuiCallWindow::Acquire("Counted");
    EXPECT_EQ(a, b);
    EXPECT_EQ(TGuiCallWindow::UserCount("Counted"), 2);
    TGuiCallWindow::Release("Counted");
    EXPECT_NE(TGuiCallWindow::Find("Counted"), nullptr);
    TGuiCallWindow::Release("Counted");
    EXPECT_EQ(TGuiCallWindow::Find("Counted"), nullptr);
    TGuiCallWindow::Release("Counted"); // one too many: ignored
    EXPECT_EQ(TGuiCallWindow::UserCount("Counted"), 0);
}

// The GUI thread waits for a worker that itself sends to the GUI thread: no deadlock.
TEST(GuiCallThreads, PumpingWaitServesASenderItWaitsFor)
{
    auto window = TGuiCallWindow::Acquire("TestWindow3");
    std::atomic<bool> done{false};
    int value = 0;
    std::thread worker([&] {
        window->Send([&] { value = 42; });
        done = true;
    });
    EXPECT_TRUE(PumpingWait([&] { return done.load(); }, std::chrono::seconds(10)));
    worker.join();
    EXPECT_EQ(value, 42);
    TGuiCallWindow::Release("TestWindow3");
}

// The application's quit ends the waits made to end on it, at once and as Stopped, and
// holds the others: a wait for a worker's end still serves the worker's last call and sees
// it end. The application's loop still ends after both, with the code given.
TEST(GuiCallThreads, TheApplicationsQuitEndsOnlyTheWaitsMadeForIt)
{
    auto window = TGuiCallWindow::Acquire("QuitWindow");
    for (const TQuitCase& c : QuitCases()) {
        SCOPED_TRACE(c.Name);
        TManualResetEvent late;
        std::optional<TWaitEnd> asked;
        bool held = false;
        bool served = false;
        const int code = RunQuitting(c, [&] { late.Set(); }, [&] {
            asked = WaitUntilOrQuit({}, {&late}, std::chrono::minutes(10));
            std::atomic<bool> done{false};
            std::thread worker([&] {
                window->Send([&] { served = true; });
                done = true;
            });
            held = PumpingWait([&] { return done.load(); }, std::chrono::minutes(10));
            worker.join();
        });
        EXPECT_EQ(code, c.Code);
        EXPECT_EQ(asked, std::optional<TWaitEnd>(TWaitEnd::Stopped));
        EXPECT_TRUE(held);
        EXPECT_TRUE(served);
    }
    TGuiCallWindow::Release("QuitWindow");

    // What the body throws reaches the caller, not the loop it ran in.
    EXPECT_THROW(RunUnlessQuitting([](const std::function<bool()>&) { throw Exception("from the body"); }), Exception);
}

// A call on the GUI thread runs inside an event whichever way it gets there: run by a wait
// before Qt delivered its wake-up, or delivered by Qt. So a deleteLater made in the call is
// carried out once the call has returned and the wait goes on, before a main loop has ever
// run as inside one, and never early, by a loop the call itself runs.
TEST(GuiCallThreads, ADeleteLaterMadeInACallIsCarriedOutWhenTheCallHasReturned)
{
    auto window = TGuiCallWindow::Acquire("DeleteLaterWindow");
    struct TCase {
        const char* Name;
        bool RunByTheWait; // else delivered by Qt
        bool InALoop;      // inside a running event loop, else before any
    };
    const TCase cases[] = {
        {"run by the wait, no loop running", true, false},
        {"delivered, no loop running", false, false},
        {"run by the wait, inside a loop", true, true},
        {"delivered, inside a loop", false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QPointer<QObject> doomed = new QObject;
        bool ran = false;
        bool keptThroughItsOwnLoop = false;
        bool gone = false;
        const auto program = [&] {
            window->Post([&] {
                ran = true;
                doomed->deleteLater();
                QCoreApplication::sendPostedEvents(); // what a loop the call ran would deliver
                keptThroughItsOwnLoop = !doomed.isNull();
            });
            if (c.RunByTheWait)
                TGuiCallWindow::RunAllPending(); // as a pumping wait's step runs it
            else
                QCoreApplication::sendPostedEvents();
            gone = PumpingWait([&] { return doomed.isNull(); }, std::chrono::seconds(10));
        };
        if (c.InALoop) {
            QEventLoop loop;
            QTimer::singleShot(0, &loop, [&] {
                program();
                loop.quit();
            });
            loop.exec();
        } else {
            program();
        }
        EXPECT_TRUE(ran);
        EXPECT_TRUE(keptThroughItsOwnLoop);
        EXPECT_TRUE(gone);
        delete doomed.data();
    }
    TGuiCallWindow::Release("DeleteLaterWindow");
}

// A sender whose window goes away before its call ran is released with an error.
TEST(GuiCallThreads, AbandonedSendIsReleased)
{
    auto window = TGuiCallWindow::Acquire("Doomed");
    std::atomic<bool> abandoned{false}, ran{false};
    std::atomic<int> tid{0};
    std::thread worker([&, w = window] {
        tid = ThisThreadId();
        try {
            w->Send([&] { ran = true; });
        } catch (const EGuiCallAbandoned&) {
            abandoned = true;
        }
    });
    // The GUI thread does not pump here, so the call cannot have run before the release;
    // the worker sleeps once its call is queued.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(tid && ThreadSleeps(tid)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    TGuiCallWindow::Release("Doomed");
    window.reset();
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_TRUE(abandoned);
    EXPECT_FALSE(ran);
}

} // namespace

// A posted call that gives back the last use of its window (a component freeing itself)
// destroys the window while the window's own event is draining the queue.
TEST(GuiCallThreads, CallThatReleasesTheLastUseOfItsWindow)
{
    auto use = std::make_unique<TGuiCallUse>("TestWindowFreedByItsCall");
    std::shared_ptr<TGuiCallWindow> window = use->Acquire();
    std::atomic<int> ran{0};
    std::thread([&] {
        window->Post([&] {
            ++ran;
            use.reset();
        });
        window->Post([&] { ++ran; });
    }).join();
    window.reset();
    // The plain event loop, not PumpingWait: nothing else holds the window meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (use && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::sendPostedEvents();
        std::this_thread::yield();
    }
    EXPECT_FALSE(use);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(TGuiCallWindow::UserCount("TestWindowFreedByItsCall"), 0);
    EXPECT_EQ(ran.load(), 1); // the call queued behind it was abandoned with the window
}
