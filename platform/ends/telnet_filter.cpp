/*
 * Copies a telnet stream without its subnegotiations, byte by byte through a state machine: of 65
 * 255 250 31 1 255 240 66, only 65 and 66 go out. The state outlives the call, so a command may be
 * split between reads at any byte.
 */
#include "ends/telnet_filter.h"

namespace pc {

namespace {

constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr uint8_t COMPRESS2 = 86;

}  // namespace

size_t TelnetFilter::strip(const uint8_t* in, size_t n, uint8_t* out)
{
    uint8_t* const start = out;
    for (size_t i = 0; i < n && state_ != Compressing; ++i) {
        const uint8_t b = in[i];
        switch (state_) {
        case Data:
            if (b == IAC)
                state_ = Iac;  // held: an IAC SB goes as a whole
            else
                *out++ = b;
            break;
        case SbIac:
            if (b == SE) {
                state_ = Data;
                break;
            }
            if (b == IAC) {
                state_ = SbData;  // a 0xFF in the subnegotiation's data
                break;
            }
            // Any other command ends the subnegotiation and is taken as
            // that command.
            [[fallthrough]];
        // The held IAC goes out with its command, so a read of the single byte 241 can write two,
        // 255 and 241.
        case Iac:
            if (b == SB) {
                state_ = Sb;
                break;
            }
            *out++ = IAC;
            *out++ = b;
            // The option byte has a state of its own, since a 255 there would otherwise be taken
            // for a new command.
            state_ = (b == WILL || b == WONT || b == DO || b == DONT) ? Option : Data;
            break;
        case Option:
            *out++ = b;
            state_ = Data;
            break;
        case Sb:
            state_ = b == COMPRESS2 ? Compressing : SbData;
            break;
        case SbData:
            if (b == IAC)
                state_ = SbIac;
            break;
        case Compressing:
            break;
        }
    }
    return static_cast<size_t>(out - start);
}

}  // namespace pc
