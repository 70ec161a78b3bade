// An application may free a session from inside one of its own events: from the reader
// thread (unsynchronised events) or from the GUI thread while the reader waits for that
// handler. The free neither waits for that reader nor lets it touch the freed session
// afterwards (AddressSanitizer and UBSan watch the reader's way back).
#include "hosts/FakeHost.h"
#include "hosts/FakeTn3270Host.h"
#include "hosts/FakeTn5250Host.h"
#include "support/LoopbackPort.h"
#include "support/TestSupport.h"
#include "uOrv3270e.h"
#include "uOrv5250.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <atomic>
#include <memory>
#include <string>

using namespace std::chrono_literals;

namespace {

enum class TKind { Tn3270, Tn5250 };
// How the application frees the session.
enum class THow {
    Published,  // the published event (OnDisconnect, ...) deletes it
    Registered, // a handler registered by a companion component deletes it
    Later,      // the published event calls deleteLater
};

// A companion component that registers for the session's events, as the tools do.
class TCompanion : public TQtComponent<QObject> {
public:
    std::atomic<int> Removed{0};

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override
    {
        TQtComponent::Notification(AComponent, Operation);
        if (Operation == opRemove)
            ++Removed;
    }
};

struct TCase {
    const char* Name;
    TKind Kind;
    TCallBackEvent Event; // the event whose handler frees the session
    THow How;
    bool Synchronized;
};

// Named in the test list by its case alone.
void PrintTo(const TCase& C, std::ostream* Out) { *Out << C.Name; }

std::string ScreenRecord3270(const std::string& Text)
{
    return FakeTn3270::TScreen().At(1, 1).Field(FakeTn3270::Protected).Text(Text).Data();
}

// A host that negotiates, sends two screens in one go (so the reader has more to parse
// after the first one's event) and closes the connection.
TFakeScript HostThatCloses(TKind Kind)
{
    TFakeScript s;
    if (Kind == TKind::Tn5250) {
        FakeTn5250::Negotiate(s, nullptr, nullptr);
        const std::string screen =
            FakeTn5250::Record(3, Hex("04 40 04 11 00 08 11 06 0A 20 E4 A2 85 99 11 06 14 1D 40 00 24 00 0A 04 52 00 08"));
        std::string twice;
        for (int i = 0; i < 2; ++i)
            twice += screen + "\xFF\xEF";
        s.Send(twice);
    } else {
        auto conv = std::make_shared<FakeTn3270::TTn3270Conversation>(FakeTn3270::TOptions(),
                                                                       std::make_shared<FakeTn3270::TLog>());
        s.Do([conv](TFakeConnection& c, std::string& why) { return conv->Negotiate(c, why); }, "negotiate");
        s.Do(
            [conv](TFakeConnection& c, std::string& why) {
                // Both writes go out before the client reads either (no response is awaited).
                return conv->Send(c, ScreenRecord3270("FIRST"), why) && conv->Send(c, ScreenRecord3270("SECOND"), why);
            },
            "two screens");
    }
    s.Close();
    return s;
}

TOrvTelnet* NewSession(TKind Kind)
{
    if (Kind == TKind::Tn5250)
        return new TOrv5250;
    return new TOrv3270E;
}

TGuardedEvent<TNotifyEvent>& Published(TOrvTelnet& S, TCallBackEvent Event)
{
    switch (Event) {
    case ceSessionConnected: return S.OnConnect;
    case ceSessionConnectFail: return S.OnConnectionFail;
    case ceScreenChanged: return S.OnScreenChange;
    default: return S.OnDisconnect;
    }
}

class FreedFromOwnEventThreads : public ::testing::TestWithParam<TCase> {};

TEST_P(FreedFromOwnEventThreads, TheFreeWaitsForNothingAndTheReaderTouchesNothing)
{
    const TCase& c = GetParam();
    const int readersBefore = OrvTelnet::TThSocketRead::LiveThreads();
    TFakeHost host;
    TLoopbackPort closedPort;
    const int port = c.Event == ceSessionConnectFail ? closedPort.Port() : host.Start(HostThatCloses(c.Kind), false);
    ASSERT_GT(port, 0);

    QPointer<QObject> alive;
    TOrvTelnet* s = NewSession(c.Kind);
    alive = s;
    s->SetSynchronizeEvents(c.Synchronized);
    s->SetConnString("127.0.0.1;PORT=" + std::to_string(port));
    std::atomic<int> freed{0};
    std::atomic<int> calls{0};
    const auto freeIt = [&, s](TObject*) {
        if (calls++ > 0)
            return; // only the first event frees it
        if (c.How == THow::Later) {
            s->deleteLater();
        } else {
            delete s;
            ++freed;
        }
    };
    TCompanion companion;
    if (c.How == THow::Registered)
        s->RegisterNotification(&companion, TNotifyEvent::FromCallable(freeIt), c.Event, c.Synchronized);
    else
        Published(*s, c.Event) = TNotifyEvent::FromCallable(freeIt);

    s->Connect();
    if (c.How == THow::Later) {
        ASSERT_TRUE(WaitFor([&] { return alive.isNull(); }, 10s)) << "deleteLater ran";
    } else {
        // A free that waited for the reader inside its own event would hold up here.
        ASSERT_TRUE(WaitFor([&] { return freed.load() == 1; }, 10s));
        EXPECT_TRUE(alive.isNull());
    }
    EXPECT_EQ(calls.load(), 1);
    if (c.How == THow::Registered)
        EXPECT_EQ(companion.Removed.load(), 1) << "the companion hears of the session's end";
    // The reader got back from the event and ended without the session.
    EXPECT_TRUE(WaitFor([&] { return OrvTelnet::TThSocketRead::LiveThreads() == readersBefore; }, 10s));
    host.Stop();
}

const TCase kCases[] = {
    {"Tn3270DisconnectPublished", TKind::Tn3270, ceSessionDisconnected, THow::Published, false},
    {"Tn3270DisconnectPublishedSync", TKind::Tn3270, ceSessionDisconnected, THow::Published, true},
    {"Tn3270DisconnectRegistered", TKind::Tn3270, ceSessionDisconnected, THow::Registered, false},
    {"Tn3270DisconnectRegisteredSync", TKind::Tn3270, ceSessionDisconnected, THow::Registered, true},
    {"Tn3270DisconnectLater", TKind::Tn3270, ceSessionDisconnected, THow::Later, true},
    {"Tn3270ConnectFailPublished", TKind::Tn3270, ceSessionConnectFail, THow::Published, false},
    {"Tn3270ConnectFailPublishedSync", TKind::Tn3270, ceSessionConnectFail, THow::Published, true},
    {"Tn3270ConnectFailRegistered", TKind::Tn3270, ceSessionConnectFail, THow::Registered, false},
    {"Tn3270ConnectFailRegisteredSync", TKind::Tn3270, ceSessionConnectFail, THow::Registered, true},
    {"Tn3270ConnectedPublished", TKind::Tn3270, ceSessionConnected, THow::Published, false},
    {"Tn3270ConnectedRegisteredSync", TKind::Tn3270, ceSessionConnected, THow::Registered, true},
    {"Tn3270ScreenPublished", TKind::Tn3270, ceScreenChanged, THow::Published, false},
    {"Tn3270ScreenRegisteredSync", TKind::Tn3270, ceScreenChanged, THow::Registered, true},
    {"Tn5250DisconnectPublished", TKind::Tn5250, ceSessionDisconnected, THow::Published, false},
    {"Tn5250DisconnectRegisteredSync", TKind::Tn5250, ceSessionDisconnected, THow::Registered, true},
    {"Tn5250ConnectFailRegistered", TKind::Tn5250, ceSessionConnectFail, THow::Registered, false},
    {"Tn5250ScreenPublishedSync", TKind::Tn5250, ceScreenChanged, THow::Published, true},
    {"Tn5250ScreenRegistered", TKind::Tn5250, ceScreenChanged, THow::Registered, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, FreedFromOwnEventThreads, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TCase>& I) { return std::string(I.param.Name); });

} // namespace
