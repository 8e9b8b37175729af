// The 8259A programmable interrupt controller of the PC, as the BIOS leaves
// it: edge-triggered, vector base 0x08, fully nested priority (IRQ0 highest),
// an end of interrupt that names no level. Only OCW1 (mask, port 0x21) and
// the EOI of OCW2 (port 0x20) are modelled; initialisation words are not
// needed by a program that runs under a BIOS that has already programmed the
// chip.
#pragma once

#include <cstdint>

namespace pc {

class Pic {
public:
    static constexpr uint16_t kCommandPort = 0x20;
    static constexpr uint16_t kMaskPort = 0x21;
    static constexpr uint8_t kVectorBase = 0x08;
    static constexpr uint8_t kEoi = 0x20;
    // The BIOS leaves the timer, keyboard, cascade and floppy lines enabled.
    static constexpr uint8_t kBiosMask = 0xB8;

    // A device drives its request line (`bit` is 1 << IRQ); a rising edge
    // latches a request, and the line falling before the acknowledge
    // withdraws it.
    void set_line(uint8_t bit, bool level)
    {
        if (level) {
            if (!(lines_ & bit))
                irr_ |= bit;
            lines_ |= bit;
        } else {
            // A request that falls before it is acknowledged is gone: the
            // chip delivers nothing for it once the mask lets it through.
            lines_ &= static_cast<uint8_t>(~bit);
            irr_ &= static_cast<uint8_t>(~bit);
        }
    }

    // A read of the command port without a preceding OCW3 returns the IRR.
    uint8_t read(uint16_t port) const { return port == kMaskPort ? imr_ : irr_; }
    void write(uint16_t port, uint8_t value)
    {
        if (port == kMaskPort)
            imr_ = value;
        else if (value == kEoi)
            isr_ &= static_cast<uint8_t>(isr_ - 1);  // an EOI naming no level ends the highest-priority one
    }

    // The vector of the request to deliver now, or -1: the highest-priority
    // unmasked request that is not below one already in service. Delivering
    // moves it from request to in-service until the end of interrupt.
    int pending_vector() const
    {
        const int irq = pending_irq();
        return irq < 0 ? -1 : kVectorBase + irq;
    }
    int acknowledge()
    {
        const int irq = pending_irq();
        if (irq < 0)
            return -1;
        irr_ &= static_cast<uint8_t>(~(1u << irq));
        isr_ |= static_cast<uint8_t>(1u << irq);
        return kVectorBase + irq;
    }

    uint8_t mask() const { return imr_; }
    uint8_t in_service() const { return isr_; }
    uint8_t requests() const { return irr_; }

private:
    // IRQ0 has the highest priority: the lowest set bit. A request in
    // service at the candidate's priority or above holds it back.
    int pending_irq() const
    {
        const unsigned candidates = irr_ & static_cast<uint8_t>(~imr_);
        if (candidates == 0)
            return -1;
        const int irq = __builtin_ctz(candidates);
        const int serving = isr_ != 0 ? __builtin_ctz(isr_) : 8;
        return irq < serving ? irq : -1;
    }

    // Held wider than the chip's 8 bits: the compiler must assume that a
    // store of any byte (the UART's registers, the program's ring) may
    // change a byte-sized field, and so reads these back from memory after
    // every one; a request raised and acknowledged within one received
    // byte then stays in registers.
    unsigned imr_ = kBiosMask;
    unsigned irr_ = 0;
    unsigned isr_ = 0;
    unsigned lines_ = 0;
};

}  // namespace pc
