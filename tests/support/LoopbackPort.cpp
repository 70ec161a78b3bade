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
