/*
 * Resolves a host and port once, then makes a TCP connection to the first of the addresses that
 * accepts. The sockets are non-blocking: open_connection waits up to kAnswerWaitMs for an answer,
 * and a connection still being made after that is finished by connection_ready. Both walk the
 * address list through next_attempt, sharing trying_ as the position in it and connecting_ as the
 * mark of an unfinished connection. A reconnect starts again at the first address, without
 * resolving anew.
 */
#include "lines/tcp_line.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace pc {

namespace {

void set_int(int fd, int level, int name, int value) { ::setsockopt(fd, level, name, &value, sizeof value); }

// The outcome of a connection being made: 0 once it stands, the error
// number when it failed, EINPROGRESS while it is still being made.
int outcome(int fd, int wait_ms)
{
    pollfd p{fd, POLLOUT, 0};
    int r;
    do
        r = ::poll(&p, 1, wait_ms);
    while (r < 0 && errno == EINTR);
    // A timeout and a failed poll both count as still being made, so the caller asks again.
    if (r <= 0)
        return EINPROGRESS;
    // A refused connection also makes the socket writable, so the error has to be fetched.
    // Fetching SO_ERROR clears it, so the result must be kept.
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    return err;
}

}  // namespace

TcpLine::TcpLine(const std::string& host, const std::string& port) : FdLine(UniqueFd()), host_(host), port_(port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0)
        throw std::runtime_error(std::string("cannot resolve: ") + ::gai_strerror(rc));
    for (const addrinfo* a = found; a; a = a->ai_next) {
        Address address{};
        // Copied, since freeaddrinfo below releases the list these point into.
        std::memcpy(&address.addr, a->ai_addr, a->ai_addrlen);
        address.len = a->ai_addrlen;
        address.family = a->ai_family;
        address.socktype = a->ai_socktype;
        address.protocol = a->ai_protocol;
        addresses_.push_back(address);
    }
    ::freeaddrinfo(found);
}

std::unique_ptr<TcpLine> TcpLine::connect(const std::string& host, const std::string& port)
{
    std::unique_ptr<TcpLine> line(new TcpLine(host, port));
    line->begin();
    return line;
}

void TcpLine::begin()
{
    replace_descriptor(open_connection());
    if (connecting_)
        set_end_note(connecting_note());
}

// Starts at trying_ and leaves it at the address of the returned socket, so after a failure the
// caller steps it first. With three addresses, the first refused at once and the second in
// progress, it returns with trying_ at 1. An empty result means the list is used up, with the last
// error in err.
UniqueFd TcpLine::next_attempt(int& err)
{
    for (; trying_ < addresses_.size(); ++trying_) {
        const Address& a = addresses_[trying_];
        UniqueFd s(::socket(a.family, a.socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.protocol));
        if (!s) {
            err = errno;
            continue;
        }
        set_int(s.get(), IPPROTO_TCP, TCP_NODELAY, 1);  // keys go out at once
        set_int(s.get(), SOL_SOCKET, SO_KEEPALIVE, 1);
        set_int(s.get(), IPPROTO_TCP, TCP_KEEPIDLE, kKeepIdleS);
        set_int(s.get(), IPPROTO_TCP, TCP_KEEPINTVL, kKeepIntervalS);
        set_int(s.get(), IPPROTO_TCP, TCP_KEEPCNT, kKeepCount);
        // Until the connection stands, the user timeout bounds the
        // kernel's tries to make it.
        set_int(s.get(), IPPROTO_TCP, TCP_USER_TIMEOUT, kConnectTimeoutMs);
        if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&a.addr), a.len) == 0) {
            established(s.get());
            return s;
        }
        if (errno == EINPROGRESS) {
            connecting_ = true;
            return s;
        }
        err = errno;
    }
    connecting_ = false;
    return {};
}

UniqueFd TcpLine::open_connection()
{
    using Clock = std::chrono::steady_clock;
    // One deadline for all addresses: time spent on a refused one is lost to the next.
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(kAnswerWaitMs);
    trying_ = 0;
    // Stays as it is when there was no address to try.
    int err = ENOENT;
    UniqueFd s = next_attempt(err);
    while (s && connecting_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0)
            break;  // no answer yet: the connection is waited for in the background
        const int result = outcome(s.get(), static_cast<int>(left));
        if (result == EINPROGRESS)
            continue;
        if (result == 0) {
            established(s.get());
            break;
        }
        err = result;
        ++trying_;
        s = next_attempt(err);
    }
    if (!s)
        throw std::runtime_error(std::string("cannot connect: ") + std::strerror(err));
    return s;
}

void TcpLine::established(int fd)
{
    connecting_ = false;
    // Replaces the connect timeout, which would otherwise go on bounding unacknowledged data.
    set_int(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, kUserTimeoutMs);
}

void TcpLine::connection_ready()
{
    int err = outcome(descriptor().get(), 0);
    if (err == EINPROGRESS)
        return;
    if (err == 0) {
        established(descriptor().get());
        set_end_note({});
        return;
    }
    ++trying_;
    UniqueFd s = next_attempt(err);
    if (!s) {
        // Set before the line goes quiet, as went_quiet chooses its note by it.
        refused_ = true;
        go_quiet(err);
        return;
    }
    replace_descriptor(std::move(s));
    // The next address may have connected at once, leaving the note out of date.
    if (!connecting_)
        set_end_note({});
}

void TcpLine::went_quiet()
{
    connecting_ = false;
    if (refused_)
        set_end_note(std::string(again_ ? "connection ended; " : "") + "cannot connect: " + std::strerror(end_errno()));
    else
        set_end_note(end_errno() ? std::string("connection lost: ") + std::strerror(end_errno())
                                 : std::string("the server closed the connection"));
}

UniqueFd TcpLine::reconnect()
{
    again_ = true;
    // Cleared so that a later loss is not reported as a refusal.
    refused_ = false;
    try {
        return open_connection();
    } catch (const std::runtime_error& e) {
        set_end_note(std::string("connection ended; ") + e.what());
        return {};
    }
}

void TcpLine::restarted()
{
    if (connecting_)
        set_end_note(connecting_note());
}

}  // namespace pc
