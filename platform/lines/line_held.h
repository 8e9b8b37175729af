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

// In a few words for a prompt's row: "19200 bit/s 8N1", and where the
// device holds otherwise, what was asked after it: "9600 bit/s 8N2 (asked
// 9600 bit/s 7E2)"; a rate not yet asked for is not compared.
std::string describe(const LineHeld& line);

}  // namespace pc
