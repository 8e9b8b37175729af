// Draws the PC's text display in the user's terminal.
//
// Principles of operation. The renderer keeps a copy of the cells it last
// drew and, for a new frame, writes only the cells that differ: a cursor
// position where a run of changed cells starts, the attributes where they
// change, then the glyphs as UTF-8. Every byte drawn is a glyph of code
// page 437, never the byte itself, so nothing a host sends can reach the
// user's terminal as a control. Every sequence comes from the terminal's
// terminfo entry (class Terminfo); one it lacks is done without.
//
// The attribute byte gives the 16 PC colours and blink on colour adapters;
// on the monochrome adapter it gives normal, bright, underlined, reverse
// and invisible text. How each attribute looks depends on what the terminal
// has, and is worked out once for all 256 values of both adapters:
// - 24-bit colour (COLORTERM=truecolor or 24bit on a terminal of 16 colours
//   or more, or a direct-colour entry): the IBM palette itself, brown and all;
// - 256 colours: the palette's nearest colours among the 256, which the
//   user's colour scheme does not change;
// - 16 colours: the 16 named colours;
// - 8 colours: the bright foregrounds as bold;
// - no colours: bold for the intensity bit, reverse video where the
//   background is lighter than the foreground, blink, and on the
//   monochrome adapter underline.
// The monochrome adapter's kinds of cell are drawn in the colours the same
// attribute has on a colour adapter (grey, white, black on grey and dark grey
// on grey for bright reverse), so bright reverse stays apart from reverse.
//
// The cursor is the PC's blinking underline where the terminal takes a
// cursor style; the terminal's own style is put back by leave().
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "world/terminfo.h"

namespace pc {

struct Frame {
    const uint8_t* cells = nullptr;  // rows x columns of character, attribute
    int rows = 25;
    int columns = 80;
    int cursor_row = 0, cursor_col = 0;
    bool cursor_visible = true;
    bool monochrome = false;
};

// The 16 colours of the PC's text display (CGA, EGA and VGA), 0xRRGGBB.
extern const std::array<uint32_t, 16> kIbmPalette;
// Each of them as the nearest of the 240 fixed colours of a 256-colour
// terminal (16 to 255).
extern const std::array<uint8_t, 16> kNearest256;

class ScreenRenderer {
public:
    // For the terminal `ti` describes; `truecolor` when the user's
    // environment says it takes 24-bit colour.
    explicit ScreenRenderer(const Terminfo& ti, bool truecolor = false);
    // For the built-in xterm-like terminal.
    ScreenRenderer();

    // True when `f` differs from what was drawn last.
    bool changed(const Frame& f) const;
    // The bytes that bring the terminal from the last frame to `f`; empty
    // when nothing changed.
    std::string draw(const Frame& f);
    // The next draw repaints the whole screen (after a resize or a message).
    void invalidate() { valid_ = false; }

    // Taking the terminal over: the alternate screen, the application
    // keypad, autowrap off, the cursor hidden and in the PC's style, the
    // screen cleared.
    const std::string& enter() const { return enter_; }
    // Putting it back as it was.
    const std::string& leave() const { return leave_; }
    const std::string& bell() const { return bell_; }
    // The bytes that show `text` as the terminal's title (its status line:
    // the status line of an entry that has one, else xterm's title where
    // the entry takes xterm's sequences); empty on a terminal without. A
    // control character in `text` is shown as '?'. The first title also
    // saves the one the terminal had (xterm's title stack).
    std::string title(const std::string& text);
    bool has_title() const { return !title_start_.empty(); }
    // The bytes that put the terminal's own title back; empty when no
    // title was shown since. The next title saves it again.
    std::string untitle();
    // A screen that holds only `text`, at the top left, without a cursor.
    std::string notice(const std::vector<std::string>& lines) const;

    // The sequence that sets the terminal to a PC attribute.
    const std::string& attribute(uint8_t attr, bool monochrome) const { return sgr_[monochrome][attr]; }
    // True when the terminal shows the cell as a blank (the PC's invisible
    // text, on a terminal without colours).
    bool blank(uint8_t attr, bool monochrome) const { return blank_[monochrome][attr]; }

private:
    // How a cell looks, by what the terminal has.
    struct Look {
        int fg = -1, bg = -1;  // PC colour numbers, -1 the terminal's own
        bool bold = false, underline = false, reverse = false, blink = false, blank = false;
    };
    enum class Colours { None, Eight, Sixteen, Palette256, Rgb, DirectRgb };

    Look look_of(uint8_t attr, bool monochrome) const;
    std::string sequence_of(const Look& l) const;
    std::string colour(bool foreground, int pc_colour) const;
    void move_to(std::string& out, int row, int col);
    void put_cell(std::string& out, uint8_t ch, uint8_t attr);

    Terminfo ti_;
    Colours colours_ = Colours::None;
    std::string enter_, leave_, bell_, hide_, show_;
    std::array<std::array<std::string, 256>, 2> sgr_;
    std::array<std::array<bool, 256>, 2> blank_{};

    std::string title_start_, title_end_, title_save_, title_restore_;
    bool titled_ = false;

    std::vector<uint8_t> shown_;
    int rows_ = 0, columns_ = 0;
    int cursor_row_ = -1, cursor_col_ = -1;
    bool cursor_visible_ = false;
    bool cursor_shown_ = false;  // the terminal's cursor is on
    bool monochrome_ = false;
    bool valid_ = false;
    int attr_ = -1;  // the attribute the terminal is set to, -1 unknown
};

// True when the environment's COLORTERM says the terminal takes 24-bit colour.
bool truecolor_from(const char* colorterm);

}  // namespace pc
