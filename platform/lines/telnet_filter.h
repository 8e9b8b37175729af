// The telnet server's subnegotiations, taken out of what it sends before
// the parser sees them.
//
// koltra agrees to one option under which a server subnegotiates,
// COM-PORT-OPTION (RFC 2217), whose answers the filter reads itself: what
// the server says its serial port now holds. The others it drops unread; it
// loses nothing by it (its own window size goes the other way), and
// libtelnet acts on some subnegotiations whatever was agreed, and on one at
// its peril: at a COMPRESS2 one it starts inflating what follows, which no
// koltra ever asked for and which it does not do safely. The filter reads
// the stream as the parser does: IAC SB, the option, its data with IAC
// IAC for a 0xFF, to the IAC SE, or to an IAC with any other command, which
// the parser then takes as that command. An IAC IAC outside, and the option
// byte of a negotiation (which may be 0xFF), are passed on as they are. At
// the start of a COMPRESS2 subnegotiation it stops: nothing after it can be
// read as the server means it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

// What a terminal server last said its serial port holds, in its answers
// to COM-PORT-OPTION's commands; 0 where it said nothing.
struct RemotePort {
    uint32_t rate = 0;
    uint8_t data_bits = 0;
    uint8_t parity = 0;     // 1 none, 2 odd, 3 even, 4 mark, 5 space
    uint8_t stop_size = 0;  // 1, 2, or 3 for 1.5
    bool operator==(const RemotePort&) const = default;
};

class TelnetFilter {
public:
    static constexpr uint8_t kComPortOption = 44;

    // Copies a read's `n` bytes from `in` to `out` without the
    // subnegotiations, and returns how many it wrote: at most n + 1, since
    // an IAC at the end of a read is held until the next shows what it
    // begins. Once compressing(), writes nothing more.
    size_t strip(const uint8_t* in, size_t n, uint8_t* out);
    // The server began a COMPRESS2 subnegotiation.
    bool compressing() const { return state_ == Compressing; }
    const RemotePort& remote_port() const { return port_; }
    // A new connection starts outside any command, its port untold.
    void reset()
    {
        state_ = Data;
        port_ = {};
    }

private:
    enum State : uint8_t { Data, Iac, Option, Sb, SbData, SbIac, Compressing };
    void keep(uint8_t b)
    {
        if (com_size_ < sizeof com_)
            com_[com_size_] = b;
        if (com_size_ <= sizeof com_)
            ++com_size_;
    }
    void com_port_answer();

    State state_ = Data;
    // The data of a COM-PORT-OPTION subnegotiation, as far as they fit; an
    // answer longer than any the option has is none of its answers.
    bool com_port_ = false;
    uint8_t com_[6] = {};
    uint8_t com_size_ = 0;
    RemotePort port_;
};

}  // namespace pc
