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

// The machine's attention flag: raised by a device or an end that may have
// something for the machine to do at its next service point. While the
// machine cannot deliver (the interrupt flag clear, a handler running) a
// raise is kept until it can, so that those service points stay fast.
struct Attention {
    bool raised = true;
    bool blocked = false;
    bool kept = false;
    void raise()
    {
        if (blocked)
            kept = true;
        else
            raised = true;
    }
    void block(bool on)
    {
        blocked = on;
        if (!on && kept) {
            kept = false;
            raised = true;
        }
    }
};

// Modem status inputs as the 8250 reports them in MSR bits 4 to 7.
enum : uint8_t { MODEM_CTS = 0x10, MODEM_DSR = 0x20, MODEM_RI = 0x40, MODEM_DCD = 0x80 };

class SerialEnd {
public:
    virtual ~SerialEnd() = default;

    // Transmit side: a byte the UART has sent.
    virtual void transmit(uint8_t byte) = 0;
    // False while the end cannot take another byte; THRE stays low meanwhile.
    virtual bool ready_to_transmit() { return true; }

    // Receive side: the next byte on the wire, taken as soon as the UART has
    // room, as from a host on a fast line. An end holds its bytes back from
    // an XOFF the UART sent until the next XON, so that a host that pays no
    // heed to XOFF cannot overrun the program either.
    virtual bool has_byte() = 0;
    virtual uint8_t take_byte() = 0;

    virtual void line_settings(const LineSettings&) {}
    // DTR and RTS at each write of the modem control register outside
    // loopback, also when they did not change.
    virtual void modem_control(bool /*dtr*/, bool /*rts*/) {}
    virtual uint8_t modem_status() { return MODEM_CTS | MODEM_DSR | MODEM_DCD; }

    // The flag of the machine the end is wired to, raised whenever the end
    // may have a byte for the UART that it did not have before.
    void on_attention(Attention* flag) { attention_ = flag; }

protected:
    void raise_attention()
    {
        if (attention_)
            attention_->raise();
    }

private:
    Attention* attention_ = nullptr;
};

}  // namespace pc
