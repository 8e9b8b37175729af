// What the user's terminal shows of the PC's display: the whole display
// where the terminal has room for it, all but one row on a terminal one row
// shorter (24 rows for the 25 of the display), and on a terminal smaller
// still a message instead (size_message), while keys are held back.
//
// On a terminal one row shorter than the display, display row 0 is left
// out while it holds the program's mode line (set_mode_line), so that the
// terminal's own rows are shown whole; any other screen (a setup page over
// row 0) is shown from row 0, less its last blank row above the bottom one
// (the bottom row itself when none is blank). With no mode line given, row
// 0 is always the one left out. A cursor on the row left out is hidden.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devices/display.h"
#include "world/screen_renderer.h"

namespace pc {

class TerminalView {
public:
    void set_mode_line(std::string text) { mode_line_ = std::move(text); }
    // The user's terminal has `columns` x `rows` now.
    void fit(int columns, int rows, const Display& d);
    // True while the terminal cannot show the display: the message stands
    // in its place.
    bool too_small() const { return too_small_; }
    // The message's lines, for the terminal's size as last fitted.
    std::vector<std::string> too_small_message() const;
    // The frame the terminal shows of `d`; valid until the next call.
    Frame frame(const Display& d);

private:
    int row_left_out(const Display& d) const;

    std::string mode_line_;
    bool too_small_ = false;
    bool short_ = false;  // the terminal has one row less than the display
    int need_columns_ = 0, need_rows_ = 0, columns_ = 0, rows_ = 0;
    std::vector<uint8_t> cells_;  // the frame's cells while a row is left out
};

// The whole of the display as one frame.
Frame frame_of(const Display& d);

}  // namespace pc
