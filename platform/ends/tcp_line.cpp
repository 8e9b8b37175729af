/*
 * Opens the TCP connection behind a line and words the reason when it ends. connect() and
 * reconnect() both go through connect_socket(), which resolves the name and tries its addresses in
 * turn until one answers. On failure connect() lets the exception out, while reconnect() turns it
 * into an end note and an empty descriptor.
 */
#include "ends/tcp_line.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace pc {

namespace {

// One connection attempt to one address, bounded in time; the error number
// when it fails.
int try_connect(const addrinfo* a, UniqueFd& out)
{
    UniqueFd s(::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
    if (!s)
        return errno;
    if (::connect(s.get(), a->ai_addr, a->ai_addrlen) != 0) {
        if (errno != EINPROGRESS)
            return errno;
        pollfd p{s.get(), POLLOUT, 0};
        int r;
        do
            r = ::poll(&p, 1, TcpLine::kConnectTimeoutMs);
        while (r < 0 && errno == EINTR);
        if (r == 0)
            return ETIMEDOUT;
        // POLLOUT only says that the attempt has finished, also when it was refused; the outcome
        // is in SO_ERROR, where 0 means connected.
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0)
            return err;
    }
    const int one = 1;
    ::setsockopt(s.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // keys go out at once
    // A peer that vanishes without closing (a terminal server switched off,
    // a cable pulled) is noticed within about two minutes of silence, and
    // the line goes quiet.
    ::setsockopt(s.get(), SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    ::setsockopt(s.get(), IPPROTO_TCP, TCP_KEEPIDLE, &TcpLine::kKeepIdleS, sizeof TcpLine::kKeepIdleS);
    ::setsockopt(s.get(), IPPROTO_TCP, TCP_KEEPINTVL, &TcpLine::kKeepIntervalS, sizeof TcpLine::kKeepIntervalS);
    ::setsockopt(s.get(), IPPROTO_TCP, TCP_KEEPCNT, &TcpLine::kKeepCount, sizeof TcpLine::kKeepCount);
    // Filled only on success, which is what the loop in connect_socket() tests.
    out = std::move(s);
    return 0;
}

}  // namespace

std::unique_ptr<TcpLine> TcpLine::connect(const std::string& host, const std::string& port)
{
    return std::unique_ptr<TcpLine>(new TcpLine(connect_socket(host, port), host, port));
}

void TcpLine::went_quiet()
{
    // An end_errno() of 0 means the read met the end of the stream. go_quiet() has set its general
    // note by now, and this replaces it.
    set_end_note(end_errno() ? std::string("connection lost: ") + std::strerror(end_errno())
                             : std::string("the server closed the connection"));
}

UniqueFd TcpLine::reconnect()
{
    try {
        return connect_socket(host_, port_);
    } catch (const std::runtime_error& e) {
        // take_back() takes the empty descriptor as a failure and leaves the line quiet, with this
        // note.
        set_end_note(std::string("connection ended; ") + e.what());
        return {};
    }
}

UniqueFd TcpLine::connect_socket(const std::string& host, const std::string& port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0)
        throw std::runtime_error(std::string("cannot resolve: ") + ::gai_strerror(rc));
    // Holds the last address's error: if the first is refused and the second times out, the
    // message gives the timeout.
    int err = 0;
    UniqueFd s;
    for (const addrinfo* a = found; a && !s; a = a->ai_next)
        err = try_connect(a, s);
    ::freeaddrinfo(found);
    if (!s)
        throw std::runtime_error(std::string("cannot connect: ") + std::strerror(err));
    return s;
}

}  // namespace pc
