// The world of a real run: the user's terminal, the lines' descriptors and
// the clock.
//
// Principles of operation. tick() runs at the key check of every pass of the
// program's main loop, at wait points and at service points where a device
// asked for attention, and costs a counter increment; every 32nd call reads
// the vDSO clock, and at most once a millisecond (or at once when a line's
// buffer has just been taken to its end) one poll() with no wait collects
// keys, line bytes and signals. The
// screen is drawn from idle() at most once a frame, and while the program is
// busy with a burst of host output at most every kBusyFrameMs, so that fast
// output is not held up by drawing. idle() blocks in poll() on the terminal,
// the lines, the signal pipe and the next deadline (a frame to draw, a bell,
// a lone ESC). A tone of the speaker that lasts longer than a key click
// rings the terminal's bell. Once an end is asked for (SIGTERM, SIGHUP, the
// terminal gone), F10 is put into the empty keyboard buffer again and again
// until the program ends the orderly way.
#pragma once

#include <cstdint>
#include <vector>

#include "ends/fd_line.h"
#include "machine.h"
#include "world/key_decoder.h"
#include "world/screen_renderer.h"
#include "world/signals.h"
#include "world/user_terminal.h"

namespace pc {

class TerminalWorld : public World {
public:
    static constexpr unsigned kFrameMs = 16;      // about the display's 60 Hz
    static constexpr unsigned kBusyFrameMs = 50;  // while host output streams in
    static constexpr unsigned kIoIntervalMs = 1;
    static constexpr unsigned kBellAfterMs = 20;  // a key click is shorter
    static constexpr size_t kKeyQueueLimit = 4096;
    static constexpr uint16_t kF10 = 0x4400;

    // `renderer` draws for the user's terminal, `term` its terminfo name.
    TerminalWorld(UserTerminal& terminal, SignalPipe& signals, const char* term, ScreenRenderer renderer);

    // A line and the UART it is wired to.
    void add_line(FdLine* line, const Uart* uart) { lines_.push_back({line, uart}); }
    // The speaker's tone changed.
    void tone(unsigned hz);

    void tick(Machine& m) override;
    void idle(Machine& m) override;
    uint64_t now_ms() override;
    void delay(Machine& m, unsigned ms) override;

private:
    struct Wire {
        FdLine* line;
        const Uart* uart;
    };

    void service(Machine& m, int timeout_ms);
    void read_keys();
    void feed_keys(Machine& m);
    bool ready_for_program(const Machine& m) const;
    bool any_dry() const;
    void check_size(const Machine& m);
    // Each returns the milliseconds until it is due, or -1 when nothing waits.
    int draw_if_due(Machine& m, uint64_t now, unsigned interval);
    int bell_if_due(uint64_t now);
    int escape_if_due(uint64_t now);

    UserTerminal& terminal_;
    SignalPipe& signals_;
    KeyDecoder keys_;
    ScreenRenderer renderer_;
    std::vector<Wire> lines_;
    const uint64_t start_ms_;
    uint64_t next_io_ = 0;
    uint64_t last_draw_ = 0;
    uint64_t escape_since_ = 0;
    uint64_t tone_since_ = 0;
    bool tone_on_ = false, rung_ = false;
    bool sized_ = false, too_small_ = false;
    bool terminal_gone_ = false;
    unsigned ticks_ = 0;
};

}  // namespace pc
