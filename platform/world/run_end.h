// The end of a run asked for from outside the program (a signal, the user's
// terminal lost, F10 at the too-small message, the user's shell ended). The
// program is asked the orderly way: F10 is put into the empty keyboard
// buffer again and again until it ends. A program that has not ended
// kGraceMs later is ended through the machine's exit with status 1, so
// that the terminal is still put back.
#pragma once

#include <cstdint>
#include <string>

#include "devices/keyboard.h"
#include "machine.h"

namespace pc {

class RunEnd {
public:
    static constexpr unsigned kGraceMs = 2000;
    static constexpr uint16_t kF10 = 0x4400;  // the program's exit key

    // The end is asked for at `now`; true the first time.
    bool begin(uint64_t now)
    {
        if (ending_)
            return false;
        ending_ = true;
        since_ = now;
        return true;
    }
    bool ending() const { return ending_; }
    // F10 into `keyboard` while the end is asked for and it is empty.
    void press_f10(KeyboardBuffer& keyboard) const
    {
        if (ending_ && keyboard.empty())
            keyboard.push(kF10);
    }
    // Milliseconds until the grace is over, 0 once it is, -1 before the
    // end was asked for.
    int due(uint64_t now) const
    {
        if (!ending_)
            return -1;
        return now < since_ + kGraceMs ? static_cast<int>(since_ + kGraceMs - now) : 0;
    }
    // Once the grace is over: ends the program, `why` ("SIGTERM", "F10")
    // kept for forced_end().
    void end_if_overdue(Machine& m, uint64_t now, const std::string& why)
    {
        if (due(now) != 0)
            return;
        forced_end_ = "ended after " + why + ": the program did not end in time";
        m.exit(1);
    }
    // Why the run was ended without the program's orderly exit; empty when
    // it was not.
    const std::string& forced_end() const { return forced_end_; }

private:
    bool ending_ = false;
    uint64_t since_ = 0;
    std::string forced_end_;
};

}  // namespace pc
