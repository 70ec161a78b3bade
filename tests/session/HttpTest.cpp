#include "uAdvHttp.h"
#include "uOrvProfiles.h"
#include "uOrvProfilesHttp.h"

#include "GuiCall.h"
#include "Socket.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackPort.h"
#include "support/TestSupport.h"
#include "support/ThreadState.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Records which events fired, in order.
struct TEventLog {
    std::mutex Lock;
    std::vector<std::string> Names;
    std::atomic<int> OffGuiThread{0};

    void Hook(TAdvHttp& http)
    {
        auto on = [this](const char* name) {
            return TNotifyEvent::FromCallable([this, name](TObject*) {
                if (QThread::currentThread() != QCoreApplication::instance()->thread())
                    ++OffGuiThread;
                std::lock_guard<std::mutex> g(Lock);
                Names.push_back(name);
            });
        };
        http.OnResolvingName = on("ResolvingName");
        http.OnNameResolved = on("NameResolved");
        http.OnConnectingToServer = on("ConnectingToServer");
        http.OnConnectedToServer = on("ConnectedToServer");
        http.OnSendingRequest = on("SendingRequest");
        http.OnRequestSent = on("RequestSent");
        http.OnReceivingResponse = on("ReceivingResponse");
        http.OnResponseReceived = on("ResponseReceived");
        http.OnRedirect = on("Redirect");
        http.OnConnectionClosed = on("ConnectionClosed");
        http.OnRequestComplete = on("RequestComplete");
        http.OnDataAvailable = on("DataAvailable");
        http.OnNeedAuth = on("NeedAuth");
        http.OnNeedProxyAuth = on("NeedProxyAuth");
        http.OnError = on("Error");
    }
    int Count(const std::string& name)
    {
        std::lock_guard<std::mutex> g(Lock);
        return static_cast<int>(std::count(Names.begin(), Names.end(), name));
    }
    int IndexOf(const std::string& name)
    {
        std::lock_guard<std::mutex> g(Lock);
        auto it = std::find(Names.begin(), Names.end(), name);
        return it == Names.end() ? -1 : static_cast<int>(it - Names.begin());
    }
};

bool HasHeader(const std::vector<std::string>& headers, const std::string& line)
{
    return std::find(headers.begin(), headers.end(), line) != headers.end();
}

std::string FileText(const std::string& name)
{
    return LoadFileBytes(FixturePath("http/www/" + name));
}

class AdvHttp : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Loopback never goes through a proxy the environment may name.
        setenv("no_proxy", "127.0.0.1,localhost", 1);
        Server = std::make_unique<TLoopbackHttpServer>();
    }
    static void TearDownTestSuite() { Server.reset(); }
    void SetUp() override { ASSERT_TRUE(Server->Running()); }

    static inline std::unique_ptr<TLoopbackHttpServer> Server;
};

// ---------------------------------------------------------------------------------------
// The address and its parts.

TEST_F(AdvHttp, UrlSplitsIntoPartsAndTheSchemeAskedForIsUsed)
{
    TAdvHttp http;
    http.SetURL("https://example.org/a/b.txt?x=1#top");
    EXPECT_TRUE(http.GetSSL());
    EXPECT_EQ(http.GetPort(), 443);
    EXPECT_EQ(http.GetHostName(), "example.org");
    EXPECT_EQ(http.GetURLPath(), "/a/b.txt");
    EXPECT_EQ(http.GetExtraInfo(), "?x=1#top");
    EXPECT_EQ(http.GetURL(), "https://example.org/a/b.txt?x=1#top");

    // An "http://" address after an "https://" one is fetched in clear, on its own port.
    http.SetURL("http://other.example/c");
    EXPECT_FALSE(http.GetSSL());
    EXPECT_EQ(http.GetPort(), 80);
    EXPECT_EQ(http.GetHostName(), "other.example");

    http.SetURL("http://joe:s%3Acret@host.example:8080/");
    EXPECT_EQ(http.GetUserName(), "joe");
    EXPECT_EQ(http.GetPassword(), "s:cret");
    EXPECT_EQ(http.GetPort(), 8080);
    // Parts not in the address keep their values.
    http.SetURL("http://host.example/");
    EXPECT_EQ(http.GetUserName(), "joe");
}

TEST_F(AdvHttp, PropertiesAreReachableThroughQt)
{
    TAdvHttp http;
    ASSERT_TRUE(http.setProperty("URL", QStringLiteral("https://h\u00e9.example:8443/x")));
    EXPECT_EQ(http.GetHostName(), "h\xe9.example") << "text of the display code page";
    EXPECT_EQ(http.property("Port").toInt(), 8443);
    EXPECT_TRUE(http.property("SSL").toBool());
    EXPECT_EQ(http.property("UserAgent").toString(), QStringLiteral("Vintrel WinInet Component"));
    http.setProperty("AcceptTypes", QStringList{"text/plain", "text/html"});
    EXPECT_EQ(http.GetAcceptTypes(), (std::vector<std::string>{"text/plain", "text/html"}));
    http.setProperty("InternetFlags", qulonglong(TInternetFlags{ifNoCookies}.Bits()));
    EXPECT_EQ(http.GetInternetFlags(), TInternetFlags{ifNoCookies});
}

TEST_F(AdvHttp, BadAddressesKeepThePreviousUrl)
{
    TAdvHttp http;
    http.SetURL("http://keep.example/x");
    struct {
        const char* url;
        bool invalidProtocol;
    } cases[] = {
        {"ftp://files.example/a", true},
        {"gopher://old.example/", true},
        {"FILE:///etc/passwd", true},
        {"no address at all", false},
        {"http://", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        try {
            http.SetURL(c.url);
            ADD_FAILURE() << "accepted";
        } catch (const EInetError& e) {
            EXPECT_FALSE(c.invalidProtocol) << e.what();
        } catch (const Exception& e) {
            EXPECT_TRUE(c.invalidProtocol);
            EXPECT_STREQ(e.what(), "Invalid protocol");
        }
        EXPECT_EQ(http.GetURL(), "http://keep.example/x");
        EXPECT_EQ(http.GetHostName(), "keep.example");
    }
    http.SetRaiseExceptions(false);
    EXPECT_NO_THROW(http.SetURL("ftp://files.example/a"));
    EXPECT_EQ(http.GetURL(), "http://keep.example/x");
}

TEST_F(AdvHttp, PartsRebuildTheUrl)
{
    TAdvHttp http;
    http.SetHostName("h.example");
    EXPECT_EQ(http.GetURL(), "http://h.example/");
    http.SetURLPath("/dir/my file.txt");
    EXPECT_EQ(http.GetURL(), "http://h.example/dir/my%20file.txt");
    http.SetExtraInfo("a=1");
    EXPECT_EQ(http.GetExtraInfo(), "?a=1");
    http.SetExtraInfo("#frag");
    EXPECT_EQ(http.GetExtraInfo(), "#frag");
    http.SetExtraInfo("?q");
    EXPECT_EQ(http.GetURL(), "http://h.example/dir/my%20file.txt?q");
    http.SetPort(8080);
    EXPECT_EQ(http.GetURL(), "http://h.example:8080/dir/my%20file.txt?q");
    http.SetPort(80);
    http.SetSSL(true);
    EXPECT_EQ(http.GetURL(), "https://h.example/dir/my%20file.txt?q");

    // A part that would make the address too long is refused and put back.
    EXPECT_THROW(http.SetURLPath("/" + std::string(3000, 'p')), EInetError);
    EXPECT_EQ(http.GetURLPath(), "/dir/my file.txt");
}

TEST_F(AdvHttp, DefaultFlagsVerifyCertificates)
{
    TAdvHttp http;
    const TInternetFlags flags = http.GetInternetFlags();
    EXPECT_FALSE(flags.Contains(ifIgnoreCertCnInvalid));
    EXPECT_FALSE(flags.Contains(ifIgnoreCertDateInvalid));
    EXPECT_EQ(InternetRequestFlags(flags, false), 0x8000u | 0x4000u | 0x400000u | 0x200u | 0x80000000u);
    EXPECT_EQ(InternetRequestFlags({ifIgnoreCertCnInvalid, ifIgnoreCertDateInvalid, ifResynchronize}, true),
              0x1000u | 0x2000u | 0x800u | 0x800000u);
    EXPECT_EQ(http.GetUserAgent(), "Vintrel WinInet Component");
    EXPECT_EQ(http.GetMethod(), "GET");
    EXPECT_EQ(http.GetAuthRetries(), 3);
    EXPECT_FALSE(http.SynchronizeEvents());
}

// ---------------------------------------------------------------------------------------
// Synchronous requests against the loopback server.

TEST_F(AdvHttp, GetOfAFileGivesStatusHeadersBodyAndEventsInOrder)
{
    TAdvHttp http;
    TEventLog log;
    log.Hook(http);
    http.SetURL(Server->Base() + "/hello.txt");
    ASSERT_TRUE(http.StartSync());
    EXPECT_EQ(http.StatusCode(), 200);
    EXPECT_TRUE(http.Success());
    EXPECT_FALSE(http.Busy());
    EXPECT_EQ(http.LastError(), 0u);
    EXPECT_EQ(http.ResponseData().Bytes(), FileText("hello.txt"));
    EXPECT_EQ(http.GetText(), FileText("hello.txt"));
    ASSERT_FALSE(http.ResponseHeaders().empty());
    EXPECT_EQ(http.ResponseHeaders()[0], "HTTP/1.1 200 OK");
    EXPECT_TRUE(HasHeader(http.ResponseHeaders(), "Content-Length: " + std::to_string(FileText("hello.txt").size())));
    EXPECT_TRUE(HasHeader(http.ResponseHeaders(), "Content-type: text/plain"));
    EXPECT_EQ(http.ServerAddress(), "127.0.0.1");
    EXPECT_GT(http.BytesSent(), 0);
    EXPECT_EQ(http.TotalDataSize(), static_cast<int64_t>(FileText("hello.txt").size()));

    const std::vector<std::string> order = {"ConnectingToServer", "ConnectedToServer", "SendingRequest", "RequestSent",
                                            "ReceivingResponse",  "ResponseReceived",  "DataAvailable",  "RequestComplete"};
    int last = -1;
    for (const auto& name : order) {
        const int at = log.IndexOf(name);
        EXPECT_GT(at, last) << name;
        last = at;
    }
    EXPECT_EQ(log.Count("RequestComplete"), 1);
    EXPECT_EQ(log.Count("Error"), 0);
}

TEST_F(AdvHttp, NotFoundCompletesWithItsStatusAndBody)
{
    TAdvHttp http;
    TEventLog log;
    log.Hook(http);
    http.SetURL(Server->Base() + "/missing.txt");
    EXPECT_TRUE(http.StartSync());
    EXPECT_EQ(http.StatusCode(), 404);
    EXPECT_FALSE(http.Success());
    EXPECT_NE(http.ResponseData().Bytes().find("404"), std::string::npos);
    EXPECT_EQ(log.Count("RequestComplete"), 1);
    EXPECT_EQ(log.Count("Error"), 0);
}

TEST_F(AdvHttp, RedirectsAreFollowedAndReported)
{
    TAdvHttp http;
    TEventLog log;
    log.Hook(http);
    http.SetURL(Server->Base() + "/redirect?to=/hello.txt");
    ASSERT_TRUE(http.StartSync());
    EXPECT_EQ(http.StatusCode(), 200);
    EXPECT_EQ(http.GetText(), FileText("hello.txt"));
    EXPECT_EQ(http.RedirectAddress(), Server->Base() + "/hello.txt");
    EXPECT_EQ(log.Count("Redirect"), 1);
    // Only the final response's headers are kept.
    EXPECT_EQ(http.ResponseHeaders()[0], "HTTP/1.1 200 OK");

    // The server's own redirect of a folder to its slash form.
    http.SetURL(Server->Base() + "/sub");
    ASSERT_TRUE(http.StartSync());
    EXPECT_EQ(http.GetText(), FileText("sub/index.html"));

    // Not followed when asked so: the 302 itself is the answer.
    http.SetInternetFlags(http.GetInternetFlags() + TInternetFlags{ifNoAutoRedirect});
    http.SetURL(Server->Base() + "/redirect?to=/hello.txt");
    ASSERT_TRUE(http.StartSync());
    EXPECT_EQ(http.StatusCode(), 302);
    EXPECT_TRUE(HasHeader(http.ResponseHeaders(), "Location: /hello.txt"));
}

TEST_F(AdvHttp, RefusedConnectionRaisesOrReportsTheError)
{
    TAdvHttp http;
    TEventLog log;
    log.Hook(http);
    const TLoopbackPort closed;
    http.SetURL("http://127.0.0.1:" + std::to_string(closed.Port()) + "/x");
    try {
        http.StartSync();
        ADD_FAILURE() << "no error";
    } catch (const EInetError& e) {
        EXPECT_EQ(e.Code(), unsigned(INET_ERROR_CANNOT_CONNECT));
        EXPECT_NE(std::string(e.what()).find("could not be established"), std::string::npos) << e.what();
    }
    EXPECT_EQ(http.LastError(), unsigned(INET_ERROR_CANNOT_CONNECT));
    EXPECT_FALSE(http.Busy());
    EXPECT_EQ(log.Count("Error"), 1);

    http.SetRaiseExceptions(false);
    EXPECT_FALSE(http.StartSync());
    EXPECT_FALSE(http.Start(true));
    EXPECT_EQ(http.LastError(), unsigned(INET_ERROR_CANNOT_CONNECT));
    EXPECT_EQ(log.Count("Error"), 3);
    EXPECT_EQ(log.Count("RequestComplete"), 0);
}

TEST_F(AdvHttp, ReceiveTimeoutEndsAStalledTransfer)
{
    TAdvHttp http;
    http.SetURL(Server->Base() + "/slow?chunks=3&ms=3000");
    try {
        http.StartSync(0, 400);
        ADD_FAILURE() << "no time-out";
    } catch (const EInetError& e) {
        EXPECT_EQ(e.Code(), unsigned(INET_ERROR_TIMEOUT));
    }
    EXPECT_EQ(http.ResponseData().Size(), 1000) << "what came before the stall";
    EXPECT_FALSE(http.Busy());
}

TEST_F(AdvHttp, TextStopsAtAZeroByte)
{
    TAdvHttp http;
    http.SetURL(Server->Base() + "/zero");
    ASSERT_TRUE(http.StartSync());
    EXPECT_EQ(http.ResponseData().Bytes(), std::string("abc\0def", 7));
    EXPECT_EQ(http.GetText(), "abc");
}

TEST_F(AdvHttp, RequestCarriesMethodBodyHeadersAndAcceptList)
{
    TAdvHttp http;
    http.SetURL(Server->Base() + "/echo");
    http.SetMethod("PUT");
    http.SetText("payload\x01" "bytes");
    http.SetRequestHeaders({"X-One: 1", "", "X-Two: two"});
    ASSERT_TRUE(http.StartSync());
    const std::string echo = http.GetText();
    EXPECT_EQ(echo.rfind("PUT /echo HTTP/1.1\r\n", 0), 0u) << echo;
    EXPECT_NE(echo.find("User-Agent: Vintrel WinInet Component\n"), std::string::npos) << echo;
    EXPECT_NE(echo.find("X-One: 1\n"), std::string::npos);
    EXPECT_NE(echo.find("X-Two: two\n"), std::string::npos);
    EXPECT_EQ(echo.find("Accept:"), std::string::npos) << "no accept list when AcceptTypes is empty";
    EXPECT_EQ(echo.find("Content-Type:"), std::string::npos) << "no content type of our own";
    EXPECT_EQ(echo.substr(echo.size() - 13), "payload\x01" "bytes");

    std::vector<std::string> types;
    for (int i = 0; i < 101; ++i)
        types.push_back("type/" + std::to_string(i));
    types.insert(types.begin() + 1, "");
    http.SetAcceptTypes(types);
    http.SetMethod("GET");
    http.SetText("");
    ASSERT_TRUE(http.StartSync());
    const std::string echo2 = http.GetText();
    EXPECT_EQ(echo2.rfind("GET /echo HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(echo2.find("Accept: type/0, type/1, "), std::string::npos) << echo2;
    EXPECT_NE(echo2.find("type/99\n"), std::string::npos) << "the hundredth type ends the list";
    EXPECT_EQ(echo2.find("type/100"), std::string::npos);
}

TEST_F(AdvHttp, KeptConnectionsServeTheNextRequest)
{
    TAdvHttp http;
    http.SetURL(Server->Base() + "/hello.txt");
    ASSERT_TRUE(http.StartSync());
    TEventLog log;
    log.Hook(http);
    ASSERT_TRUE(http.StartSync());
    EXPECT_EQ(log.Count("ConnectingToServer"), 0) << "ifKeepConnection reuses the connection";
    EXPECT_EQ(log.Count("RequestComplete"), 1);

    // Without the flag each request closes its connection (the first one still uses the
    // connection kept from before).
    http.SetInternetFlags(http.GetInternetFlags() - TInternetFlags{ifKeepConnection});
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(http.StartSync());
    EXPECT_EQ(log.Count("ConnectingToServer"), 2);
    EXPECT_GE(log.Count("ConnectionClosed"), 1);
}

TEST_F(AdvHttp, CookiesStayForLaterRequestsUnlessRefused)
{
    TAdvHttp http;
    http.SetURL(Server->Base() + "/setcookie");
    ASSERT_TRUE(http.StartSync());
    http.SetURL(Server->Base() + "/echo");
    ASSERT_TRUE(http.StartSync());
    EXPECT_NE(http.GetText().find("Cookie: orv=1\n"), std::string::npos) << http.GetText();
    http.SetInternetFlags(http.GetInternetFlags() + TInternetFlags{ifNoCookies});
    ASSERT_TRUE(http.StartSync());
    EXPECT_EQ(http.GetText().find("Cookie:"), std::string::npos) << http.GetText();

    TAdvHttp other;
    other.SetURL(Server->Base() + "/echo");
    ASSERT_TRUE(other.StartSync());
    EXPECT_EQ(other.GetText().find("Cookie:"), std::string::npos) << "each component has its own cookies";
}

TEST_F(AdvHttp, UnansweredAuthenticationEndsCancelledAfterTheRetries)
{
    TAdvHttp http;
    TEventLog log;
    log.Hook(http);
    http.SetDefaultUi(false);
    http.SetURL(Server->Base() + "/auth");
    EXPECT_FALSE(http.StartSync());
    EXPECT_EQ(http.StatusCode(), 401);
    EXPECT_EQ(http.LastError(), unsigned(INET_ERROR_OPERATION_CANCELLED));
    EXPECT_EQ(log.Count("NeedAuth"), 4) << "the first answer and three re-sends";
    EXPECT_EQ(log.Count("Error"), 1);
    EXPECT_EQ(log.Count("RequestComplete"), 0);
    EXPECT_FALSE(http.Busy());
}

TEST_F(AdvHttp, CredentialsFromTheHandlerOrThePromptAreSent)
{
    TAdvHttp http;
    http.SetDefaultUi(false);
    http.SetURL(Server->Base() + "/auth");
    int asked = 0;
    http.OnNeedAuth = TNotifyEvent::FromCallable([&](TObject*) {
        ++asked;
        http.SetUserName("user");
        http.SetPassword("secret");
    });
    ASSERT_TRUE(http.StartSync());
    EXPECT_EQ(http.StatusCode(), 200);
    EXPECT_EQ(http.GetText(), "welcome");
    EXPECT_EQ(asked, 1);

    // The person is asked when DefaultUi; a cancelled prompt ends the request.
    TAdvHttp ui;
    ui.SetURL(Server->Base() + "/auth");
    int prompts = 0;
    bool give = false;
    TAdvHttp::SetCredentialsPrompt([&](TAdvHttp&, bool proxy, std::string& user, std::string& pass) {
        ++prompts;
        EXPECT_FALSE(proxy);
        user = "user";
        pass = "secret";
        return give;
    });
    EXPECT_FALSE(ui.StartSync());
    EXPECT_EQ(ui.LastError(), unsigned(INET_ERROR_OPERATION_CANCELLED));
    EXPECT_EQ(prompts, 1);
    give = true;
    ui.SetUserName("");
    EXPECT_TRUE(ui.StartSync());
    EXPECT_EQ(ui.GetText(), "welcome");
    TAdvHttp::SetCredentialsPrompt(nullptr);
}

TEST_F(AdvHttp, ProxyCredentialsAreAskedForAndSent)
{
    TAdvHttp http;
    http.SetDefaultUi(false);
    http.SetProxy("http=127.0.0.1:" + std::to_string(Server->Port()));
    const TLoopbackPort closed;
    http.SetURL("http://127.0.0.1:" + std::to_string(closed.Port()) + "/proxyauth");
    int asked = 0;
    http.OnNeedProxyAuth = TNotifyEvent::FromCallable([&](TObject*) {
        ++asked;
        http.SetProxyUserName("user");
        http.SetProxyPassword("secret");
    });
    ASSERT_TRUE(http.StartSync());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(http.GetText(), "welcome proxy");
}

TEST_F(AdvHttp, ProfileFilesAreFetchedForTheStore)
{
    const TProfileDownload ok = FetchProfileOverHttp(Server->Base() + "/hello.txt");
    EXPECT_TRUE(ok.Accepted);
    EXPECT_EQ(ok.StatusCode, 200);
    EXPECT_EQ(ok.Body, FileText("hello.txt"));

    // Upper-case scheme, as profile file names are written.
    std::string upper = Server->Base() + "/missing.orv";
    upper.replace(0, 4, "HTTP");
    const TProfileDownload missing = FetchProfileOverHttp(upper);
    EXPECT_TRUE(missing.Accepted);
    EXPECT_EQ(missing.StatusCode, 404);
    EXPECT_NE(missing.Body.find("404"), std::string::npos);

    EXPECT_FALSE(FetchProfileOverHttp("HTTP:profiles.orv").Accepted) << "a file name, not an address";
    const TLoopbackPort closed;
    EXPECT_THROW(FetchProfileOverHttp("http://127.0.0.1:" + std::to_string(closed.Port()) + "/p.orv"), EInetError);
}

TEST_F(AdvHttp, ProfileDownloadsAreBounded)
{
    TProfileDownloadLimits limits;
    limits.ReceiveTimeoutMs = 300;
    limits.MaxBytes = 64 * 1024;
    struct TCase {
        const char* What;
        std::string Url;
        std::string Error; // empty: the download succeeds
    };
    // A server that takes the connection (the system's backlog does) and never answers.
    TListenSocket silent;
    silent.Listen();
    const TCase cases[] = {
        {"silent server", "http://127.0.0.1:" + std::to_string(silent.Port()) + "/p.orv",
         "Cannot download the profile file: The operation timed out"},
        {"endless body", Server->Base() + "/slow?chunks=1000&ms=0", "Cannot download the profile file: it is larger than 65536 bytes"},
        {"small file", Server->Base() + "/slow?chunks=60&ms=0", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        std::string error;
        try {
            const TProfileDownload got = FetchProfileOverHttp(c.Url, limits);
            EXPECT_EQ(got.Body.size(), 60000u);
        } catch (const EInetError& e) {
            error = e.what();
        }
        EXPECT_EQ(error.substr(0, c.Error.size()), c.Error) << error;
        EXPECT_EQ(error.empty(), c.Error.empty()) << error;
    }
    // The store's own fetcher has bounds of the same kind.
    const TProfileDownloadLimits defaults;
    EXPECT_GT(defaults.ConnectTimeoutMs, 0);
    EXPECT_GT(defaults.ReceiveTimeoutMs, 0);
    EXPECT_EQ(defaults.MaxBytes, 64 * 1024 * 1024);
}

TEST_F(AdvHttp, ProfileStoreReadsAFileFromAnAddress)
{
    QTemporaryDir dir;
    {
        TOrvProfiles local;
        local.SetFileName(dir.filePath("web.orv").toStdString());
        TMemoryStream data(std::string("host.example;PORT=992"));
        local.Write("Orv3270E", "Web", data);
        local.SetCurrent("Orv3270E", "Web");
    }
    TLoopbackHttpServer server("", dir.path().toStdString());
    ASSERT_TRUE(server.Running());

    TOrvProfiles store;
    store.SetFileName(server.Base() + "/web.orv");
    EXPECT_TRUE(store.ReadOnly());
    std::vector<std::string> names;
    store.Enum("Orv3270E", names);
    EXPECT_EQ(names, std::vector<std::string>{"Web"});
    EXPECT_EQ(store.GetCurrent("Orv3270E"), "Web");
    TMemoryStream got;
    store.Read("Orv3270E", "Web", got);
    EXPECT_EQ(got.Bytes(), "host.example;PORT=992");
    TMemoryStream other(std::string("changed"));
    store.Write("Orv3270E", "Web", other); // ignored: a downloaded copy
    TMemoryStream again;
    store.Read("Orv3270E", "Web", again);
    EXPECT_EQ(again.Bytes(), "host.example;PORT=992");

    TOrvProfiles missing;
    try {
        missing.SetFileName(server.Base() + "/none.orv");
        ADD_FAILURE() << "no error for a 404";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("404"), std::string::npos) << "the error page's text: " << e.what();
    }
}

// ---------------------------------------------------------------------------------------
// HTTPS against test certificates made by tests/fixtures/http/make_certs.py.

class AdvHttps : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("no_proxy", "127.0.0.1,localhost", 1);
        Good = std::make_unique<TLoopbackHttpServer>(FixturePath("http/server-good.pem"));
        WrongName = std::make_unique<TLoopbackHttpServer>(FixturePath("http/server-wrongname.pem"));
        Expired = std::make_unique<TLoopbackHttpServer>(FixturePath("http/server-expired.pem"));
        Plain = std::make_unique<TLoopbackHttpServer>();
    }
    static void TearDownTestSuite()
    {
        Good.reset();
        WrongName.reset();
        Expired.reset();
        Plain.reset();
    }
    // The test CA stands in for the system trust store, as OpenSSL's variable allows.
    void SetUp() override
    {
        ASSERT_TRUE(Good->Running() && WrongName->Running() && Expired->Running() && Plain->Running());
        setenv("SSL_CERT_FILE", FixturePath("http/ca.pem").c_str(), 1);
    }
    void TearDown() override { unsetenv("SSL_CERT_FILE"); }

    static unsigned FailureOf(TAdvHttp& http)
    {
        try {
            http.StartSync();
        } catch (const EInetError& e) {
            return e.Code();
        }
        return 0;
    }

    static inline std::unique_ptr<TLoopbackHttpServer> Good, WrongName, Expired, Plain;
};

TEST_F(AdvHttps, TrustedCertificateForTheHostIsAccepted)
{
    TAdvHttp http;
    http.SetURL(Good->Base() + "/hello.txt");
    EXPECT_TRUE(http.GetSSL());
    ASSERT_TRUE(http.StartSync());
    EXPECT_EQ(http.GetText(), FileText("hello.txt"));
}

TEST_F(AdvHttps, BadCertificatesAreRefusedByDefault)
{
    TAdvHttp http;
    http.SetURL(WrongName->Base() + "/hello.txt");
    EXPECT_EQ(FailureOf(http), unsigned(INET_ERROR_SEC_CERT_CN_INVALID));
    EXPECT_EQ(http.ResponseData().Size(), 0);
    http.SetURL(Expired->Base() + "/hello.txt");
    EXPECT_EQ(FailureOf(http), unsigned(INET_ERROR_SEC_CERT_DATE_INVALID));

    unsetenv("SSL_CERT_FILE"); // the test CA is no authority of the system
    http.SetURL(Good->Base() + "/hello.txt");
    EXPECT_EQ(FailureOf(http), unsigned(INET_ERROR_INVALID_CA));
    EXPECT_EQ(http.StatusCode(), 0);
}

TEST_F(AdvHttps, IgnoreFlagsRelaxOnlyTheirOwnCheck)
{
    TAdvHttp http;
    http.SetInternetFlags(http.GetInternetFlags() + TInternetFlags{ifIgnoreCertCnInvalid});
    http.SetURL(WrongName->Base() + "/hello.txt");
    EXPECT_TRUE(http.StartSync());
    http.SetURL(Expired->Base() + "/hello.txt");
    EXPECT_EQ(FailureOf(http), unsigned(INET_ERROR_SEC_CERT_DATE_INVALID));

    http.SetInternetFlags(TAdvHttp::DefaultInternetFlags + TInternetFlags{ifIgnoreCertDateInvalid});
    EXPECT_TRUE(http.StartSync());
    http.SetURL(WrongName->Base() + "/hello.txt");
    EXPECT_EQ(FailureOf(http), unsigned(INET_ERROR_SEC_CERT_CN_INVALID));

    // Neither flag makes an unknown authority acceptable.
    unsetenv("SSL_CERT_FILE");
    http.SetInternetFlags(http.GetInternetFlags() + TInternetFlags{ifIgnoreCertCnInvalid});
    http.SetURL(Good->Base() + "/hello.txt");
    EXPECT_EQ(FailureOf(http), unsigned(INET_ERROR_INVALID_CA));
}

TEST_F(AdvHttps, RedirectFromSecureToClearNeedsItsFlag)
{
    TAdvHttp http;
    http.SetURL(Good->Base() + "/redirect?to=" + Plain->Base() + "/hello.txt");
    ASSERT_TRUE(http.StartSync());
    EXPECT_EQ(http.GetText(), FileText("hello.txt"));

    http.SetInternetFlags(http.GetInternetFlags() - TInternetFlags{ifIgnoreRedirectToHttp});
    EXPECT_EQ(FailureOf(http), unsigned(INET_ERROR_HTTPS_TO_HTTP_ON_REDIR));

    http.SetInternetFlags(http.GetInternetFlags() - TInternetFlags{ifIgnoreRedirectToHttps});
    http.SetURL(Plain->Base() + "/redirect?to=" + Good->Base() + "/hello.txt");
    EXPECT_EQ(FailureOf(http), unsigned(INET_ERROR_HTTP_TO_HTTPS_ON_REDIR));
}

// ---------------------------------------------------------------------------------------
// Asynchronous requests: a worker thread, events on the GUI thread.

class AdvHttpThreads : public AdvHttp {};

TEST_F(AdvHttpThreads, UnsynchronizedEventsRunOnTheWorker)
{
    TAdvHttp http;
    TEventLog log;
    log.Hook(http);
    http.SetURL(Server->Base() + "/hello.txt");
    ASSERT_TRUE(http.Start(false));
    EXPECT_TRUE(WaitFor([&] { return !http.Busy(); }));
    EXPECT_EQ(log.Count("RequestComplete"), 1);
    EXPECT_GT(log.OffGuiThread, 0);
    EXPECT_EQ(http.GetText(), FileText("hello.txt"));
}

TEST_F(AdvHttpThreads, StopEndsARunningRequestCancelled)
{
    TAdvHttp http;
    http.SetSynchronizeEvents(true);
    TEventLog log;
    log.Hook(http);
    http.OnDataAvailable = TNotifyEvent::FromCallable([&](TObject*) { http.Stop(); });
    http.SetURL(Server->Base() + "/slow?chunks=100&ms=50");
    ASSERT_TRUE(http.Start(false));
    // One request at a time.
    EXPECT_THROW(http.Start(false), EInetError);
    EXPECT_TRUE(WaitFor([&] { return !http.Busy(); }));
    EXPECT_EQ(http.LastError(), unsigned(INET_ERROR_OPERATION_CANCELLED));
    EXPECT_EQ(log.Count("RequestComplete"), 0);
    EXPECT_LT(http.ResponseData().Size(), 100000);
}

TEST_F(AdvHttpThreads, DestroyingDuringARequestWaitsForTheWorker)
{
    for (bool sync : {true, false}) {
        auto* http = new TAdvHttp;
        http->SetSynchronizeEvents(sync);
        std::atomic<int> chunks{0};
        http->OnDataAvailable = TNotifyEvent::FromCallable([&](TObject*) { ++chunks; });
        http->SetURL(Server->Base() + "/slow?chunks=100&ms=50");
        ASSERT_TRUE(http->Start(false));
        EXPECT_TRUE(WaitFor([&] { return chunks.load() > 0; }));
        delete http;
        const int after = chunks.load();
        // A second download of the same pace gets its chunks meanwhile; the first one none.
        TAdvHttp witness;
        witness.SetSynchronizeEvents(sync);
        std::atomic<int> seen{0};
        witness.OnDataAvailable = TNotifyEvent::FromCallable([&](TObject*) { ++seen; });
        witness.SetURL(Server->Base() + "/slow?chunks=100&ms=50");
        ASSERT_TRUE(witness.Start(false));
        EXPECT_TRUE(WaitFor([&] { return seen.load() >= 5; }, std::chrono::seconds(60)));
        EXPECT_EQ(chunks.load(), after) << "no event after the component is gone";
    }
}

TEST_F(AdvHttpThreads, FreeOnTerminateFreesTheComponentOnTheGuiThread)
{
    auto* http = new TAdvHttp;
    QPointer<QObject> alive(http);
    http->SetFreeOnTerminate(true);
    http->SetSynchronizeEvents(true);
    std::atomic<bool> complete{false};
    http->OnRequestComplete = TNotifyEvent::FromCallable([&](TObject*) { complete = true; });
    http->SetURL(Server->Base() + "/hello.txt");
    ASSERT_TRUE(http->Start(false));
    EXPECT_TRUE(WaitFor([&] { return alive.isNull(); }));
    EXPECT_TRUE(complete);
}

// The kernel lists a thread of this process until it has ended.
bool ThreadEnded(int Tid)
{
    return access(("/proc/self/task/" + std::to_string(Tid)).c_str(), F_OK) != 0;
}

// The application frees the component from each of its events, delivered each way a
// request can deliver them: the freeing code returns at once, and the request's thread
// ends on its own without touching the freed component (AddressSanitizer watches).
TEST_F(AdvHttpThreads, FreedInsideItsOwnEventTheRequestEndsWithoutWaiting)
{
    const TLoopbackPort closed;
    const std::string hello = Server->Base() + "/hello.txt";
    struct TEvent {
        const char* Name;
        TNotifyEvent TAdvHttp::*Handler; // null: the credentials prompt
        std::string Url;
    };
    const TEvent events[] = {
        {"ConnectingToServer", &TAdvHttp::OnConnectingToServer, hello},
        {"ConnectedToServer", &TAdvHttp::OnConnectedToServer, hello},
        {"SendingRequest", &TAdvHttp::OnSendingRequest, hello},
        {"RequestSent", &TAdvHttp::OnRequestSent, hello},
        {"ReceivingResponse", &TAdvHttp::OnReceivingResponse, hello},
        {"ResponseReceived", &TAdvHttp::OnResponseReceived, hello},
        {"DataAvailable", &TAdvHttp::OnDataAvailable, Server->Base() + "/slow?chunks=100&ms=20"},
        {"Redirect", &TAdvHttp::OnRedirect, Server->Base() + "/redirect?to=/hello.txt"},
        {"NeedAuth", &TAdvHttp::OnNeedAuth, Server->Base() + "/auth"},
        {"credentials prompt", nullptr, Server->Base() + "/auth"},
        {"ClosingConnection", &TAdvHttp::OnClosingConnection, hello},
        {"RequestComplete", &TAdvHttp::OnRequestComplete, hello},
        {"Error", &TAdvHttp::OnError, "http://127.0.0.1:" + std::to_string(closed.Port()) + "/x"},
    };
    enum TDelivery { CallersThread, GuiThread, Worker };
    const char* const deliveries[] = {"Start(true)", "synchronized, from the worker", "unsynchronized, on the worker"};
    for (TDelivery delivery : {CallersThread, GuiThread, Worker})
        for (bool later : {false, true})
            for (const TEvent& e : events) {
                SCOPED_TRACE(std::string(e.Name) + ", " + deliveries[delivery] + (later ? ", deleteLater" : ", delete"));
                const int windowUsers = TGuiCallWindow::UserCount("TAdvHttpWindow");
                auto* http = new TAdvHttp;
                QPointer<QObject> alive(http);
                http->SetSynchronizeEvents(delivery == GuiThread);
                http->SetRaiseExceptions(false);
                http->SetDefaultUi(false);
                // The connection closes at the end of the request, not when the component goes.
                http->SetInternetFlags(http->GetInternetFlags() - TInternetFlags{ifKeepConnection});
                http->SetURL(e.Url);
                std::atomic<bool> freed{false};
                std::atomic<int> requestThread{0};
                const TNotifyEvent free = TNotifyEvent::FromCallable([&, later](TObject* sender) {
                    if (freed)
                        return;
                    requestThread = ThisThreadId();
                    freed = true;
                    if (later)
                        sender->deleteLater();
                    else
                        delete sender;
                });
                struct TPromptReset {
                    ~TPromptReset() { TAdvHttp::SetCredentialsPrompt(nullptr); }
                } promptReset;
                if (e.Handler)
                    http->*e.Handler = free;
                else {
                    http->SetDefaultUi(true);
                    TAdvHttp::SetCredentialsPrompt([free](TAdvHttp& sender, bool, std::string&, std::string&) {
                        free(&sender);
                        return true;
                    });
                }
                if (delivery == CallersThread) {
                    const bool started = http->Start(true);
                    if (!later)
                        EXPECT_FALSE(started);
                    EXPECT_TRUE(freed);
                } else {
                    ASSERT_TRUE(http->Start(false));
                    EXPECT_TRUE(WaitFor([&] { return freed.load(); }));
                }
                EXPECT_TRUE(WaitFor([&] {
                    // What the application's main loop would do; the test runs none.
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                    return alive.isNull();
                }));
                if (requestThread != ThisThreadId())
                    EXPECT_TRUE(WaitFor([&] { return ThreadEnded(requestThread); }));
                // A worker that called the GUI thread gives back its share of the GUI-call
                // object when it ends.
                EXPECT_TRUE(WaitFor([&] { return TGuiCallWindow::UserCount("TAdvHttpWindow") == windowUsers; }));
            }
}

TEST_F(AdvHttpThreads, HandlerExceptionOnTheWorkerBecomesAnError)
{
    TAdvHttp http;
    http.SetSynchronizeEvents(true);
    std::atomic<int> errors{0};
    http.OnDataAvailable = TNotifyEvent::FromCallable([](TObject*) { throw Exception("handler failed"); });
    http.OnError = TNotifyEvent::FromCallable([&](TObject*) { ++errors; });
    http.SetURL(Server->Base() + "/hello.txt");
    ASSERT_TRUE(http.Start(false));
    EXPECT_TRUE(WaitFor([&] { return !http.Busy(); }));
    EXPECT_EQ(http.LastError(), unsigned(INET_ERROR_INTERNAL));
    EXPECT_EQ(errors, 1);

    // Synchronously, the handler's exception reaches the caller of Start.
    try {
        http.StartSync();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "handler failed");
    }
    EXPECT_FALSE(http.Busy());
}

} // namespace
