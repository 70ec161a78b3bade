#include "uOrvEvMgr.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kId = 0x591;
constexpr uint32_t kOther = 7;

QThread* GuiThread() { return QCoreApplication::instance()->thread(); }

// A listener whose one method several registrations may share.
struct Listener {
    std::string Name;
    std::vector<std::string>* Log = nullptr;
    int Calls = 0;
    TObject* LastSender = nullptr;
    void Handle(TObject* Sender)
    {
        ++Calls;
        LastSender = Sender;
        if (Log)
            Log->push_back(Name);
    }
    TNotifyEvent Method() { return TNotifyEvent(this, &Listener::Handle); }
};

TEST(EvMgr, PriorityOrderWithEqualPrioritiesInRegistrationOrder)
{
    TOrvEvMgr mgr;
    std::vector<std::string> log;
    Listener a{"a0", &log}, b{"b5", &log}, c{"c5", &log}, d{"d5", &log}, hi{"hi", &log}, lo{"lo", &log};
    mgr.RegisterNotification(&a, kId, a.Method(), false, 0);
    mgr.RegisterNotification(&b, kId, b.Method(), false, 5);
    mgr.RegisterNotification(&c, kId, c.Method(), false, 5);
    mgr.RegisterNotification(&d, kId, d.Method(), false, 5);
    mgr.NotifyEvent(nullptr, kId);
    EXPECT_EQ(log, (std::vector<std::string>{"b5", "c5", "d5", "a0"}));

    log.clear();
    mgr.RegisterNotification(&hi, kId, hi.Method(), false, 100);
    mgr.RegisterNotification(&lo, kId, lo.Method(), false, -3);
    mgr.NotifyEvent(nullptr, kId);
    EXPECT_EQ(log, (std::vector<std::string>{"hi", "b5", "c5", "d5", "a0", "lo"}));

    log.clear();
    mgr.NotifyEvent(nullptr, kOther);
    EXPECT_TRUE(log.empty());
}

TEST(EvMgr, HandlerGetsTheRaisersSender)
{
    TOrvEvMgr mgr;
    Listener a{"a"};
    QObject sender;
    mgr.RegisterNotification(&a, kId, a.Method());
    mgr.NotifyEvent(&sender, kId);
    EXPECT_EQ(a.LastSender, &sender);
}

TEST(EvMgr, UnregisteringInsideAWalkSkipsTheEntryAndDropsIt)
{
    TOrvEvMgr mgr;
    std::vector<std::string> log;
    Listener victim{"victim", &log}, last{"last", &log};
    Listener killer{"killer", &log};
    mgr.RegisterNotification(&killer, kId,
                             TNotifyEvent::Bind(&killer, "kill", [&](TObject*) {
                                 log.push_back("killer");
                                 mgr.UnRegisterNotification(kId, victim.Method());
                             }),
                             false, 10);
    mgr.RegisterNotification(&victim, kId, victim.Method(), false, 5);
    mgr.RegisterNotification(&last, kId, last.Method(), false, 0);
    EXPECT_EQ(mgr.RegistrationCount(), 3);

    mgr.NotifyEvent(nullptr, kId);
    EXPECT_EQ(log, (std::vector<std::string>{"killer", "last"}));
    EXPECT_EQ(mgr.RegistrationCount(), 2); // the walk that met the cleared entry dropped it

    log.clear();
    mgr.NotifyEvent(nullptr, kId);
    EXPECT_EQ(log, (std::vector<std::string>{"killer", "last"}));
}

TEST(EvMgr, SameMethodOnTwoObjectsIsUnregisteredPerObject)
{
    TOrvEvMgr mgr;
    Listener first{"first"}, second{"second"};
    mgr.RegisterNotification(&first, kId, first.Method());
    mgr.RegisterNotification(&second, kId, second.Method());
    mgr.UnRegisterNotification(kId, second.Method());
    mgr.UnRegisterNotification(kId, second.Method()); // a second time: nothing to clear
    mgr.UnRegisterNotification(kOther, first.Method()); // never registered for that id
    mgr.NotifyEvent(nullptr, kId);
    EXPECT_EQ(first.Calls, 1);
    EXPECT_EQ(second.Calls, 0);
}

TEST(EvMgr, ReRegisteringAfterUnregisterWorks)
{
    TOrvEvMgr mgr;
    Listener a{"a"};
    mgr.RegisterNotification(&a, kId, a.Method());
    mgr.UnRegisterNotification(kId, a.Method());
    mgr.RegisterNotification(&a, kId, a.Method());
    mgr.NotifyEvent(nullptr, kId);
    EXPECT_EQ(a.Calls, 1);
    // The cleared entry does not absorb the next unregistration.
    mgr.UnRegisterNotification(kId, a.Method());
    mgr.NotifyEvent(nullptr, kId);
    EXPECT_EQ(a.Calls, 1);
}

TEST(EvMgr, RaisingHandlerEndsThatWalkOnly)
{
    TOrvEvMgr mgr;
    std::vector<std::string> log;
    Listener after{"after", &log};
    int raises = 0;
    mgr.RegisterNotification(nullptr, kId, TNotifyEvent::FromCallable([&](TObject*) {
                                 log.push_back("raiser");
                                 if (raises++ == 0)
                                     throw Exception("boom");
                             }),
                             false, 5);
    mgr.RegisterNotification(&after, kId, after.Method(), false, 0);
    EXPECT_NO_THROW(mgr.NotifyEvent(nullptr, kId));
    EXPECT_EQ(log, (std::vector<std::string>{"raiser"}));
    log.clear();
    mgr.NotifyEvent(nullptr, kId);
    EXPECT_EQ(log, (std::vector<std::string>{"raiser", "after"}));
}

TEST(EvMgr, StopNotificationsAndDesignTimeDeliverNothing)
{
    TOrvEvMgr mgr;
    Listener a{"a"};
    mgr.RegisterNotification(&a, kId, a.Method());
    mgr.StopNotifications();
    mgr.NotifyEvent(nullptr, kId);
    EXPECT_EQ(a.Calls, 0);

    TOrvEvMgr designing;
    designing.SetDesigning(true);
    designing.RegisterNotification(&a, kId, a.Method());
    EXPECT_EQ(designing.RegistrationCount(), 0);
}

TEST(EvMgr, NotificatorListKeepsEachOnceAndUnregisteringItLeavesEntries)
{
    TOrvEvMgr mgr;
    Listener a{"a"};
    mgr.RegisterNotification(&a, kId, a.Method());
    mgr.RegisterNotification(&a, kOther, a.Method());
    EXPECT_TRUE(mgr.HasNotificator(&a));
    mgr.UnRegisterNotificator(&a);
    EXPECT_FALSE(mgr.HasNotificator(&a));
    mgr.NotifyEvent(nullptr, kId);
    EXPECT_EQ(a.Calls, 1);
}

TEST(EvMgr, GlobalManagerDelivers)
{
    ASSERT_NE(EvMgr, nullptr);
    Listener a{"a"};
    EvMgr->RegisterNotification(&a, kId, a.Method());
    EvMgr->NotifyEvent(nullptr, kId);
    EvMgr->UnRegisterNotification(kId, a.Method());
    EvMgr->NotifyEvent(nullptr, kId);
    EXPECT_EQ(a.Calls, 1);
}

// ---- threads --------------------------------------------------------------------------

TEST(EvMgrThreads, WindowIsSharedByManagersAndLivesUntilTheLastIsGone)
{
    const int base = TGuiCallWindow::UserCount(TOrvEvMgr::WindowClassName);
    Listener a{"a"};
    auto* m1 = new TOrvEvMgr;
    m1->RegisterNotification(&a, kId, a.Method(), true);
    m1->RegisterNotification(&a, kOther, a.Method(), true); // already a user
    EXPECT_TRUE(m1->SynchronizeEvents());
    EXPECT_EQ(TGuiCallWindow::UserCount(TOrvEvMgr::WindowClassName), base + 1);
    auto* m2 = new TOrvEvMgr;
    m2->SetSynchronizeEvents(true);
    EXPECT_EQ(TGuiCallWindow::UserCount(TOrvEvMgr::WindowClassName), base + 2);
    delete m1;
    EXPECT_NE(TGuiCallWindow::Find(TOrvEvMgr::WindowClassName), nullptr);
    m2->SetSynchronizeEvents(false); // keeps the window until freed
    EXPECT_EQ(TGuiCallWindow::UserCount(TOrvEvMgr::WindowClassName), base + 1);
    delete m2;
    EXPECT_EQ(TGuiCallWindow::UserCount(TOrvEvMgr::WindowClassName), base);
    if (base == 0)
        EXPECT_EQ(TGuiCallWindow::Find(TOrvEvMgr::WindowClassName), nullptr);
}

// A worker's raise runs synchronised entries on the GUI thread while the worker waits,
// the others on the worker; an exception on the GUI thread comes back and ends the walk.
TEST(EvMgrThreads, WorkerRaiseRunsSynchronisedEntriesOnGuiThreadAndCarriesExceptionsBack)
{
    TOrvEvMgr mgr;
    std::mutex lock;
    std::vector<std::pair<std::string, QThread*>> log;
    auto note = [&](const std::string& name) {
        std::lock_guard<std::mutex> g(lock);
        log.emplace_back(name, QThread::currentThread());
    };
    bool raiseOnGui = false; // written before the worker starts
    mgr.RegisterNotification(nullptr, kId, TNotifyEvent::FromCallable([&](TObject*) { note("plain"); }), false, 9);
    mgr.RegisterNotification(nullptr, kId, TNotifyEvent::FromCallable([&](TObject*) {
                                 note("gui");
                                 if (raiseOnGui)
                                     throw Exception("on the GUI thread");
                             }),
                             true, 5);
    mgr.RegisterNotification(nullptr, kId, TNotifyEvent::FromCallable([&](TObject*) { note("tail"); }), false, 0);

    for (bool raise : {false, true}) {
        raiseOnGui = raise;
        log.clear();
        std::atomic<bool> done{false}, threw{false};
        QThread* workerThread = nullptr;
        std::thread worker([&] {
            workerThread = QThread::currentThread();
            try {
                mgr.NotifyEvent(nullptr, kId);
            } catch (...) {
                threw = true;
            }
            done = true;
        });
        ASSERT_TRUE(WaitFor([&] { return done.load(); }));
        worker.join();
        EXPECT_FALSE(threw);
        std::lock_guard<std::mutex> g(lock);
        if (!raise) {
            ASSERT_EQ(log.size(), 3u);
            EXPECT_EQ(log[2].first, "tail");
            EXPECT_EQ(log[2].second, workerThread);
        } else {
            ASSERT_EQ(log.size(), 2u); // the raise ended the walk before "tail"
        }
        EXPECT_EQ(log[0].first, "plain");
        EXPECT_EQ(log[0].second, workerThread);
        EXPECT_EQ(log[1].first, "gui");
        EXPECT_EQ(log[1].second, GuiThread());
    }
}

// On the GUI thread a synchronised entry runs at once, and a handler there may raise
// again and register: nothing waits for itself.
TEST(EvMgrThreads, RaiseOnGuiThreadRunsDirectlyAndHandlersMayRaiseAndRegister)
{
    TOrvEvMgr mgr;
    std::vector<std::string> log;
    Listener late{"late", &log};
    mgr.RegisterNotification(nullptr, kId, TNotifyEvent::FromCallable([&](TObject*) {
                                 log.push_back("outer");
                                 mgr.NotifyEvent(nullptr, kOther);
                                 mgr.RegisterNotification(&late, kId, late.Method(), true, 0);
                             }),
                             true, 5);
    mgr.RegisterNotification(nullptr, kOther, TNotifyEvent::FromCallable([&](TObject*) { log.push_back("inner"); }),
                             true, 0);
    mgr.NotifyEvent(nullptr, kId);
    // The registration made during the walk waits for the next raise.
    EXPECT_EQ(log, (std::vector<std::string>{"outer", "inner"}));
}

// A worker raising while the GUI thread handler registers and unregisters: no deadlock,
// since no lock is held while the worker waits for the GUI thread.
TEST(EvMgrThreads, HandlerOnGuiThreadRegistersWhileWorkerWaits)
{
    TOrvEvMgr mgr;
    std::atomic<int> registered{0};
    Listener extra{"extra"};
    mgr.RegisterNotification(nullptr, kId, TNotifyEvent::FromCallable([&](TObject*) {
                                 mgr.RegisterNotification(&extra, kOther, extra.Method(), true, 0);
                                 mgr.UnRegisterNotification(kOther, extra.Method());
                                 ++registered;
                             }),
                             true, 0);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i)
            mgr.NotifyEvent(nullptr, kId);
        done = true;
    });
    ASSERT_TRUE(WaitFor([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(registered.load(), 20);
}

// Several raisers, registrations and unregistrations at once. An entry unregistered on
// the GUI thread is never run there afterwards, though calls for it may still be queued.
TEST(EvMgrThreads, StressRaisersAndRegistrations)
{
    TOrvEvMgr mgr;
    constexpr int kRaisers = 4, kRaises = 300;
    std::atomic<int> plainCalls{0}, guiCalls{0}, lateCalls{0};
    bool unregisteredOnGui = false; // GUI thread only
    int violations = 0;             // GUI thread only
    std::atomic<int> churnCalls{0};
    int churnObject = 0;
    const TNotifyEvent churn = TNotifyEvent::Bind(&churnObject, "churn", [&](TObject*) { ++churnCalls; });

    mgr.RegisterNotification(nullptr, kId, TNotifyEvent::FromCallable([&](TObject*) { ++plainCalls; }), false, 3);
    const TNotifyEvent doomed = TNotifyEvent::FromCallable([&](TObject*) {
        if (unregisteredOnGui)
            ++violations;
        ++guiCalls;
    });
    mgr.RegisterNotification(nullptr, kId, doomed, true, 2);
    mgr.RegisterNotification(nullptr, kId, TNotifyEvent::FromCallable([&](TObject*) { ++lateCalls; }), true, 1);

    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int r = 0; r < kRaisers; ++r)
        threads.emplace_back([&] {
            for (int i = 0; i < kRaises; ++i)
                mgr.NotifyEvent(nullptr, kId);
            ++finished;
        });
    std::atomic<bool> stopChurn{false};
    std::thread churner([&] {
        while (!stopChurn) {
            mgr.RegisterNotification(&churnObject, kId, churn, false, 2);
            mgr.UnRegisterNotification(kId, churn);
        }
    });

    ASSERT_TRUE(WaitFor([&] { return guiCalls.load() > 50; }));
    mgr.UnRegisterNotification(kId, doomed);
    unregisteredOnGui = true;
    ASSERT_TRUE(WaitFor([&] { return finished.load() == kRaisers; }, std::chrono::seconds(60)));
    for (auto& t : threads)
        t.join();
    stopChurn = true;
    churner.join();

    EXPECT_EQ(violations, 0);
    EXPECT_EQ(plainCalls.load(), kRaisers * kRaises);
    EXPECT_EQ(lateCalls.load(), kRaisers * kRaises);
    EXPECT_LT(guiCalls.load(), kRaisers * kRaises);
}

} // namespace
