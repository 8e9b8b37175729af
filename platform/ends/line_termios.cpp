#include "ends/line_termios.h"

#include <asm/termios.h>

namespace pc {

namespace {

struct StandardRate {
    unsigned rate;
    unsigned constant;
};

// The rates that have a speed constant of their own.
constexpr StandardRate kStandardRates[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000},
};

constexpr uint16_t kDivisor38400 = 3;

tcflag_t size_bits(uint8_t data_bits)
{
    switch (data_bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

tcflag_t parity_bits(char parity)
{
    switch (parity) {
    case 'E': return PARENB;
    case 'O': return PARENB | PARODD;
    case 'M': return PARENB | CMSPAR | PARODD;  // stick parity, always 1
    case 'S': return PARENB | CMSPAR;           // stick parity, always 0
    default: return 0;
    }
}

void set_rate(termios2& t, unsigned rate)
{
    tcflag_t constant = BOTHER;
    for (const StandardRate& r : kStandardRates)
        if (r.rate == rate)
            constant = r.constant;
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= constant;  // the input rate follows the output rate
    t.c_ispeed = rate;
    t.c_ospeed = rate;
}

}  // namespace

// Rates that a divisor is meant to give when base / divisor falls close to
// them: the PC's 1.8432 MHz clock gives 1986 bit/s for divisor 58, which is
// the 2000 bit/s the user chose, well within what a UART tolerates.
constexpr unsigned kNominalRates[] = {50,   75,   110,  134,   150,   200,   300,   600,   1200,  1800,
                                      2000, 2400, 3600, 4800,  7200,  9600,  19200, 38400, 57600, 115200};

unsigned line_rate(uint16_t divisor, const SpeedOptions& speed)
{
    if (divisor == kDivisor38400 && speed.spd_rate != 0)
        return speed.spd_rate;
    const unsigned exact = (speed.baud_base + divisor / 2) / divisor;
    for (unsigned nominal : kNominalRates)
        if (exact * 100 >= nominal * 99 && exact * 100 <= nominal * 101)
            return nominal;
    return exact;
}

termios2 line_termios(const LineSettings& s, const SpeedOptions& speed, termios2 base)
{
    termios2 t = base;
    // Raw bytes both ways: the program does its own XON/XOFF and the line
    // has no modem lines the kernel should watch.
    t.c_iflag = IGNBRK;
    t.c_oflag = 0;
    t.c_lflag = 0;
    t.c_cflag &= CBAUD | (CBAUD << IBSHIFT);
    t.c_cflag |= CREAD | CLOCAL | size_bits(s.data_bits) | parity_bits(s.parity);
    if (s.stop_bits == 2)
        t.c_cflag |= CSTOPB;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (s.divisor != 0)
        set_rate(t, line_rate(s.divisor, speed));
    return t;
}

LineFormat held_format(const termios2& t)
{
    LineFormat f;
    f.rate = t.c_ospeed;
    const tcflag_t constant = t.c_cflag & CBAUD;
    for (const StandardRate& r : kStandardRates)
        if (r.constant == constant)
            f.rate = r.rate;  // a driver may leave c_ospeed unset for these
    switch (t.c_cflag & CSIZE) {
    case CS5: f.data_bits = 5; break;
    case CS6: f.data_bits = 6; break;
    case CS7: f.data_bits = 7; break;
    default: f.data_bits = 8; break;
    }
    const tcflag_t p = t.c_cflag & (PARENB | PARODD | CMSPAR);
    f.parity = !(p & PARENB)  ? 'N'
               : (p & CMSPAR) ? ((p & PARODD) ? 'M' : 'S')
               : (p & PARODD) ? 'O'
                              : 'E';
    f.stop_bits = (t.c_cflag & CSTOPB) ? 2 : 1;
    return f;
}

LineFormat asked_format(const LineSettings& s, const SpeedOptions& speed)
{
    return {s.divisor ? line_rate(s.divisor, speed) : 0u, s.data_bits, s.parity, s.stop_bits};
}

ModemBits modem_bits(bool dtr, bool rts)
{
    ModemBits b{0, 0};
    (dtr ? b.raise : b.drop) |= TIOCM_DTR;
    (rts ? b.raise : b.drop) |= TIOCM_RTS;
    return b;
}

}  // namespace pc
