#include "LoopbackPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

TLoopbackPort::TLoopbackPort(bool ForAServer)
{
    FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FFd < 0)
        return;
    const int one = 1;
    if (ForAServer)
        ::setsockopt(FFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (::bind(FFd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0
        && ::getsockname(FFd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        FPort = ntohs(a.sin_port);
}

TLoopbackPort::~TLoopbackPort()
{
    if (FFd >= 0)
        ::close(FFd);
}

TSilentPort::TSilentPort()
{
    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (FListener < 0 || ::bind(FListener, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(FListener, 0) != 0 ||
        ::getsockname(FListener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return;
    FPort = ntohs(a.sin_port);
    // More than the queue holds; the ones beyond it stay unanswered.
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        FFillers.push_back(fd);
    }
}

TSilentPort::~TSilentPort()
{
    for (const int fd : FFillers)
        ::close(fd);
    if (FListener >= 0)
        ::close(FListener);
}
