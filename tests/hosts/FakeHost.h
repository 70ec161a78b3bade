#pragma once
// A scriptable fake telnet host on a free loopback port, for session tests.
//
// Each accepted connection plays a script: bytes to send, bytes it expects next from the
// client, pauses, and an orderly or abrupt close. Everything a connection receives is
// recorded, and every expectation that fails is noted (Errors()), so a test can check
// both what the client sent and in which order. After its last step a connection keeps
// reading until the client closes it or the host stops.
//
// Extending it for a protocol (TN3270E, TN5250, printers): build scripts from the steps
// below plus Do() steps that drive a TFakeConnection directly (NextRecord reads the next
// data record, NextSubNegotiation the next IAC SB ... IAC SE), or derive a helper that
// returns ready-made TFakeScript pieces (negotiation prologues, screens).

#include "Socket.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace FakeTelnet {
constexpr char IAC = '\xFF', DONT = '\xFE', DO = '\xFD', WONT = '\xFC', WILL = '\xFB', SB = '\xFA', SE = '\xF0',
               EOR = '\xEF', NOP = '\xF1', DM = '\xF2', GA = '\xF9';
// IAC Verb Option.
std::string Cmd(char Verb, int Option);
// IAC SB Data IAC SE.
std::string Sub(const std::string& Data);
// Data with every 0xFF doubled, then IAC EOR.
std::string Record(const std::string& Data);
} // namespace FakeTelnet

class TFakeConnection {
public:
    explicit TFakeConnection(std::unique_ptr<TClientSocket> Socket, int Index);

    int Index() const { return FIndex; }
    void Send(const std::string& Bytes);
    // Waits until Bytes come next (after what earlier expectations consumed). On a
    // mismatch or time-out returns false and Why says what arrived instead.
    bool Expect(const std::string& Bytes, int TimeoutMs, std::string& Why);
    // Waits until Bytes appear anywhere after the cursor and moves past them.
    bool ExpectSomewhere(const std::string& Bytes, int TimeoutMs, std::string& Why);
    // Waits Ms; false (with Why) when anything arrived beyond what expectations consumed.
    bool ExpectNothing(int Ms, std::string& Why);
    // The next data record (IAC IAC undoubled, up to IAC EOR), skipping the telnet
    // commands and sub-negotiations before and inside it. Empty optional on time-out.
    std::optional<std::string> NextRecord(int TimeoutMs);
    // The next IAC SB ... IAC SE, as the bytes between SB and IAC SE, skipping other data.
    std::optional<std::string> NextSubNegotiation(int TimeoutMs);
    // Waits for the client to close; true when it did within the time.
    bool WaitClientClose(int TimeoutMs);
    void Close();      // orderly: shutdown, the client reads the end
    void Reset();      // abrupt: RST (linger 0)
    bool ClientClosed() const { return FEof; }
    // Everything received so far, and the part expectations have not consumed yet.
    std::string Received() const;
    std::string Pending() const;

private:
    bool ReadMore(int TimeoutMs);

    std::unique_ptr<TClientSocket> FSocket;
    int FIndex;
    mutable std::mutex FLock;
    std::string FIn;
    size_t FCursor = 0;
    std::atomic<bool> FEof{false};
};

class TFakeScript {
public:
    using TAction = std::function<bool(TFakeConnection&, std::string& Why)>;

    TFakeScript& Send(const std::string& Bytes);
    TFakeScript& SendRecord(const std::string& Data); // doubled 0xFF, IAC EOR
    // Bytes in pieces of Piece bytes, PauseMs apart, so they arrive as many TCP segments.
    TFakeScript& SendInPieces(const std::string& Bytes, size_t Piece, int PauseMs);
    TFakeScript& Expect(const std::string& Bytes, int TimeoutMs = 5000);
    TFakeScript& ExpectSomewhere(const std::string& Bytes, int TimeoutMs = 5000);
    TFakeScript& ExpectRecord(const std::string& Data, int TimeoutMs = 5000);
    // Nothing more from the client for Ms (a message it did not owe fails the script).
    TFakeScript& ExpectNothing(int Ms);
    TFakeScript& Pause(int Ms);
    TFakeScript& Close();
    TFakeScript& Reset();
    TFakeScript& WaitClientClose(int TimeoutMs = 5000);
    // A step of the test's own: return false (and say why) to fail the script.
    TFakeScript& Do(TAction Action, std::string Name = "step");

    struct TStep {
        std::string Name;
        TAction Action;
    };
    const std::vector<TStep>& Steps() const { return FSteps; }

private:
    std::vector<TStep> FSteps;
};

class TFakeHost {
public:
    TFakeHost();
    ~TFakeHost();
    TFakeHost(const TFakeHost&) = delete;
    TFakeHost& operator=(const TFakeHost&) = delete;

    // TLS with this certificate and key for every connection (before Start).
    void UseTls(const std::string& CertFile, const std::string& KeyFile);
    // Connection i plays Scripts[i]; with RepeatLast, every later connection plays the
    // last script, otherwise later connections are accepted and closed at once.
    // Returns the port (loopback; Port, or one chosen free for 0).
    int Start(std::vector<TFakeScript> Scripts, bool RepeatLast = false, int Port = 0);
    int Start(TFakeScript Script, bool RepeatLast = false, int Port = 0)
    {
        return Start(std::vector<TFakeScript>{std::move(Script)}, RepeatLast, Port);
    }
    int Port() const { return FPort; }
    void Stop();

    // Waits until Count connections have ended their scripts and closed.
    bool WaitConnectionsDone(int Count, std::chrono::milliseconds Timeout = std::chrono::seconds(10));
    int ConnectionsAccepted() const;
    int ConnectionsDone() const;
    std::vector<std::string> Errors() const;
    // Bytes connection Index received (empty when there was none).
    std::string Received(int Index) const;
    // Waits until connection Index has received at least Bytes bytes in all.
    bool WaitReceived(int Index, size_t Bytes, std::chrono::milliseconds Timeout = std::chrono::seconds(10)) const;

private:
    void AcceptLoop();
    void Serve(std::shared_ptr<TFakeConnection> Conn, const TFakeScript* Script);
    void Fail(const std::string& Text);

    TListenSocket FListener;
    std::unique_ptr<TTlsServerContext> FTls;
    std::vector<TFakeScript> FScripts;
    bool FRepeatLast = false;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::thread FAcceptThread;
    mutable std::mutex FLock;
    mutable std::condition_variable FChanged;
    std::vector<std::shared_ptr<TFakeConnection>> FConnections;
    std::vector<std::thread> FServers;
    std::vector<std::string> FErrors;
    int FDone = 0;
};
