// The UART's line settings as a serial device's termios: the divisor latch
// gives the rate (baud base / divisor, 115200 on the PC), LCR the data bits,
// parity and stop bits. A rate within 1% of a nominal one is taken as that
// rate (divisor 58 gives 1986 bit/s, meant as 2000). Rates without a
// standard constant, such as 2000, go through the kernel's arbitrary-rate
// interface (BOTHER in a termios2). Like setserial's options, a device may map the
// 38400 bit/s divisor to a faster rate, for consoles that run above what the
// program can choose.
//
// This header uses the kernel's termios2; it cannot share a translation unit
// with the C library's <termios.h>.
#pragma once

#include <asm/termbits.h>

#include <cstdint>

#include "ends/line_held.h"
#include "ends/serial_end.h"
#include "ends/speed_options.h"

namespace pc {

// The rate the line runs at for `divisor` (which must not be 0).
unsigned line_rate(uint16_t divisor, const SpeedOptions& speed);

// `base` (the device's termios2) made raw and set to the line's format and
// rate. A divisor of 0, before the program has programmed the latch, keeps
// the rate of `base`.
termios2 line_termios(const LineSettings& s, const SpeedOptions& speed, termios2 base);

// The format a device's termios2 holds: its output rate, data bits, parity
// and stop bits.
LineFormat held_format(const termios2& t);
// The format the UART's settings ask for; rate 0 while the divisor is 0.
LineFormat asked_format(const LineSettings& s, const SpeedOptions& speed);

// The modem control bits to raise and to drop (TIOCMBIS, TIOCMBIC).
struct ModemBits {
    int raise;
    int drop;
    bool operator==(const ModemBits&) const = default;
};
ModemBits modem_bits(bool dtr, bool rts);

}  // namespace pc
