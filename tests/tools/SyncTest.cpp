// The sync component against a session double that raises its events from a host thread
// (both ways of delivery), against the TN3270E session on the fake host, and its trace
// records.

#include "hosts/FakeTn3270Host.h"
#include "platform/QuitCases.h"
#include "support/TestSupport.h"
#include "support/ThreadState.h"
#include "uOrv3270e.h"
#include "uOrv3287.h"
#include "uOrvMethodTrace.h"
#include "uOrvSync.h"
#include "TraceSupport.h"
#include "uOrvTrace.h"

#include "Exception.h"
#include "GuiCall.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <iconv.h>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

long long MsSince(Clock::time_point Start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - Start).count();
}

// A host thread that runs actions at given times after it was told to start them.
class THostThread {
public:
    THostThread()
        : FThread([this] { Run(); })
    {
    }
    ~THostThread() { Stop(); }

    void At(int Ms, std::function<void()> Action)
    {
        std::lock_guard<std::mutex> g(FLock);
        FActions.emplace(Clock::now() + std::chrono::milliseconds(Ms), std::move(Action));
        FChanged.notify_all();
    }
    // Ends the thread after the action under way; the others are dropped. A session
    // delivering on the GUI thread needs that thread to pump meanwhile.
    void Stop()
    {
        {
            std::lock_guard<std::mutex> g(FLock);
            FStopping = true;
            FChanged.notify_all();
        }
        WaitFor([this] { return FDone.load(); }, 10s);
        if (FThread.joinable())
            FThread.join();
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> g(FLock);
        while (!FStopping) {
            if (FActions.empty()) {
                FChanged.wait(g);
                continue;
            }
            auto next = FActions.begin();
            if (FChanged.wait_until(g, next->first) == std::cv_status::no_timeout)
                continue;
            auto action = std::move(next->second);
            FActions.erase(next);
            g.unlock();
            action();
            g.lock();
        }
        FDone = true;
    }

    std::mutex FLock;
    std::condition_variable FChanged;
    std::multimap<Clock::time_point, std::function<void()>> FActions;
    bool FStopping = false;
    std::atomic<bool> FDone{false};
    std::thread FThread;
};

// A display session without a connection: the test raises its events. Keys with the Enter
// mnemonic lock the keyboard as an AID does and, when AnswerMs is 0 or more, the host
// answers that much later with a screen and an unlock.
class TSessionDouble : public TOrv3270E {
public:
    explicit TSessionDouble(THostThread& Host) : FHost(Host) {}
    ~TSessionDouble() override { StopNotifications(); }

    bool IsConnected() override
    {
        const bool connected = FConnected.load();
        // The reader raising the connect right after the caller looked.
        if (std::function<void()> hook = std::exchange(AfterConnectedCheck, nullptr))
            hook();
        return connected;
    }
    void Connect() override { ++Connects; }
    void Disconnect() override { Raise(ceSessionDisconnected); }
    void SendKeys(const std::string& Text) override
    {
        {
            std::lock_guard<std::mutex> g(FLock);
            FSent.push_back(Text);
        }
        if (Text == "FAIL")
            throw Exception("Invalid Cursor Position");
        if (Text.find("@E") == std::string::npos)
            return;
        Raise(ceSendAid);
        Raise(ceKbdLocked);
        if (AnswerMs >= 0)
            FHost.At(AnswerMs, [this, Text] {
                Show("ANSWER TO " + Text);
                Raise(ceKbdUnLocked);
            });
    }

    // Connected, the connect not yet raised: a reader whose event is still on its way to
    // the GUI thread.
    void ConnectQuietly() { FConnected = true; }
    void Raise(TCallBackEvent Event)
    {
        if (Event == ceSessionConnected)
            FConnected = true;
        if (Event == ceSessionDisconnected || Event == ceSessionConnectFail)
            FConnected = false;
        NotifyEvent(Event);
    }
    // A new screen with Text on row 2 ("" shows an empty screen).
    void Show(const std::string& Text)
    {
        auto screen = std::make_shared<TOrvScreenSnapshot>();
        screen->Resize(24, 80);
        std::copy(Text.begin(), Text.end(), screen->Chars.begin() + 80);
        SetScreenIsEmpty(Text.empty());
        PublishScreen(std::move(screen));
        NotifyEvent(ceScreenChanged);
    }
    // A print job as a printer session frames it: its events only while the document
    // handlers are assigned.
    void PrintJob()
    {
        if (OnStartDocument)
            NotifyEvent(ceStartDocument);
        if (OnEndDocument)
            NotifyEvent(ceEndDocument);
    }
    std::vector<std::string> Sent() const
    {
        std::lock_guard<std::mutex> g(FLock);
        return FSent;
    }

    std::atomic<int> AnswerMs{-1};
    std::atomic<int> Connects{0};
    std::function<void()> AfterConnectedCheck;
    TGuardedEvent<TNotifyEvent> OnStartDocument, OnEndDocument;

private:
    THostThread& FHost;
    std::atomic<bool> FConnected{false};
    mutable std::mutex FLock;
    std::vector<std::string> FSent;
};

// A trace component that keeps the method records as text: "> Wait" for a start record,
// "< Wait,True" for an end record ("< " alone for one without text or result).
class TTraceDouble : public TQtComponent<QObject>, public TOrvMethodTrace {
public:
    void TraceStartMethod(const std::string& Text) override { Records.push_back("> " + Text); }
    void TraceEndMethod(const std::string& Text, std::optional<bool> Result) override
    {
        Records.push_back("< " + Text + (Result ? (*Result ? ",True" : ",False") : ""));
    }
    std::vector<std::string> Records;
};

void MakeConnected(TSessionDouble& S)
{
    S.Raise(ceSessionConnected);
}

// Connected, a screen shown, the keyboard free.
void MakeReady(TSessionDouble& S)
{
    S.Raise(ceSessionConnected);
    S.Show("READY");
    S.Raise(ceKbdUnLocked);
}

// Sync, session double and host thread in one, for either way of delivery.
struct TRig {
    explicit TRig(bool Synchronized)
    {
        if (Synchronized)
            S.SetSynchronizeEvents(true);
        Sync.SetOrvCom(&S);
        Sync.SetWaitTimeout(300);
        Sync.SetFirstUnlockTimeout(300);
        Sync.OnReady = TNotifyEvent::FromCallable([this](TObject* Sender) {
            if (Sender == &Sync)
                ++ReadyCalls;
        });
    }
    ~TRig() { Host.Stop(); }

    THostThread Host;
    TSessionDouble S{Host};
    TOrvSync Sync;
    int ReadyCalls = 0;
};

void Connected(TRig& R)
{
    MakeConnected(R.S);
}

void Ready(TRig& R)
{
    MakeReady(R.S);
}

void AnswerAfter60(TRig& R)
{
    MakeReady(R.S);
    R.S.AnswerMs = 60;
}

struct TCase {
    const char* Name;
    std::function<void(TRig&)> Before;               // on the test thread, before the call
    std::vector<std::pair<int, std::function<void(TSessionDouble&)>>> Host; // ms after the call starts
    std::function<bool(TRig&)> Call;
    bool Result;
    int ReadyCalls;
    int MinMs; // the host's action the call waits for is due then
    std::vector<std::string> Sent;
};

std::function<bool(TRig&)> Keys(const std::string& Keys)
{
    return [Keys](TRig& R) {
        R.Sync.SendKeys(Keys);
        return true;
    };
}

void RunCases(const std::vector<TCase>& Cases, bool Synchronized)
{
    for (const TCase& c : Cases) {
        SCOPED_TRACE(std::string(c.Name) + (Synchronized ? " (synchronised)" : " (unsynchronised)"));
        TRig rig(Synchronized);
        if (c.Before)
            c.Before(rig);
        // Timed from before the host's actions are due, so none can come early.
        const auto start = Clock::now();
        for (const auto& [ms, action] : c.Host)
            rig.Host.At(ms, [&rig, action = action] { action(rig.S); });
        const bool result = c.Call(rig);
        const long long elapsed = MsSince(start);
        rig.Host.Stop();
        EXPECT_EQ(result, c.Result);
        EXPECT_EQ(rig.ReadyCalls, c.ReadyCalls);
        EXPECT_GE(elapsed, c.MinMs);
        EXPECT_EQ(rig.S.Sent(), c.Sent);
    }
}

// The lower bounds are the point of each timing. A wait that an event should end has a
// minute: one that missed the event runs out and gives false.

const std::vector<TCase>& EdgeCases()
{
    static const std::vector<TCase> cases = {
        {"Wait on a ready session returns at once", Ready, {}, [](TRig& R) { return R.Sync.Wait(60000); }, true, 1, 0, {}},
        {"Wait after connecting, no screen: at most the first-unlock limit", Connected, {},
         [](TRig& R) { return R.Sync.Wait(60000); }, false, 0, 295, {}},
        {"Wait after connecting: the first screen and unlock", Connected,
         {{60, [](TSessionDouble& S) { S.Show("LOGON"); }}, {80, [](TSessionDouble& S) { S.Raise(ceKbdUnLocked); }}},
         [](TRig& R) { return R.Sync.Wait(60000); }, true, 1, 75, {}},
        {"Wait after the first screen, before the host frees the keyboard",
         [](TRig& R) {
             MakeConnected(R.S);
             R.S.Show("LOGON");
         },
         {{60, [](TSessionDouble& S) { S.Raise(ceKbdUnLocked); }}}, [](TRig& R) { return R.Sync.Wait(60000); }, true, 1, 55, {}},
        {"Wait with the keyboard locked waits for the unlock",
         [](TRig& R) {
             MakeReady(R.S);
             R.S.Raise(ceKbdLocked);
         },
         {{60, [](TSessionDouble& S) { S.Raise(ceKbdUnLocked); }}}, [](TRig& R) { return R.Sync.Wait(60000); }, true, 1, 55, {}},
        {"Wait on a session never connected waits for the connection", nullptr,
         {{40, MakeConnected}, {60, [](TSessionDouble& S) { S.Show("LOGON"); }}, {80, [](TSessionDouble& S) { S.Raise(ceKbdUnLocked); }}},
         [](TRig& R) { return R.Sync.Wait(60000); }, true, 1, 75, {}},
        {"SendKeys with @W", AnswerAfter60, {}, Keys("a@E@Wb@E"), true, 1, 55,
         {"a@E", "b@E"}},
        {"SendKeys with {wait}", AnswerAfter60, {}, Keys("a@E{wait}b@E"), true, 1, 55, {"a@E", "b@E"}},
        {"SendKeys with @w", AnswerAfter60, {}, Keys("A@E@wB@E"), true, 1, 55,
         {"A@E", "B@E"}},
        {"SendKeys: a marker first and last sends only the text between", Ready, {}, Keys("{WAIT}text@W"), true, 2, 0, {"text"}},
        {"SendKeys: the first wait times out, the rest is dropped", Ready, {}, Keys("a@E@Wb@E"), true, 0, 295, {"a@E"}},
        {"SendKeys on a session not connected sends nothing", nullptr, {}, Keys("a@Wb"), true, 0, 0, {}},
        {"WaitFor finds the text in other letter case", Ready,
         {{60, [](TSessionDouble& S) { S.Show("Welcome, Demo."); }}},
         [](TRig& R) { return R.Sync.WaitFor("WELCOME, DEMO", 60000); }, true, 0, 55, {}},
        {"WaitFor a text already shown returns at once", Ready, {}, [](TRig& R) { return R.Sync.WaitFor("ready", 60000); },
         true, 0, 0, {}},
        {"WaitFor a text already shown on a locked keyboard waits for the unlock",
         [](TRig& R) {
             MakeReady(R.S);
             R.S.Raise(ceKbdLocked);
             R.S.Show("DONE");
         },
         {{60, [](TSessionDouble& S) { S.Raise(ceKbdUnLocked); }}}, [](TRig& R) { return R.Sync.WaitFor("done", 60000); },
         true, 1, 55, {}},
        {"WaitFor gives up after its time-out", Ready, {{60, [](TSessionDouble& S) { S.Show("OTHER"); }}},
         [](TRig& R) { return R.Sync.WaitFor("missing", 300); }, false, 0, 295, {}},
        {"WaitFor on a locked keyboard waits for the unlock too",
         [](TRig& R) {
             MakeReady(R.S);
             R.S.Raise(ceKbdLocked);
         },
         {{40, [](TSessionDouble& S) { S.Show("DONE"); }}, {120, [](TSessionDouble& S) { S.Raise(ceKbdUnLocked); }}},
         [](TRig& R) { return R.Sync.WaitFor("done", 60000); }, true, 1, 115, {}},
        {"WaitForDisconnect before any connection returns at once", nullptr, {},
         [](TRig& R) { return R.Sync.WaitForDisconnect(60000); }, true, 0, 0, {}},
        {"WaitForDisconnect on a connected session", Ready, {{60, [](TSessionDouble& S) { S.Raise(ceSessionDisconnected); }}},
         [](TRig& R) { return R.Sync.WaitForDisconnect(60000); }, true, 0, 55, {}},
        {"a time-out of -1 uses WaitTimeout", Connected, {}, [](TRig& R) { return R.Sync.WaitForScreen(-1); }, false, 0,
         295, {}},
        {"WaitForScreen sees a screen that came since the last AID", Ready, {},
         [](TRig& R) { return R.Sync.WaitForScreen(60000); }, true, 0, 0, {}},
        {"WaitForNewScreen resets the screen signal before it waits", Ready, {},
         [](TRig& R) { return R.Sync.WaitForNewScreen(300); }, false, 0, 295, {}},
        {"WaitForNewScreen: a new screen", Ready, {{60, [](TSessionDouble& S) { S.Show("NEXT"); }}},
         [](TRig& R) { return R.Sync.WaitForNewScreen(60000); }, true, 0, 55, {}},
        {"WaitForUnlock on a session not connected returns at once", nullptr, {},
         [](TRig& R) { return R.Sync.WaitForUnlock(60000); }, false, 0, 0, {}},
        {"WaitForConnect: connected, then bound", nullptr,
         {{40, MakeConnected}, {80, [](TSessionDouble& S) { S.Raise(ceSessionState); }}},
         [](TRig& R) { return R.Sync.WaitForConnect(60000); }, true, 0, 75, {}},
        {"WaitForConnect: connected, neither bound nor unlocked stays a success", nullptr, {{40, MakeConnected}},
         [](TRig& R) { return R.Sync.WaitForConnect(300); }, true, 0, 295, {}},
        {"WaitForConnect: the connection fails", nullptr, {{40, [](TSessionDouble& S) { S.Raise(ceSessionConnectFail); }}},
         [](TRig& R) { return R.Sync.WaitForConnect(60000); }, false, 0, 35, {}},
        {"Connect calls the session's Connect, then waits until ready", nullptr,
         {{40, MakeConnected}, {60, [](TSessionDouble& S) { S.Show("LOGON"); }}, {80, [](TSessionDouble& S) { S.Raise(ceKbdUnLocked); }}},
         [](TRig& R) { return R.Sync.Connect(60000) && R.S.Connects == 1; }, true, 1, 75, {}},
        {"Wait with EmptyScreenDelay waits for a further screen while the screen is empty",
         [](TRig& R) {
             MakeReady(R.S);
             R.S.Show("");
             R.Sync.SetEmptyScreenDelay(200);
         },
         {{60, [](TSessionDouble& S) { S.Show("FILLED"); }}}, [](TRig& R) { return R.Sync.Wait(60000); }, true, 1, 55, {}},
        // Print documents, with a session that frames jobs as a printer session does.
        {"WaitForStartDoc: a job",
         [](TRig& R) {
             MakeConnected(R.S);
             R.S.OnStartDocument = TNotifyEvent::FromCallable([](TObject*) {});
             R.S.OnEndDocument = TNotifyEvent::FromCallable([](TObject*) {});
         },
         {{60, [](TSessionDouble& S) { S.PrintJob(); }}}, [](TRig& R) { return R.Sync.WaitForStartDoc(60000); }, true, 0, 55, {}},
        {"WaitForEndDoc: a job",
         [](TRig& R) {
             MakeConnected(R.S);
             R.S.OnEndDocument = TNotifyEvent::FromCallable([](TObject*) {});
         },
         {{60, [](TSessionDouble& S) { S.PrintJob(); }}}, [](TRig& R) { return R.Sync.WaitForEndDoc(60000); }, true, 0, 55, {}},
        {"WaitForStartDoc: the host disconnects during the wait",
         [](TRig& R) {
             MakeConnected(R.S);
             R.S.OnStartDocument = TNotifyEvent::FromCallable([](TObject*) {});
         },
         {{60, [](TSessionDouble& S) { S.Raise(ceSessionDisconnected); }}},
         [](TRig& R) { return R.Sync.WaitForStartDoc(60000); }, false, 0, 55, {}},
        {"WaitForStartDoc: connected, the connect not yet handled",
         [](TRig& R) {
             R.S.ConnectQuietly();
             R.S.OnStartDocument = TNotifyEvent::FromCallable([](TObject*) {});
         },
         {{60, [](TSessionDouble& S) { S.PrintJob(); }}}, [](TRig& R) { return R.Sync.WaitForStartDoc(60000); }, true, 0, 55, {}},
        {"WaitForStartDoc: document handlers not assigned, the job goes unseen", Connected,
         {{60, [](TSessionDouble& S) { S.PrintJob(); }}}, [](TRig& R) { return R.Sync.WaitForStartDoc(300); }, false, 0, 295, {}},
    };
    return cases;
}

} // namespace

TEST(SyncThreads, EdgeCasesUnsynchronised)
{
    RunCases(EdgeCases(), false);
}

TEST(SyncThreads, EdgeCasesSynchronised)
{
    RunCases(EdgeCases(), true);
}

// The reader raises the connect between the first look at the session and the reset of
// the connected signal; the wait still sees it.
TEST(SyncThreads, ConnectRaisedBetweenCheckAndResetIsNotLost)
{
    TRig rig(false);
    rig.S.AfterConnectedCheck = [&] { rig.S.Raise(ceSessionConnected); };
    // A lost connect would leave the wait to its time-out, and false.
    EXPECT_TRUE(rig.Sync.WaitForConnect(60000));
}

// CancelWait from a message handled during a pumping wait ends it at the next step; a
// plain wait (off the GUI thread) runs on to its time-out. On the GUI thread a wait pumps
// even when the session delivers its events where it raises them.
TEST(SyncThreads, CancelWaitEndsAPumpingWait)
{
    for (bool synchronized : {true, false}) {
        SCOPED_TRACE(synchronized ? "synchronised" : "unsynchronised");
        TRig rig(synchronized);
        MakeConnected(rig.S);
        // Events run only inside the wait, so the cancel comes during it; one that did not
        // end the wait would leave it to its ten minutes.
        QTimer::singleShot(0, [&] { rig.Sync.CancelWait(); });
        EXPECT_FALSE(rig.Sync.WaitForScreen(600000));
    }
    SCOPED_TRACE("plain, on a worker thread");
    TRig rig(false);
    MakeConnected(rig.S);
    bool result = true;
    long long elapsed = 0;
    std::atomic<int> tid{0};
    std::thread waiter([&] {
        tid = ThisThreadId();
        const auto start = Clock::now();
        result = rig.Sync.WaitForScreen(300);
        elapsed = MsSince(start);
    });
    WaitFor([&] { return tid && ThreadSleeps(tid); }, 60s);
    rig.Sync.CancelWait();
    waiter.join();
    EXPECT_FALSE(result);
    EXPECT_GE(elapsed, 295);
}

// The application's quit ends a pumping wait at once with false, and the application's
// loop still ends, with the code given. The host's screen with the text comes right after
// the quit: a wait that went on would see it and give true.
TEST(SyncThreads, TheApplicationsQuitEndsAPumpingWait)
{
    for (bool synchronized : {true, false})
        for (const TQuitCase& c : QuitCases()) {
            SCOPED_TRACE(std::string(c.Name) + (synchronized ? " (synchronised)" : " (unsynchronised)"));
            TRig rig(synchronized);
            MakeReady(rig.S);
            std::optional<bool> result;
            EXPECT_EQ(RunQuitting(c, [&] { rig.S.Show("NEVER THERE"); },
                                  [&] { result = rig.Sync.WaitFor("NEVER THERE", 600000); }),
                      c.Code);
            EXPECT_EQ(result, std::optional<bool>(false));
        }
}

// A sync component freed by a message handled inside its own pumping wait: the waits
// give false and touch nothing of it (AddressSanitizer would see it), and the trace still
// gets the end records.
TEST(SyncThreads, FreedInsideItsOwnWait)
{
    THostThread host;
    TSessionDouble s(host);
    s.SetSynchronizeEvents(true);
    TTraceDouble trace;
    for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind == 0 ? "WaitForScreen" : "Wait");
        trace.Records.clear();
        auto* sync = new TOrvSync;
        sync->SetOrvCom(&s);
        sync->SetOrvTrace(&trace);
        MakeReady(s);
        s.Raise(ceKbdLocked);
        TComponent* const gone = sync;
        QTimer::singleShot(0, [&] { delete sync; });
        EXPECT_FALSE(kind == 0 ? sync->WaitForNewScreen(600000) : sync->Wait(600000));
        EXPECT_FALSE(s.IsNotificator(gone));
        s.Raise(ceKbdUnLocked);
        ASSERT_FALSE(trace.Records.empty());
        EXPECT_EQ(trace.Records.back(), kind == 0 ? "< WaitForNewScreen,False" : "< Wait,False");
    }
}

TEST(SyncThreads, TraceRecords)
{
    struct TTraceCase {
        const char* Name;
        std::function<void(TRig&)> Before;
        std::function<void(TRig&)> Call;
        std::vector<std::string> Records;
    };
    const std::vector<TTraceCase> cases = {
        {"Wait with its inner WaitForNewUnlock",
         [](TRig& R) {
             MakeConnected(R.S);
             R.Host.At(40, [&R] { R.S.Raise(ceKbdUnLocked); });
         },
         [](TRig& R) { R.Sync.Wait(5000); },
         {"> Wait", "> WaitForNewUnlock", "> WaitForUnlock", "< WaitForUnlock,True", "< WaitForNewUnlock,True",
          "< Wait,True"}},
        {"SendKeys with its empty end record",
         [](TRig& R) {
             MakeReady(R.S);
             R.S.AnswerMs = 20;
         },
         [](TRig& R) { R.Sync.SendKeys("a@E@Wb"); },
         {"> SendKeys(\"a@E@Wb\")", "> Wait", "> WaitForUnlock", "< WaitForUnlock,True", "< Wait,True", "< "}},
        {"SendKeys whose session raises still ends its record", Ready,
         [](TRig& R) { EXPECT_THROW(R.Sync.SendKeys("FAIL@Wmore"), Exception); },
         {"> SendKeys(\"FAIL@Wmore\")", "< "}},
        {"WaitForDisconnect ends as WaitFordisconnect", nullptr, [](TRig& R) { R.Sync.WaitForDisconnect(100); },
         {"> WaitForDisconnect", "< WaitFordisconnect,True"}},
        {"WaitFor quotes its text, WaitForNewScreen wraps WaitForScreen", Ready,
         [](TRig& R) { R.Sync.WaitFor("x y", 100); },
         {"> WaitFor \"x y\"", "> WaitForScreen", "< WaitForScreen,True", "> WaitForNewScreen", "> WaitForScreen",
          "< WaitForScreen,False", "< WaitForNewScreen,False", "< WaitFor \"x y\",False"}},
        {"Disconnect with its inner WaitForDisconnect", Ready, [](TRig& R) { R.Sync.Disconnect(100); },
         {"> Disconnect", "> WaitForDisconnect", "< WaitFordisconnect,True", "< Disconnect,True"}},
    };
    for (const TTraceCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TRig rig(false);
        TTraceDouble trace;
        if (c.Before)
            c.Before(rig);
        rig.Sync.SetOrvTrace(&trace);
        c.Call(rig);
        rig.Host.Stop();
        EXPECT_EQ(trace.Records, c.Records);
    }
}

namespace {

// The trace double that also acts at given records, each step once and in order: the
// test's hold on the moment between two steps of a wait.
class TStepTrace : public TTraceDouble {
public:
    void TraceStartMethod(const std::string& Text) override
    {
        TTraceDouble::TraceStartMethod(Text);
        RunStep();
    }
    void TraceEndMethod(const std::string& Text, std::optional<bool> Result) override
    {
        TTraceDouble::TraceEndMethod(Text, Result);
        RunStep();
    }
    std::vector<std::pair<std::string, std::function<void()>>> Steps;

private:
    void RunStep()
    {
        if (FNext < Steps.size() && Records.back() == Steps[FNext].first)
            Steps[FNext++].second();
    }
    size_t FNext = 0;
};

// A rig whose sync component reads a clock that moves only when the test moves it.
struct TClockRig : TRig {
    TClockRig() : TRig(false)
    {
        Sync.SetClock([this] { return Clock::time_point() + std::chrono::milliseconds(NowMs.load()); });
        Sync.SetOrvTrace(&Trace);
    }
    std::atomic<long long> NowMs{0};
    TStepTrace Trace;
};

} // namespace

// A step of a wait that starts when the wait's time is over ends at once with false, also
// when only 1 ms is missing: that remaining time of -1 is no "use WaitTimeout". The clock
// moves at a record between two steps, and the host's answer comes as the late step
// starts, so a step that waited would see it.
TEST(SyncThreads, AStepWithNoTimeLeftEndsAtOnce)
{
    using TSteps = std::vector<std::pair<std::string, std::function<void()>>>;
    struct TCase {
        const char* Name;
        int Over; // ms past the time-out when the late step starts; below 0: time left
        std::function<void(TClockRig&)> Before;
        std::function<TSteps(TClockRig&, std::function<void()> Late)> Steps;
        std::function<bool(TClockRig&)> Call;
        bool Result;
        std::vector<std::string> Records;
    };
    auto lockedOnWaiting = [](TClockRig& R) {
        MakeReady(R.S);
        R.S.Raise(ceKbdLocked);
        R.S.Show("WAITING");
    };
    // The time is over once the first screen wait ended; the text comes with the next.
    auto doneAsTheNewScreenWaitStarts = [](TClockRig& R, std::function<void()> Late) {
        return TSteps{{"< WaitForScreen,True", Late}, {"> WaitForNewScreen", [&R] {
                                                           R.S.Show("DONE");
                                                           R.S.Raise(ceKbdUnLocked);
                                                       }}};
    };
    const std::vector<TCase> cases = {
        {"WaitFor: the wait for a new screen", 1, lockedOnWaiting,
         doneAsTheNewScreenWaitStarts,
         [](TClockRig& R) { return R.Sync.WaitFor("done", 5000); }, false,
         {"> WaitFor \"done\"", "> WaitForScreen", "< WaitForScreen,True", "> WaitForNewScreen", "> WaitForScreen",
          "< WaitForScreen,False", "< WaitForNewScreen,False", "< WaitFor \"done\",False"}},
        {"WaitFor: the wait for a new screen, 1 ms left", -1, lockedOnWaiting,
         doneAsTheNewScreenWaitStarts,
         [](TClockRig& R) { return R.Sync.WaitFor("done", 5000); }, true,
         {"> WaitFor \"done\"", "> WaitForScreen", "< WaitForScreen,True", "> WaitForNewScreen",
          "< WaitForNewScreen,True", "< WaitFor \"done\",True"}},
        {"WaitFor: the wait for the unlock after the text came", 1, lockedOnWaiting,
         [](TClockRig& R, std::function<void()> Late) {
             return TSteps{{"> WaitForNewScreen", [&R] { R.S.Show("DONE"); }},
                           {"< WaitForNewScreen,True", Late},
                           {"> WaitForUnlock", [&R] { R.S.Raise(ceKbdUnLocked); }}};
         },
         [](TClockRig& R) { return R.Sync.WaitFor("done", 5000); }, true,
         {"> WaitFor \"done\"", "> WaitForScreen", "< WaitForScreen,True", "> WaitForNewScreen",
          "< WaitForNewScreen,True", "> WaitForUnlock", "< WaitForUnlock,False", "< WaitFor \"done\",True"}},
        {"Wait: the wait for the unlock after the first unlock", 1, Connected,
         [](TClockRig& R, std::function<void()> Late) {
             return TSteps{{"> WaitForNewUnlock", [&R] { R.S.Raise(ceKbdUnLocked); }},
                           {"< WaitForNewUnlock,True", [&R, Late] {
                                Late();
                                R.S.Raise(ceKbdLocked);
                            }},
                           {"> WaitForUnlock", [&R] { R.S.Raise(ceKbdUnLocked); }}};
         },
         [](TClockRig& R) { return R.Sync.Wait(5000); }, false,
         {"> Wait", "> WaitForNewUnlock", "> WaitForUnlock", "< WaitForUnlock,True", "< WaitForNewUnlock,True",
          "> WaitForUnlock", "< WaitForUnlock,False", "< Wait,False"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TClockRig rig;
        rig.Sync.SetWaitTimeout(TOrvSync::DefaultWaitTimeout);
        c.Before(rig);
        rig.Trace.Steps = c.Steps(rig, [&rig, over = c.Over] { rig.NowMs += 5000 + over; });
        EXPECT_EQ(c.Call(rig), c.Result);
        rig.Host.Stop();
        EXPECT_EQ(rig.Trace.Records, c.Records);
    }
}

// A trace component or session freed first is forgotten.
TEST(Sync, FreedCompanionsAreForgotten)
{
    THostThread host;
    TOrvSync sync;
    {
        TTraceDouble trace;
        sync.SetOrvTrace(&trace);
        EXPECT_EQ(sync.OrvTrace(), &trace);
    }
    EXPECT_EQ(sync.OrvTrace(), nullptr);
    {
        TSessionDouble s(host);
        sync.SetOrvCom(&s);
        EXPECT_EQ(s.NotificationCount(), 10);
    }
    EXPECT_EQ(sync.OrvCom(), nullptr);
    EXPECT_FALSE(sync.Wait(100));
    EXPECT_FALSE(sync.WaitForDisconnect(100));
}

namespace {

// The demo dialogue through the sync component: connect, log on, pick an option, leave.
std::string DemoThroughSync(TOrvSync& Sync)
{
    if (!Sync.Connect(10000))
        return "no connection";
    if (!Sync.WaitFor("orvkit demo host", 10000))
        return "no logon screen";
    Sync.SendKeys("DEMO@Tsecret@E@W");
    if (!Sync.WaitFor("Welcome, DEMO.", 10000))
        return "no menu";
    Sync.SendKeys("1@E{WAIT}");
    if (!Sync.WaitFor("Option 1 is only a demo.", 10000))
        return "no answer to the option";
    Sync.SendKeys("@3");
    if (!Sync.WaitForDisconnect(10000))
        return "no end of the connection";
    return {};
}

} // namespace

// With synchronised delivery the GUI thread pumps while the reader thread's events are
// carried to it; without, a worker waits plainly while the reader raises the events.
TEST(SyncThreads, DemoDialogueOnTheFakeHost)
{
    for (bool synchronized : {true, false}) {
        SCOPED_TRACE(synchronized ? "synchronised, GUI thread" : "unsynchronised, worker thread");
        auto log = std::make_shared<FakeTn3270::TLog>();
        TFakeHost host;
        const int port = host.Start(FakeTn3270::DemoDialogue(FakeTn3270::TOptions(), log));
        std::atomic<int> offGui{0}, onGui{0};
        TOrv3270E session;
        session.SetConnString("127.0.0.1;PORT=" + std::to_string(port));
        session.SetXLockDelay(0);
        if (synchronized)
            session.SetSynchronizeEvents(true);
        session.RegisterNotification(nullptr, TNotifyEvent::FromCallable([&](TObject*) {
                                         ++(TGuiCallWindow::IsGuiThread() ? onGui : offGui);
                                     }),
                                     ceScreenChanged);
        TOrvSync sync;
        sync.SetOrvCom(&session);
        std::string failure;
        if (synchronized) {
            failure = DemoThroughSync(sync);
        } else {
            std::atomic<bool> done{false};
            std::thread worker([&] {
                failure = DemoThroughSync(sync);
                done = true;
            });
            EXPECT_TRUE(WaitFor([&] { return done.load(); }, 60s));
            worker.join();
        }
        EXPECT_EQ(failure, "");
        EXPECT_GT(synchronized ? onGui.load() : offGui.load(), 0);
        EXPECT_EQ(synchronized ? offGui.load() : onGui.load(), 0);
        const std::vector<FakeTn3270::TInput> in = log->InputsCopy();
        ASSERT_GE(in.size(), 2u);
        EXPECT_EQ(in[0].FieldAt(FakeTn3270::DemoUserField), "DEMO");
        EXPECT_EQ(in[1].FieldAt(FakeTn3270::DemoOptionField), "1");
        EXPECT_EQ(log->ErrorsCopy(), std::vector<std::string>());
        session.Disconnect();
        WaitFor([&] { return !session.HasReader(); }, 5s);
        host.Stop();
    }
}

namespace {

// Text in an IBM EBCDIC code page, from glibc's iconv: the host's side of the test is
// not taken from the tables under test.
std::string IbmBytes(const char* CodePage, const QString& Text)
{
    const QByteArray utf8 = Text.toUtf8();
    iconv_t cd = iconv_open(CodePage, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    std::string in(utf8.constData(), static_cast<size_t>(utf8.size()));
    std::string out(in.size() * 4, '\0');
    char* ip = in.data();
    size_t il = in.size();
    char* op = out.data();
    size_t ol = out.size();
    const size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1))
        return {};
    out.resize(out.size() - ol);
    return out;
}

} // namespace

// The host shows a word in capitals; a program waits for it in small letters. The letters
// are compared as capitals of the code page that the session's table gives.
TEST(SyncThreads, WaitForComparesLettersInTheTablesCodePage)
{
    using FakeTn3270::TScreen;
    const struct {
        const char* CodePage;
        const char* Ibm; // the host's EBCDIC code page
        const char16_t* Shown;
        const char16_t* Wanted;
        const char16_t* Other; // other letters: not found
    } cases[] = {
        {"2979", "IBM1025", u"ЧАЙ ЯБЛОКО", u"чай яблоко", u"чай яблоки"},
        {"2978", "IBM1153", u"ŁÓDŹ ŻÓŁW", u"łódź żółw", u"lodz zolw"},
        {"850", "IBM037", u"CAFÉ RÉSUMÉ", u"café résumé", u"cafe resume"},
        {"037", "IBM037", u"MÜLLER", u"müller", u"muller"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("CP=") + c.CodePage);
        const QString shown = QString::fromUtf16(c.Shown);
        const std::string word = IbmBytes(c.Ibm, shown);
        ASSERT_EQ(word.size(), static_cast<size_t>(shown.size()));
        // Ascii() undoes the Ebcdic() that Text() applies: the word goes out as given.
        TScreen screen;
        screen.At(2, 2).Field(FakeTn3270::Protected).Text(FakeTn3270::Ascii(word));
        screen.At(2, 3 + static_cast<int>(word.size())).Field(FakeTn3270::Protected);
        screen.At(4, 2).Field(FakeTn3270::Unprotected).Cursor();
        TFakeHost host;
        const int port = host.Start(FakeTn3270::RepeatedScreen(FakeTn3270::TOptions(), std::make_shared<FakeTn3270::TLog>(), screen.Data()));
        TOrv3270E session;
        session.SetConnString("127.0.0.1;PORT=" + std::to_string(port) + ";CP=" + c.CodePage);
        TOrvSync sync;
        sync.SetOrvCom(&session);
        ASSERT_TRUE(sync.Connect(10000));
        ASSERT_TRUE(WaitFor([&] { return session.HostText(session.GetScreenRow(2)).contains(shown) && !session.IsLocked(); }))
            << session.HostText(session.GetScreenRow(2)).toStdString();
        // The word stands there already: no time is needed to find it.
        EXPECT_TRUE(sync.WaitFor(session.HostBytes(QString::fromUtf16(c.Wanted)), 0));
        EXPECT_FALSE(sync.WaitFor(session.HostBytes(QString::fromUtf16(c.Other)), 0));
        session.Disconnect();
        WaitFor([&] { return !session.HasReader(); }, 5s);
        host.Stop();
    }
}

// The trace component writes the method records: start with the text, end with the text
// and the result as one Boolean argument.
TEST(Sync, RecordsReachTheTraceComponent)
{
    TTraceEventCapture capture;
    THostThread host;
    TSessionDouble s(host);
    MakeReady(s);
    TOrvTrace trace;
    trace.SetSocketPort(0);
    trace.SetActive(true);
    TOrvSync sync;
    sync.SetOrvCom(&s);
    sync.SetOrvTrace(&trace);
    EXPECT_TRUE(sync.Wait(1000));
    trace.SetActive(false);
    std::vector<std::pair<int, std::string>> records;
    for (const auto& e : capture.Copy())
        if (e)
            if (auto r = ReadTraceRecord(*e))
                records.emplace_back(r->Kind, r->Payload);
    const std::vector<std::pair<int, std::string>> expected = {{ttStartMethod, "Wait"}, {ttEndMethod, "Wait,True"}};
    EXPECT_EQ(records, expected);
}

namespace {

// A printer host that negotiates, then waits for the test's go before it plays its part:
// a job of one record and PRINT-EOJ, or the end of the connection.
TFakeScript GatedPrinterScript(const std::shared_ptr<std::atomic<bool>>& Go, bool Job)
{
    FakeTn3270::TOptions o;
    o.Functions = FakeTn3270::PrinterFunctions();
    TFakeScript s = FakeTn3270::NegotiationScript(o, std::make_shared<FakeTn3270::TLog>());
    s.Do([Go](TFakeConnection&, std::string& Why) {
        if (WaitFor([&] { return Go->load(); }, 20s))
            return true;
        Why = "no go";
        return false;
    }, "go");
    if (!Job)
        return s.Close();
    using namespace FakeTn3270;
    s.SendRecord(PrinterRecord(SCS_DATA, NO_RESPONSE, 1, ScsText("PAGE\n")));
    s.SendRecord(PrinterRecord(PRINT_EOJ, NO_RESPONSE, 2));
    return s.WaitClientClose(20000);
}

// Who waits, and how the session delivers its events.
enum class TPrinterWaiter { GuiSynchronised, GuiUnsynchronised, Worker };

const char* WaiterName(TPrinterWaiter Waiter)
{
    switch (Waiter) {
    case TPrinterWaiter::GuiSynchronised: return " (synchronised, GUI thread)";
    case TPrinterWaiter::GuiUnsynchronised: return " (unsynchronised, GUI thread)";
    default: return " (unsynchronised, worker thread)";
    }
}

} // namespace

// The document waits against the TN3270E printer session: connecting through the sync
// component answers as soon as the printer is connected (it has no keyboard to wait for),
// and the host's job, or its end of the connection, ends the wait.
TEST(SyncThreads, PrintDocumentsOnTheFakePrinterHost)
{
    struct TCase {
        const char* Name;
        bool Handlers; // the application assigned the document handlers
        bool Job;      // the host prints a job; otherwise it ends the connection
        bool End;      // WaitForEndDoc, else WaitForStartDoc
        bool Result;
        int MinMs;     // the gate opens then
        int TimeoutMs; // a minute where the host's job or its end should end the wait
    };
    const TCase cases[] = {
        {"WaitForStartDoc: a job", true, true, false, true, 95, 60000},
        {"WaitForEndDoc: a job", true, true, true, true, 95, 60000},
        {"WaitForStartDoc: the host disconnects during the wait", true, false, false, false, 95, 60000},
        {"WaitForEndDoc: the host disconnects during the wait", true, false, true, false, 95, 60000},
        {"WaitForStartDoc: no document handlers, the job goes unseen", false, true, false, false, 595, 600},
    };
    for (TPrinterWaiter waiter :
         {TPrinterWaiter::GuiSynchronised, TPrinterWaiter::GuiUnsynchronised, TPrinterWaiter::Worker})
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + WaiterName(waiter));
            auto go = std::make_shared<std::atomic<bool>>(false);
            TFakeHost host;
            const int port = host.Start({GatedPrinterScript(go, c.Job)});
            TOrv3287 printer;
            printer.SetConnString("127.0.0.1;PORT=" + std::to_string(port));
            if (waiter == TPrinterWaiter::GuiSynchronised)
                printer.SetSynchronizeEvents(true);
            std::atomic<int> started{0}, ended{0};
            if (c.Handlers) {
                printer.OnStartDocument() = TNotifyEvent::FromCallable([&](TObject*) { ++started; });
                printer.OnEndDocument() = TNotifyEvent::FromCallable([&](TObject*) { ++ended; });
            }
            TOrvSync sync;
            sync.SetOrvCom(&printer);
            sync.SetFirstUnlockTimeout(5000);
            THostThread gate;
            bool connected = false, result = false;
            long long elapsed = 0;
            auto run = [&] {
                connected = sync.Connect(60000);
                const auto t = Clock::now();
                gate.At(100, [go] { *go = true; });
                result = c.End ? sync.WaitForEndDoc(c.TimeoutMs) : sync.WaitForStartDoc(c.TimeoutMs);
                elapsed = MsSince(t);
            };
            if (waiter == TPrinterWaiter::Worker) {
                std::atomic<bool> done{false};
                std::thread worker([&] {
                    run();
                    done = true;
                });
                EXPECT_TRUE(WaitFor([&] { return done.load(); }, 180s));
                worker.join();
            } else {
                run();
            }
            gate.Stop();
            EXPECT_TRUE(connected);
            EXPECT_EQ(result, c.Result);
            EXPECT_GE(elapsed, c.MinMs);
            if (c.Handlers && c.Job)
                EXPECT_TRUE(WaitFor([&] { return started.load() == 1 && ended.load() == 1; }, 60s));
            printer.Disconnect();
            WaitFor([&] { return !printer.HasReader(); }, 60s);
            host.Stop();
            EXPECT_EQ(host.Errors(), std::vector<std::string>());
        }
}
