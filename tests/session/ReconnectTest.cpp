// Disconnect(); Connect(); in a row connects again, and every event reaches the
// connection it belongs to, on both display sessions.
#include "hosts/FakeHost.h"
#include "hosts/FakeTn3270Host.h"
#include "hosts/FakeTn5250Host.h"
#include "support/TestSupport.h"
#include "uOrv3270e.h"
#include "uOrv5250.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

using namespace std::chrono_literals;

namespace {

// The session's events in order: C connected, D disconnected, F connect failed.
struct TEventOrder {
    std::mutex Lock;
    std::string Seen;
    void Hook(TOrvComApi& S)
    {
        const std::pair<TCallBackEvent, char> events[] = {
            {ceSessionConnected, 'C'}, {ceSessionDisconnected, 'D'}, {ceSessionConnectFail, 'F'}};
        for (const auto& [event, c] : events)
            S.RegisterNotification(nullptr, TNotifyEvent::FromCallable([this, c = c](TObject*) {
                                       std::lock_guard<std::mutex> g(Lock);
                                       Seen.push_back(c);
                                   }),
                                   event);
    }
    size_t Count(char C)
    {
        std::lock_guard<std::mutex> g(Lock);
        return static_cast<size_t>(std::count(Seen.begin(), Seen.end(), C));
    }
    std::string Copy()
    {
        std::lock_guard<std::mutex> g(Lock);
        return Seen;
    }
};

// Cycles times: Disconnect(); Connect(); then wait for the new connection.
void Cycle(TOrvTelnet& S, TEventOrder& Events, int Cycles)
{
    S.Connect();
    ASSERT_TRUE(WaitFor([&] { return Events.Count('C') == 1; }, 10s));
    for (int i = 2; i <= Cycles; ++i) {
        S.Disconnect();
        S.Connect();
        ASSERT_TRUE(WaitFor([&] { return Events.Count('C') == static_cast<size_t>(i) || Events.Count('F') > 0; }, 10s))
            << "cycle " << i << ": " << Events.Copy();
        ASSERT_EQ(Events.Count('F'), 0u) << "cycle " << i << ": " << S.LastErrMsg();
    }
    S.Disconnect();
    ASSERT_TRUE(WaitFor([&] { return !S.HasReader(); }, 10s));
    // Every connection's end came before the next one began.
    std::string expected;
    for (int i = 0; i < Cycles; ++i)
        expected += "CD";
    EXPECT_EQ(Events.Copy(), expected);
}

} // namespace

TEST(ReconnectThreads, DisconnectThenConnectConnectsEveryTime3270)
{
    auto log = std::make_shared<FakeTn3270::TLog>();
    TFakeScript script = FakeTn3270::NegotiationScript(FakeTn3270::TOptions(), log);
    TFakeHost host;
    const int port = host.Start(script, true);
    TOrv3270E s;
    s.SetConnString("127.0.0.1;PORT=" + std::to_string(port));
    TEventOrder events;
    events.Hook(s);
    Cycle(s, events, 1000);
    host.Stop();
}

TEST(ReconnectThreads, DisconnectThenConnectConnectsEveryTime5250)
{
    TFakeScript script;
    FakeTn5250::Negotiate(script, nullptr, nullptr);
    script.WaitClientClose(10000);
    TFakeHost host;
    const int port = host.Start(script, true);
    TOrv5250 s;
    s.SetConnString("127.0.0.1;PORT=" + std::to_string(port));
    TEventOrder events;
    events.Hook(s);
    Cycle(s, events, 1000);
    host.Stop();
}

TEST(ReconnectThreads, AHandlerOfTheEndMayConnectAtOnce)
{
    // The host ends the first connection; the application connects again from its
    // disconnect handler, on the reader thread (no synchronised delivery here).
    auto log = std::make_shared<FakeTn3270::TLog>();
    auto conv = std::make_shared<FakeTn3270::TTn3270Conversation>(FakeTn3270::TOptions(), log);
    TFakeScript first;
    first.Do([conv](TFakeConnection& c, std::string& why) { return conv->Negotiate(c, why); }, "negotiate").Close();
    TFakeScript later = FakeTn3270::NegotiationScript(FakeTn3270::TOptions(), log);
    TFakeHost host;
    const int port = host.Start({first, later}, true);
    TOrv3270E s;
    s.SetConnString("127.0.0.1;PORT=" + std::to_string(port));
    TEventOrder events;
    events.Hook(s);
    std::atomic<int> reconnects{0};
    s.RegisterNotification(nullptr, TNotifyEvent::FromCallable([&](TObject*) {
                               if (reconnects++ == 0)
                                   s.Connect();
                           }),
                           ceSessionDisconnected);
    s.Connect();
    ASSERT_TRUE(WaitFor([&] { return events.Count('C') == 2; }, 10s)) << events.Copy();
    EXPECT_EQ(events.Copy(), "CDC");
    s.Disconnect();
    ASSERT_TRUE(WaitFor([&] { return !s.HasReader(); }, 10s));
    host.Stop();
}

TEST(ReconnectThreads, AfterTheHostClosedTheNextConnectionUnlocks)
{
    // The demo dialogue ends with the host closing the connection on PF3.
    auto log = std::make_shared<FakeTn3270::TLog>();
    TFakeHost host;
    const int port = host.Start(FakeTn3270::DemoDialogue(FakeTn3270::TOptions(), log), true);
    TOrv3270E s;
    s.SetXLockDelay(0);
    s.SetConnString("127.0.0.1;PORT=" + std::to_string(port));
    TEventOrder events;
    events.Hook(s);
    for (int round = 1; round <= 2; ++round) {
        s.Connect();
        ASSERT_TRUE(WaitFor([&] { return events.Count('C') == static_cast<size_t>(round) && !s.IsLocked() &&
                                         s.GetScreenRow(1).find("DEMO HOST") != std::string::npos; },
                            10s))
            << "round " << round << " locked " << s.IsLocked() << " " << events.Copy();
        s.SendAid("PF3");
        ASSERT_TRUE(WaitFor([&] { return events.Count('D') == static_cast<size_t>(round); }, 10s)) << round;
    }
    host.Stop();
}
