/*
 * Builds the prompt's text from the held format, adding the asked one only where the two differ.
 */
#include "lines/line_held.h"

namespace pc {

namespace {

std::string rate_part(unsigned rate) { return std::to_string(rate) + " bit/s"; }

// "8N1": the data bits, the parity's letter, the stop bits.
std::string format_part(const LineFormat& f)
{
    // to_string promotes the uint8_t counts to int, so 8 gives "8".
    return std::to_string(f.data_bits) + f.parity + std::to_string(f.stop_bits);
}

}  // namespace

std::string describe(const LineHeld& line)
{
    const LineFormat& a = line.asked;
    const LineFormat& h = line.held;
    const std::string held = rate_part(h.rate) + " " + format_part(h);
    // An asked rate of 0 borrows the held rate, leaving only the format to differ.
    if (a.rate == 0 ? LineFormat{h.rate, a.data_bits, a.parity, a.stop_bits} == h : a == h)
        return held;
    // Asked 0 7E1, held 9600 8N1: "9600 bit/s 8N1 (asked 7E1)".
    return held + " (asked " + (a.rate == 0 ? "" : rate_part(a.rate) + " ") + format_part(a) + ")";
}

}  // namespace pc
