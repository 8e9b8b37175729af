// How a serial device's rate follows the UART's divisor latch.
#pragma once

namespace pc {

struct SpeedOptions {
    unsigned baud_base = 115200;  // setserial's baud_base: rate = base / divisor
    unsigned spd_rate = 0;        // spd_hi/vhi/shi/warp: the rate meant by divisor 3; 0 none
    bool operator==(const SpeedOptions&) const = default;
};

}  // namespace pc
