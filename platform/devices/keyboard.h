// The keyboard BIOS type-ahead buffer: 16 slots of 16-bit key codes (scan
// code in the high byte, character in the low byte), of which 15 can be in
// use, as in the BIOS data area.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

class KeyboardBuffer {
public:
    static constexpr int kSlots = 16;

    bool full() const { return (tail_ + 1) % kSlots == head_; }
    bool empty() const { return head_ == tail_; }
    int size() const { return (tail_ - head_ + kSlots) % kSlots; }

    // False when the buffer is full; the BIOS then drops the key.
    bool push(uint16_t code)
    {
        if (full())
            return false;
        slots_[tail_] = code;
        tail_ = (tail_ + 1) % kSlots;
        return true;
    }
    uint16_t peek() const { return slots_[head_]; }
    uint16_t pop()
    {
        const uint16_t code = slots_[head_];
        head_ = (head_ + 1) % kSlots;
        return code;
    }

private:
    std::array<uint16_t, kSlots> slots_{};
    int head_ = 0, tail_ = 0;
};

}  // namespace pc
