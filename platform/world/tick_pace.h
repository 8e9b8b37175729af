// How many of a busy program's ticks a world passes over between two looks
// at the clock: as many as take about kTickUs, counted again at each look.
// The ticks since the last look took `elapsed`: as many as take kTickUs
// are passed over next, at most twice as many as before, so that one quick
// stretch does not leave a slow one unwatched for long.
#pragma once

#include <algorithm>
#include <cstdint>

namespace pc {

class TickPace {
public:
    static constexpr unsigned kTickUs = 100;
    static constexpr unsigned kMaxTicksSkipped = 4096;

    // The ticks to pass over from a look at `now_ns`; `measured` when the
    // ticks since the last look were the program's own pace (not a wait,
    // nor a line's wake).
    unsigned plan(uint64_t now_ns, bool measured)
    {
        if (measured && now_ns > last_look_ns_) {
            const uint64_t elapsed = now_ns - last_look_ns_;
            const uint64_t ticks = static_cast<uint64_t>(skip_) + 1;
            const uint64_t fit = ticks * kTickUs * 1000u / elapsed;
            skip_ = static_cast<unsigned>(std::min<uint64_t>({fit, 2 * ticks, kMaxTicksSkipped}));
        }
        last_look_ns_ = now_ns;
        return skip_;
    }

private:
    unsigned skip_ = 0;          // ticks passed over between two looks
    uint64_t last_look_ns_ = 0;  // the last look at the clock from a tick
};

}  // namespace pc
