#pragma once
// A loopback HTTP or HTTPS server for tests: tests/fixtures/http/test_server.py run by
// Debian's python3 on a port the system chose. Ends with the object.
// (Started with posix_spawn, not QProcess: ThreadSanitizer cannot follow Qt's clone.)

#include <string>
#include <sys/types.h>

class TLoopbackHttpServer {
public:
    // Cert: a PEM file holding the server's certificate and key (tests/fixtures/http/...);
    // empty for plain HTTP. Root: the folder served (default tests/fixtures/http/www).
    explicit TLoopbackHttpServer(const std::string& Cert = "", const std::string& Root = "");
    ~TLoopbackHttpServer();

    TLoopbackHttpServer(const TLoopbackHttpServer&) = delete;
    TLoopbackHttpServer& operator=(const TLoopbackHttpServer&) = delete;

    bool Running() const { return FPort > 0; }
    int Port() const { return FPort; }
    // "http://127.0.0.1:<port>" or "https://...", without a trailing slash.
    std::string Base() const;

private:
    pid_t FPid = -1;
    int FInput = -1; // the server's standard input: it ends when this closes
    int FPort = 0;
    bool FTls = false;
};
