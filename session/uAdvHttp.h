#pragma once
// TAdvHttp: one HTTP or HTTPS request at a time, on libcurl.
//
// A request runs either on the caller's thread (Start(true, ...)) or on a worker thread
// the component starts (Start(false, ...)). Progress is reported through events; with
// SynchronizeEvents they run on the GUI thread (through the GUI-call object
// "TAdvHttpWindow"), otherwise on the thread doing the request. The last response's
// status, raw headers and body stay in the component.
//
// HTTPS verifies the server's certificate against the system trust store (OpenSSL's
// SSL_CERT_FILE / SSL_CERT_DIR override it) and the host name; ifIgnoreCertCnInvalid and
// ifIgnoreCertDateInvalid relax those two checks and are off by default.
//
// While a request runs, its results and progress values belong to the request: read them
// inside the events or once Busy() is false. Properties are taken when Start() begins
// (credentials again after OnNeedAuth / OnNeedProxyAuth).

#include "platform/Component.h"
#include "platform/Delegate.h"
#include "platform/EnumSet.h"
#include "platform/Exception.h"
#include "platform/Stream.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A failure of the HTTP layer; Code() is its error number (the 12xxx numbers below).
class EInetError : public Exception {
public:
    EInetError(std::string Message, unsigned Code) : Exception(std::move(Message)), FCode(Code) {}
    unsigned Code() const { return FCode; }

private:
    unsigned FCode;
};

// Error numbers the component reports through LastError() and EInetError.
enum : unsigned {
    INET_ERROR_IO_PENDING = 997,
    INET_ERROR_TIMEOUT = 12002,
    INET_ERROR_INTERNAL = 12004,
    INET_ERROR_INVALID_URL = 12005,
    INET_ERROR_UNRECOGNIZED_SCHEME = 12006,
    INET_ERROR_NAME_NOT_RESOLVED = 12007,
    INET_ERROR_OPERATION_CANCELLED = 12017,
    INET_ERROR_INCORRECT_HANDLE_STATE = 12019,
    INET_ERROR_CANNOT_CONNECT = 12029,
    INET_ERROR_CONNECTION_ABORTED = 12030,
    INET_ERROR_CONNECTION_RESET = 12031,
    INET_ERROR_SEC_CERT_DATE_INVALID = 12037,
    INET_ERROR_SEC_CERT_CN_INVALID = 12038,
    INET_ERROR_HTTP_TO_HTTPS_ON_REDIR = 12039,
    INET_ERROR_HTTPS_TO_HTTP_ON_REDIR = 12040,
    INET_ERROR_INVALID_CA = 12045,
    INET_ERROR_INVALID_SERVER_RESPONSE = 12152,
    INET_ERROR_REDIRECT_FAILED = 12156,
    INET_ERROR_SECURITY_CHANNEL_ERROR = 12157,
};

// English text of an error number above.
std::string InetErrorText(unsigned Code);

enum TInternetFlag {
    ifCacheIfNetFail,
    ifDontCache,
    ifHyperLink,
    ifIgnoreCertCnInvalid,
    ifIgnoreCertDateInvalid,
    ifIgnoreRedirectToHttp,
    ifIgnoreRedirectToHttps,
    ifKeepConnection,
    ifNeedFile,
    ifNoAuth,
    ifNoAutoRedirect,
    ifNoCacheWrite,
    ifNoCookies,
    ifNoUi,
    ifPragmaNoCache,
    ifReload,
    ifResynchronize,
};

using TInternetFlags = TEnumSet<TInternetFlag>;

// The request flag word of a set (the INTERNET_FLAG_* value each flag stands for), plus the
// secure flag when Secure. The layer below has no cache: the cache flags change nothing.
uint32_t InternetRequestFlags(TInternetFlags Flags, bool Secure);

// An address without the password written into its user part ("http://me:pw@host/x" gives
// "http://me@host/x"), read as the client reads its URL: text the client takes for no
// address comes back as it is, and so does everything of an address but the password.
std::string UrlWithoutPassword(const std::string& Url);
// A proxy list without the password of each entry, read as a proxy is read when a request
// starts; separators and everything else stay as they are.
std::string ProxyListWithoutPasswords(const std::string& List);

class TAdvHttp : public TQtComponent<QObject> {
    Q_OBJECT
    Q_PROPERTY(QString URL READ URLProperty WRITE SetURLProperty)
    Q_PROPERTY(QString HostName READ HostNameProperty WRITE SetHostNameProperty)
    Q_PROPERTY(int Port READ GetPort WRITE SetPort)
    Q_PROPERTY(QString URLPath READ URLPathProperty WRITE SetURLPathProperty)
    Q_PROPERTY(QString ExtraInfo READ ExtraInfoProperty WRITE SetExtraInfoProperty)
    Q_PROPERTY(bool SSL READ GetSSL WRITE SetSSL)
    Q_PROPERTY(QString Method READ MethodProperty WRITE SetMethodProperty)
    Q_PROPERTY(QString UserName READ UserNameProperty WRITE SetUserNameProperty)
    Q_PROPERTY(QString Password READ PasswordProperty WRITE SetPasswordProperty)
    Q_PROPERTY(QString Proxy READ ProxyProperty WRITE SetProxyProperty)
    Q_PROPERTY(QString ProxyUserName READ ProxyUserNameProperty WRITE SetProxyUserNameProperty)
    Q_PROPERTY(QString ProxyPassword READ ProxyPasswordProperty WRITE SetProxyPasswordProperty)
    Q_PROPERTY(QString UserAgent READ UserAgentProperty WRITE SetUserAgentProperty)
    Q_PROPERTY(QStringList RequestHeaders READ RequestHeadersProperty WRITE SetRequestHeadersProperty)
    Q_PROPERTY(QStringList AcceptTypes READ AcceptTypesProperty WRITE SetAcceptTypesProperty)
    Q_PROPERTY(QString Text READ TextProperty WRITE SetTextProperty)
    Q_PROPERTY(int ConnectTimeout READ GetConnectTimeout WRITE SetConnectTimeout)
    Q_PROPERTY(int ReceiveTimeout READ GetReceiveTimeout WRITE SetReceiveTimeout)
    Q_PROPERTY(bool RaiseExceptions READ GetRaiseExceptions WRITE SetRaiseExceptions)
    Q_PROPERTY(bool DefaultUi READ GetDefaultUi WRITE SetDefaultUi)
    Q_PROPERTY(int AuthRetries READ GetAuthRetries WRITE SetAuthRetries)
    Q_PROPERTY(qulonglong InternetFlags READ InternetFlagsProperty WRITE SetInternetFlagsProperty)

public:
    static constexpr TInternetFlags DefaultInternetFlags = {ifIgnoreRedirectToHttp, ifIgnoreRedirectToHttps,
                                                            ifKeepConnection, ifNoUi, ifReload};

    explicit TAdvHttp(TComponent* AOwner = nullptr);
    // Ends a running request and waits for its worker. Freed inside one of its own events
    // (on the request's thread, or on the GUI thread while that thread waits for the
    // handler), it waits for nothing: the request ends on its own, raising no more events.
    ~TAdvHttp() override;

    // Runs a request with the current properties. Sync: on this thread, returning when it
    // is done; otherwise on a worker thread, returning at once. A time-out of 0 takes the
    // property. False when the request could not be made (or, synchronously, failed or
    // an event freed the component).
    bool Start(bool Sync, int ConnectTimeout = 0, int ReceiveTimeout = 0);
    // Start(true, ...) and no error.
    bool StartSync(int ConnectTimeout = 0, int ReceiveTimeout = 0);
    // Ends a running request; it finishes with INET_ERROR_OPERATION_CANCELLED.
    void Stop();

    // Open / close the session that carries connections and cookies between requests.
    void Initialize();
    void UnInitialize();

    // Runs Method(this) on the GUI thread when SynchronizeEvents, else directly.
    // An exception it raises comes back to the caller. Nothing while being destroyed.
    void Synchronize(const TNotifyEvent& Method);
    // Frees the component later, on the GUI thread.
    void PostFree();

    // Properties.
    std::string GetURL() const;
    void SetURL(const std::string& Value);
    std::string GetHostName() const { return FHostName; }
    void SetHostName(const std::string& Value);
    int GetPort() const { return FPort; }
    void SetPort(int Value);
    std::string GetURLPath() const { return FURLPath; }
    void SetURLPath(const std::string& Value);
    std::string GetExtraInfo() const { return FExtraInfo; }
    void SetExtraInfo(const std::string& Value);
    bool GetSSL() const { return FSSL; }
    void SetSSL(bool Value);
    std::string GetMethod() const { return FMethod; }
    void SetMethod(const std::string& Value) { FMethod = Value; }
    std::string GetUserName() const { return FUserName; }
    void SetUserName(const std::string& Value) { FUserName = Value; }
    std::string GetPassword() const { return FPassword; }
    void SetPassword(const std::string& Value) { FPassword = Value; }
    std::string GetProxy() const { return FProxy; }
    void SetProxy(const std::string& Value);
    std::string GetProxyUserName() const { return FProxyUserName; }
    void SetProxyUserName(const std::string& Value) { FProxyUserName = Value; }
    std::string GetProxyPassword() const { return FProxyPassword; }
    void SetProxyPassword(const std::string& Value) { FProxyPassword = Value; }
    std::string GetUserAgent() const { return FUserAgent; }
    void SetUserAgent(const std::string& Value);
    std::vector<std::string> GetRequestHeaders() const { return FRequestHeaders; }
    void SetRequestHeaders(const std::vector<std::string>& Value) { FRequestHeaders = Value; }
    std::vector<std::string> GetAcceptTypes() const { return FAcceptTypes; }
    void SetAcceptTypes(const std::vector<std::string>& Value) { FAcceptTypes = Value; }
    // The response body up to its first zero byte / replaces the request body.
    std::string GetText() const;
    void SetText(const std::string& Value);
    int GetConnectTimeout() const { return FConnectTimeout; }
    void SetConnectTimeout(int Value) { FConnectTimeout = Value; }
    int GetReceiveTimeout() const { return FReceiveTimeout; }
    void SetReceiveTimeout(int Value) { FReceiveTimeout = Value; }
    bool GetRaiseExceptions() const { return FRaiseExceptions; }
    void SetRaiseExceptions(bool Value) { FRaiseExceptions = Value; }
    bool GetDefaultUi() const { return FDefaultUi; }
    void SetDefaultUi(bool Value) { FDefaultUi = Value; }
    int GetAuthRetries() const { return FAuthRetries; }
    void SetAuthRetries(int Value) { FAuthRetries = Value; }
    TInternetFlags GetInternetFlags() const { return FInternetFlags; }
    void SetInternetFlags(TInternetFlags Value) { FInternetFlags = Value; }

    // Public state.
    bool Busy() const { return FBusy.load(std::memory_order_acquire); }
    bool Success() const { return FStatusCode == 200; }
    bool SynchronizeEvents() const { return FSynchronizeEvents; }
    void SetSynchronizeEvents(bool Value) { FSynchronizeEvents = Value; }
    bool FreeOnTerminate() const { return FFreeOnTerminate; }
    void SetFreeOnTerminate(bool Value) { FFreeOnTerminate = Value; }

    int StatusCode() const { return FStatusCode; }
    // The raw headers of the last response: the status line, then one header per line.
    const std::vector<std::string>& ResponseHeaders() const { return FResponseHeaders; }
    TMemoryStream& ResponseData() { return FResponseData; }
    TMemoryStream& RequestData() { return FRequestData; }

    // Progress values, refreshed before the event that reports them.
    std::string ServerAddress() const { return FServerAddress; }
    int64_t BytesSent() const { return FBytesSent; }
    int64_t BytesReceived() const { return FBytesReceived; }
    int64_t TotalBytesReceived() const { return FTotalBytesReceived; }
    std::string RedirectAddress() const { return FRedirectAddress; }
    int64_t ChunkSize() const { return FChunkSize; }
    int64_t ChunkStart() const { return FChunkStart; }
    int64_t TotalDataSize() const { return FTotalDataSize; }
    // The raw information of the notification being reported (valid inside its event).
    const void* StatusInfo() const { return FStatusInfo; }
    size_t StatusInfoLength() const { return FStatusInfoLength; }

    unsigned LastError() const { return FLastError.load(std::memory_order_acquire); }
    // Stores Code; a code other than 0 and INET_ERROR_IO_PENDING fires OnError.
    void SetLastError(unsigned Code);

    // Events (sender: this component). OnStateChange never fires: the layer below has no
    // such states to report.
    TNotifyEvent OnResolvingName, OnNameResolved, OnConnectingToServer, OnConnectedToServer,
        OnSendingRequest, OnRequestSent, OnReceivingResponse, OnResponseReceived,
        OnClosingConnection, OnConnectionClosed, OnRedirect, OnIntermediateResponse,
        OnStateChange, OnRequestComplete, OnDataAvailable, OnNeedAuth, OnNeedProxyAuth, OnError;

    // Asks for new credentials after a 401 (Proxy false) or 407 (Proxy true) when
    // DefaultUi; true when the person gave some (the request is sent again). Runs on the
    // GUI thread. Without one (a program without widgets) the request fails as sent; the
    // widget part of the library installs one that asks through the prompter.
    using TCredentialsPrompt = std::function<bool(TAdvHttp& Sender, bool Proxy, std::string& User, std::string& Password)>;
    static void SetCredentialsPrompt(TCredentialsPrompt Prompt);

    struct TImpl;

private:
    // The properties as Qt sees them (byte strings as text of the display code page).
    QString URLProperty() const;
    void SetURLProperty(const QString& Value);
    QString HostNameProperty() const;
    void SetHostNameProperty(const QString& Value);
    QString URLPathProperty() const;
    void SetURLPathProperty(const QString& Value);
    QString ExtraInfoProperty() const;
    void SetExtraInfoProperty(const QString& Value);
    QString MethodProperty() const;
    void SetMethodProperty(const QString& Value);
    QString UserNameProperty() const;
    void SetUserNameProperty(const QString& Value);
    QString PasswordProperty() const;
    void SetPasswordProperty(const QString& Value);
    QString ProxyProperty() const;
    void SetProxyProperty(const QString& Value);
    QString ProxyUserNameProperty() const;
    void SetProxyUserNameProperty(const QString& Value);
    QString ProxyPasswordProperty() const;
    void SetProxyPasswordProperty(const QString& Value);
    QString UserAgentProperty() const;
    void SetUserAgentProperty(const QString& Value);
    QString TextProperty() const;
    void SetTextProperty(const QString& Value);
    QStringList RequestHeadersProperty() const;
    void SetRequestHeadersProperty(const QStringList& Value);
    QStringList AcceptTypesProperty() const;
    void SetAcceptTypesProperty(const QStringList& Value);
    qulonglong InternetFlagsProperty() const { return FInternetFlags.Bits(); }
    void SetInternetFlagsProperty(qulonglong Value) { FInternetFlags = TInternetFlags::FromBits(Value); }

    void SplitURL(const std::string& Value);
    void RebuildURL();
    void Cleanup();
    void Fire(const TNotifyEvent& Event);

    std::string FURL;
    std::string FHostName = "localhost";
    int FPort = 80;
    std::string FURLPath, FExtraInfo;
    bool FSSL = false;
    std::string FMethod = "GET";
    std::string FUserName, FPassword, FProxy, FProxyUserName, FProxyPassword;
    std::string FUserAgent = "Vintrel WinInet Component";
    std::vector<std::string> FRequestHeaders, FAcceptTypes;
    int FConnectTimeout = 0, FReceiveTimeout = 0;
    bool FRaiseExceptions = true, FDefaultUi = true;
    int FAuthRetries = 3;
    TInternetFlags FInternetFlags = DefaultInternetFlags;

    std::atomic<bool> FBusy{false};
    bool FSynchronizeEvents = false, FFreeOnTerminate = false;
    int FStatusCode = 0;
    std::vector<std::string> FResponseHeaders;
    TMemoryStream FResponseData, FRequestData;
    std::string FServerAddress, FRedirectAddress;
    int64_t FBytesSent = 0, FBytesReceived = 0, FTotalBytesReceived = 0;
    int64_t FChunkSize = 0, FChunkStart = 0, FTotalDataSize = 0;
    const void* FStatusInfo = nullptr;
    size_t FStatusInfoLength = 0;
    std::atomic<unsigned> FLastError{0};

    std::shared_ptr<TImpl> FImpl;
    friend struct TImpl;
};
