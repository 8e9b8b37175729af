/*
 * Runs every read through a byte-wise state machine whose state outlives the call, so a command
 * split between two reads resumes where it stopped. Bytes outside subnegotiations are copied on
 * and those inside are swallowed, while a COM-PORT-OPTION body is gathered by keep() and decoded
 * into port_ at its IAC SE. Once compressing() holds, only reset() gets the filter going again.
 */
#include "lines/telnet_filter.h"

namespace pc {

namespace {

constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr uint8_t COMPRESS2 = 86;

// COM-PORT-OPTION's answers from the server: its command codes plus 100.
constexpr uint8_t SET_BAUDRATE = 101, SET_DATASIZE = 102, SET_PARITY = 103, SET_STOPSIZE = 104;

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
            // Only IAC SE commits the gathered answer; a body broken off by another command leaves
            // port_ as it was.
            if (b == SE) {
                if (com_port_)
                    com_port_answer();
                state_ = Data;
                break;
            }
            if (b == IAC) {
                state_ = SbData;  // a 0xFF in the subnegotiation's data
                if (com_port_)
                    keep(b);
                break;
            }
            // Any other command ends the subnegotiation and is taken as
            // that command.
            [[fallthrough]];
        case Iac:
            // The held IAC goes out with this byte, so a one-byte read can write two: hence n + 1.
            if (b == SB) {
                state_ = Sb;
                break;
            }
            *out++ = IAC;
            *out++ = b;
            state_ = (b == WILL || b == WONT || b == DO || b == DONT) ? Option : Data;
            break;
        case Option:
            *out++ = b;
            state_ = Data;
            break;
        case Sb:
            state_ = b == COMPRESS2 ? Compressing : SbData;
            com_port_ = b == kComPortOption;
            com_size_ = 0;
            break;
        case SbData:
            if (b == IAC)
                state_ = SbIac;
            else if (com_port_)
                keep(b);
            break;
        case Compressing:
            break;
        }
    }
    return static_cast<size_t>(out - start);
}

void TelnetFilter::com_port_answer()
{
    com_port_ = false;
    // Network byte order: 101, 0, 0, 37, 128 gives 37 * 256 + 128 = 9600. An overlong body counts
    // up to 7, so it matches neither size.
    if (com_size_ == 5 && com_[0] == SET_BAUDRATE)
        port_.rate = static_cast<uint32_t>(com_[1]) << 24 | static_cast<uint32_t>(com_[2]) << 16 |
                     static_cast<uint32_t>(com_[3]) << 8 | com_[4];
    if (com_size_ != 2)
        return;
    switch (com_[0]) {
    case SET_DATASIZE: port_.data_bits = com_[1]; break;
    case SET_PARITY: port_.parity = com_[1]; break;
    case SET_STOPSIZE: port_.stop_size = com_[1]; break;
    default: break;
    }
}

}  // namespace pc
