// The world of a real run: the user's terminal, the lines and the clock.
// Its parts each do one job: the lines' descriptors (LinePump), the user's
// keys (TerminalKeys), what the terminal shows of the display
// (TerminalView, drawn by ScreenRenderer) with the machine's prompt over it
// while that is open (MachinePrompt), the title (PortTitle), the end
// of the run (RunEnd) and the pacing of ticks (TickPace); the world waits
// for them all in one poll() and serves each in its turn.
//
// Principles of operation. tick() runs at the key check of every pass of the
// program's main loop and at wait points. Most ticks are passed over at the
// cost of one test: the world reads the vDSO clock only every so many ticks,
// as many as take about TickPace::kTickUs while the program is busy
// (counted again at each look), and at once when a line's buffer has just
// been taken to its end, which is then read again straight away; what the
// program sent goes out at each look. At most every kIoIntervalUs one
// poll() with no wait collects keys, line bytes and signals. The screen is
// drawn from idle() at most once a frame, and while the program is busy
// with a burst of host output at most every kBusyFrameMs, so that fast
// output is not held up by drawing. idle() blocks in poll() on the
// terminal, the lines, the signal pipe and the next deadline (a frame to
// draw, a bell, a lone ESC, the next millisecond while the program watches
// the BIOS timer). A tone of the speaker that lasts longer than a key click
// rings the terminal's bell, and so does a device lost or back where the
// terminal has no title to say it. Frames go out as the terminal takes them; no
// new frame is drawn while one is still going out, so the next one brings
// all that changed meanwhile.
//
// A program that waits for a line that takes no more bytes (THRE stays low)
// is stalled(): the world blocks in poll() until a line can be written, a
// signal arrives or something else is due; meanwhile the lines go on reading
// their hosts into their own buffers. Once an end is asked for (SIGTERM,
// SIGHUP and the like, the terminal gone), keys not yet read are dropped,
// the lines drop what they were to send, and the program is asked to end
// (RunEnd). A stop signal puts the terminal back and stops; going on, the
// terminal is taken over again and the whole screen drawn anew.
#pragma once

#include <cstdint>
#include <string>

#include "lines/fd_line.h"
#include "machine.h"
#include "world/line_pump.h"
#include "world/machine_prompt.h"
#include "world/port_title.h"
#include "world/run_end.h"
#include "world/screen_renderer.h"
#include "world/signals.h"
#include "world/terminal_keys.h"
#include "world/terminal_view.h"
#include "world/tick_pace.h"
#include "world/user_terminal.h"

namespace pc {

class TerminalWorld : public World {
public:
    static constexpr unsigned kFrameMs = 16;      // about the display's 60 Hz
    static constexpr unsigned kBusyFrameMs = 50;  // while host output streams in
    static constexpr unsigned kIoIntervalUs = 250;  // keys reach the host within it
    static constexpr unsigned kBellAfterMs = 20;  // a key click is shorter

    // `renderer` draws for the user's terminal, `term` its terminfo name.
    TerminalWorld(UserTerminal& terminal, SignalPipe& signals, const char* term, ScreenRenderer renderer);

    // A line, the UART it is wired to, the port's name ("COM1") and where
    // the user finds the line's other end, for the title (PortTitle).
    void add_line(FdLine* line, const Uart* uart, std::string name = {}, std::string where = {})
    {
        pump_.add(line, uart);
        ports_.add_line(line, uart, std::move(name), std::move(where));
        title_due_ = true;
    }
    void add_empty_port(const Uart* uart, std::string name) { ports_.add_empty_port(uart, std::move(name)); }
    ~TerminalWorld() override;
    // The program's mode line, which a terminal one row short leaves out
    // (TerminalView).
    void set_mode_line(std::string text) { view_.set_mode_line(std::move(text)); }
    // When `line` ends, the run ends the orderly way, as a terminal window
    // closes when its shell ends.
    void end_with(const FdLine* line) { ends_run_ = line; }
    // The speaker's tone changed.
    void tone(unsigned hz);

    void idle(Machine& m) override;
    uint64_t now_ms() override;
    void delay(Machine& m, unsigned ms) override;
    void stalled(Machine& m) override;
    // The program's last word on its standard error joins the title.
    void message(const std::string& line) override;

    // Why the run was ended without the program's orderly exit; empty when
    // it was not.
    const std::string& forced_end() const { return end_.forced_end(); }

protected:
    void on_tick(Machine& m) override;

private:
    // One poll of the terminal, the lines and the signals; `program_waits`
    // as for LinePump::poll.
    void service(Machine& m, int timeout_ms, bool program_waits = true);
    void check_title(const Machine& m);
    void ring_for_turns();
    void serve_signals();
    void stop_and_go_on(int signo);
    void go_on();
    void check_end(Machine& m);
    void read_keys();
    void feed_keys(Machine& m);
    // The keys the machine's prompt takes, the program's left queued.
    void feed_prompt();
    bool ready_for_program(const Machine& m) const;
    void serve_lines();
    void plan_ticks(uint64_t now_ns, bool measured) { ticks_to_skip_ = pace_.plan(now_ns, measured); }
    void check_size(const Machine& m);
    void show_title();
    void hold_keys();
    // Each returns the milliseconds until it is due, or -1 when nothing waits.
    // What is done now that is due while the program waits (the machine
    // prompt's keys and its pulse's end, a frame, the bell, a lone ESC, the
    // end's next push), and the milliseconds until the next of them, or -1.
    int due_while_waiting(Machine& m, uint64_t now);
    int draw_if_due(Machine& m, uint64_t now, unsigned interval);
    int bell_if_due(uint64_t now);
    // A pulse of the machine's prompt ended at its time.
    int machine_due(uint64_t now);

    UserTerminal& terminal_;
    SignalPipe& signals_;
    TerminalKeys keys_;
    ScreenRenderer renderer_;
    LinePump pump_{&ticks_to_skip_};
    PortTitle ports_;
    const uint64_t start_ms_;
    uint64_t next_io_ns_ = 0;
    uint64_t last_draw_ = 0;
    uint64_t tone_since_ = 0;
    bool tone_on_ = false, rung_ = false;
    bool sized_ = false;
    bool terminal_gone_ = false;
    bool f10_ended_ = false;  // F10 pressed while the screen could not be shown
    TerminalView view_;
    MachinePrompt prompt_;
    const FdLine* ends_run_ = nullptr;
    bool title_due_ = false;
    std::string title_;  // as the terminal shows it
    unsigned turns_ = 0;  // the lines' turns (LinePump::turns) rung for
    RunEnd end_;
    TickPace pace_;
};

}  // namespace pc
