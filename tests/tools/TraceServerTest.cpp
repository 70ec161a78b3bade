// The trace server against a small client on loopback: the session list, choices good
// and bad, acknowledged streaming, the end of a session, several clients, stopping while
// clients stream, a busy port and the addresses it listens on.

#include "TraceSupport.h"

#include "uOrv3270e.h"
#include "uOrvTraceInfo.h"
#include "uOrvTraceServer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A trace component serving on the trace port, with a session whose events the test raises.
struct TServed {
    TServed()
    {
        T.SetDirectory(Dir.path().toStdString());
        T.SetOrvCom(&S);
        T.SetSocketPort(TraceServerPort());
        T.SetActive(true);
    }
    int Port() { return TOrvTrace::Server()->ListeningPort(); }
    std::string Name() { return T.TraceInfo()->Name(); }

    QTemporaryDir Dir;
    TOrv3270E S;
    TOrvTrace T;
};

std::vector<TTraceSessionEntry> List(TTraceTestClient& C)
{
    const std::optional<std::string> frame = C.Frame();
    EXPECT_TRUE(frame.has_value());
    if (!frame)
        return {};
    const auto list = ReadTraceSessionList(*frame);
    EXPECT_TRUE(list.has_value());
    return list.value_or(std::vector<TTraceSessionEntry>{});
}

std::string PayloadOf(const std::optional<std::string>& Frame)
{
    if (!Frame)
        return "<none>";
    const std::optional<TTraceRecord> r = ReadTraceRecord(*Frame);
    return r ? r->Payload : "<bad record>";
}

// Lines of /proc/net/tcp and tcp6 of sockets listening on Port: their local addresses in hex.
std::set<std::string> ListeningAddresses(int Port)
{
    std::set<std::string> out;
    char port[8];
    std::snprintf(port, sizeof port, "%04X", Port);
    for (const char* file : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(file);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const size_t colon = local.find(':');
            if (state == "0A" && colon != std::string::npos && local.substr(colon + 1) == port)
                out.insert(local.substr(0, colon));
        }
    }
    return out;
}

} // namespace

TEST(TraceServerThreads, ListChoicesAndStreaming)
{
    TServed served;
    ASSERT_TRUE(served.T.GetActive());
    {
        // No session yet: list begin and list end only.
        TTraceTestClient c(served.Port());
        EXPECT_EQ(ToHex(c.Frame().value_or("<none>")), "01 00");
    }
    std::vector<std::string> written = {"one", "two", "three"};
    for (const std::string& w : written)
        ASSERT_TRUE(served.T.Trace(w));
    const std::string name = served.Name();

    struct TCase {
        const char* What;
        std::string Choice;
        bool Streams;
    };
    const TCase cases[] = {
        {"an acknowledgement is no name", "OK", false},
        {"unknown name", "19990101_000000_00", false},
        {"empty choice", std::string(1, '\0'), false},
        {"256 bytes without a zero byte", std::string(256, 'N'), false},
        {"the name", name, true},
        {"the name and CR LF", name + "\r\n", true},
        {"CR LF inside the name", name.substr(0, 8) + "\r\n" + name.substr(8), true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TTraceTestClient client(served.Port());
        const auto list = List(client);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].Name, name);
        EXPECT_EQ(list[0].End, (TTraceStamp{0, 0})); // still running
        client.Send(c.Choice);
        if (!c.Streams) {
            EXPECT_EQ(List(client).size(), 1u); // the list again, and no record
            continue;
        }
        // From the first record, one at a time.
        for (const std::string& want : written) {
            EXPECT_EQ(PayloadOf(client.Frame()), want);
            client.Send("OK");
        }
        EXPECT_TRUE(client.Quiet(300ms));
        // A record written now comes at once.
        written.push_back("live " + std::to_string(written.size()));
        ASSERT_TRUE(served.T.Trace(written.back()));
        EXPECT_EQ(PayloadOf(client.Frame(2s)), written.back());
        client.Send("OK");
    }
}

TEST(TraceServerThreads, AClientThatNeverAcknowledgesGetsOneRecord)
{
    TServed served;
    for (const char* text : {"a", "b", "c"})
        ASSERT_TRUE(served.T.Trace(text));
    TTraceTestClient client(served.Port());
    List(client);
    client.Send(served.Name());
    EXPECT_EQ(PayloadOf(client.Frame()), "a");
    ASSERT_TRUE(served.T.Trace("d"));
    EXPECT_TRUE(client.Quiet(1500ms));
}

TEST(TraceServerThreads, TheSessionsEndClosesTheConnectionAfterItsLastRecords)
{
    TServed served;
    ASSERT_TRUE(served.T.Trace("first"));
    const std::string name = served.Name();
    TTraceTestClient client(served.Port());
    List(client);
    client.Send(name);
    EXPECT_EQ(PayloadOf(client.Frame()), "first");
    client.Send("OK");
    ASSERT_TRUE(client.Quiet(300ms)); // the server thread now waits for new records

    served.S.NotifyEvent(ceSessionDisconnected);
    // The records written just before the end still come.
    EXPECT_EQ(PayloadOf(client.Frame()), "OnDisconnect");
    client.Send("OK");
    EXPECT_EQ(PayloadOf(client.Frame()), "");
    client.Send("OK");
    EXPECT_TRUE(client.ClosedWithin(60s));

    // The ended session stays listed with its end, and can be read again from the start.
    TTraceTestClient again(served.Port());
    const auto list = List(again);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_NE(list[0].End.Date, 0);
    again.Send(name);
    for (const char* want : {"first", "OnDisconnect", ""}) {
        EXPECT_EQ(PayloadOf(again.Frame()), want);
        again.Send("OK");
    }
    EXPECT_TRUE(again.ClosedWithin(60s));
}

TEST(TraceServerThreads, TwoViewersOfOneSessionEachGetEveryRecord)
{
    TServed served;
    ASSERT_TRUE(served.T.Trace("r1"));
    TTraceTestClient a(served.Port()), b(served.Port());
    List(a);
    List(b);
    a.Send(served.Name());
    b.Send(served.Name());
    ASSERT_TRUE(served.T.Trace("r2"));
    ASSERT_TRUE(served.T.Trace("r3"));
    for (TTraceTestClient* c : {&a, &b})
        for (const char* want : {"r1", "r2", "r3"}) {
            EXPECT_EQ(PayloadOf(c->Frame()), want);
            c->Send("OK");
        }
}

TEST(TraceServerThreads, StoppingWhileThreeClientsStreamEndsThemAll)
{
    TServed served;
    ASSERT_TRUE(served.T.Trace("r1"));
    ASSERT_TRUE(served.T.Trace("r2"));
    std::vector<std::unique_ptr<TTraceTestClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<TTraceTestClient>(served.Port()));
        List(*clients.back());
        clients.back()->Send(served.Name());
        EXPECT_EQ(PayloadOf(clients.back()->Frame()), "r1");
    }
    // One waits to be acknowledged; two have read everything and wait for more.
    for (int i = 1; i < 3; ++i) {
        clients[i]->Send("OK");
        EXPECT_EQ(PayloadOf(clients[i]->Frame()), "r2");
        clients[i]->Send("OK");
    }
    const std::string file = served.T.TraceInfo()->FileName();
    // A stop that waited for the clients would never end: they only wait.
    served.T.SetActive(false);
    for (auto& c : clients)
        EXPECT_TRUE(c->ClosedWithin(60s));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file)));
}

TEST(TraceServerThreads, ABusyPortIsReported)
{
    TListenSocket taken;
    taken.Listen("127.0.0.1", 0);
    TOrvTrace t;
    t.SetSocketPort(taken.Port());
    EXPECT_EQ(ThrownMessage([&] { t.SetActive(true); }),
              "Can't start trace server. Port " + std::to_string(taken.Port()) + " is busy.");
    EXPECT_FALSE(t.GetActive());
    EXPECT_FALSE(t.Trace("x"));
}

TEST(TraceServerThreads, ListensOnLoopbackUnlessAskedForMore)
{
    const std::string v4Loopback = "0100007F", v6Loopback = "00000000000000000000000001000000",
                      v4Any = "00000000", v6Any = "00000000000000000000000000000000";
    for (const std::string address : {"", "127.0.0.1", "*"}) {
        SCOPED_TRACE(address);
        TOrvTrace t;
        t.SetListenAddress(address);
        t.SetSocketPort(TraceServerPort());
        t.SetActive(true);
        const std::set<std::string> have = ListeningAddresses(TOrvTrace::Server()->ListeningPort());
        if (address.empty()) {
            // Both loopbacks (the IPv6 one where the system has IPv6), nothing else.
            EXPECT_TRUE(have.count(v4Loopback));
            EXPECT_TRUE(have.size() == 1 || (have.size() == 2 && have.count(v6Loopback))) << ::testing::PrintToString(have);
        } else if (address == "*") {
            EXPECT_TRUE(have.count(v6Any) || have.count(v4Any)) << ::testing::PrintToString(have);
            EXPECT_FALSE(have.count(v4Loopback));
        } else {
            EXPECT_EQ(have, std::set<std::string>{v4Loopback});
        }
        TTraceTestClient client(TOrvTrace::Server()->ListeningPort());
        EXPECT_TRUE(client.Frame().has_value());
    }
}
