#pragma once
// Blocking-style TCP client and server sockets on POSIX, with optional TLS (OpenSSL).
//
//  - IPv4 and IPv6 through getaddrinfo; a host name, a numeric address, a port number or
//    a service name ("telnet").
//  - Open waits for the connection but any other thread may Close the socket meanwhile:
//    the connect is non-blocking and polled together with a wake-up descriptor.
//  - Sends are serialised per connection and loop until every byte is out, so messages
//    from two threads never interleave.
//  - WaitForData waits for readable data with a time-out; Close wakes it.
//  - TLS verifies the peer certificate against the system trust store (plus an optional
//    CA file) and checks the host name or address; there is no way to turn that off.
//
// The descriptor is released only by the destructor, so a thread still polling it after
// another thread's Close never sees a reused descriptor.

#include "Exception.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

ORV_EXCEPTION(ESocketError, Exception);
// The TLS handshake failed (for instance the peer certificate did not verify, or the peer
// answered with something that is no TLS at all).
ORV_EXCEPTION(ETlsError, ESocketError);
// The system had no file descriptor (or memory) left for the connection.
ORV_EXCEPTION(ESocketResourceError, ESocketError);
// The host could not be reached: its name did not resolve, it refused, or it gave no answer
// in time. Reason is the system's own word for it ("Connection refused").
class ESocketConnectError : public ESocketError {
public:
    ESocketConnectError(const std::string& Message, std::string Reason, bool TimedOut)
        : ESocketError(Message), FReason(std::move(Reason)), FTimedOut(TimedOut)
    {
    }
    const std::string& Reason() const { return FReason; }
    bool TimedOut() const { return FTimedOut; }

private:
    std::string FReason;
    bool FTimedOut;
};

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

struct TTlsClientSettings {
    bool Enabled = false;
    // Further trust anchors (PEM) besides the system store; empty for none.
    std::string CaFile;
};

// Server side of TLS: certificate chain and key (PEM). Shared by the accepted sockets.
class TTlsServerContext {
public:
    TTlsServerContext(const std::string& CertFile, const std::string& KeyFile);
    ~TTlsServerContext();
    TTlsServerContext(const TTlsServerContext&) = delete;
    TTlsServerContext& operator=(const TTlsServerContext&) = delete;
    SSL_CTX* Handle() const { return FCtx; }

private:
    SSL_CTX* FCtx = nullptr;
};

// Frees what the TLS library keeps for the calling thread. A thread that used TLS calls it
// before it ends, so nothing of it is left when the process exits right after.
void ReleaseThreadTlsState();

class TClientSocket {
public:
    enum TWaitResult { wrReady, wrTimeout, wrClosed };

    TClientSocket();
    ~TClientSocket();
    TClientSocket(const TClientSocket&) = delete;
    TClientSocket& operator=(const TClientSocket&) = delete;

    // Connects to Host at Service (a port number or a service name) within TimeoutMs,
    // then runs the TLS handshake when Tls.Enabled. ESocketError on failure, including a
    // Close from another thread meanwhile; ESocketResourceError when the process has no
    // descriptor left; ETlsError at once when the peer's first byte cannot start a TLS
    // record (a plain telnet host, say). Only once per object.
    void Open(const std::string& Host, const std::string& Service, int TimeoutMs, const TTlsClientSettings& Tls = {});

    // Any thread: aborts a pending Open, wakes waits, shuts the connection down.
    void Close();

    // Any thread: ends the connection abruptly (the peer gets a reset), then as Close.
    // Test peers use it to play a host that drops the line.
    void Reset();

    // Open has succeeded and Close has not run.
    bool Active() const;
    bool Secure() const { return FSsl != nullptr; }

    // Waits until data (or the peer's end of the connection) can be received.
    TWaitResult WaitForData(int TimeoutMs);
    // Up to Len bytes; 0 when the peer ended the connection or the socket was closed.
    // Waits for data when none is ready. ESocketError on a failure.
    int Receive(void* Buf, int Len);
    // Every byte, or ESocketError. Serialised with the other senders of this socket.
    void Send(const void* Buf, int Len);

    // "address port" of the peer once connected, for messages.
    std::string PeerText() const;

private:
    friend class TListenSocket;
    void Adopt(int Fd);
    void Handshake(bool Server, int TimeoutMs);
    bool Poll(short Events, int TimeoutMs, short* Revents = nullptr);
    int FillTlsBuffer(int TimeoutMs);

    mutable std::mutex FStateLock;
    int FFd = -1;
    int FWakeFd = -1;
    int FWakeError = 0; // why there is no wake-up descriptor: Open reports it
    int FFirstByte = -1; // the first byte a TLS client received, during the handshake
    std::atomic<bool> FClosed{false};
    std::atomic<bool> FConnected{false};
    bool FOpened = false;

    std::mutex FSendLock;
    std::mutex FSslLock;
    SSL* FSsl = nullptr;
    SSL_CTX* FCtx = nullptr;
    // Application bytes TLS has decrypted but nobody has received yet. Reader only.
    std::unique_ptr<uint8_t[]> FTlsBuf;
    int FTlsHead = 0;
    int FTlsTail = 0;
    bool FTlsEof = false;
    std::string FPeer;
};

// A listening socket, loopback by default, on a port the system chose unless asked.
class TListenSocket {
public:
    TListenSocket();
    ~TListenSocket();
    TListenSocket(const TListenSocket&) = delete;
    TListenSocket& operator=(const TListenSocket&) = delete;

    // Port 0 asks the system for a free port; Port() tells which.
    void Listen(const std::string& Address = "127.0.0.1", int Port = 0);
    int Port() const { return FPort; }

    // The next connection within TimeoutMs, or null on time-out or Close. With Tls the
    // server handshake runs too (ESocketError when the client refuses it).
    std::unique_ptr<TClientSocket> Accept(int TimeoutMs, const TTlsServerContext* Tls = nullptr);

    // Any thread: wakes a pending Accept and stops listening.
    void Close();

private:
    mutable std::mutex FLock;
    int FFd = -1;
    int FWakeFd = -1;
    int FPort = 0;
    std::atomic<bool> FClosed{false};
};
