#include "Socket.h"

#include "CLocale.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using TClock = std::chrono::steady_clock;
constexpr int TlsBufSize = 16384;
constexpr int SendStallMs = 60000;

int NewWakeFd()
{
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0)
        throw ESocketError("Cannot create a socket wake-up: " + SystemErrorText(errno));
    return fd;
}

void Wake(int Fd)
{
    const uint64_t one = 1;
    if (Fd >= 0) {
        ssize_t r = write(Fd, &one, sizeof one);
        (void)r;
    }
}

// Milliseconds left until Deadline (never negative); -1 for no deadline.
int Remaining(const TClock::time_point* Deadline)
{
    if (!Deadline)
        return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*Deadline - TClock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The system is out of descriptors or memory: no other address or retry would help.
bool IsResourceShortage(int Err)
{
    return Err == EMFILE || Err == ENFILE || Err == ENOBUFS || Err == ENOMEM;
}

ESocketResourceError ResourceError(const std::string& What, int Err)
{
    return ESocketResourceError(What + ": " + SystemErrorText(Err));
}

std::string SslErrorText()
{
    std::string text;
    unsigned long e;
    while ((e = ERR_get_error()) != 0) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        if (!text.empty())
            text += "; ";
        text += buf;
    }
    return text;
}

// A socket BIO that writes with MSG_NOSIGNAL: a peer that vanished must not raise SIGPIPE.
int NoSignalWrite(BIO* Bio, const char* Data, int Len)
{
    const int fd = static_cast<int>(BIO_get_fd(Bio, nullptr));
    errno = 0;
    const ssize_t r = send(fd, Data, static_cast<size_t>(Len), MSG_NOSIGNAL);
    BIO_clear_retry_flags(Bio);
    if (r <= 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_write(Bio);
    return static_cast<int>(r);
}

// Every TLS record starts with its content type: ChangeCipherSpec, alert, handshake,
// application data or heartbeat.
bool CanStartTlsRecord(int Byte)
{
    return Byte >= 0x14 && Byte <= 0x18;
}

// A socket BIO read that, for a client (the BIO's app data points at where the first byte
// goes), looks at the first byte the peer sent: a host that speaks no TLS on this port
// fails the handshake at once instead of leaving it waiting for the rest of a record.
int FirstByteCheckingRead(BIO* Bio, char* Data, int Len)
{
    static const auto baseRead = BIO_meth_get_read(BIO_s_socket());
    const int r = baseRead(Bio, Data, Len);
    if (r > 0) {
        if (int* first = static_cast<int*>(BIO_get_app_data(Bio))) {
            BIO_set_app_data(Bio, nullptr);
            *first = static_cast<uint8_t>(Data[0]);
            if (!CanStartTlsRecord(*first)) {
                BIO_clear_retry_flags(Bio);
                errno = EPROTO;
                return -1;
            }
        }
    }
    return r;
}

BIO_METHOD* NoSignalSocketMethod()
{
    static BIO_METHOD* method = [] {
        const BIO_METHOD* base = BIO_s_socket();
        BIO_METHOD* m = BIO_meth_new(BIO_TYPE_SOCKET, "orvkit socket");
        BIO_meth_set_write(m, NoSignalWrite);
        BIO_meth_set_read(m, FirstByteCheckingRead);
        BIO_meth_set_puts(m, BIO_meth_get_puts(base));
        BIO_meth_set_ctrl(m, BIO_meth_get_ctrl(base));
        BIO_meth_set_create(m, BIO_meth_get_create(base));
        BIO_meth_set_destroy(m, BIO_meth_get_destroy(base));
        return m;
    }();
    return method;
}

bool IsIpLiteral(const std::string& Host)
{
    in6_addr a6;
    in_addr a4;
    return inet_pton(AF_INET, Host.c_str(), &a4) == 1 || inet_pton(AF_INET6, Host.c_str(), &a6) == 1;
}

std::string LowerAscii(std::string S)
{
    for (char& c : S)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return S;
}

std::string AddressText(const sockaddr* Addr, socklen_t Len)
{
    char host[NI_MAXHOST], serv[NI_MAXSERV];
    if (getnameinfo(Addr, Len, host, sizeof host, serv, sizeof serv, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return "?";
    return std::string(host) + " " + serv;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TTlsServerContext

TTlsServerContext::TTlsServerContext(const std::string& CertFile, const std::string& KeyFile)
{
    FCtx = SSL_CTX_new(TLS_server_method());
    if (!FCtx)
        throw ESocketError("Cannot create a TLS context: " + SslErrorText());
    SSL_CTX_set_min_proto_version(FCtx, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate_chain_file(FCtx, CertFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(FCtx, KeyFile.c_str(), SSL_FILETYPE_PEM) != 1 || SSL_CTX_check_private_key(FCtx) != 1) {
        const std::string why = SslErrorText();
        SSL_CTX_free(FCtx);
        FCtx = nullptr;
        throw ESocketError("Cannot load the TLS certificate " + CertFile + ": " + why);
    }
}

TTlsServerContext::~TTlsServerContext()
{
    SSL_CTX_free(FCtx);
}

// ---------------------------------------------------------------------------------------
// TClientSocket

TClientSocket::TClientSocket()
{
    // A process without descriptors still gets a socket object: Open reports the failure
    // the way it reports every other.
    FWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (FWakeFd < 0)
        FWakeError = errno;
}

TClientSocket::~TClientSocket()
{
    Close();
    if (FSsl)
        SSL_free(FSsl);
    if (FCtx)
        SSL_CTX_free(FCtx);
    if (FFd >= 0)
        ::close(FFd);
    if (FWakeFd >= 0)
        ::close(FWakeFd);
}

bool TClientSocket::Active() const
{
    return FConnected.load() && !FClosed.load();
}

std::string TClientSocket::PeerText() const
{
    std::lock_guard<std::mutex> g(FStateLock);
    return FPeer;
}

void TClientSocket::Close()
{
    if (!FClosed.exchange(true))
        Wake(FWakeFd);
    std::lock_guard<std::mutex> g(FStateLock);
    if (FFd < 0)
        return;
    if (FSsl && FConnected.load()) {
        // Best effort close_notify; the descriptor is non-blocking, so this never waits.
        std::lock_guard<std::mutex> s(FSslLock);
        ERR_clear_error();
        SSL_shutdown(FSsl);
        ERR_clear_error();
    }
    ::shutdown(FFd, SHUT_RDWR);
    FConnected.store(false);
}

void TClientSocket::Reset()
{
    {
        std::lock_guard<std::mutex> g(FStateLock);
        if (FFd >= 0 && FConnected.load()) {
            // Disconnecting a TCP socket with AF_UNSPEC resets it but keeps the descriptor.
            sockaddr unspec{};
            unspec.sa_family = AF_UNSPEC;
            ::connect(FFd, &unspec, sizeof unspec);
        }
    }
    Close();
}

bool TClientSocket::Poll(short Events, int TimeoutMs, short* Revents)
{
    // Returns true when the descriptor is ready; false on time-out or Close (FClosed tells).
    const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(TimeoutMs < 0 ? 0 : TimeoutMs);
    for (;;) {
        if (FClosed.load())
            return false;
        pollfd p[2] = {{FFd, Events, 0}, {FWakeFd, POLLIN, 0}};
        const int wait = TimeoutMs < 0 ? -1 : Remaining(&deadline);
        const int rc = ::poll(p, 2, wait);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            throw ESocketError("poll failed: " + SystemErrorText(errno));
        }
        if (rc == 0)
            return false;
        if (p[1].revents)
            return false;
        if (Revents)
            *Revents = p[0].revents;
        return true;
    }
}

void TClientSocket::Adopt(int Fd)
{
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    getpeername(Fd, reinterpret_cast<sockaddr*>(&peer), &len);
    std::lock_guard<std::mutex> g(FStateLock);
    FFd = Fd;
    FOpened = true;
    FPeer = AddressText(reinterpret_cast<sockaddr*>(&peer), len);
}

void TClientSocket::Open(const std::string& Host, const std::string& Service, int TimeoutMs, const TTlsClientSettings& Tls)
{
    {
        std::lock_guard<std::mutex> g(FStateLock);
        if (FOpened)
            throw ESocketError("Socket already opened");
        FOpened = true;
    }
    if (Host.empty())
        throw ESocketError("No host name given");
    if (FWakeFd < 0)
        throw ResourceError("Cannot create a socket", FWakeError);
    const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(TimeoutMs);

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    std::string service = LowerAscii(Service);
    addrinfo* list = nullptr;
    int rc = getaddrinfo(Host.c_str(), service.c_str(), &hints, &list);
    if (rc == EAI_SERVICE && service == "telnet") {
        // Systems without a services database still know where telnet lives.
        service = "23";
        rc = getaddrinfo(Host.c_str(), service.c_str(), &hints, &list);
    }
    if (rc == EAI_SYSTEM && IsResourceShortage(errno))
        throw ResourceError("Cannot resolve " + Host, errno);
    if (rc == EAI_MEMORY)
        throw ResourceError("Cannot resolve " + Host, ENOMEM);
    if (rc != 0) {
        const std::string why = ResolverErrorText(rc);
        throw ESocketConnectError("Cannot resolve " + Host + ": " + why, why, false);
    }
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> hold(list, freeaddrinfo);

    std::string lastError = "no address";
    bool timedOut = false;
    bool connected = false;
    for (addrinfo* ai = list; ai && !connected; ai = ai->ai_next) {
        if (FClosed.load())
            throw ESocketError("Connection cancelled");
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            if (IsResourceShortage(errno))
                throw ResourceError("Cannot create a socket", errno);
            lastError = SystemErrorText(errno);
            continue;
        }
        {
            std::lock_guard<std::mutex> g(FStateLock);
            FFd = fd;
        }
        if (FClosed.load())
            throw ESocketError("Connection cancelled");
        int err = 0;
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
            err = errno;
            if (err == EINPROGRESS) {
                if (!Poll(POLLOUT, Remaining(&deadline))) {
                    if (FClosed.load())
                        throw ESocketError("Connection cancelled");
                    err = ETIMEDOUT;
                } else {
                    socklen_t len = sizeof err;
                    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                }
            }
        }
        if (err == 0) {
            connected = true;
            const int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::lock_guard<std::mutex> g(FStateLock);
            FPeer = AddressText(ai->ai_addr, ai->ai_addrlen);
            break;
        }
        lastError = SystemErrorText(err);
        timedOut = err == ETIMEDOUT;
        {
            std::lock_guard<std::mutex> g(FStateLock);
            FFd = -1;
        }
        ::close(fd);
        if (Remaining(&deadline) == 0)
            break;
    }
    if (!connected)
        throw ESocketConnectError("Cannot connect to " + Host + " " + Service + ": " + lastError, lastError, timedOut);

    if (Tls.Enabled) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
        if (!ctx)
            throw ESocketError("Cannot create a TLS context: " + SslErrorText());
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_default_verify_paths(ctx);
        if (!Tls.CaFile.empty() && SSL_CTX_load_verify_locations(ctx, Tls.CaFile.c_str(), nullptr) != 1) {
            const std::string why = SslErrorText();
            SSL_CTX_free(ctx);
            throw ESocketError("Cannot load the CA file " + Tls.CaFile + ": " + why);
        }
#ifdef SSL_OP_IGNORE_UNEXPECTED_EOF
        SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
#endif
        SSL* ssl = SSL_new(ctx);
        BIO* bio = ssl ? BIO_new(NoSignalSocketMethod()) : nullptr;
        if (!ssl || !bio) {
            if (ssl)
                SSL_free(ssl);
            SSL_CTX_free(ctx);
            throw ESocketError("Cannot create a TLS connection: " + SslErrorText());
        }
        BIO_set_fd(bio, FFd, BIO_NOCLOSE);
        BIO_set_app_data(bio, &FFirstByte);
        SSL_set_bio(ssl, bio, bio);
        SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        if (IsIpLiteral(Host)) {
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), Host.c_str());
        } else {
            SSL_set_tlsext_host_name(ssl, Host.c_str());
            SSL_set1_host(ssl, Host.c_str());
        }
        {
            std::lock_guard<std::mutex> g(FStateLock);
            FSsl = ssl;
            FCtx = ctx;
        }
        FTlsBuf.reset(new uint8_t[TlsBufSize]);
        Handshake(false, Remaining(&deadline));
    }
    if (FClosed.load())
        throw ESocketError("Connection cancelled");
    FConnected.store(true);
}

void TClientSocket::Handshake(bool Server, int TimeoutMs)
{
    const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(TimeoutMs);
    for (;;) {
        int r, err;
        {
            std::lock_guard<std::mutex> s(FSslLock);
            ERR_clear_error();
            r = Server ? SSL_accept(FSsl) : SSL_connect(FSsl);
            err = SSL_get_error(FSsl, r);
        }
        if (r == 1)
            return;
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
            if (!Poll(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, Remaining(&deadline))) {
                if (FClosed.load())
                    throw ESocketError("Connection cancelled");
                throw ETlsError("TLS handshake timed out");
            }
            continue;
        }
        // Our own Close shuts the descriptor down, which the handshake sees as the peer going.
        if (FClosed.load())
            throw ESocketError("Connection cancelled");
        std::string why;
        const long verify = SSL_get_verify_result(FSsl);
        if (!Server && FFirstByte >= 0 && !CanStartTlsRecord(FFirstByte)) {
            char first[12]; // "0x" and up to eight digits
            std::snprintf(first, sizeof first, "0x%02X", FFirstByte);
            const std::string peer = PeerText();
            throw ETlsError("TLS handshake failed: the host does not speak TLS on port " +
                            peer.substr(peer.rfind(' ') + 1) + " (its answer begins with " + first +
                            ", which no TLS record does)");
        }
        if (!Server && verify != X509_V_OK)
            why = std::string("certificate not accepted: ") + X509_verify_cert_error_string(verify);
        else {
            why = SslErrorText();
            if (why.empty())
                why = err == SSL_ERROR_SYSCALL ? "connection closed by the peer" : "error " + std::to_string(err);
        }
        throw ETlsError("TLS handshake failed: " + why);
    }
}

int TClientSocket::FillTlsBuffer(int TimeoutMs)
{
    // 1: bytes (or the end, or an error) are ready in the buffer; 0: time-out; -1: closed.
    const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(TimeoutMs < 0 ? 0 : TimeoutMs);
    for (;;) {
        if (FClosed.load())
            return -1;
        int n, err;
        std::string why;
        {
            std::lock_guard<std::mutex> s(FSslLock);
            ERR_clear_error();
            n = SSL_read(FSsl, FTlsBuf.get(), TlsBufSize);
            err = SSL_get_error(FSsl, n);
            if (n <= 0 && err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE && err != SSL_ERROR_ZERO_RETURN)
                why = SslErrorText();
        }
        if (n > 0) {
            FTlsHead = 0;
            FTlsTail = n;
            return 1;
        }
        if (err == SSL_ERROR_ZERO_RETURN || (err == SSL_ERROR_SYSCALL && why.empty())) {
            FTlsEof = true;
            return 1;
        }
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
            const int wait = TimeoutMs < 0 ? -1 : Remaining(&deadline);
            if (!Poll(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, wait))
                return FClosed.load() ? -1 : 0;
            continue;
        }
        throw ESocketError("TLS receive failed: " + why);
    }
}

TClientSocket::TWaitResult TClientSocket::WaitForData(int TimeoutMs)
{
    if (FClosed.load() || !FConnected.load())
        return wrClosed;
    if (FSsl) {
        if (FTlsHead < FTlsTail || FTlsEof)
            return wrReady;
        const int r = FillTlsBuffer(TimeoutMs);
        return r > 0 ? wrReady : r == 0 ? wrTimeout : wrClosed;
    }
    if (Poll(POLLIN, TimeoutMs))
        return wrReady;
    return FClosed.load() ? wrClosed : wrTimeout;
}

int TClientSocket::Receive(void* Buf, int Len)
{
    if (Len <= 0)
        return 0;
    if (FSsl) {
        if (FTlsHead >= FTlsTail && !FTlsEof) {
            if (FillTlsBuffer(-1) < 0)
                return 0;
        }
        if (FTlsHead < FTlsTail) {
            const int n = std::min(Len, FTlsTail - FTlsHead);
            std::memcpy(Buf, FTlsBuf.get() + FTlsHead, static_cast<size_t>(n));
            FTlsHead += n;
            return n;
        }
        return 0;
    }
    for (;;) {
        if (FClosed.load())
            return 0;
        const ssize_t n = ::recv(FFd, Buf, static_cast<size_t>(Len), 0);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!Poll(POLLIN, -1))
                return 0;
            continue;
        }
        throw ESocketError("Receive failed: " + SystemErrorText(errno));
    }
}

void TClientSocket::Send(const void* Buf, int Len)
{
    std::lock_guard<std::mutex> g(FSendLock);
    if (!FConnected.load() || FClosed.load())
        throw ESocketError("Socket not connected");
    const char* p = static_cast<const char*>(Buf);
    int left = Len;
    while (left > 0) {
        if (FSsl) {
            int n, err;
            std::string why;
            {
                std::lock_guard<std::mutex> s(FSslLock);
                ERR_clear_error();
                n = SSL_write(FSsl, p, left);
                err = SSL_get_error(FSsl, n);
                if (n <= 0)
                    why = SslErrorText();
            }
            if (n > 0) {
                p += n;
                left -= n;
                continue;
            }
            if (err == SSL_ERROR_WANT_WRITE || err == SSL_ERROR_WANT_READ) {
                // A read the protocol needs is done by the receiving thread; retry shortly.
                const int wait = err == SSL_ERROR_WANT_WRITE ? SendStallMs : 20;
                if (!Poll(err == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN, wait)) {
                    if (FClosed.load())
                        throw ESocketError("Socket closed while sending");
                    if (err == SSL_ERROR_WANT_WRITE)
                        throw ESocketError("Send timed out");
                }
                continue;
            }
            throw ESocketError("TLS send failed: " + (why.empty() ? std::string("connection closed") : why));
        }
        const ssize_t n = ::send(FFd, p, static_cast<size_t>(left), MSG_NOSIGNAL);
        if (n > 0) {
            p += n;
            left -= static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!Poll(POLLOUT, SendStallMs)) {
                if (FClosed.load())
                    throw ESocketError("Socket closed while sending");
                throw ESocketError("Send timed out");
            }
            continue;
        }
        throw ESocketError("Send failed: " + SystemErrorText(n < 0 ? errno : EPIPE));
    }
}

// ---------------------------------------------------------------------------------------
// TListenSocket

TListenSocket::TListenSocket() : FWakeFd(NewWakeFd()) {}

TListenSocket::~TListenSocket()
{
    Close();
    if (FFd >= 0)
        ::close(FFd);
    ::close(FWakeFd);
}

void TListenSocket::Listen(const std::string& Address, int Port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const std::string port = std::to_string(Port);
    const int rc = getaddrinfo(Address.empty() ? nullptr : Address.c_str(), port.c_str(), &hints, &list);
    if (rc != 0)
        throw ESocketError("Cannot listen on " + Address + ": " + ResolverErrorText(rc));
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> hold(list, freeaddrinfo);
    const int fd = ::socket(list->ai_family, list->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, list->ai_protocol);
    if (fd < 0)
        throw ESocketError("Cannot create a socket: " + SystemErrorText(errno));
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, list->ai_addr, list->ai_addrlen) != 0 || ::listen(fd, 16) != 0) {
        const int err = errno;
        ::close(fd);
        throw ESocketError("Cannot listen on " + Address + " " + port + ": " + SystemErrorText(err));
    }
    sockaddr_storage local{};
    socklen_t len = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
    std::lock_guard<std::mutex> g(FLock);
    FFd = fd;
    FPort = local.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port)
                                        : ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
}

std::unique_ptr<TClientSocket> TListenSocket::Accept(int TimeoutMs, const TTlsServerContext* Tls)
{
    const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(TimeoutMs);
    int fd = -1;
    for (;;) {
        if (FClosed.load())
            return nullptr;
        pollfd p[2] = {{FFd, POLLIN, 0}, {FWakeFd, POLLIN, 0}};
        const int rc = ::poll(p, 2, Remaining(&deadline));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0 || p[1].revents)
            return nullptr;
        fd = ::accept4(FFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0)
            break;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
            throw ESocketError("Accept failed: " + SystemErrorText(errno));
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto client = std::make_unique<TClientSocket>();
    client->Adopt(fd);
    if (Tls) {
        SSL* ssl = SSL_new(Tls->Handle());
        BIO* bio = ssl ? BIO_new(NoSignalSocketMethod()) : nullptr;
        if (!ssl || !bio) {
            if (ssl)
                SSL_free(ssl);
            throw ESocketError("Cannot create a TLS connection: " + SslErrorText());
        }
        BIO_set_fd(bio, fd, BIO_NOCLOSE);
        SSL_set_bio(ssl, bio, bio);
        SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        {
            std::lock_guard<std::mutex> g(client->FStateLock);
            client->FSsl = ssl;
        }
        client->FTlsBuf.reset(new uint8_t[TlsBufSize]);
        client->Handshake(true, std::max(Remaining(&deadline), 5000));
    }
    client->FConnected.store(true);
    return client;
}

void TListenSocket::Close()
{
    if (!FClosed.exchange(true))
        Wake(FWakeFd);
}

void ReleaseThreadTlsState()
{
    OPENSSL_thread_stop();
}
