// A line on a real descriptor run as a world's poll loop runs it, with no
// UART: what the line holds for the program is handed to the test at once.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <functional>

#include "ends/fd_line.h"

namespace support {

// Polls, reads and writes `line` until `done` holds or `ms` have passed;
// each byte it holds goes to `take`. False when the time ran out.
inline bool run_line(pc::FdLine& line, const std::function<void(uint8_t)>& take, const std::function<bool()>& done,
                     int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        while (line.has_byte())
            take(line.take_byte());
        if (done())
            return true;
        const short ev = static_cast<short>((line.wants_input() ? POLLIN : 0) | (line.wants_output() ? POLLOUT : 0));
        pollfd p{ev ? line.fd() : -1, ev, 0};
        ::poll(&p, 1, 10);
        if (p.revents & POLLOUT)
            line.flush();
        if (p.revents & (POLLIN | POLLHUP | POLLERR))
            line.fill();
    }
    return true;
}

}  // namespace support
