// What is on the wire of a UART: an in-memory host for tests, a program on a
// pseudo-terminal, a serial device, a socket. The UART model talks to its end
// only through this interface and never knows which end it has.
#pragma once

#include <cstdint>

namespace pc {

// The line format the UART's registers select.
struct LineSettings {
    uint16_t divisor = 0;   // 115200 / divisor bit/s; 0 before it is programmed
    uint8_t data_bits = 5;  // 5 to 8
    char parity = 'N';      // 'N', 'O', 'E', 'M' (mark) or 'S' (space)
    uint8_t stop_bits = 1;  // 1, or 2 (1.5 with 5 data bits)
    bool brk = false;       // the line is held in the break state
    bool operator==(const LineSettings&) const = default;
};

// Modem status inputs as the 8250 reports them in MSR bits 4 to 7.
enum : uint8_t { MODEM_CTS = 0x10, MODEM_DSR = 0x20, MODEM_RI = 0x40, MODEM_DCD = 0x80 };

// How the bytes of an end reach the UART. A burst end hands over every byte
// it holds as soon as the UART can take them, as a host on a fast line does
// while the program is busy. A paced end hands over one byte per pass of the
// program's main loop and keeps the rest while the program runs, so that a
// host that pays no heed to XOFF cannot overrun the program; while the
// program waits (for a key, in a delay) its bytes arrive freely.
enum class Arrival { Burst, Paced };

class SerialEnd {
public:
    virtual ~SerialEnd() = default;

    // Transmit side: a byte the UART has sent.
    virtual void transmit(uint8_t byte) = 0;
    // False while the end cannot take another byte; THRE stays low meanwhile.
    virtual bool ready_to_transmit() { return true; }

    // Receive side: the next byte on the wire, taken when the UART has room.
    virtual bool has_byte() = 0;
    virtual uint8_t take_byte() = 0;
    virtual Arrival arrival() const { return Arrival::Burst; }

    virtual void line_settings(const LineSettings&) {}
    // DTR and RTS at each write of the modem control register outside
    // loopback, also when they did not change.
    virtual void modem_control(bool /*dtr*/, bool /*rts*/) {}
    virtual uint8_t modem_status() { return MODEM_CTS | MODEM_DSR | MODEM_DCD; }
};

}  // namespace pc
