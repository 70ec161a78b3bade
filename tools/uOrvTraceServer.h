#pragma once
// The trace server: one per process, it serves the session records of every trace
// component to trace viewers over TCP. A client connects and receives the session list
// (a frame: 4-byte little-endian length, then the value stream); it answers with the name
// of one session (at most 256 bytes, a CR LF may follow); it then receives that session's
// records one frame at a time from the first, acknowledging each with a few bytes. An
// unknown name brings the list again. The connection ends with the session.
//
// A thread per client; each keeps its own read position, so two viewers of one session
// both get every record. Every wait is bounded, so stopping the server ends every client
// thread (its socket shut, the thread joined) before the session records are released.
// The server listens on loopback (IPv4 and IPv6) unless ListenAddress names an address,
// or "*" for all.

#include "Socket.h"
#include "uOrvTraceInfo.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TTraceServer;

class TTraceServerThread {
public:
    TTraceServerThread(TTraceServer& Server, std::unique_ptr<TClientSocket> Socket);
    // Stops and joins.
    ~TTraceServerThread();
    TTraceServerThread(const TTraceServerThread&) = delete;
    TTraceServerThread& operator=(const TTraceServerThread&) = delete;

    // Any thread: the client's thread ends soon (its socket is shut, its waits woken).
    void Stop();
    bool Finished() const { return FFinished.load(); }

private:
    void ClientExecute();
    void StreamSession(const std::shared_ptr<TTraceInfo>& Info);
    // One receive of up to Len bytes, waiting in bounded steps; 0 when the client closed
    // or the thread is stopping.
    int ReceiveOnce(void* Buf, int Len);
    // The client closed its end (seen while no answer is due; anything it sent is dropped).
    bool ClientGone();

    TTraceServer& FServer;
    std::unique_ptr<TClientSocket> FSocket;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FFinished{false};
    std::mutex FInfoLock;
    std::shared_ptr<TTraceInfo> FInfo; // the session being streamed, woken by Stop
    std::thread FThread;
};

class TTraceServer {
public:
    static constexpr int DefaultPort = 1024;

    TTraceServer();
    // Stops; releases every session record.
    ~TTraceServer();
    TTraceServer(const TTraceServer&) = delete;
    TTraceServer& operator=(const TTraceServer&) = delete;

    // Listening.
    bool GetActive() const { return FActive.load(); }
    // True starts listening (Exception "Can't start trace server. Port %d is busy." when
    // it cannot); false stops: no client thread is left, then every record is released.
    void SetActive(bool Value);

    // The port to listen on next time; the one listened on while active (the system's
    // choice when it was 0).
    int Port() const { return FPort.load(); }
    void SetPort(int Value) { FPort.store(Value); }
    int ListeningPort() const { return FListeningPort.load(); }
    std::string ListenAddress() const;
    void SetListenAddress(const std::string& Value);

    // ---- the session list ---------------------------------------------------------------
    void Add(std::shared_ptr<TTraceInfo> Info);
    int Count() const;
    // Another record than Except has this name.
    bool NameTaken(const std::string& Name, const TTraceInfo* Except) const;
    // The session-list value stream.
    std::string EnumSessions() const;
    // The first record of that name, letter case ignored; null when there is none.
    std::shared_ptr<TTraceInfo> GetTraceInfo(const std::string& Name) const;
    // Releases every record (file closed and, when purging, deleted) and empties the list.
    void ClearTraceList();

private:
    void AcceptLoop(TListenSocket* Listener);
    void ServerSocketGetThread(std::unique_ptr<TClientSocket> Client);
    void Stop();

    std::atomic<bool> FActive{false};
    std::atomic<bool> FStopping{false};
    std::atomic<int> FPort{DefaultPort};
    std::atomic<int> FListeningPort{0};

    mutable std::mutex FListLock;
    std::vector<std::shared_ptr<TTraceInfo>> FList;

    std::mutex FStateLock; // starting and stopping
    mutable std::mutex FAddressLock;
    std::string FListenAddress;
    std::vector<std::unique_ptr<TListenSocket>> FListeners;
    std::vector<std::thread> FAcceptThreads;

    std::mutex FClientsLock;
    std::vector<std::unique_ptr<TTraceServerThread>> FClients;
};
