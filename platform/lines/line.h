// A line: what is on the wire of a UART (an in-memory host for tests, a
// program on a pseudo-terminal, a serial device, a socket). The UART model
// talks to its line only through this interface and never knows which
// line it has.
//
// One word: what the README and users call a line is `Line` here, in the
// folder lines/, with a `...Line` class for each kind.
#pragma once

#include <cstdint>

#include "attention.h"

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

class Line {
public:
    virtual ~Line() = default;

    // Transmit side: a byte the UART has sent, the host's (a key, an
    // answer), an XON and an XOFF typed as keys included.
    virtual void transmit(uint8_t byte) = 0;
    // The program's own pacing of what it receives, which the machine tells
    // from the host's bytes: the XOFF its receive handler sends (`stop`), and
    // the XON that ends that hold. An end that holds its bytes back itself
    // does so from here; by default the byte simply goes out.
    virtual void pace(bool stop) { transmit(stop ? 0x13 : 0x11); }
    // False while the end cannot take another byte; THRE stays low meanwhile.
    virtual bool ready_to_transmit() { return true; }

    // Receive side: the next byte on the wire, taken as soon as the UART has
    // room, as from a host on a fast line. A real line holds its bytes back
    // from the program's pacing XOFF until its XON (pace), so that a host
    // that pays no heed to XOFF cannot overrun the program either.
    //
    // The bytes the UART may take now are a window into the end's own
    // buffer, which the end opens (offer) and closes (withhold), so that a
    // byte costs the UART no call. Taking the window's last byte tells the
    // end (window_taken); an empty window asks it for more (more), which is
    // where an end that makes its bytes as they are asked for makes one.
    bool has_byte() { return rx_next_ != rx_limit_ || more(); }
    uint8_t take_byte()
    {
        const uint8_t b = *rx_next_++;
        if (rx_next_ == rx_limit_) [[unlikely]]
            window_taken();
        return b;
    }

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
    // The bytes from `next` up to `limit` may reach the UART now.
    void offer(const uint8_t* next, const uint8_t* limit)
    {
        rx_next_ = next;
        rx_limit_ = limit;
    }
    // None may, until the next offer; the next to be taken stays where it is.
    void withhold() { rx_limit_ = rx_next_; }
    const uint8_t* next_byte() const { return rx_next_; }
    virtual bool more() { return false; }
    virtual void window_taken() {}

private:
    Attention* attention_ = nullptr;
    const uint8_t* rx_next_ = nullptr;
    const uint8_t* rx_limit_ = nullptr;
};

}  // namespace pc
