// The telnet server's subnegotiations, taken out of what it sends before
// the parser sees them.
//
// koltra agrees to no option under which a server subnegotiates (its own
// window size goes the other way), so it loses nothing by it; libtelnet
// acts on some subnegotiations whatever was agreed, and on one at its
// peril: at a COMPRESS2 one it starts inflating what follows, which no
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

class TelnetFilter {
public:
    // Copies a read's `n` bytes from `in` to `out` without the
    // subnegotiations, and returns how many it wrote: at most n + 1, since
    // an IAC at the end of a read is held until the next shows what it
    // begins. Once compressing(), writes nothing more.
    size_t strip(const uint8_t* in, size_t n, uint8_t* out);
    // The server began a COMPRESS2 subnegotiation.
    bool compressing() const { return state_ == Compressing; }
    // A new connection starts outside any command.
    void reset() { state_ = Data; }

private:
    enum State : uint8_t { Data, Iac, Option, Sb, SbData, SbIac, Compressing };
    State state_ = Data;
};

}  // namespace pc
