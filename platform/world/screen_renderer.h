// Draws the PC's text display in the user's terminal.
//
// Principles of operation. The renderer keeps a copy of the cells it last
// drew and, for a new frame, writes only the cells that differ: a cursor
// position where a run of changed cells starts, an SGR where the attribute
// changes, then the glyphs as UTF-8. Every byte drawn is a glyph of code
// page 437, never the byte itself, so nothing a host sends can reach the
// user's terminal as a control. The attribute byte gives the 16 PC colours
// and blink on colour adapters; on the monochrome adapter it gives normal,
// bright, underlined, reverse and invisible text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pc {

struct Frame {
    const uint8_t* cells = nullptr;  // rows x columns of character, attribute
    int rows = 25;
    int columns = 80;
    int cursor_row = 0, cursor_col = 0;
    bool cursor_visible = true;
    bool monochrome = false;
};

class ScreenRenderer {
public:
    // True when `f` differs from what was drawn last.
    bool changed(const Frame& f) const;
    // The bytes that bring the terminal from the last frame to `f`; empty
    // when nothing changed.
    std::string draw(const Frame& f);
    // The next draw repaints the whole screen (after a resize or a message).
    void invalidate() { valid_ = false; }

private:
    void put_cell(std::string& out, uint8_t ch, uint8_t attr);

    std::vector<uint8_t> shown_;
    int rows_ = 0, columns_ = 0;
    int cursor_row_ = -1, cursor_col_ = -1;
    bool cursor_visible_ = false;
    bool monochrome_ = false;
    bool valid_ = false;
    int attr_ = -1;  // the attribute the terminal is set to, -1 unknown
};

// The SGR sequence that sets the terminal to a PC attribute.
std::string attribute_sgr(uint8_t attr, bool monochrome);

}  // namespace pc
