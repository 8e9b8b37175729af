#include "devices/uart.h"

namespace pc {

void Uart::write(uint16_t port, uint8_t value)
{
    const uint8_t reg = static_cast<uint8_t>(port - base_);
    if (recording_)
        accesses_.push_back({reg, true, value, static_cast<bool>(lcr_ & LCR_DLAB)});
    write_reg(reg, value);
}

uint8_t Uart::read(uint16_t port)
{
    const uint8_t reg = static_cast<uint8_t>(port - base_);
    const bool dlab = lcr_ & LCR_DLAB;
    const uint8_t value = (reg == UART_RBR && !dlab) ? take_received() : read_reg(reg);
    if (recording_)
        accesses_.push_back({reg, false, value, dlab});
    return value;
}

void Uart::overrun()
{
    lsr_ |= LSR_OE;
    note_line_status();
}

uint8_t Uart::read_reg(uint8_t reg)
{
    switch (reg) {
    case UART_RBR:
        return (lcr_ & LCR_DLAB) ? dll_ : take_received();
    case UART_IER:
        return (lcr_ & LCR_DLAB) ? dlm_ : ier_;
    case UART_IIR: {
        const uint8_t id = interrupt_id();
        // Reading IIR while THRE is the reported source clears it.
        if (id == IIR_THRI) {
            conditions_ &= static_cast<uint8_t>(~IER_THRI);
            update_irq();
        }
        return id;
    }
    case UART_LCR:
        return lcr_;
    case UART_MCR:
        return mcr_;
    case UART_LSR: {
        const bool ready = (mcr_ & MCR_LOOP) || !line_ || line_->ready_to_transmit();
        const uint8_t thre = ready ? (LSR_THRE | LSR_TEMT) : 0;
        const uint8_t value = static_cast<uint8_t>((lsr_ & ~(LSR_THRE | LSR_TEMT)) | thre);
        lsr_ &= static_cast<uint8_t>(~(LSR_OE | LSR_PE | LSR_FE | LSR_BI));  // error bits clear on read
        note_line_status();
        update_irq();
        return value;
    }
    case UART_MSR: {
        const uint8_t inputs = modem_inputs();
        const uint8_t value = static_cast<uint8_t>(inputs | msr_deltas_);
        msr_deltas_ = 0;
        note_modem_status();
        update_irq();
        return value;
    }
    default:
        return scr_;
    }
}

void Uart::write_reg(uint8_t reg, uint8_t value)
{
    switch (reg) {
    case UART_THR:
        if (lcr_ & LCR_DLAB) {
            dll_ = value;
            report_line();
        } else {
            transmit(value);
        }
        return;
    case UART_IER:
        if (lcr_ & LCR_DLAB) {
            dlm_ = value;
            report_line();
            return;
        }
        if ((value ^ ier_) & IER_RDI)
            raise_attention();  // the receiver's bytes now arrive at every service point
        // Enabling the THRE interrupt while THR is empty raises it at once.
        if ((value & IER_THRI) && !(ier_ & IER_THRI))
            conditions_ |= IER_THRI;
        ier_ = value & 0x0F;
        update_irq();
        return;
    case UART_IIR:
        return;  // read-only on the 8250 (no FIFO control)
    case UART_LCR:
        lcr_ = value;
        report_line();
        return;
    case UART_MCR: {
        mcr_ = value & 0x1F;
        // Every write reaches the end, a rewrite of the same lines too: a
        // program that opens its port again writes DTR once more.
        if (line_ && !(mcr_ & MCR_LOOP))
            line_->modem_control(mcr_ & MCR_DTR, mcr_ & MCR_RTS);
        modem_inputs();  // loopback changes the inputs
        update_irq();
        raise_attention();  // loopback also changes the room for a byte
        return;
    }
    case UART_LSR:
    case UART_MSR:
        return;  // factory test registers; writes are ignored
    default:
        scr_ = value;
        return;
    }
}

void Uart::transmit(uint8_t byte)
{
    constexpr uint8_t XON = 0x11, XOFF = 0x13;
    if (mcr_ & MCR_LOOP) {
        receive(byte);
    } else if (byte == XOFF && sender_.in_handler) {
        sender_.holding = true;
        if (line_)
            line_->pace(true);
    } else if (byte == XON && sender_.holding && !sender_.key_xon) {
        sender_.holding = false;
        if (line_)
            line_->pace(false);
    } else {
        if (byte == XON)
            sender_.key_xon = false;  // the key's own byte went out
        if (line_)
            line_->transmit(byte);
    }
    conditions_ |= IER_THRI;  // the byte left THR at once
    update_irq();
}

uint8_t Uart::modem_inputs()
{
    uint8_t inputs;
    if (mcr_ & MCR_LOOP) {
        // Loopback ties RTS to CTS, DTR to DSR, OUT1 to RI and OUT2 to DCD.
        inputs = static_cast<uint8_t>(((mcr_ & MCR_RTS) ? MODEM_CTS : 0) | ((mcr_ & MCR_DTR) ? MODEM_DSR : 0) |
                                      ((mcr_ & MCR_OUT1) ? MODEM_RI : 0) | ((mcr_ & MCR_OUT2) ? MODEM_DCD : 0));
    } else {
        inputs = line_ ? line_->modem_status() : 0;
    }
    const uint8_t changed = inputs ^ last_inputs_;
    if (changed & MODEM_CTS) msr_deltas_ |= MSR_DCTS;
    if (changed & MODEM_DSR) msr_deltas_ |= MSR_DDSR;
    if (changed & MODEM_DCD) msr_deltas_ |= MSR_DDCD;
    if ((last_inputs_ & MODEM_RI) && !(inputs & MODEM_RI)) msr_deltas_ |= MSR_TERI;
    note_modem_status();
    last_inputs_ = inputs;
    return inputs;
}

LineSettings Uart::line() const
{
    LineSettings s;
    s.divisor = divisor();
    s.data_bits = static_cast<uint8_t>(5 + (lcr_ & LCR_WLS));
    if (!(lcr_ & LCR_PEN))
        s.parity = 'N';
    else if (lcr_ & LCR_STICK)
        s.parity = (lcr_ & LCR_EPS) ? 'S' : 'M';
    else
        s.parity = (lcr_ & LCR_EPS) ? 'E' : 'O';
    s.stop_bits = (lcr_ & LCR_STB) ? 2 : 1;
    s.brk = lcr_ & LCR_SBRK;
    return s;
}

void Uart::report_line()
{
    // While DLAB is set the divisor is being changed; the format takes effect
    // once the latch is closed again.
    if (!line_ || (lcr_ & LCR_DLAB))
        return;
    const LineSettings now = line();
    if (reported_once_ && now == reported_)
        return;
    reported_ = now;
    reported_once_ = true;
    line_->line_settings(now);
}

}  // namespace pc
