// A TCP listener on the loopback interface at a port the kernel picks, for
// the tests that stand in for a terminal server.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace support {

struct Loopback {
    // `window`: the receive buffer accepted connections get, 0 for the
    // system's (a small one makes a peer that reads nothing fill soon).
    explicit Loopback(int backlog = 1, int window = 0)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (window > 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, backlog) == 0;
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = std::to_string(ntohs(a.sin_port));
    }
    ~Loopback() { ::close(fd); }
    Loopback(const Loopback&) = delete;
    Loopback& operator=(const Loopback&) = delete;

    std::string wiring(const char* kind = "tcp") const { return std::string(kind) + ":127.0.0.1:" + port; }

    int fd = -1;
    bool ok = false;
    std::string port;
};

}  // namespace support
