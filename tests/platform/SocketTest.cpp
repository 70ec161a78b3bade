#include "Socket.h"

#include "support/LoopbackPort.h"
#include "support/TestSupport.h"
#include "support/ThreadState.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

std::string ReceiveAll(TClientSocket& S, size_t Want, int TimeoutMs = 60000)
{
    std::string got;
    char buf[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (got.size() < Want && std::chrono::steady_clock::now() < deadline) {
        if (S.WaitForData(200) != TClientSocket::wrReady)
            continue;
        const int n = S.Receive(buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

// Both ends of a test handshake wait this long: a handshake on a busy machine under the
// sanitizers can take seconds, and one that fails (a refused certificate) ends at once.
constexpr int HandshakeMs = 120000;

TTlsClientSettings TestTls()
{
    TTlsClientSettings t;
    t.Enabled = true;
    t.CaFile = FixturePath("tls/ca.pem");
    return t;
}

} // namespace

TEST(Socket, ExchangeOverLoopback)
{
    for (const char* address : {"127.0.0.1", "::1"}) {
        TListenSocket l;
        try {
            l.Listen(address);
        } catch (const ESocketError&) {
            continue; // no IPv6 loopback here
        }
        auto server = std::async(std::launch::async, [&] {
            auto s = l.Accept(60000);
            if (!s)
                return std::string("no connection");
            std::string got = ReceiveAll(*s, 5);
            s->Send("world", 5);
            return got;
        });
        TClientSocket c;
        c.Open(address, std::to_string(l.Port()), 5000);
        EXPECT_TRUE(c.Active());
        c.Send("hello", 5);
        EXPECT_EQ(ReceiveAll(c, 5), "world") << address;
        EXPECT_EQ(server.get(), "hello") << address;
        // The server's end of the connection reads as 0 bytes.
        EXPECT_EQ(c.WaitForData(5000), TClientSocket::wrReady);
        char b;
        EXPECT_EQ(c.Receive(&b, 1), 0);
    }
}

TEST(Socket, HostNameAndServiceName)
{
    TListenSocket l;
    l.Listen();
    auto server = std::async(std::launch::async, [&] { return l.Accept(60000) != nullptr; });
    TClientSocket c;
    c.Open("localhost", std::to_string(l.Port()), 5000);
    EXPECT_TRUE(server.get());
    // A service name resolves (to port 23 here: nobody listens, so the connect is refused).
    TClientSocket t;
    try {
        t.Open("127.0.0.1", "Telnet", 5000);
    } catch (const ESocketError& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot connect"), std::string::npos) << e.what();
    }
}

TEST(Socket, RefusedAndUnresolvableFailQuickly)
{
    // Refused at once, not given up after the time-out.
    const TLoopbackPort closed;
    TClientSocket c;
    EXPECT_NE(ThrownMessage([&] { c.Open("127.0.0.1", std::to_string(closed.Port()), 600000); }).find("refused"), std::string::npos);
    EXPECT_FALSE(c.Active());
    TClientSocket d;
    EXPECT_THROW(d.Open("", "23", 1000), ESocketError);
    TClientSocket e;
    EXPECT_THROW(e.Open("no-such-host.invalid", "23", 1000), ESocketError);
}

TEST(SocketThreads, CloseAbortsAPendingConnect)
{
    // A listener whose accept queue is full drops further connection attempts, so the
    // next connect stays pending until it is aborted.
    const int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(lfd, 0), 0);
    socklen_t len = sizeof a;
    getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string port = std::to_string(ntohs(a.sin_port));
    std::vector<std::unique_ptr<TClientSocket>> fillers;
    for (int i = 0; i < 4; ++i) {
        auto f = std::make_unique<TClientSocket>();
        try {
            f->Open("127.0.0.1", port, 300);
        } catch (const ESocketError&) {
        }
        fillers.push_back(std::move(f));
    }
    // A connect that the close did not abort would end with its time-out, an error of
    // its own, ten minutes later.
    TClientSocket c;
    std::atomic<bool> done{false};
    std::atomic<int> tid{0};
    std::string error;
    std::thread t([&] {
        tid = ThisThreadId();
        try {
            c.Open("127.0.0.1", port, 600000);
        } catch (const ESocketError& e) {
            error = e.what();
        }
        done = true;
    });
    WaitFor([&] { return done || (tid && ThreadWaitsInTheKernel(tid)); }, 60s);
    const bool pending = !done;
    c.Close();
    t.join();
    ::close(lfd);
    if (!pending)
        GTEST_SKIP() << "the connect did not stay pending here";
    EXPECT_EQ(error, "Connection cancelled");
    EXPECT_FALSE(c.Active());
}

TEST(SocketThreads, CloseAbortsAPendingTlsHandshakeAndWaits)
{
    TListenSocket l;
    l.Listen();
    std::promise<std::unique_ptr<TClientSocket>> accepted;
    std::thread server([&] { accepted.set_value(l.Accept(60000)); });
    TClientSocket c;
    std::string error;
    std::atomic<int> tid{0};
    std::thread t([&] {
        tid = ThisThreadId();
        try {
            c.Open("127.0.0.1", std::to_string(l.Port()), 600000, TestTls());
        } catch (const ESocketError& e) {
            error = e.what();
        }
    });
    auto peer = accepted.get_future().get(); // never answers the handshake
    server.join();
    // The greeting has come: the client waits for the answer.
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->WaitForData(60000), TClientSocket::wrReady);
    EXPECT_TRUE(WaitFor([&] { return ThreadWaitsInTheKernel(tid); }, 60s));
    c.Close();
    t.join();
    EXPECT_EQ(error, "Connection cancelled");

    // Close also wakes a thread waiting for data.
    TListenSocket l2;
    l2.Listen();
    auto srv = std::async(std::launch::async, [&] { return l2.Accept(60000); });
    TClientSocket d;
    d.Open("127.0.0.1", std::to_string(l2.Port()), 5000);
    auto keep = srv.get();
    std::atomic<int> waiter{0};
    auto wait = std::async(std::launch::async, [&] {
        waiter = ThisThreadId();
        return d.WaitForData(600000);
    });
    EXPECT_TRUE(WaitFor([&] { return waiter && ThreadWaitsInTheKernel(waiter); }, 60s));
    d.Close();
    EXPECT_EQ(wait.get(), TClientSocket::wrClosed);
    EXPECT_EQ(d.WaitForData(10), TClientSocket::wrClosed);
    EXPECT_THROW(d.Send("x", 1), ESocketError);
}

TEST(Socket, WaitForDataTimesOut)
{
    TListenSocket l;
    l.Listen();
    auto srv = std::async(std::launch::async, [&] { return l.Accept(60000); });
    TClientSocket c;
    c.Open("127.0.0.1", std::to_string(l.Port()), 5000);
    auto peer = srv.get();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.WaitForData(100), TClientSocket::wrTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 90ms);
}

TEST(SocketThreads, SendsFromManyThreadsArriveWholeAndInOrder)
{
    TListenSocket l;
    l.Listen();
    constexpr int Threads = 4, Messages = 50, Size = 64 * 1024;
    std::atomic<int> tids[Threads] = {};
    auto srv = std::async(std::launch::async, [&] {
        auto s = l.Accept(60000);
        // Read only once a sender waits in the kernel: they have met a full socket buffer.
        WaitFor([&] {
            for (const auto& tid : tids)
                if (tid && ThreadWaitsInTheKernel(tid))
                    return true;
            return false;
        }, 60s);
        return ReceiveAll(*s, static_cast<size_t>(Threads) * Messages * Size, 300000);
    });
    TClientSocket c;
    c.Open("127.0.0.1", std::to_string(l.Port()), 5000);
    std::vector<std::thread> senders;
    for (int t = 0; t < Threads; ++t)
        senders.emplace_back([&c, &tids, t] {
            tids[t] = ThisThreadId();
            for (int m = 0; m < Messages; ++m) {
                std::string msg(Size, static_cast<char>('a' + t));
                msg[0] = static_cast<char>(m);
                c.Send(msg.data(), Size);
            }
        });
    for (auto& s : senders)
        s.join();
    const std::string got = srv.get();
    ASSERT_EQ(got.size(), static_cast<size_t>(Threads) * Messages * Size);
    int next[Threads] = {};
    for (size_t at = 0; at < got.size(); at += Size) {
        const char who = got[at + 1];
        ASSERT_GE(who, 'a');
        ASSERT_LT(who, 'a' + Threads);
        EXPECT_EQ(got.substr(at + 1, Size - 1), std::string(Size - 1, who));
        EXPECT_EQ(got[at], static_cast<char>(next[who - 'a']++));
    }
}

TEST(SocketTls, VerifiedConnectionExchangesData)
{
    TTlsServerContext ctx(FixturePath("tls/server.pem"), FixturePath("tls/server.key"));
    for (const char* host : {"127.0.0.1", "localhost"}) {
        TListenSocket l;
        l.Listen();
        auto srv = std::async(std::launch::async, [&] {
            auto s = l.Accept(HandshakeMs, &ctx);
            if (!s)
                return std::string("no connection");
            std::string got = ReceiveAll(*s, 3);
            s->Send("pong", 4);
            s->Close();
            return got;
        });
        TClientSocket c;
        c.Open(host, std::to_string(l.Port()), HandshakeMs, TestTls());
        EXPECT_TRUE(c.Secure());
        c.Send("png", 3);
        EXPECT_EQ(ReceiveAll(c, 4), "pong") << host;
        EXPECT_EQ(srv.get(), "png") << host;
        EXPECT_EQ(c.WaitForData(HandshakeMs), TClientSocket::wrReady);
        char b;
        EXPECT_EQ(c.Receive(&b, 1), 0);
    }
}

TEST(SocketTls, UnverifiedCertificatesAreRefused)
{
    struct TCase {
        const char* Cert;
        bool WithCa;
        const char* Host;
        const char* Why;
    };
    const TCase cases[] = {
        {"selfsigned", true, "127.0.0.1", "certificate not accepted"},
        {"wronghost", true, "127.0.0.1", "certificate not accepted"},
        {"wronghost", true, "localhost", "certificate not accepted"},
        {"server", false, "127.0.0.1", "certificate not accepted"}, // the system store lacks the test CA
    };
    for (const TCase& c : cases) {
        TTlsServerContext ctx(FixturePath(std::string("tls/") + c.Cert + ".pem"), FixturePath(std::string("tls/") + c.Cert + ".key"));
        TListenSocket l;
        l.Listen();
        auto srv = std::async(std::launch::async, [&] {
            try {
                return l.Accept(HandshakeMs, &ctx) != nullptr;
            } catch (const ESocketError&) {
                return false;
            }
        });
        TTlsClientSettings tls = TestTls();
        if (!c.WithCa)
            tls.CaFile.clear();
        TClientSocket s;
        std::string error;
        try {
            s.Open(c.Host, std::to_string(l.Port()), HandshakeMs, tls);
        } catch (const ESocketError& e) {
            error = e.what();
        }
        EXPECT_NE(error.find("TLS handshake failed"), std::string::npos) << c.Cert << " " << c.Host << ": " << error;
        EXPECT_NE(error.find(c.Why), std::string::npos) << error;
        EXPECT_FALSE(s.Active());
        EXPECT_FALSE(srv.get());
    }
}

TEST(SocketTls, PlainServerIsNoTlsServer)
{
    // Hosts that answer a TLS client in another protocol and then wait: the handshake
    // fails at the first byte, long before such a host would give up.
    struct TCase {
        const char* What;
        std::string Greeting;
        const char* First;
    };
    const TCase cases[] = {
        {"telnet negotiation", "\xFF\xFD\x18", "0xFF"},
        {"a text banner", "SSH-2.0-other\r\n", "0x53"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TListenSocket l;
        l.Listen();
        std::atomic<bool> done{false};
        auto srv = std::async(std::launch::async, [&] {
            auto s = l.Accept(60000);
            if (!s)
                return;
            s->Send(c.Greeting.data(), static_cast<int>(c.Greeting.size()));
            WaitFor([&] { return done.load(); }, 600s);
        });
        // Waiting for the host would end in the time-out's error, ten minutes on.
        TClientSocket client;
        std::string error;
        try {
            client.Open("127.0.0.1", std::to_string(l.Port()), 600000, TestTls());
        } catch (const ETlsError& e) {
            error = e.what();
        }
        EXPECT_EQ(error, "TLS handshake failed: the host does not speak TLS on port " + std::to_string(l.Port()) +
                             " (its answer begins with " + c.First + ", which no TLS record does)");
        EXPECT_FALSE(client.Active());
        done = true;
        srv.get();
    }
}
