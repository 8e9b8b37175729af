#include "hosts.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "process.h"

namespace koltra_bench {

namespace {

// The most of a flood written at once.
constexpr size_t kFloodWrite = 65536;

// Canonical input and echo off, everything else as the pseudo-terminal came.
void answer_mode()
{
    termios t{};
    if (::tcgetattr(0, &t) == 0) {
        t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        ::tcsetattr(0, TCSANOW, &t);
    }
}

}  // namespace

int host(const char* stream, const char* result, bool ask)
{
    answer_mode();
    const std::string bytes = read_file(stream);
    const uint64_t start = now_ns();
    write_all(1, bytes.data(), bytes.size());
    if (ask) {
        // CAN first: a stream cut in the middle of a sequence would swallow the request.
        write_all(1, "\x18\x1b[c", 4);
        char c = 0;
        while (::read(0, &c, 1) == 1 && c != 'c') {
        }
    }
    put_result(result, std::to_string(start) + " " + std::to_string(now_ns()) + "\n");
    if (ask)
        ::pause();  // until the run ends: a host that ends would change the terminal's state
    return 0;
}

int keys(int n, const char* result, const char* flood)
{
    answer_mode();
    const std::string stream = flood ? read_file(flood) : std::string();
    if (!stream.empty())
        ::fcntl(1, F_SETFL, ::fcntl(1, F_GETFL) | O_NONBLOCK);  // the terminal's input with it
    put_result(std::string(result) + ".ready", "");
    std::string times;
    size_t at = 0;
    for (int i = 0; i < n;) {
        pollfd p[2] = {{0, POLLIN, 0}, {stream.empty() ? -1 : 1, POLLOUT, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR)
            break;
        if (p[0].revents & POLLIN) {
            char c[64];
            const ssize_t got = ::read(0, c, sizeof c);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
                break;
            const uint64_t t = now_ns();
            for (ssize_t k = 0; k < got && i < n; ++k, ++i)
                times += std::to_string(t) + "\n";
        }
        if (p[1].revents & POLLOUT) {
            const ssize_t w = ::write(1, stream.data() + at, std::min<size_t>(kFloodWrite, stream.size() - at));
            if (w > 0)
                at = (at + static_cast<size_t>(w)) % stream.size();
        }
    }
    put_result(result, times);
    ::pause();
    return 0;
}

}  // namespace koltra_bench
