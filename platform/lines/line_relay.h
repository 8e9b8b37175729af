// Another program given a line for a while (a file transfer from the
// machine's prompt): what the line receives goes to it instead of the UART,
// and what it writes goes out on the line (FdLine::send_relayed), through
// the line's codec where it speaks one, so that a telnet: line carries a
// transfer as well as a device does.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

class LineRelay {
public:
    // Received bytes it can take now; the line reads nothing while none.
    virtual size_t room() const = 0;
    // Bytes the line received, decoded; how many of them it took, from the
    // first. Those it leaves are the program's (the far end has left the
    // transfer): they go to the UART.
    virtual size_t from_line(const uint8_t* data, size_t n) = 0;
    // The line has ended (a device unplugged, a connection closed).
    virtual void line_ended() = 0;

protected:
    ~LineRelay() = default;
};

}  // namespace pc
