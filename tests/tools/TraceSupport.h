#pragma once
// Helpers of the trace tests: a fixed clock and thread id, the entries of a spool file,
// records captured from EvMgr, the trace server's port and a small trace-server client.

#include "Socket.h"
#include "support/LoopbackPort.h"
#include "support/TestSupport.h"
#include "uOrvEvMgr.h"
#include "uOrvTrace.h"
#include "uOrvTraceRecord.h"

#include <QDate>
#include <QTime>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// 5 March 2024, 14:07:09.123; the name of a session record made then ends in _NN.
inline TTraceLocalTime FixedTraceTime() { return {QDate(2024, 3, 5), QTime(14, 7, 9, 123)}; }
inline const std::string FixedSessionBase = "20240305_140709";

// Clock and thread id fixed while it lives.
struct TFixedTraceSeams {
    explicit TFixedTraceSeams(uint64_t ThreadId = 4242) { SetThreadId(ThreadId); }
    void SetThreadId(uint64_t ThreadId)
    {
        SetTraceSeams({[] { return FixedTraceTime(); }, [ThreadId] { return ThreadId; }});
    }
    ~TFixedTraceSeams() { SetTraceSeams({}); }
};

// The records of a spool file, in order (a partial entry at the end is left out).
inline std::vector<std::string> SpoolEntries(const std::string& FileName)
{
    std::vector<std::string> out;
    std::string bytes;
    try {
        bytes = LoadFileBytes(FileName);
    } catch (const std::exception&) {
        return out;
    }
    size_t at = 0;
    while (at + 4 <= bytes.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        const size_t n = size_t(p[0]) | size_t(p[1]) << 8 | size_t(p[2]) << 16 | size_t(p[3]) << 24;
        if (at + 4 + n > bytes.size())
            break;
        out.push_back(bytes.substr(at + 4, n));
        at += 4 + n;
    }
    return out;
}

// Every event 8224 raised while it lives: the record's bytes, or nullopt for the
// event without sender.
struct TTraceEventCapture {
    TTraceEventCapture()
        : Handler(TNotifyEvent::FromCallable([this](TObject* Sender) {
              std::lock_guard<std::mutex> g(Lock);
              if (auto* record = qobject_cast<TTraceStreamObject*>(Sender))
                  Events.push_back(record->Stream.Bytes());
              else
                  Events.push_back(std::nullopt);
          }))
    {
        EvMgr->RegisterNotification(this, TraceEventId, Handler);
    }
    ~TTraceEventCapture()
    {
        EvMgr->UnRegisterNotification(TraceEventId, Handler);
        EvMgr->UnRegisterNotificator(this);
    }
    std::vector<std::optional<std::string>> Copy() const
    {
        std::lock_guard<std::mutex> g(Lock);
        return Events;
    }

    mutable std::mutex Lock;
    std::vector<std::optional<std::string>> Events;
    TNotifyEvent Handler;
};

// Ends the program with a message when the scope it guards still runs after Timeout, so
// that a call which would never return fails the run instead of stalling it.
class TMustReturnWithin {
public:
    TMustReturnWithin(std::string What, std::chrono::seconds Timeout)
        : FThread([this, What = std::move(What), Timeout] {
              std::unique_lock<std::mutex> g(FLock);
              if (!FChanged.wait_for(g, Timeout, [this] { return FReturned; })) {
                  const long long seconds = Timeout.count();
                  std::fprintf(stderr, "%s did not return within %lld s\n", What.c_str(), seconds);
                  std::abort();
              }
          })
    {
    }
    ~TMustReturnWithin()
    {
        {
            std::lock_guard<std::mutex> g(FLock);
            FReturned = true;
        }
        FChanged.notify_all();
        FThread.join();
    }
    TMustReturnWithin(const TMustReturnWithin&) = delete;
    TMustReturnWithin& operator=(const TMustReturnWithin&) = delete;

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FReturned = false;
    std::thread FThread; // last: it starts once the others stand
};

// The port for this program's trace server, which cannot be asked for port 0 (0 means no
// server): one the system chose, kept for it while the program runs (one server a process).
inline int TraceServerPort()
{
    static const TLoopbackPort port(true);
    return port.Port();
}

// A trace viewer's side of the server protocol, every wait bounded.
class TTraceTestClient {
public:
    explicit TTraceTestClient(int Port) { FSocket.Open("127.0.0.1", std::to_string(Port), 5000); }

    // The next frame's bytes; nullopt when none came within TimeoutMs or the server closed.
    std::optional<std::string> Frame(std::chrono::milliseconds Timeout = std::chrono::seconds(5))
    {
        std::string len;
        if (!Take(4, len, Timeout))
            return std::nullopt;
        const auto* p = reinterpret_cast<const unsigned char*>(len.data());
        const size_t n = size_t(p[0]) | size_t(p[1]) << 8 | size_t(p[2]) << 16 | size_t(p[3]) << 24;
        std::string body;
        if (!Take(n, body, Timeout))
            return std::nullopt;
        return body;
    }
    void Send(const std::string& Bytes) { FSocket.Send(Bytes.data(), static_cast<int>(Bytes.size())); }
    // The server closed the connection within Timeout (anything it sent meanwhile dropped).
    bool ClosedWithin(std::chrono::milliseconds Timeout)
    {
        const auto end = std::chrono::steady_clock::now() + Timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (FSocket.WaitForData(50) == TClientSocket::wrReady) {
                char buf[4096];
                if (FSocket.Receive(buf, sizeof buf) == 0)
                    return true;
            }
        }
        return false;
    }
    // Nothing arrives within Timeout.
    bool Quiet(std::chrono::milliseconds Timeout)
    {
        return FPending.empty() && FSocket.WaitForData(static_cast<int>(Timeout.count())) == TClientSocket::wrTimeout;
    }
    void Close() { FSocket.Close(); }

private:
    bool Take(size_t N, std::string& Out, std::chrono::milliseconds Timeout)
    {
        const auto end = std::chrono::steady_clock::now() + Timeout;
        while (FPending.size() < N) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || FSocket.WaitForData(static_cast<int>(left.count())) != TClientSocket::wrReady)
                return false;
            char buf[4096];
            const int n = FSocket.Receive(buf, sizeof buf);
            if (n <= 0)
                return false;
            FPending.append(buf, static_cast<size_t>(n));
        }
        Out = FPending.substr(0, N);
        FPending.erase(0, N);
        return true;
    }

    TClientSocket FSocket;
    std::string FPending;
};
