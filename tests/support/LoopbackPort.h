#pragma once
// A loopback port from the system (port 0) that stays this test's while the object lives,
// for what cannot be asked for port 0 itself: a port nobody listens on, or a port to give
// a server that needs one named.

#include <vector>

// The port is bound (never listening) until the object goes, so no other program's socket
// is given it meanwhile, and a connection to it is refused. ForAServer lets a listening
// socket that sets SO_REUSEADDR, as servers do, bind it beside this one: give a server
// that port while the object lives, and it cannot find the port taken.
class TLoopbackPort {
public:
    explicit TLoopbackPort(bool ForAServer = false);
    ~TLoopbackPort();
    TLoopbackPort(const TLoopbackPort&) = delete;
    TLoopbackPort& operator=(const TLoopbackPort&) = delete;

    // 0 when the system gave none.
    int Port() const { return FPort; }

private:
    int FFd = -1;
    int FPort = 0;
};

// A loopback port whose listener takes no more connections: its accept queue is full, so
// the system drops further connection requests and a client hears nothing.
class TSilentPort {
public:
    TSilentPort();
    ~TSilentPort();
    TSilentPort(const TSilentPort&) = delete;
    TSilentPort& operator=(const TSilentPort&) = delete;

    // 0 when the system gave none.
    int Port() const { return FPort; }

private:
    int FListener = -1;
    int FPort = 0;
    std::vector<int> FFillers;
};
