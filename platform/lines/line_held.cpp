#include "lines/line_held.h"

namespace pc {

namespace {

std::string rate_part(unsigned rate) { return std::to_string(rate) + " bit/s"; }

std::string data_part(uint8_t bits) { return std::to_string(bits) + " data bits"; }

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

// "8N1": the data bits, the parity's letter, the stop bits.
std::string format_part(const LineFormat& f)
{
    return std::to_string(f.data_bits) + f.parity + std::to_string(f.stop_bits);
}

}  // namespace

std::string describe_briefly(const LineHeld& line)
{
    const LineFormat& a = line.asked;
    const LineFormat& h = line.held;
    const std::string held = rate_part(h.rate) + " " + format_part(h);
    if (a.rate == 0 ? LineFormat{h.rate, a.data_bits, a.parity, a.stop_bits} == h : a == h)
        return held;
    return held + " (asked " + (a.rate == 0 ? "" : rate_part(a.rate) + " ") + format_part(a) + ")";
}

std::string describe(const LineHeld& line)
{
    const LineFormat& a = line.asked;
    const LineFormat& h = line.held;
    const bool rate_differs = a.rate != 0 && a.rate != h.rate;
    return part(rate_part(h.rate), std::to_string(a.rate), rate_differs) + ", " +
           part(data_part(h.data_bits), std::to_string(a.data_bits), a.data_bits != h.data_bits) + ", " +
           part(parity_part(h.parity), parity_name(a.parity), a.parity != h.parity) + ", " +
           part(stop_part(h.stop_bits), std::to_string(a.stop_bits), a.stop_bits != h.stop_bits);
}

}  // namespace pc
