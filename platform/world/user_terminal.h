// The user's terminal: raw input and the screen modes koltra draws in (the
// alternate screen, application keypad mode, no autowrap, a hidden cursor:
// the `enter` sequence of the terminal's own) while koltra runs; everything
// put back as it was (`leave`) when the object goes away, whichever way the
// program ends.
// Should the process crash (SIGSEGV, SIGABRT and the like, or SIGQUIT), the
// crash's way out puts the terminal back too (lines/crash_undo.h).
//
// Output goes through a descriptor of koltra's own: the terminal opened
// again, non-blocking, so that the descriptor koltra shares with the shell
// keeps its mode. What cannot be written at once waits in a queue, which the
// world's poll loop writes as the terminal takes it (pending(), flush()); a
// terminal that stops reading never blocks koltra. Putting the terminal back
// (at the end, before a stop) waits for it at most kRestoreMs.
#pragma once

#include <termios.h>

#include <string>
#include <string_view>

#include "lines/crash_undo.h"
#include "lines/fd.h"

namespace pc {

struct TerminalSize {
    int columns = 0, rows = 0;
};

class UserTerminal {
public:
    static constexpr int kRestoreMs = 1000;

    // Takes over the terminal on `in` (keys) and `out` (the screen).
    UserTerminal(int in, int out, std::string enter, std::string leave);
    ~UserTerminal();
    UserTerminal(const UserTerminal&) = delete;
    UserTerminal& operator=(const UserTerminal&) = delete;

    int in() const { return in_; }
    // The descriptor the screen is written through.
    int out() const { return out_; }
    // Queues `bytes` and writes what the terminal takes at once; once the
    // terminal is gone (hung up), or while it is not taken over, nothing.
    void write(std::string_view bytes);
    // True while queued bytes wait for the terminal to take them.
    bool pending() const { return !gone_ && !queue_.empty(); }
    // Writes what the terminal takes of the queue now.
    void flush();
    bool gone() const { return gone_; }
    TerminalSize size() const;

    // Puts the terminal back as it was, before the process stops.
    void suspend();
    // Takes the terminal over again after a stop.
    void resume();

private:
    // What the crash's way out needs to put the terminal back, in memory a
    // signal handler may read.
    struct CrashRestore {
        int in = -1, out = -1;
        termios original{};
        bool have_original = false;
        char leave[512] = {};
        size_t leave_size = 0;
    };
    static void restore_on_crash(const void* data);
    void take_over();
    void put_back(bool discard_input);

    int in_;
    int out_;           // koltra's own descriptor, or the shared one if it cannot be had
    UniqueFd own_out_;  // owns out_ when it is koltra's own
    std::string enter_, leave_;
    termios original_{};
    bool have_original_ = false;
    bool taken_ = false;
    bool gone_ = false;
    std::string queue_;
    CrashRestore crash_data_;
    CrashUndo crash_;  // armed while the terminal is held
};

}  // namespace pc
