// What a serial device holds of the line the program asked for. A device
// that cannot make a rate, a number of data bits or a parity keeps its own
// (a pseudo-terminal keeps 8 bits without parity whatever it is told), so
// the two are shown side by side, what was asked after what is held where
// they differ, as picocom does ("baud: 115200 (9600)").
#pragma once

#include <cstdint>
#include <string>

namespace pc {

struct LineFormat {
    unsigned rate = 0;  // bit/s; 0 before the program has set one
    uint8_t data_bits = 8;
    char parity = 'N';  // 'N', 'O', 'E', 'M' (mark) or 'S' (space)
    uint8_t stop_bits = 1;
    bool operator==(const LineFormat&) const = default;
};

struct LineHeld {
    LineFormat asked, held;
    bool operator==(const LineHeld&) const = default;
};

// One line for the user: "19200 bit/s, 8 data bits (7), no parity (even),
// 1 stop bit", each part the device holds otherwise than asked followed by
// what was asked; a rate not yet asked for is not compared.
std::string describe(const LineHeld& line);
// The same in short, for a prompt's row: "19200 bit/s 8N1", or where the
// device holds otherwise "9600 bit/s 8N2 (asked 9600 bit/s 7E2)".
std::string describe_briefly(const LineHeld& line);

}  // namespace pc
