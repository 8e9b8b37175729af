// A terminal server for the tests: Debian's ser2net, its RFC 2217 telnet
// port on the loopback interface in front of a pseudo-terminal's slave,
// whose master shows the settings ser2net gives its serial port. `ok` is
// false (with `why`) where ser2net is not installed or did not start.
#pragma once

#include <sys/types.h>

#include <string>

#include "support/pty_pair.h"

namespace support {

class Ser2net {
public:
    Ser2net();
    ~Ser2net();
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    // The serial port's settings as ser2net left them.
    unsigned rate() const;
    bool two_stop_bits() const;
    std::string wiring() const { return "telnet:127.0.0.1:" + port; }

    bool ok = false;
    std::string why;
    int master = -1;  // the far end: what the port receives, what it sends
    std::string slave, port;

private:
    PtyPair pty_;  // its slave kept: no hang-up while ser2net reopens it
    std::string program_;
    pid_t pid_ = -1;
};

}  // namespace support
