// Reading a descriptor the test holds the far side of (a socket, a
// pseudo-terminal's master) until what came is enough.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

namespace support {

// What `fd` gave until `enough` holds of it, the descriptor ended or `ms`
// passed.
inline std::string read_until(int fd, const std::function<bool(const std::string&)>& enough, int ms = 5000)
{
    std::string got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!enough(got) && std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) == 1) {
            char buf[256];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, static_cast<size_t>(n));
        }
    }
    return got;
}

}  // namespace support
