#include "devices/pic.h"

namespace pc {

void Pic::set_line(int irq, bool level)
{
    const uint8_t bit = static_cast<uint8_t>(1u << irq);
    if (level && !(lines_ & bit))
        irr_ |= bit;
    if (level) {
        lines_ |= bit;
    } else {
        // A request that falls before it is acknowledged is gone: the chip
        // delivers nothing for it once the mask lets it through.
        lines_ &= static_cast<uint8_t>(~bit);
        irr_ &= static_cast<uint8_t>(~bit);
    }
}

uint8_t Pic::read(uint16_t port) const
{
    // A read of the command port without a preceding OCW3 returns the IRR.
    return port == kMaskPort ? imr_ : irr_;
}

void Pic::write(uint16_t port, uint8_t value)
{
    if (port == kMaskPort) {
        imr_ = value;
        return;
    }
    if (value == kEoi) {
        for (int irq = 0; irq < 8; ++irq) {
            if (isr_ & (1u << irq)) {
                isr_ &= static_cast<uint8_t>(~(1u << irq));
                break;
            }
        }
    }
}

int Pic::pending_irq() const
{
    const uint8_t candidates = irr_ & static_cast<uint8_t>(~imr_);
    if (candidates == 0)
        return -1;
    for (int irq = 0; irq < 8; ++irq) {
        if (isr_ & (1u << irq))
            return -1;  // a request of this or higher priority is in service
        if (candidates & (1u << irq))
            return irq;
    }
    return -1;
}

int Pic::pending_vector() const
{
    const int irq = pending_irq();
    return irq < 0 ? -1 : kVectorBase + irq;
}

int Pic::acknowledge()
{
    const int irq = pending_irq();
    if (irq < 0)
        return -1;
    irr_ &= static_cast<uint8_t>(~(1u << irq));
    isr_ |= static_cast<uint8_t>(1u << irq);
    return kVectorBase + irq;
}

}  // namespace pc
