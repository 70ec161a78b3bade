/*
 * An HTTP client component built on libcurl: properties hold the address, kept in step as a whole
 * URL and as scheme, host, port, path and extra info, along with the method, headers, body, proxy
 * and credentials. Start takes a snapshot of them into a fresh easy handle through TImpl::Prepare
 * and runs the transfer on the calling thread or on a worker thread. libcurl callbacks turn each
 * stage (resolving, connecting, sending, headers, body chunks, redirects, closing) into component
 * events through TImpl::Fire, which can pass them to the GUI thread and notices a component freed
 * inside its own handler. All request state lives in a shared TImpl, so a request thread can
 * finish after the component is gone. Helpers also remove passwords from URLs and proxy lists.
 */
#include "uAdvHttp.h"

#include "platform/ByteString.h"
#include "platform/GuiCall.h"
#include "platform/OwnerFreed.h"

#include <QPointer>

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// TImpl::Window is built with this class name.
const char* const kWindowClass = "TAdvHttpWindow";
// Prepare joins at most this many non-empty accept types into the Accept header and drops the
// rest.
constexpr size_t kMaxAcceptTypes = 100;
// RebuildURL throws INET_ERROR_INVALID_URL when the address it builds is longer than this many
// characters.
constexpr size_t kMaxRebuiltURL = 2055;

// gPrompt is shared by every component in the process; AskCredentials copies it under this lock,
// so a concurrent SetCredentialsPrompt cannot change it in the middle of a call.
std::mutex gPromptLock;
TAdvHttp::TCredentialsPrompt gPrompt;

// The first Initialize on any thread runs libcurl's global setup; call_once makes other callers
// wait until it has finished.
void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Only A to Z change (adding 32 gives a to z); every other byte, UTF-8 included, passes through,
// so the result does not depend on the locale.
std::string LowerAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return s;
}

// Only the head of s is lowered, so prefix must be written in lower case: "Location: /x" matches
// "location:", but a prefix of "Location:" never matches anything.
bool StartsWithNoCase(const std::string& s, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    return s.size() >= n && LowerAscii(s.substr(0, n)) == prefix;
}

// The request URL must be one token: blanks (and bytes no URL may hold) are escaped.
std::string EscapeForURL(const std::string& s)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        // Control bytes, the space, DEL and every byte above 0x7E become %XX in upper-case hex, so
        // "a b" becomes "a%20b". A '%' is left alone, so text that is already escaped, such as
        // "%41", stays as it is.
        if (c <= 0x20 || c >= 0x7F) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else
            out += static_cast<char>(c);
    }
    return out;
}

// Walks a proxy list ("host:port" or "http=host:port https=host:port", blanks or ";"
// between entries). Entry gets, for each entry, the separators before it, its "scheme="
// head (empty when it has none) and its proxy; the separators at the end come with an
// empty entry.
template <class F>
void ForEachProxyEntry(std::string_view List, F&& Entry)
{
    // Example: "a:1; http=b:2" gives Entry("", "", "a:1") and then Entry("; ", "http=", "b:2"). A
    // trailing "a:1 " adds a final Entry(" ", "", "").
    size_t i = 0;
    while (i < List.size()) {
        const size_t start = i;
        while (i < List.size() && (List[i] == ' ' || List[i] == ';'))
            ++i;
        size_t j = i;
        while (j < List.size() && List[j] != ' ' && List[j] != ';')
            ++j;
        const std::string_view entry = List.substr(i, j - i);
        const size_t eq = entry.find('=');
        // The head keeps its '=' so callers can copy it back unchanged; only the first '=' splits,
        // so "x=y=z" gives head "x=" and proxy "y=z".
        const size_t head = eq == std::string_view::npos ? 0 : eq + 1;
        Entry(List.substr(start, i - start), entry.substr(0, head), entry.substr(head));
        i = j;
    }
}

// The entry of a proxy list that serves the scheme; empty when none does.
std::string ChooseProxy(const std::string& list, bool secure)
{
    // The first entry without a scheme is the fallback, and the first entry whose scheme matches
    // wins. For "p:8080 https=s:443", a secure request gets "s:443" and a plain one gets "p:8080".
    // An empty list gives "", and Prepare then sets no proxy.
    std::string plain, scheme;
    ForEachProxyEntry(list, [&](std::string_view, std::string_view head, std::string_view proxy) {
        // The head's '=' is dropped and the rest lowered before comparing, so "HTTPS=" also serves
        // a secure request.
        if (head.empty()) {
            if (plain.empty())
                plain = proxy;
        } else if (scheme.empty() && LowerAscii(std::string(head.substr(0, head.size() - 1))) == (secure ? "https" : "http"))
            scheme = proxy;
    });
    return scheme.empty() ? plain : scheme;
}

// With ifIgnoreCertDateInvalid: a certificate outside its validity dates passes; every
// other check stays.
int VerifyIgnoringDates(int ok, X509_STORE_CTX* ctx)
{
    // OpenSSL calls this for each certificate it checks. Only the two date errors are overridden,
    // and the store's error is reset to X509_V_OK as well; every other failure is returned
    // unchanged.
    if (!ok) {
        const int err = X509_STORE_CTX_get_error(ctx);
        if (err == X509_V_ERR_CERT_HAS_EXPIRED || err == X509_V_ERR_CERT_NOT_YET_VALID) {
            X509_STORE_CTX_set_error(ctx, X509_V_OK);
            return 1;
        }
    }
    return ok;
}

// Keeps the verify mode libcurl already set on the context and only installs the callback that
// lets date errors through.
CURLcode SslCtxIgnoringDates(CURL*, void* sslctx, void*)
{
    SSL_CTX* ctx = static_cast<SSL_CTX*>(sslctx);
    SSL_CTX_set_verify(ctx, SSL_CTX_get_verify_mode(ctx), VerifyIgnoringDates);
    return CURLE_OK;
}

} // namespace

// A code with no text of its own is reported by number, so code 7 gives "HTTP layer error 7".
std::string InetErrorText(unsigned Code)
{
    switch (Code) {
    case 0: return "The operation completed successfully";
    case INET_ERROR_IO_PENDING: return "The operation is in progress";
    case INET_ERROR_TIMEOUT: return "The operation timed out";
    case INET_ERROR_INTERNAL: return "An internal error occurred in the HTTP layer";
    case INET_ERROR_INVALID_URL: return "The URL is invalid";
    case INET_ERROR_UNRECOGNIZED_SCHEME: return "The URL does not use a recognized protocol";
    case INET_ERROR_NAME_NOT_RESOLVED: return "The server name or address could not be resolved";
    case INET_ERROR_OPERATION_CANCELLED: return "The operation was cancelled";
    case INET_ERROR_INCORRECT_HANDLE_STATE: return "A request is already running";
    case INET_ERROR_CANNOT_CONNECT: return "A connection with the server could not be established";
    case INET_ERROR_CONNECTION_ABORTED: return "The connection with the server was terminated abnormally";
    case INET_ERROR_CONNECTION_RESET: return "The connection with the server was reset";
    case INET_ERROR_SEC_CERT_DATE_INVALID: return "The server's certificate is expired or not yet valid";
    case INET_ERROR_SEC_CERT_CN_INVALID: return "The server's certificate does not match the host name";
    case INET_ERROR_HTTP_TO_HTTPS_ON_REDIR: return "The server redirected from an unsecured to a secured address";
    case INET_ERROR_HTTPS_TO_HTTP_ON_REDIR: return "The server redirected from a secured to an unsecured address";
    case INET_ERROR_INVALID_CA: return "The server's certificate is not issued by a trusted authority";
    case INET_ERROR_INVALID_SERVER_RESPONSE: return "The server response could not be parsed";
    case INET_ERROR_REDIRECT_FAILED: return "The redirection failed";
    case INET_ERROR_SECURITY_CHANNEL_ERROR: return "An error occurred in the secure channel";
    default: return "HTTP layer error " + std::to_string(Code);
    }
}

// values is indexed by the TInternetFlag ordinal, so its order must follow the enum from
// ifCacheIfNetFail to ifResynchronize. The loop ORs in the bit of each flag that Flags contains.
uint32_t InternetRequestFlags(TInternetFlags Flags, bool Secure)
{
    static const uint32_t values[] = {
        0x10000,    // ifCacheIfNetFail
        0x4000000,  // ifDontCache
        0x400,      // ifHyperLink
        0x1000,     // ifIgnoreCertCnInvalid
        0x2000,     // ifIgnoreCertDateInvalid
        0x8000,     // ifIgnoreRedirectToHttp
        0x4000,     // ifIgnoreRedirectToHttps
        0x400000,   // ifKeepConnection
        0x10,       // ifNeedFile
        0x40000,    // ifNoAuth
        0x200000,   // ifNoAutoRedirect
        0x4000000,  // ifNoCacheWrite
        0x80000,    // ifNoCookies
        0x200,      // ifNoUi
        0x100,      // ifPragmaNoCache
        0x80000000, // ifReload
        0x800,      // ifResynchronize
    };
    // This bit is present only for a secure request, whatever the flags are.
    uint32_t out = Secure ? 0x800000 : 0;
    for (int f = ifCacheIfNetFail; f <= ifResynchronize; ++f)
        if (Flags.Contains(static_cast<TInternetFlag>(f)))
            out |= values[f];
    return out;
}

// ---------------------------------------------------------------------------------------

// The request's state. The thread running a request holds it, so a component freed inside
// one of its own events can let that thread go: the thread finishes on this state alone.
struct TAdvHttp::TImpl {
    // Self is a plain reference to the owning component; the request code may use it only while
    // Detached is false.
    explicit TImpl(TAdvHttp& self) : Self(self) {}
    // Runs when the last owner lets go: the component's FImpl, Start's keep, or the worker
    // lambda's copy. It can therefore run on the request thread after the component is gone.
    ~TImpl()
    {
        // The component is gone: closing a connection reports nothing.
        Detached.store(true);
        // What a component freed during its request leaves to its request thread.
        if (Curl)
            curl_easy_cleanup(Curl);
        // The share handle is cleaned after the easy handle that was attached to it with
        // CURLOPT_SHARE.
        if (Session)
            curl_share_cleanup(Session);
        curl_slist_free_all(Headers);
    }

    TAdvHttp& Self; // gone once Detached
    // The session: connections, cookies, names and TLS sessions shared by the requests.
    CURLSH* Session = nullptr;
    // Prepare replaces it on each Start; UnInitialize and the destructor release it.
    CURL* Curl = nullptr; // the request, made anew each time

    // Set by SetProxy and SetUserAgent while a session exists. The next Start then runs
    // UnInitialize before Initialize, so the new request gets a fresh share handle without the old
    // cookies, connections or cached names.
    bool Reopen = false;

    // Used only by an asynchronous Start. It is joined by the next Start or by the destructor, and
    // detached by Detach.
    std::thread Worker;
    // Set true before the worker starts and false, with release ordering, as Worker_'s last step;
    // the destructor's wait polls it with acquire ordering.
    std::atomic<bool> WorkerRunning{false};
    // Set by Stop and by the destructor. Callbacks check it to abort the transfer, and MapError
    // reports it as a cancellation. Start and Cleanup clear it.
    std::atomic<bool> StopFlag{false};
    // Set by the destructor: Deliver then runs no handler, and Cleanup does not post a free.
    std::atomic<bool> Destroying{false};
    // Set when the component was freed inside one of its own events: the request's
    // thread then finishes without it.
    std::atomic<bool> Detached{false};
    // The thread running the request (the worker, or the caller of a synchronous Start).
    std::atomic<std::thread::id> RequestThread{};
    // Orders Start's hand-over of Worker before a detach on the worker itself.
    std::mutex WorkerLock;
    // Counts the resends after 401 or 407 during one Start; Run gives up once it reaches
    // FAuthRetries.
    int AuthAttempts = 0;
    bool Sync = true;

    // AcquireWindow obtains the GUI-call window through this; the destructor resets it.
    TGuiCallUse Window{kWindowClass};

    // What the running request was asked to do, taken when it started.
    std::string Url;
    // The body is handed to libcurl with CURLOPT_POSTFIELDS, which reads this buffer in place, so
    // it must not change until the transfer ends.
    std::string Body;
    // Copied from the properties by Prepare, so property changes made during a request do not
    // affect it.
    TInternetFlags Flags;
    // In milliseconds; OnProgress measures the silence since LastData against it, and 0 turns the
    // check off.
    int ReceiveTimeout = 0;
    // Owned here: freed by Prepare, Cleanup and the destructor. libcurl keeps only a pointer to
    // the list, so it must live until the transfer ends.
    curl_slist* Headers = nullptr;
    // Given to libcurl through CURLOPT_ERRORBUFFER. Prepare empties it so ErrorMessage appends
    // only this transfer's detail.
    char ErrorBuffer[CURL_ERROR_SIZE] = {};

    // The exchange in progress.
    int ResponseStatus = 0;
    // True from a status line to the blank line that ends that response's headers.
    bool InHeaderBlock = false;
    // Set for 401 and 407, so OnWrite reads the challenge body without storing it or firing events
    // for it.
    bool DiscardBody = false;
    // Resolving and Connecting pair the start and end events: NameResolved fires only after
    // ResolvingName did, and ConnectedToServer only after ConnectingToServer did.
    bool Resolving = false;
    bool Connecting = false;
    // OnPrereq clears it before every request it sends, redirects and resends included, so
    // OnRequestSent fires once for each request.
    bool RequestSentFired = false;
    // The size of the current response's header block, line endings included; it goes to
    // FBytesReceived at the blank line.
    int64_t HeaderBytes = 0;
    std::string Location;
    // FStatusInfo points into this string during an event, so the text has to stay in a member
    // rather than a temporary.
    std::string InfoText;
    // An error found inside a callback (refused redirect, receive timeout) that makes the callback
    // abort. MapError reports it ahead of libcurl's own code.
    unsigned PendingError = 0;
    // The first exception thrown inside a libcurl callback. Start rethrows it; Worker_ reports it
    // as INET_ERROR_INTERNAL.
    std::exception_ptr HandlerError;
    // OnPrereq sets it when a request is about to be sent, and only from then on can the receive
    // timeout trigger.
    bool Receiving = false;
    std::chrono::steady_clock::time_point LastData;

    std::shared_ptr<TGuiCallWindow> AcquireWindow()
    {
        // A null result makes OnGui and Deliver run the call directly and makes PostFree post
        // nothing.
        return Self.IsDesigning() ? Window.Window() : Window.Acquire();
    }

    // RequestThread holds a default id when no request is running, and a default id never equals a
    // running thread's id, so this is false outside a request.
    bool OnRequestThread() const { return RequestThread.load() == std::this_thread::get_id(); }

    // True when the component is being freed by code that its request's thread is waiting
    // for: an event on that thread, or a call it sent to this (GUI) thread.
    bool FreedInOwnEvent() const
    {
        // THandlerScope::Inside(this) holds while a call that Send passed from the request thread
        // is running on the GUI thread.
        return OnRequestThread() || THandlerScope::Inside(this);
    }

    void Detach()
    {
        // The worker keeps its own shared_ptr to this state, so after detaching, the state lives
        // until the thread ends. The lock waits for a Start that is still storing the thread into
        // Worker.
        Detached.store(true);
        std::lock_guard<std::mutex> g(WorkerLock);
        if (Worker.joinable())
            Worker.detach();
    }

    // Sends Call to the GUI thread through w and waits for it.
    void Send(TGuiCallWindow& w, const std::function<void()>& Call)
    {
        // Only calls from the request thread get a THandlerScope, so a destructor run by Call sees
        // FreedInOwnEvent and does not wait for the thread blocked in this Send. Call is captured
        // by reference, which relies on w.Send waiting for it to finish.
        if (!OnRequestThread()) {
            w.Send(Call);
            return;
        }
        w.Send([this, &Call] {
            THandlerScope scope(this, this);
            Call();
        });
    }

    // Runs Call on the GUI thread (directly when already there or without a window).
    void OnGui(const std::function<void()>& Call)
    {
        // On the GUI thread, or when no window is available, Call runs on the current thread.
        std::shared_ptr<TGuiCallWindow> w = TGuiCallWindow::IsGuiThread() ? nullptr : AcquireWindow();
        if (w)
            Send(*w, Call);
        else
            Call();
    }

    // Runs Method(Self) on the GUI thread when SynchronizeEvents, else directly. Method is
    // a copy: the handler may free the component and the event with it.
    void Deliver(TNotifyEvent Method)
    {
        if (Destroying.load() || !Method)
            return;
        // With SynchronizeEvents off, or when already on the GUI thread, the handler runs on the
        // calling thread.
        std::shared_ptr<TGuiCallWindow> w =
            Self.FSynchronizeEvents && !TGuiCallWindow::IsGuiThread() ? AcquireWindow() : nullptr;
        if (!w) {
            Method(&Self);
            return;
        }
        // Destroying is checked again on the GUI thread, because destruction may begin between
        // sending the call and running it.
        Send(*w, [this, &Method] {
            if (!Destroying.load())
                Method(&Self);
        });
    }

    // Every event of a request comes through here; back from a handler that freed the
    // component, the request unwinds (EOwnerFreed).
    void Fire(const TNotifyEvent& Event, const void* Info = nullptr, size_t Length = 0)
    {
        // Checked before the handler because Self may no longer be touched, and checked after it
        // because the handler itself may have freed the component; in both cases the request
        // unwinds by exception.
        if (Detached.load())
            throw EOwnerFreed();
        Self.FStatusInfo = Info;
        Self.FStatusInfoLength = Length;
        Deliver(Event);
        if (Detached.load())
            throw EOwnerFreed();
        // The status info is valid only while the handler runs; it is left as it is only when the
        // component is gone.
        Self.FStatusInfo = nullptr;
        Self.FStatusInfoLength = 0;
    }

    void FireText(const TNotifyEvent& Event, const std::string& Text)
    {
        InfoText = Text;
        Fire(Event, InfoText.c_str(), InfoText.size() + 1);
    }

    // Callbacks from libcurl: no exception may pass through its C frames, so the first
    // one is kept and the transfer aborted.
    template <class F>
    bool Guard(F&& f)
    {
        // Once detached, f is never called and false aborts the transfer. An EOwnerFreed thrown by
        // Fire is caught here like any other exception and kept in HandlerError.
        if (Detached.load())
            return false;
        try {
            f();
            return true;
        } catch (...) {
            if (!HandlerError)
                HandlerError = std::current_exception();
            return false;
        }
    }

    // A nonzero return stops name resolution and fails the transfer.
    static int OnResolverStart(void*, void*, void* p)
    {
        TImpl* d = static_cast<TImpl*>(p);
        return d->Guard([&] {
            d->Resolving = true;
            d->Fire(d->Self.OnResolvingName);
        }) ? 0 : 1;
    }

    // The socket is opened here so the address it connects to can be reported. Returning
    // CURL_SOCKET_BAD fails the connection attempt; SOCK_CLOEXEC keeps child processes from
    // inheriting it.
    static curl_socket_t OnOpenSocket(void* p, curlsocktype purpose, curl_sockaddr* address)
    {
        TImpl* d = static_cast<TImpl*>(p);
        char text[INET6_ADDRSTRLEN] = {};
        if (address->family == AF_INET)
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&address->addr)->sin_addr, text, sizeof text);
        else if (address->family == AF_INET6)
            inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&address->addr)->sin6_addr, text, sizeof text);
        const bool ok = d->Guard([&] {
            // Events fire only for the connection itself; sockets opened for other purposes are
            // created without events.
            if (purpose != CURLSOCKTYPE_IPCXN)
                return;
            d->Self.FServerAddress = text;
            // NameResolved fires once, at the first connect attempt. Later attempts to other
            // addresses fire only ConnectingToServer again.
            if (d->Resolving) {
                d->Resolving = false;
                d->FireText(d->Self.OnNameResolved, text);
            }
            d->Connecting = true;
            d->FireText(d->Self.OnConnectingToServer, text);
        });
        if (!ok || d->StopFlag.load())
            return CURL_SOCKET_BAD;
        return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    }

    // The socket is closed even when a handler threw or the component is gone. Both Guard results
    // are ignored, but an exception is still kept in HandlerError.
    static int OnCloseSocket(void* p, curl_socket_t fd)
    {
        TImpl* d = static_cast<TImpl*>(p);
        d->Guard([&] { d->Fire(d->Self.OnClosingConnection); });
        const int rc = close(fd);
        d->Guard([&] { d->Fire(d->Self.OnConnectionClosed); });
        return rc;
    }

    // libcurl calls this after a connection is ready and before each request goes out, reused
    // connections and redirects included. On a reused connection Connecting is false, so
    // ConnectedToServer does not fire again.
    static int OnPrereq(void* p, char* primaryIp, char*, int, int)
    {
        TImpl* d = static_cast<TImpl*>(p);
        return d->Guard([&] {
            d->RequestSentFired = false;
            if (d->Connecting) {
                d->Connecting = false;
                d->Self.FServerAddress = primaryIp ? primaryIp : "";
                d->FireText(d->Self.OnConnectedToServer, d->Self.FServerAddress);
            }
            d->Fire(d->Self.OnSendingRequest);
            // From here on OnProgress measures silence against LastData.
            d->Receiving = true;
            d->LastData = std::chrono::steady_clock::now();
        }) && !d->StopFlag.load() ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* p)
    {
        TImpl* d = static_cast<TImpl*>(p);
        const size_t n = size * count;
        // Returning a count other than n makes libcurl abort the transfer. A Stop, a handler
        // exception or a PendingError set by Redirect all stop the transfer this way.
        if (d->StopFlag.load())
            return 0;
        const bool ok = d->Guard([&] { d->Header(std::string(data, n)); });
        return ok && !d->PendingError ? n : 0;
    }

    // libcurl passes each header line with its line ending, including the status line of every
    // response in the exchange: interim, redirect and authentication answers as well as the final
    // one.
    void Header(std::string line)
    {
        LastData = std::chrono::steady_clock::now();
        HeaderBytes += static_cast<int64_t>(line.size());
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (!InHeaderBlock) {
            // Outside a header block, anything but a status line is ignored.
            if (line.compare(0, 5, "HTTP/") != 0)
                return;
            // A new response begins: the earlier one was interim, redirected or retried.
            InHeaderBlock = true;
            // The count restarts with the status line plus its two stripped line-ending bytes:
            // "HTTP/1.1 200 OK" counts 17, each later line adds its raw length, and the blank line
            // adds 2.
            HeaderBytes = static_cast<int64_t>(line.size()) + 2;
            Location.clear();
            DiscardBody = false;
            const size_t sp = line.find(' ');
            // "HTTP/1.1 404 Not Found" gives 404 and "HTTP/2 200" gives 200; a line without a
            // space gives 0.
            ResponseStatus = sp == std::string::npos ? 0 : std::atoi(line.c_str() + sp + 1);
            // Headers, body and chunk counters start over, so after a redirect only the last
            // response's data remains.
            Self.FResponseHeaders.clear();
            Self.FResponseData.Clear();
            Self.FChunkSize = Self.FChunkStart = Self.FTotalDataSize = 0;
            if (!RequestSentFired) {
                RequestSentFired = true;
                long sent = 0;
                // CURLINFO_REQUEST_SIZE is the number of bytes of request libcurl has sent so far.
                curl_easy_getinfo(Curl, CURLINFO_REQUEST_SIZE, &sent);
                Self.FBytesSent = sent;
                Fire(Self.OnRequestSent);
            }
            Fire(Self.OnReceivingResponse);
            Self.FResponseHeaders.push_back(line);
            return;
        }
        if (!line.empty()) {
            Self.FResponseHeaders.push_back(line);
            if (StartsWithNoCase(line, "location:"))
                Location = Trim(line.substr(9));
            return;
        }
        // End of this response's headers.
        InHeaderBlock = false;
        Self.FBytesReceived = HeaderBytes;
        Self.FTotalBytesReceived += HeaderBytes;
        Fire(Self.OnResponseReceived);
        // A 1xx answer is followed by another status line, so only IntermediateResponse fires and
        // the block starts again.
        if (ResponseStatus >= 100 && ResponseStatus < 200) {
            Fire(Self.OnIntermediateResponse);
            return;
        }
        if (ResponseStatus == 401 || ResponseStatus == 407) {
            DiscardBody = true; // the request is answered by sending again or by failing
            return;
        }
        // 304 responses and responses without a Location header fall through. Redirect only checks
        // and announces the move; libcurl follows it because Prepare enabled
        // CURLOPT_FOLLOWLOCATION.
        if (ResponseStatus >= 300 && ResponseStatus < 400 && ResponseStatus != 304 && !Location.empty() &&
            !(Flags.Contains(ifNoAutoRedirect)))
            Redirect();
    }

    void Redirect()
    {
        char* current = nullptr;
        curl_easy_getinfo(Curl, CURLINFO_EFFECTIVE_URL, &current);
        std::string target = Location;
        if (CURLU* u = curl_url()) {
            if (current && curl_url_set(u, CURLUPART_URL, current, 0) == CURLUE_OK &&
                curl_url_set(u, CURLUPART_URL, Location.c_str(), CURLU_ALLOW_SPACE) == CURLUE_OK) {
                char* full = nullptr;
                if (curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK) {
                    target = full;
                    curl_free(full);
                }
            }
            curl_url_cleanup(u);
        }
        const bool fromSecure = current && StartsWithNoCase(current, "https:");
        const bool toSecure = StartsWithNoCase(target, "https:");
        // PendingError makes OnHeader return 0, which aborts the transfer before libcurl follows
        // the refused move. With no current address, fromSecure is false.
        if (fromSecure && !toSecure && !(Flags.Contains(ifIgnoreRedirectToHttp))) {
            PendingError = INET_ERROR_HTTPS_TO_HTTP_ON_REDIR;
            return;
        }
        if (!fromSecure && toSecure && !(Flags.Contains(ifIgnoreRedirectToHttps))) {
            PendingError = INET_ERROR_HTTP_TO_HTTPS_ON_REDIR;
            return;
        }
        Self.FRedirectAddress = target;
        FireText(Self.OnRedirect, target);
    }

    static size_t OnWrite(char* data, size_t size, size_t count, void* p)
    {
        TImpl* d = static_cast<TImpl*>(p);
        const size_t n = size * count;
        if (d->StopFlag.load())
            return 0;
        // A 401 or 407 body is accepted and thrown away, so the connection stays usable for the
        // resend.
        if (d->DiscardBody)
            return n;
        const bool ok = d->Guard([&] {
            d->LastData = std::chrono::steady_clock::now();
            TAdvHttp& s = d->Self;
            // Each chunk is appended at the end, and FChunkStart is where it lands: chunks of 100
            // and 50 bytes give start 100, size 50 and total 150 for the second chunk.
            s.FChunkStart = s.FResponseData.Size();
            s.FChunkSize = static_cast<int64_t>(n);
            s.FResponseData.Seek(0, soEnd);
            s.FResponseData.WriteBuffer(data, static_cast<int64_t>(n));
            s.FTotalDataSize += static_cast<int64_t>(n);
            s.FBytesReceived = static_cast<int64_t>(n);
            s.FTotalBytesReceived += static_cast<int64_t>(n);
            d->Fire(s.OnResponseReceived);
            d->Fire(s.OnDataAvailable, data, n);
        });
        return ok && !d->StopFlag.load() ? n : 0;
    }

    // libcurl calls this regularly even while no data arrives, so silence is measured here. With
    // ReceiveTimeout 5000 and more than 5 s since the last header or body byte, the transfer
    // aborts and PendingError reports the timeout instead of a cancellation.
    static int OnProgress(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        TImpl* d = static_cast<TImpl*>(p);
        if (d->StopFlag.load())
            return 1;
        if (d->ReceiveTimeout > 0 && d->Receiving &&
            std::chrono::steady_clock::now() - d->LastData > std::chrono::milliseconds(d->ReceiveTimeout)) {
            d->PendingError = INET_ERROR_TIMEOUT;
            return 1;
        }
        return 0;
    }

    // The order matters: a Stop beats PendingError, and PendingError beats libcurl's code, so a
    // receive timeout (which libcurl reports as aborted by callback) comes out as
    // INET_ERROR_TIMEOUT.
    unsigned MapError(CURLcode rc)
    {
        if (StopFlag.load())
            return INET_ERROR_OPERATION_CANCELLED;
        if (PendingError)
            return PendingError;
        switch (rc) {
        case CURLE_OK: return 0;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return INET_ERROR_NAME_NOT_RESOLVED;
        case CURLE_COULDNT_CONNECT: return INET_ERROR_CANNOT_CONNECT;
        case CURLE_OPERATION_TIMEDOUT: return INET_ERROR_TIMEOUT;
        case CURLE_ABORTED_BY_CALLBACK: return INET_ERROR_OPERATION_CANCELLED;
        case CURLE_UNSUPPORTED_PROTOCOL: return INET_ERROR_UNRECOGNIZED_SCHEME;
        case CURLE_URL_MALFORMAT: return INET_ERROR_INVALID_URL;
        case CURLE_TOO_MANY_REDIRECTS: return INET_ERROR_REDIRECT_FAILED;
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE: return INET_ERROR_CONNECTION_ABORTED;
        case CURLE_RECV_ERROR: return INET_ERROR_CONNECTION_RESET;
        case CURLE_GOT_NOTHING:
        case CURLE_WEIRD_SERVER_REPLY: return INET_ERROR_INVALID_SERVER_RESPONSE;
        case CURLE_PEER_FAILED_VERIFICATION: {
            long verify = X509_V_OK;
            // CURLINFO_SSL_VERIFYRESULT gives OpenSSL's result for the certificate chain.
            curl_easy_getinfo(Curl, CURLINFO_SSL_VERIFYRESULT, &verify);
            if (verify == X509_V_ERR_CERT_HAS_EXPIRED || verify == X509_V_ERR_CERT_NOT_YET_VALID)
                return INET_ERROR_SEC_CERT_DATE_INVALID;
            // The chain passed (or was never judged, as the name check comes first).
            if (verify == X509_V_OK || verify == X509_V_ERR_UNSPECIFIED || verify == X509_V_ERR_HOSTNAME_MISMATCH ||
                verify == X509_V_ERR_IP_ADDRESS_MISMATCH)
                return INET_ERROR_SEC_CERT_CN_INVALID;
            // Any other chain failure means the issuer could not be verified.
            return INET_ERROR_INVALID_CA;
        }
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED: return INET_ERROR_SECURITY_CHANNEL_ERROR;
        default: return INET_ERROR_INTERNAL;
        }
    }

    std::string ErrorMessage(unsigned code) const
    {
        std::string text = InetErrorText(code);
        // libcurl's detail is omitted for a cancellation; for example, a timeout gives the fixed
        // text followed by libcurl's message in parentheses.
        if (code != INET_ERROR_OPERATION_CANCELLED && ErrorBuffer[0])
            text += " (" + std::string(ErrorBuffer) + ")";
        return text;
    }

    template <class T>
    void Set(CURLoption option, T value)
    {
        // Any option libcurl rejects fails the request with INET_ERROR_INTERNAL before anything is
        // sent.
        if (curl_easy_setopt(Curl, option, value) != CURLE_OK)
            throw EInetError(InetErrorText(INET_ERROR_INTERNAL), INET_ERROR_INTERNAL);
    }

    // Takes the component's properties for one request and hands them to libcurl.
    void Prepare(int connectTimeout, int receiveTimeout)
    {
        // Start calls this after Initialize, so Session exists. A fresh easy handle means no
        // option carries over from an earlier request, and per-call timeouts above zero override
        // the properties.
        if (Curl)
            curl_easy_cleanup(Curl);
        Curl = curl_easy_init();
        if (!Curl)
            throw EInetError(InetErrorText(INET_ERROR_INTERNAL), INET_ERROR_INTERNAL);
        curl_slist_free_all(Headers);
        Headers = nullptr;

        const TAdvHttp& s = Self;
        Flags = s.FInternetFlags;
        ReceiveTimeout = receiveTimeout > 0 ? receiveTimeout : s.FReceiveTimeout;
        const int connect = connectTimeout > 0 ? connectTimeout : s.FConnectTimeout;

        Url = std::string(s.FSSL ? "https://" : "http://") + s.FHostName + ":" + std::to_string(s.FPort);
        std::string object = EscapeForURL(s.FURLPath + s.FExtraInfo);
        if (object.empty() || object[0] != '/')
            object.insert(0, "/");
        Url += object;
        // The body is copied, so changing FRequestData during the request does not affect what is
        // sent.
        Body = s.FRequestData.Bytes();

        ErrorBuffer[0] = 0;
        Set(CURLOPT_ERRORBUFFER, ErrorBuffer);
        Set(CURLOPT_URL, Url.c_str());
        Set(CURLOPT_PROTOCOLS_STR, "http,https");
        Set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        Set(CURLOPT_NOSIGNAL, 1L);
        Set(CURLOPT_USERAGENT, s.FUserAgent.c_str());
        Set(CURLOPT_FOLLOWLOCATION, (Flags.Contains(ifNoAutoRedirect)) ? 0L : 1L);
        // More than 30 redirects fail with CURLE_TOO_MANY_REDIRECTS, which MapError reports as
        // INET_ERROR_REDIRECT_FAILED.
        Set(CURLOPT_MAXREDIRS, 30L);
        // Without ifKeepConnection, every connection is closed after its request.
        Set(CURLOPT_FORBID_REUSE, (Flags.Contains(ifKeepConnection)) ? 0L : 1L);
        Set(CURLOPT_SHARE, Session);
        if (!(Flags.Contains(ifNoCookies)))
            Set(CURLOPT_COOKIEFILE, ""); // cookies on: kept in the session for later requests
        // When no timeout above zero is set, libcurl's own connect timeout applies.
        if (connect > 0)
            Set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect));

        // Trust: the system store, or what OpenSSL's own variables name instead.
        if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file)
            Set(CURLOPT_CAINFO, file);
        if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir)
            Set(CURLOPT_CAPATH, dir);
        // The peer's chain is always verified. ifIgnoreCertCnInvalid only turns off the host-name
        // check, and date errors are handled by the SSL context callback.
        Set(CURLOPT_SSL_VERIFYPEER, 1L);
        Set(CURLOPT_SSL_VERIFYHOST, (Flags.Contains(ifIgnoreCertCnInvalid)) ? 0L : 2L);
        if (Flags.Contains(ifIgnoreCertDateInvalid))
            Set(CURLOPT_SSL_CTX_FUNCTION, &SslCtxIgnoringDates);

        const std::string proxy = ChooseProxy(s.FProxy, s.FSSL);
        if (!proxy.empty()) {
            Set(CURLOPT_PROXY, proxy.c_str());
            Set(CURLOPT_NOPROXY, ""); // a named proxy serves every address
        }
        // Credentials are set only when the flags allow automatic authentication; Run applies them
        // again before each resend.
        ApplyCredentials();

        // Method and body: the body goes with whatever verb was asked for.
        const std::string method = s.FMethod.empty() ? std::string("GET") : s.FMethod;
        // PUT with a body sends the body with CUSTOMREQUEST "PUT"; POST with no body posts zero
        // bytes; GET with a body sends the body with the GET verb; HEAD without a body uses
        // NOBODY; DELETE without a body uses CUSTOMREQUEST.
        if (!Body.empty() || method == "POST") {
            Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(Body.size()));
            Set(CURLOPT_POSTFIELDS, Body.data());
            if (method != "POST")
                Set(CURLOPT_CUSTOMREQUEST, method.c_str());
        } else if (method == "HEAD")
            Set(CURLOPT_NOBODY, 1L);
        else if (method != "GET")
            Set(CURLOPT_CUSTOMREQUEST, method.c_str());

        // Headers: the caller's lines, the accept list, and nothing libcurl would add.
        bool hasContentType = false, hasExpect = false;
        // A header written as "Name:" with nothing after it makes libcurl leave that header out.
        // So the Content-Type that libcurl would add for posted data, and its Expect header, are
        // suppressed unless the caller supplied them.
        for (const std::string& line : s.FRequestHeaders) {
            if (line.empty())
                continue;
            hasContentType = hasContentType || StartsWithNoCase(line, "content-type:");
            hasExpect = hasExpect || StartsWithNoCase(line, "expect:");
            Headers = curl_slist_append(Headers, line.c_str());
        }
        std::string accept;
        size_t types = 0;
        for (const std::string& t : s.FAcceptTypes) {
            if (types == kMaxAcceptTypes)
                break;
            if (t.empty())
                continue;
            accept += (types++ ? ", " : "") + t;
        }
        Headers = curl_slist_append(Headers, types ? ("Accept: " + accept).c_str() : "Accept:");
        if (!hasContentType)
            Headers = curl_slist_append(Headers, "Content-Type:");
        if (!hasExpect)
            Headers = curl_slist_append(Headers, "Expect:");
        if (Flags.Contains(ifPragmaNoCache))
            Headers = curl_slist_append(Headers, "Pragma: no-cache");
        Set(CURLOPT_HTTPHEADER, Headers);

        // Every callback receives this TImpl as its data pointer, so the callbacks reach the
        // component only through Self.
        Set(CURLOPT_HEADERFUNCTION, &OnHeader);
        Set(CURLOPT_HEADERDATA, this);
        Set(CURLOPT_WRITEFUNCTION, &OnWrite);
        Set(CURLOPT_WRITEDATA, this);
        Set(CURLOPT_NOPROGRESS, 0L);
        Set(CURLOPT_XFERINFOFUNCTION, &OnProgress);
        Set(CURLOPT_XFERINFODATA, this);
        Set(CURLOPT_RESOLVER_START_FUNCTION, &OnResolverStart);
        Set(CURLOPT_RESOLVER_START_DATA, this);
        Set(CURLOPT_OPENSOCKETFUNCTION, &OnOpenSocket);
        Set(CURLOPT_OPENSOCKETDATA, this);
        Set(CURLOPT_CLOSESOCKETFUNCTION, &OnCloseSocket);
        Set(CURLOPT_CLOSESOCKETDATA, this);
        Set(CURLOPT_PREREQFUNCTION, &OnPrereq);
        Set(CURLOPT_PREREQDATA, this);
    }

    void ApplyCredentials()
    {
        const TAdvHttp& s = Self;
        // With ifNoAuth, or an empty user name, nothing is set; a 401 or 407 then goes through
        // Run's retry path with the prompt. CURLAUTH_ANY lets libcurl choose among the schemes the
        // server offers.
        const bool autoAuth = !(Flags.Contains(ifNoAuth));
        if (autoAuth && !s.FUserName.empty()) {
            Set(CURLOPT_USERNAME, s.FUserName.c_str());
            Set(CURLOPT_PASSWORD, s.FPassword.c_str());
            Set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
        }
        if (autoAuth && !s.FProxyUserName.empty()) {
            Set(CURLOPT_PROXYUSERNAME, s.FProxyUserName.c_str());
            Set(CURLOPT_PROXYPASSWORD, s.FProxyPassword.c_str());
            Set(CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
        }
    }

    // Asks the person for credentials (GUI thread); true to send again.
    bool AskCredentials(bool proxy)
    {
        // The prompt is copied under the lock and run on the GUI thread. The current user and
        // password go in and may be edited; they are stored only when the prompt returns true and
        // the component still exists. With no prompt installed, the result is false.
        TCredentialsPrompt prompt;
        {
            std::lock_guard<std::mutex> g(gPromptLock);
            prompt = gPrompt;
        }
        bool retry = false;
        OnGui([&] {
            std::string user = proxy ? Self.FProxyUserName : Self.FUserName;
            std::string pass = proxy ? Self.FProxyPassword : Self.FPassword;
            retry = prompt && prompt(Self, proxy, user, pass);
            if (retry && !Detached.load()) {
                (proxy ? Self.FProxyUserName : Self.FUserName) = user;
                (proxy ? Self.FProxyPassword : Self.FPassword) = pass;
            }
        });
        if (Detached.load())
            throw EOwnerFreed();
        return retry;
    }

    // Sends the request (again after an authentication challenge) and completes it.
    // Returns the error of a failed transfer (0 otherwise); a handler's exception is kept.
    unsigned Run()
    {
        // One pass per transfer; only a 401 or 407 that may be retried goes around again.
        for (;;) {
            ResponseStatus = 0;
            // Each pass starts with clean exchange state, because the callbacks rely on these
            // fields being reset.
            InHeaderBlock = DiscardBody = Resolving = Connecting = RequestSentFired = Receiving = false;
            PendingError = 0;
            const CURLcode rc = curl_easy_perform(Curl);
            // A handler exception takes precedence over the transfer's result; the caller reports
            // it.
            if (HandlerError)
                return 0;
            // A transfer that finished while Stop was requested still goes through MapError, and
            // so counts as cancelled. A cancellation is recorded through SetLastError (firing
            // OnError) but returns 0, so Start does not also throw.
            if (const unsigned error = rc == CURLE_OK && !StopFlag.load() ? 0 : MapError(rc)) {
                if (error == INET_ERROR_OPERATION_CANCELLED) {
                    Self.SetLastError(error);
                    return 0;
                }
                return error;
            }
            long status = 0;
            curl_easy_getinfo(Curl, CURLINFO_RESPONSE_CODE, &status);
            Self.FStatusCode = static_cast<int>(status);
            // libcurl completes 401 and 407 answers as normal transfers, so the status decides.
            // 407 means the proxy asked for credentials.
            if (status == 401 || status == 407) {
                const bool proxy = status == 407;
                Fire(proxy ? Self.OnNeedProxyAuth : Self.OnNeedAuth);
                // With FAuthRetries 2, two resends are allowed and a third challenge cancels. With
                // FDefaultUi off, the resends use the unchanged credentials until the limit is
                // reached.
                if (StopFlag.load() || AuthAttempts >= Self.FAuthRetries ||
                    (Self.FDefaultUi && !AskCredentials(proxy))) {
                    Self.SetLastError(INET_ERROR_OPERATION_CANCELLED);
                    return 0;
                }
                ++AuthAttempts;
                ApplyCredentials();
                continue;
            }
            Fire(Self.OnRequestComplete);
            return 0;
        }
    }

    void Worker_()
    {
        // Set first, so a handler on this thread that frees the component is recognised by
        // FreedInOwnEvent.
        RequestThread.store(std::this_thread::get_id());
        // Nothing above this thread could catch an exception, so everything thrown by Run or by an
        // OnError handler is dropped.
        try {
            const unsigned error = Run();
            if (error)
                Self.SetLastError(error);
        } catch (...) {
        }
        // A handler's exception cannot be rethrown to anyone here, so it is reported as
        // INET_ERROR_INTERNAL while the component still exists.
        if (HandlerError && !Detached.load()) {
            HandlerError = nullptr;
            try {
                Self.SetLastError(INET_ERROR_INTERNAL);
            } catch (...) {
            }
        }
        if (!Detached.load())
            Self.Cleanup();
        RequestThread.store({});
        // The release store pairs with the destructor's acquire wait, so everything this thread
        // did is visible once the wait ends.
        WorkerRunning.store(false, std::memory_order_release);
    }
};

// ---------------------------------------------------------------------------------------

TAdvHttp::TAdvHttp(TComponent* AOwner) : TQtComponent<QObject>(AOwner), FImpl(std::make_shared<TImpl>(*this))
{
    // By default, events go to the GUI thread only when the owner is a widget.
    FSynchronizeEvents = AOwner && AOwner->AsQObject()->isWidgetType();
    // Assigned directly, without SplitURL, so the host, port and path fields are not derived from
    // it here.
    FURL = "http://localhost/";
}

TAdvHttp::~TAdvHttp()
{
    // The flags are set first: handlers stop being delivered and the transfer aborts at its next
    // callback.
    Destroying();
    FImpl->Destroying.store(true);
    FImpl->StopFlag.store(true);
    if (FImpl->FreedInOwnEvent()) {
        // The request's thread is waiting for this very handler: waiting for it would
        // never end. It is let go, and finishes the request on the state it holds.
        FImpl->Detach();
        return;
    }
    if (FImpl->Worker.joinable()) {
        // The worker may be waiting for the GUI thread: keep running its calls meanwhile.
        while (!PumpingWait([this] { return !FImpl->WorkerRunning.load(std::memory_order_acquire); },
                            std::chrono::seconds(60))) {
        }
        // The worker has passed its last step, so the join returns promptly.
        FImpl->Worker.join();
    }
    // UnInitialize runs only after the request has finished, since it refuses while Busy.
    UnInitialize();
    FImpl->Window.Reset();
}

// The prompt is shared by every component in the process.
void TAdvHttp::SetCredentialsPrompt(TCredentialsPrompt Prompt)
{
    std::lock_guard<std::mutex> g(gPromptLock);
    gPrompt = std::move(Prompt);
}

// Does nothing while a session exists. The share handle shares cookies, DNS entries, TLS sessions
// and connections among this component's requests; on any failure it is released and
// INET_ERROR_INTERNAL is thrown.
void TAdvHttp::Initialize()
{
    if (FImpl->Session)
        return;
    GlobalInit();
    CURLSH* session = curl_share_init();
    bool ok = session != nullptr;
    for (curl_lock_data what : {CURL_LOCK_DATA_COOKIE, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION,
                                CURL_LOCK_DATA_CONNECT})
        ok = ok && curl_share_setopt(session, CURLSHOPT_SHARE, what) == CURLSHE_OK;
    if (!ok) {
        if (session)
            curl_share_cleanup(session);
        throw EInetError(InetErrorText(INET_ERROR_INTERNAL), INET_ERROR_INTERNAL);
    }
    FImpl->Session = session;
    FImpl->Reopen = false;
}

void TAdvHttp::UnInitialize()
{
    // Refuses while busy, because the running transfer uses both handles. Otherwise cookies, open
    // connections and cached names are dropped.
    if (Busy())
        return;
    if (FImpl->Curl)
        curl_easy_cleanup(FImpl->Curl);
    FImpl->Curl = nullptr;
    if (FImpl->Session)
        curl_share_cleanup(FImpl->Session);
    FImpl->Session = nullptr;
}

bool TAdvHttp::Start(bool Sync, int ConnectTimeout, int ReceiveTimeout)
{
    // Checked before anything else, so a refused Start does not change the running request's
    // state.
    if (Busy()) {
        // The running request owns the error and progress state: refuse without touching it.
        if (FRaiseExceptions)
            throw EInetError(InetErrorText(INET_ERROR_INCORRECT_HANDLE_STATE), INET_ERROR_INCORRECT_HANDLE_STATE);
        return false;
    }
    // The previous worker has already cleared Busy in Cleanup but may still be finishing Worker_.
    // Joining waits for those last steps, and Worker cannot be given a new thread while it is
    // still joinable.
    if (FImpl->Worker.joinable())
        FImpl->Worker.join();

    // A handler may free the component: the request then ends on this reference alone.
    const std::shared_ptr<TImpl> keep = FImpl;
    TImpl& d = *keep;
    d.Sync = Sync;
    // Busy is set before anything that can fail; the catch block's Cleanup clears it again.
    FBusy.store(true, std::memory_order_release);
    d.StopFlag.store(false);
    d.HandlerError = nullptr;
    d.AuthAttempts = 0;
    FLastError.store(0);
    FStatusCode = 0;
    FResponseHeaders.clear();
    FResponseData.Clear();
    FServerAddress.clear();
    FRedirectAddress.clear();
    FBytesSent = FBytesReceived = FTotalBytesReceived = 0;
    FChunkSize = FChunkStart = FTotalDataSize = 0;

    try {
        if (d.Reopen)
            UnInitialize();
        Initialize();
        // The window is acquired here, on the starting thread, when events go to the GUI thread or
        // the component frees itself after the request.
        if (FSynchronizeEvents || FFreeOnTerminate)
            d.AcquireWindow();
        d.Prepare(ConnectTimeout, ReceiveTimeout);
        if (!Sync) {
            d.WorkerRunning.store(true, std::memory_order_release);
            std::lock_guard<std::mutex> g(d.WorkerLock);
            // The thread holds keep, so TImpl outlives the component if it is detached. An
            // asynchronous Start returns true at once, and results arrive through events and
            // LastError.
            d.Worker = std::thread([keep] { keep->Worker_(); });
            return true;
        }
        d.RequestThread.store(std::this_thread::get_id());
        // Clears RequestThread on every way out, exceptions included.
        struct TLeave {
            TImpl& D;
            ~TLeave() { D.RequestThread.store({}); }
        } leave{d};
        const unsigned error = d.Run();
        // The component was freed by a handler, so nothing of it may be touched.
        if (d.Detached.load())
            return false;
        if (d.HandlerError)
            std::rethrow_exception(std::exchange(d.HandlerError, nullptr));
        if (error) {
            // The message is built before SetLastError, because the OnError handler that it fires
            // runs before the throw.
            const std::string message = d.ErrorMessage(error);
            SetLastError(error);
            throw EInetError(message, error);
        }
    } catch (...) {
        // A detached component must not run Cleanup. Otherwise the state is cleaned first, and the
        // exception is rethrown only with FRaiseExceptions.
        if (d.Detached.load())
            return false;
        Cleanup();
        if (FRaiseExceptions)
            throw;
        return false;
    }
    Cleanup();
    return true;
}

bool TAdvHttp::StartSync(int ConnectTimeout, int ReceiveTimeout)
{
    // True only when the request ran and left no error. A cancellation sets LastError without
    // throwing, so it gives false.
    return Start(true, ConnectTimeout, ReceiveTimeout) && LastError() == 0;
}

void TAdvHttp::Stop()
{
    // Only sets the flag; the transfer ends at the next callback that checks it, and any
    // authentication retry is abandoned.
    FImpl->StopFlag.store(true);
}

// Runs once at the end of each request, on the thread that ran it. The release store of FBusy
// makes the request's results visible to whoever next sees Busy as false.
void TAdvHttp::Cleanup()
{
    curl_slist_free_all(FImpl->Headers);
    FImpl->Headers = nullptr;
    FImpl->Receiving = false;
    FImpl->StopFlag.store(false);
    FBusy.store(false, std::memory_order_release);
    // Last: without an application the free runs at once.
    if (FFreeOnTerminate && !FImpl->Destroying.load())
        PostFree();
}

void TAdvHttp::Synchronize(const TNotifyEvent& Method)
{
    // Runs Method the way events are run: on the GUI thread when SynchronizeEvents is set, unless
    // the component is being destroyed.
    FImpl->Deliver(Method);
}

void TAdvHttp::PostFree()
{
    // The delete is posted to the GUI thread. QPointer notices if the object was deleted in the
    // meantime, and Destroying avoids a second delete. When AcquireWindow gives no window, nothing
    // is posted here.
    std::shared_ptr<TGuiCallWindow> w = FImpl->AcquireWindow();
    QPointer<QObject> self(this);
    auto free = [self] {
        if (TAdvHttp* p = static_cast<TAdvHttp*>(self.data()))
            if (!p->FImpl->Destroying.load())
                delete p;
    };
    if (w)
        w->Post(free);
}

void TAdvHttp::SetLastError(unsigned Code)
{
    // Every code is stored; OnError fires for everything except 0 and INET_ERROR_IO_PENDING. It
    // goes through TImpl::Fire, so it can throw EOwnerFreed.
    FLastError.store(Code, std::memory_order_release);
    if (Code != 0 && Code != INET_ERROR_IO_PENDING)
        FImpl->Fire(OnError);
}

void TAdvHttp::Fire(const TNotifyEvent& Event)
{
    FImpl->Fire(Event);
}

// ---------------------------------------------------------------------------------------
// Address and its parts.

std::string TAdvHttp::GetURL() const
{
    return FURL;
}

void TAdvHttp::SetURL(const std::string& Value)
{
    // SplitURL assigns nothing until AcceptedUrl has passed, so a rejected address leaves every
    // property unchanged; the error is raised only with FRaiseExceptions.
    try {
        SplitURL(Value);
    } catch (...) {
        if (FRaiseExceptions)
            throw;
    }
}

namespace {

// An address's parts as libcurl reads them; user and password both as written and decoded.
struct TUrlParts {
    // The raw user and password are compared by WithoutPassword; the decoded ones become the
    // properties.
    std::string Scheme, Host, Port, Path, Query, Fragment, User, Password, UserText, PasswordText;
    // Compared member by member, every part included.
    bool operator==(const TUrlParts&) const = default;
};

// How the client reads its URL, and how libcurl reads a proxy (a scheme may be left out).
constexpr unsigned UrlFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE;
// GUESS_SCHEME lets a proxy without a scheme, such as "px:3128", parse, whereas a client URL needs
// its scheme.
constexpr unsigned ProxyFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME;

// Never throws: a form's getters use it too.
CURLUcode ParseAddress(const std::string& Text, unsigned Flags, TUrlParts& Parts)
{
    CURLU* u = curl_url();
    if (!u)
        return CURLUE_OUT_OF_MEMORY;
    auto part = [u](CURLUPart which, unsigned flags, std::string& out) {
        char* text = nullptr;
        out = curl_url_get(u, which, &text, flags) == CURLUE_OK && text ? text : "";
        curl_free(text);
    };
    const CURLUcode rc = curl_url_set(u, CURLUPART_URL, Text.c_str(), Flags);
    if (rc == CURLUE_OK) {
        part(CURLUPART_SCHEME, 0, Parts.Scheme);
        part(CURLUPART_HOST, 0, Parts.Host);
        part(CURLUPART_PORT, CURLU_DEFAULT_PORT, Parts.Port);
        part(CURLUPART_PATH, 0, Parts.Path);
        part(CURLUPART_QUERY, 0, Parts.Query);
        part(CURLUPART_FRAGMENT, 0, Parts.Fragment);
        part(CURLUPART_USER, 0, Parts.User);
        part(CURLUPART_PASSWORD, 0, Parts.Password);
        part(CURLUPART_USER, CURLU_URLDECODE, Parts.UserText);
        part(CURLUPART_PASSWORD, CURLU_URLDECODE, Parts.PasswordText);
    }
    curl_url_cleanup(u);
    return rc;
}

// The address the client accepts as its URL, or EInetError / Exception.
TUrlParts AcceptedUrl(const std::string& Value)
{
    TUrlParts p;
    if (const CURLUcode rc = ParseAddress(Value, UrlFlags, p); rc != CURLUE_OK) {
        // Out of memory maps to INET_ERROR_INTERNAL, a bad or unsupported scheme to
        // INET_ERROR_UNRECOGNIZED_SCHEME, and any other parse error to INET_ERROR_INVALID_URL.
        const unsigned code = rc == CURLUE_OUT_OF_MEMORY                                   ? INET_ERROR_INTERNAL
                              : rc == CURLUE_BAD_SCHEME || rc == CURLUE_UNSUPPORTED_SCHEME ? INET_ERROR_UNRECOGNIZED_SCHEME
                                                                                          : INET_ERROR_INVALID_URL;
        throw EInetError(InetErrorText(code), code);
    }
    if (const std::string scheme = LowerAscii(p.Scheme); scheme != "http" && scheme != "https")
        throw Exception("Invalid protocol");
    // The query and fragment count with their '?' and '#': "?a=1#x" counts 4 + 2 = 6 against the
    // 2048 limit.
    const size_t extra = (p.Query.empty() ? 0 : p.Query.size() + 1) + (p.Fragment.empty() ? 0 : p.Fragment.size() + 1);
    if (p.Host.empty() || p.Host.size() > 256 || p.UserText.size() > 128 || p.PasswordText.size() > 128 ||
        p.Path.size() > 2048 || extra > 2048)
        throw EInetError(InetErrorText(INET_ERROR_INVALID_URL), INET_ERROR_INVALID_URL);
    return p;
}

// Text without the password that Parts (read from it with Flags) found in it. The password
// is cut where the text read again gives the same address without it; failing that, the
// address as libcurl writes it out.
std::string WithoutPassword(const std::string& Text, unsigned Flags, const TUrlParts& Parts)
{
    // With no password, the text is returned as it is.
    if (Parts.Password.empty())
        return Text;
    TUrlParts wanted = Parts;
    wanted.Password.clear();
    wanted.PasswordText.clear();
    const std::string cut = ":" + Parts.Password;
    for (size_t at = Text.find(cut); at != std::string::npos; at = Text.find(cut, at + 1)) {
        std::string candidate = Text;
        candidate.erase(at, cut.size());
        TUrlParts again;
        if (ParseAddress(candidate, Flags, again) == CURLUE_OK && again == wanted)
            return candidate;
    }
    // Otherwise libcurl writes the address out without the password, possibly in a different form;
    // if that also fails, the result is empty.
    std::string written;
    if (CURLU* u = curl_url()) {
        char* text = nullptr;
        if (curl_url_set(u, CURLUPART_URL, Text.c_str(), Flags) == CURLUE_OK &&
            curl_url_set(u, CURLUPART_PASSWORD, nullptr, 0) == CURLUE_OK && curl_url_get(u, CURLUPART_URL, &text, 0) == CURLUE_OK && text)
            written = text;
        curl_free(text);
        curl_url_cleanup(u);
    }
    return written;
}

} // namespace

std::string UrlWithoutPassword(const std::string& Url)
{
    try {
        // A URL the component would not accept is returned unchanged.
        return WithoutPassword(Url, UrlFlags, AcceptedUrl(Url));
    } catch (const std::exception&) {
        return Url;
    }
}

std::string ProxyListWithoutPasswords(const std::string& List)
{
    std::string out;
    // Separators and "scheme=" heads are copied as they are, so only passwords change:
    // "http=u:p@px:8080 q:1" becomes "http=u@px:8080 q:1". An entry that does not parse is copied
    // verbatim.
    ForEachProxyEntry(List, [&](std::string_view Between, std::string_view Scheme, std::string_view Proxy) {
        TUrlParts parts;
        const std::string proxy(Proxy);
        out += std::string(Between) + std::string(Scheme);
        out += ParseAddress(proxy, ProxyFlags, parts) == CURLUE_OK ? WithoutPassword(proxy, ProxyFlags, parts) : proxy;
    });
    return out;
}

void TAdvHttp::SplitURL(const std::string& Value)
{
    const TUrlParts p = AcceptedUrl(Value);
    std::string extra;
    if (!p.Query.empty())
        extra = "?" + p.Query;
    if (!p.Fragment.empty())
        extra += "#" + p.Fragment;
    // FURL keeps the text as it was given, not a rebuilt form.
    FURL = Value;
    // The scheme asked for is the one used: "http://" after "https://" goes in clear.
    FSSL = LowerAscii(p.Scheme) == "https";
    FHostName = p.Host;
    FPort = std::atoi(p.Port.c_str());
    FURLPath = p.Path;
    FExtraInfo = extra;
    // User and password are overwritten only when the address carries them, so an address without
    // them keeps the earlier credentials.
    if (!p.UserText.empty())
        FUserName = p.UserText;
    if (!p.PasswordText.empty())
        FPassword = p.PasswordText;
}

void TAdvHttp::RebuildURL()
{
    std::string url = std::string(FSSL ? "https://" : "http://") + FHostName;
    if (FPort != 80)
        url += ":" + std::to_string(FPort);
    std::string object;
    for (char c : FURLPath + FExtraInfo)
        object += c == ' ' ? std::string("%20") : std::string(1, c);
    if (object.empty() || object[0] != '/')
        object.insert(0, "/");
    url += object;
    if (url.size() > kMaxRebuiltURL)
        throw EInetError(InetErrorText(INET_ERROR_INVALID_URL), INET_ERROR_INVALID_URL);
    FURL = url;
}

namespace {
// Sets a part, rebuilds the address, and puts the old part back when that fails.
template <class T>
void SetPart(T& field, const T& value, bool raise, const std::function<void()>& rebuild)
{
    // The field is changed first because rebuild reads it. On failure the old value comes back, so
    // the field and FURL stay in step, and the error propagates only when raise is set.
    T old = field;
    field = value;
    try {
        rebuild();
    } catch (...) {
        field = old;
        if (raise)
            throw;
    }
}
} // namespace

void TAdvHttp::SetHostName(const std::string& Value)
{
    SetPart(FHostName, Value, FRaiseExceptions, [this] { RebuildURL(); });
}

void TAdvHttp::SetPort(int Value)
{
    SetPart(FPort, Value, FRaiseExceptions, [this] { RebuildURL(); });
}

void TAdvHttp::SetURLPath(const std::string& Value)
{
    SetPart(FURLPath, Value, FRaiseExceptions, [this] { RebuildURL(); });
}

void TAdvHttp::SetExtraInfo(const std::string& Value)
{
    std::string v = Value;
    // "a=1" becomes "?a=1"; "#top", "?x" and the empty string stay as they are.
    if (!v.empty() && v[0] != '?' && v[0] != '#')
        v.insert(0, "?");
    SetPart(FExtraInfo, v, FRaiseExceptions, [this] { RebuildURL(); });
}

void TAdvHttp::SetSSL(bool Value)
{
    SetPart(FSSL, Value, FRaiseExceptions, [this] { RebuildURL(); });
}

void TAdvHttp::SetProxy(const std::string& Value)
{
    // An unchanged value keeps the session. A change marks it for reopening only when a session
    // exists.
    if (Value == FProxy)
        return;
    FProxy = Value;
    FImpl->Reopen = FImpl->Session != nullptr;
}

void TAdvHttp::SetUserAgent(const std::string& Value)
{
    if (Value == FUserAgent)
        return;
    FUserAgent = Value;
    FImpl->Reopen = FImpl->Session != nullptr;
}

std::string TAdvHttp::GetText() const
{
    // The text ends at the first zero byte: the body "ab\0cd" gives "ab", and a body without a
    // zero byte is returned whole.
    const std::string body = FResponseData.Bytes();
    return body.substr(0, body.find('\0'));
}

void TAdvHttp::SetText(const std::string& Value)
{
    // Replaces the whole request body with the bytes of Value.
    FRequestData.Clear();
    FRequestData.WriteBuffer(Value.data(), static_cast<int64_t>(Value.size()));
}

// ---------------------------------------------------------------------------------------
// Qt's view of the properties.

namespace {
// Each line goes through the same conversion as the text properties.
QStringList ToQStringList(const std::vector<std::string>& Lines)
{
    QStringList out;
    for (const std::string& line : Lines)
        out << BytesToQString(line);
    return out;
}
std::vector<std::string> FromQStringList(const QStringList& Lines)
{
    std::vector<std::string> out;
    for (const QString& line : Lines)
        out.push_back(QStringToBytes(line));
    return out;
}
} // namespace

// Each Name gets a QString getter and setter that forward to Get##Name and Set##Name, so setters
// such as SetURL keep their checks and rebuilding.
#define ORV_TEXT_PROPERTY(Name)                                                                       \
    QString TAdvHttp::Name##Property() const { return BytesToQString(Get##Name()); }                 \
    void TAdvHttp::Set##Name##Property(const QString& Value) { Set##Name(QStringToBytes(Value)); }
ORV_TEXT_PROPERTY(URL)
ORV_TEXT_PROPERTY(HostName)
ORV_TEXT_PROPERTY(URLPath)
ORV_TEXT_PROPERTY(ExtraInfo)
ORV_TEXT_PROPERTY(Method)
ORV_TEXT_PROPERTY(UserName)
ORV_TEXT_PROPERTY(Password)
ORV_TEXT_PROPERTY(Proxy)
ORV_TEXT_PROPERTY(ProxyUserName)
ORV_TEXT_PROPERTY(ProxyPassword)
ORV_TEXT_PROPERTY(UserAgent)
ORV_TEXT_PROPERTY(Text)
#undef ORV_TEXT_PROPERTY

QStringList TAdvHttp::RequestHeadersProperty() const { return ToQStringList(FRequestHeaders); }
// Assigning replaces the whole list; empty lines are kept here, and Prepare skips them.
void TAdvHttp::SetRequestHeadersProperty(const QStringList& Value) { FRequestHeaders = FromQStringList(Value); }
QStringList TAdvHttp::AcceptTypesProperty() const { return ToQStringList(FAcceptTypes); }
// Empty entries are kept here; Prepare skips them when it builds the Accept header.
void TAdvHttp::SetAcceptTypesProperty(const QStringList& Value) { FAcceptTypes = FromQStringList(Value); }
