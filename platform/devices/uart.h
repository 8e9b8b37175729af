// The National Semiconductor INS8250 UART of a PC COM port, at the register
// level: RBR/THR, IER, IIR, LCR with DLAB and the divisor latch, MCR with
// loopback, LSR, MSR and the scratch register. The receiver holds one byte;
// the next is taken from the wire only once RBR has been read, so nothing is
// lost between the wire and the program. Transmission is instant: a byte
// written to THR is on the wire at once, and THRE stays set while the end
// can take bytes. A byte is handed to the end either as the host's
// (transmit) or, for the program's pacing XOFF and XON, as pacing (pace).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "attention.h"
#include "devices/pic.h"
#include "lines/line.h"

namespace pc {

enum : uint8_t {
    UART_RBR = 0, UART_THR = 0, UART_DLL = 0,
    UART_IER = 1, UART_DLM = 1,
    UART_IIR = 2,
    UART_LCR = 3,
    UART_MCR = 4,
    UART_LSR = 5,
    UART_MSR = 6,
    UART_SCR = 7,
};
enum : uint8_t { IER_RDI = 0x01, IER_THRI = 0x02, IER_RLSI = 0x04, IER_MSI = 0x08 };
enum : uint8_t { IIR_NO_INT = 0x01, IIR_MSI = 0x00, IIR_THRI = 0x02, IIR_RDI = 0x04, IIR_RLSI = 0x06 };
enum : uint8_t { LCR_WLS = 0x03, LCR_STB = 0x04, LCR_PEN = 0x08, LCR_EPS = 0x10, LCR_STICK = 0x20,
                 LCR_SBRK = 0x40, LCR_DLAB = 0x80 };
enum : uint8_t { MCR_DTR = 0x01, MCR_RTS = 0x02, MCR_OUT1 = 0x04, MCR_OUT2 = 0x08, MCR_LOOP = 0x10 };
enum : uint8_t { LSR_DR = 0x01, LSR_OE = 0x02, LSR_PE = 0x04, LSR_FE = 0x08, LSR_BI = 0x10,
                 LSR_THRE = 0x20, LSR_TEMT = 0x40 };
enum : uint8_t { MSR_DCTS = 0x01, MSR_DDSR = 0x02, MSR_TERI = 0x04, MSR_DDCD = 0x08 };

// One access to a register, as the chip saw it.
struct RegisterAccess {
    uint8_t reg;     // offset from the base address, 0 to 7
    bool write;
    uint8_t value;   // written, or returned by the read
    bool dlab;       // DLAB was set at the time (offsets 0 and 1 are the latch)
    bool operator==(const RegisterAccess&) const = default;
};

// What the machine knows of the program when it writes a byte to THR, so
// that the ends can tell its pacing of the receive side from the host's
// bytes: its receive handler sends nothing but XOFF, and the first XON after
// that ends the hold, unless it is the byte of a key (Ctrl-Q) the program has
// just read. The machine keeps `in_handler` and `key_xon`, the UARTs
// `holding`: one hold for both ports, since the program has one flag for it.
struct Sender {
    bool in_handler = false;  // the program's interrupt handler runs
    bool key_xon = false;     // the key read last was XON, its byte not yet sent
    bool holding = false;     // the handler's XOFF went out, no XON ended it
};

class Uart {
public:
    // The chip at `base` on line `irq`, wired into the machine: its
    // interrupt request line, as the PC's OUT2 gate passes it, to the PIC,
    // and the machine's flag, raised when the line rises and when the room
    // for a received byte changes (and by the end, when it may have a byte).
    // `sender` tells who writes THR.
    Uart(uint16_t base, int irq, Pic& pic, Attention& flag, Sender& sender)
        : base_(base), irq_(irq), irq_bit_(static_cast<uint8_t>(1u << irq)), pic_(pic), attention_(flag),
          sender_(sender)
    {
    }

    uint16_t base() const { return base_; }
    int irq() const { return irq_; }
    // The eight registers from a base address that is a multiple of 8.
    bool decodes(uint16_t port) const { return (port & ~7u) == base_; }

    void attach(Line* line)
    {
        line_ = line;
        if (line_)
            line_->on_attention(&attention_);
        raise_attention();
    }
    Line* attached() const { return line_; }

    // True for the port of RBR while it is there (DLAB clear): the read of
    // a received byte, the usual one, is inline (read_rbr); the others go
    // through read().
    bool is_rbr(uint16_t port) const { return port == base_ && !(lcr_ & LCR_DLAB); }
    [[gnu::always_inline]] uint8_t read_rbr()
    {
        const uint8_t value = take_received();
        if (recording_) [[unlikely]]
            accesses_.push_back({UART_RBR, false, value, false});
        return value;
    }
    uint8_t read(uint16_t port);
    void write(uint16_t port, uint8_t value);

    // True when RBR is free for the next byte from the wire.
    bool can_receive() const { return !(lsr_ & LSR_DR) && !(mcr_ & MCR_LOOP); }
    // True when a received byte raises an interrupt request at the PIC.
    bool receive_interrupts() const { return (ier_ & IER_RDI) && (mcr_ & MCR_OUT2) && !(mcr_ & MCR_LOOP); }
    [[gnu::always_inline]] void receive(uint8_t byte)
    {
        if (lsr_ & LSR_DR) [[unlikely]]
            overrun();  // the unread byte is overwritten
        rbr_ = byte;
        lsr_ |= LSR_DR;
        update_irq();
    }

    LineSettings line() const;
    uint16_t divisor() const { return static_cast<uint16_t>(dlm_ << 8 | dll_); }
    uint8_t lcr() const { return lcr_; }
    uint8_t mcr() const { return mcr_; }
    uint8_t ier() const { return ier_; }

    // Every register access since the last clear, for tests.
    const std::vector<RegisterAccess>& accesses() const { return accesses_; }
    void clear_accesses() { accesses_.clear(); }
    void record_accesses(bool on) { recording_ = on; }

private:
    uint8_t read_reg(uint8_t reg);
    void overrun();
    [[gnu::always_inline]] uint8_t take_received()
    {
        lsr_ &= static_cast<uint8_t>(~LSR_DR);
        update_irq();
        raise_attention();  // room for the next byte
        return rbr_;
    }
    void write_reg(uint8_t reg, uint8_t value);
    void transmit(uint8_t byte);
    uint8_t modem_inputs();
    // The sources whose condition holds, each at its enable bit in IER:
    // received data (DR), and the others as `conditions_` keeps them.
    uint8_t conditions() const { return static_cast<uint8_t>((lsr_ & LSR_DR) | conditions_); }
    // conditions_ follows the error bits of LSR and the deltas of MSR.
    void note_line_status()
    {
        conditions_ = static_cast<uint8_t>((conditions_ & ~IER_RLSI) |
                                           ((lsr_ & (LSR_OE | LSR_PE | LSR_FE | LSR_BI)) ? IER_RLSI : 0));
    }
    void note_modem_status()
    {
        conditions_ = static_cast<uint8_t>((conditions_ & ~IER_MSI) | (msr_deltas_ ? IER_MSI : 0));
    }
    // The interrupt identification: the enabled source of highest priority
    // whose condition holds (line status, received data, THRE, modem status).
    static constexpr std::array<uint8_t, 16> kIdentification = [] {
        std::array<uint8_t, 16> t{};
        for (unsigned s = 0; s < 16; ++s)
            t[s] = (s & IER_RLSI) ? IIR_RLSI : (s & IER_RDI) ? IIR_RDI : (s & IER_THRI) ? IIR_THRI
                   : (s & IER_MSI) ? IIR_MSI : IIR_NO_INT;
        return t;
    }();
    uint8_t interrupt_id() const { return kIdentification[ier_ & conditions()]; }
    // On the PC the chip's INTRPT output reaches the bus only through OUT2;
    // in loopback mode the output pins are disconnected.
    [[gnu::always_inline]] void update_irq()
    {
        const bool level = (mcr_ & (MCR_OUT2 | MCR_LOOP)) == MCR_OUT2 && (ier_ & conditions()) != 0;
        if (level != irq_level_) {
            irq_level_ = level;
            pic_.set_line(irq_bit_, level);
            // Only a rising line can bring a request to deliver.
            if (level)
                attention_.raise();
        }
    }
    void report_line();
    void raise_attention() { attention_.raise(); }

    const uint16_t base_;
    const int irq_;
    const uint8_t irq_bit_;  // the line's bit at the PIC
    Line* line_ = nullptr;
    Pic& pic_;
    Attention& attention_;
    Sender& sender_;

    uint8_t rbr_ = 0, ier_ = 0, lcr_ = 0, mcr_ = 0, lsr_ = LSR_THRE | LSR_TEMT, scr_ = 0;
    uint8_t dll_ = 0, dlm_ = 0;
    uint8_t msr_deltas_ = 0, last_inputs_ = 0;
    // IER_THRI while THR's emptiness is still to be reported, IER_RLSI
    // while LSR holds an error, IER_MSI while MSR holds a delta.
    uint8_t conditions_ = 0;
    bool irq_level_ = false;
    LineSettings reported_{};
    bool reported_once_ = false;

    std::vector<RegisterAccess> accesses_;
    bool recording_ = false;
};

}  // namespace pc
