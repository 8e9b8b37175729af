// A telnet server's bytes, whatever they are: the line hands over no more
// data than came in (koltra agrees to nothing that would inflate them),
// answers what it must (its serial port's line too, where the server
// agrees to COM-PORT-OPTION), and ends at the server's end of stream without
// touching memory that is not its own. Each input is one connection of its
// own on the loopback interface, so that a finding replays alone.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lines/telnet_line.h"

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// The listening socket every connection is made to, for the whole run.
struct Listener {
    int fd = -1;
    std::string port;
    Listener()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        check(fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 4) == 0 &&
              ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0);
        port = std::to_string(ntohs(a.sin_port));
    }
};

// Reads and drops what the line sent, without waiting.
void drain(int peer)
{
    char buf[4096];
    while (::recv(peer, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Listener listener;
    auto line = pc::TelnetLine::connect("127.0.0.1", listener.port);
    const int peer = ::accept(listener.fd, nullptr, nullptr);
    check(peer >= 0);
    line->modem_control(true, true);  // the port is open: bytes reach the UART
    // A line to follow, should the server agree to COM-PORT-OPTION.
    line->line_settings({12, 7, 'E', 2, false});
    // The input fits in the socket's buffer; the server's end of stream
    // follows it.
    check(::send(peer, data, size, 0) == static_cast<ssize_t>(size));
    ::shutdown(peer, SHUT_WR);

    size_t got = 0;
    while (!line->quiet()) {
        pollfd p{line->fd(), POLLIN, 0};
        check(::poll(&p, 1, 5000) == 1);
        line->fill();
        while (line->has_byte()) {
            line->take_byte();
            ++got;
        }
        line->flush();
        drain(peer);
    }
    while (line->has_byte()) {
        line->take_byte();
        ++got;
    }
    check(got <= size);
    ::close(peer);
    return 0;
}
