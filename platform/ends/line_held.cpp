/*
 * Puts the line format a device holds into words, adding in parentheses each asked value that
 * differs.
 */
#include "ends/line_held.h"

namespace pc {

namespace {

std::string rate_part(unsigned rate) { return std::to_string(rate) + " bit/s"; }

std::string data_part(uint8_t bits) { return std::to_string(bits) + " data bits"; }

// The bare word also stands alone in parentheses, where any letter but O, E, M and S reads as
// "no".
std::string parity_name(char parity)
{
    switch (parity) {
    case 'O': return "odd";
    case 'E': return "even";
    case 'M': return "mark";
    case 'S': return "space";
    default: return "no";
    }
}

std::string parity_part(char parity)
{
    return parity == 'N' ? std::string("no parity") : parity_name(parity) + " parity";
}

std::string stop_part(uint8_t bits) { return std::to_string(bits) + (bits == 1 ? " stop bit" : " stop bits"); }

// `held`, and in parentheses `asked` where it differs.
std::string part(const std::string& held, const std::string& asked, bool differs)
{
    return differs ? held + " (" + asked + ")" : held;
}

}  // namespace

std::string describe(const LineHeld& line)
{
    const LineFormat& a = line.asked;
    const LineFormat& h = line.held;
    // An asked rate of 0 means that no rate was asked for, so it never counts as a difference.
    const bool rate_differs = a.rate != 0 && a.rate != h.rate;
    // Held 9600 8N1 against asked 9600 7E1 gives "9600 bit/s, 8 data bits (7), no parity (even), 1
    // stop bit".
    return part(rate_part(h.rate), std::to_string(a.rate), rate_differs) + ", " +
           part(data_part(h.data_bits), std::to_string(a.data_bits), a.data_bits != h.data_bits) + ", " +
           part(parity_part(h.parity), parity_name(a.parity), a.parity != h.parity) + ", " +
           part(stop_part(h.stop_bits), std::to_string(a.stop_bits), a.stop_bits != h.stop_bits);
}

}  // namespace pc
