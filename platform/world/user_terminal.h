// The user's terminal: raw input and the screen modes koltra draws in (the
// alternate screen, application keypad mode, no autowrap, a hidden cursor:
// the `enter` sequence of the terminal's own) while koltra runs; everything
// put back as it was (`leave`) when the object goes away, whichever way the
// program ends.
// Should the process crash (SIGSEGV, SIGABRT and the like), a handler puts
// the terminal back before the crash takes its course.
#pragma once

#include <termios.h>

#include <string>
#include <string_view>

namespace pc {

struct TerminalSize {
    int columns = 0, rows = 0;
};

class UserTerminal {
public:
    // Takes over the terminal on `in` (keys) and `out` (the screen).
    UserTerminal(int in, int out, std::string enter, std::string leave);
    ~UserTerminal();
    UserTerminal(const UserTerminal&) = delete;
    UserTerminal& operator=(const UserTerminal&) = delete;

    int in() const { return in_; }
    // Writes all of `bytes`; once the terminal is gone (hung up), nothing.
    void write(std::string_view bytes);
    TerminalSize size() const;

private:
    int in_, out_;
    std::string leave_;
    termios original_{};
    bool have_original_ = false;
    bool gone_ = false;
};

}  // namespace pc
