// A world with no user terminal: the lines run on their real descriptors
// through a LinePump, time is the real clock, and the PC's screen is dumped
// as text instead of drawn. A test runs real hosts through it and reads
// what the program showed of them, with no user terminal or tmux between.
//
// The run ends the orderly way once the line given to end_with() has gone
// quiet and the program has taken and shown all it held: the screen is
// dumped then (screen()), and F10 is put into the empty keyboard buffer
// until the program ends (RunEnd). A run that has not ended within the
// limit is ended through the machine's exit with status 1.
#pragma once

#include <cstdint>
#include <string>

#include "devices/display.h"
#include "machine.h"
#include "world/line_pump.h"
#include "world/run_end.h"

namespace support {

// The display's rows as text, one line each, trailing blanks left out.
std::string screen_text(const pc::Display& d);

class HeadlessWorld : public pc::World {
public:
    static constexpr unsigned kWaitMs = 10;  // the longest wait for a line

    explicit HeadlessWorld(unsigned limit_ms = 5000);

    void add_line(pc::FdLine* line, const pc::Uart* uart) { pump_.add(line, uart); }
    void end_with(const pc::FdLine* line) { ends_run_ = line; }
    // The screen as it stood when the run's end began; empty before.
    const std::string& screen() const { return screen_; }

    void idle(pc::Machine& m) override;
    uint64_t now_ms() override;
    void delay(pc::Machine& m, unsigned ms) override;
    void stalled(pc::Machine& m) override;

protected:
    void on_tick(pc::Machine& m) override;

private:
    void check_end(pc::Machine& m);

    pc::LinePump pump_{&ticks_to_skip_};
    const uint64_t start_ms_;
    const unsigned limit_ms_;
    const pc::FdLine* ends_run_ = nullptr;
    pc::RunEnd end_;
    std::string screen_;
};

}  // namespace support
