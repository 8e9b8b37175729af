// The machine's attention flag: raised by a device or a line that may have
// something for the machine to do at its next service point, which then
// takes the slow path and delivers.
// - The flag starts raised: the first service point looks at everything.
// - While the machine cannot deliver (the interrupt flag clear, a handler
//   running) or is delivering, a raise is kept, and raises the flag once
//   the block ends, so that those service points stay fast.
// - A delivery lowers the flag; what was kept during one pass makes it
//   deliver once more.
#pragma once

namespace pc {

class Attention {
public:
    bool raised() const { return raised_; }
    void raise()
    {
        if (blocked_)
            kept_ = true;
        else
            raised_ = true;
    }
    void block(bool on)
    {
        blocked_ = on;
        if (!on && kept_) {
            kept_ = false;
            raised_ = true;
        }
    }

    // A delivery lowers the flag and blocks it while it runs; false (the
    // raise kept) when delivery is blocked now.
    bool begin_delivery()
    {
        raised_ = false;
        if (blocked_) {
            kept_ = true;
            return false;
        }
        blocked_ = true;
        return true;
    }
    // True, once, when something became due during the pass just made.
    bool take_kept()
    {
        const bool kept = kept_;
        kept_ = false;
        return kept;
    }
    void end_delivery() { blocked_ = false; }

private:
    bool raised_ = true;
    bool blocked_ = false;
    bool kept_ = false;
};

}  // namespace pc
