// A terminal independent of koltra to read what a user sees: a program runs
// in a pane of a tmux server of the test's own, and the pane's cells (glyph,
// colours, renditions), cursor and modes are read back from tmux. Keys are
// typed through tmux as a user's terminal sends them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/shell.h"
#include "support/terminal_run.h"

namespace support {

// One cell as the terminal shows it. Colours are -1 for the terminal's
// default, 0 to 255 for a palette colour, or kRgb | 0xRRGGBB.
struct Cell {
    static constexpr int kRgb = 1 << 24;
    std::string glyph = " ";  // UTF-8; special graphics as a PC draws them
    int fg = -1, bg = -1;
    bool bold = false, underline = false, blink = false, reverse = false;
    bool operator==(const Cell&) const = default;
};

using Rows = std::vector<std::string>;

class TmuxPane {
public:
    // Runs `command` under /bin/sh in a pane of `columns` x `rows` in `dir`.
    TmuxPane(const std::string& command, int columns, int rows, const std::string& dir = "/tmp");
    ~TmuxPane();
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    // The text of every row, trailing blanks cut.
    Rows rows() const;
    std::vector<std::vector<Cell>> cells() const;
    // A tmux format of the pane, such as "#{cursor_x},#{cursor_y}".
    std::string format(const std::string& f) const;

    // Keys by tmux's names ("F5", "Up", "KP7", "BSpace", "Escape"), sent as
    // the pane's modes ask (application cursor keys and keypad included).
    void keys(const std::vector<std::string>& names) const;
    // Text typed as it stands, byte by byte.
    void type(const std::string& text) const;

    // Polls until `done` holds, at most `timeout_ms`; true when it did.
    bool wait_until(const std::function<bool()>& done, int timeout_ms = kWaitMs) const;
    bool wait_for(const std::string& text, int timeout_ms = kWaitMs) const;
    // Waits until two reads 100 ms apart agree and returns that screen.
    Rows settled(int timeout_ms = kWaitMs) const;

    // The rows and the cursor, for failure messages.
    std::string dump() const;

private:
    std::string socket_;
};

// The shell command that starts the built koltra as `env` asks (the wiring
// variables not named unset), drawing in 24-bit colour on tmux's own entry;
// when it has ended the pane shows "koltra ended with N" and the terminal's
// line settings, and stays. Its stderr goes to `errors` when one is named.
std::string koltra_in_pane(const Env& env, const std::string& errors = "");

// True when the program `name` is on PATH.
bool have_program(const std::string& name);

// The rows that differ, side by side, for failure messages.
std::string row_diff(const Rows& got, const Rows& want);

}  // namespace support
