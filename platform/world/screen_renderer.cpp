#include "world/screen_renderer.h"

#include <cstdio>
#include <cstring>

#include "world/cp437.h"

namespace pc {

namespace {

// PC colour number (blue is bit 0, red bit 2) to ANSI colour number (red is
// bit 0, blue bit 2).
constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void move_to(std::string& out, int row, int col)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", row + 1, col + 1);
    out += buf;
}

}  // namespace

std::string attribute_sgr(uint8_t attr, bool monochrome)
{
    int fg = attr & 0x0F;
    int bg = (attr >> 4) & 0x07;
    bool underline = false;
    if (monochrome) {
        // The MDA knows four kinds of cell: invisible (no foreground and no
        // background), reverse (background 7), underlined (foreground 1) and
        // normal; intensity brightens the foreground.
        const int colours = attr & 0x77;
        const int bright = attr & 0x08;
        if (colours == 0x00) {
            fg = 0;
            bg = 0;
        } else if (colours == 0x70) {
            fg = 0;
            bg = 7;
        } else {
            underline = (attr & 0x07) == 0x01;
            fg = 7 | bright;
            bg = 0;
        }
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "\x1b[0;%d;%d%s%sm", fg < 8 ? 30 + kAnsiOf[fg] : 90 + kAnsiOf[fg & 7],
                  40 + kAnsiOf[bg], underline ? ";4" : "", (attr & 0x80) ? ";5" : "");
    return buf;
}

bool ScreenRenderer::changed(const Frame& f) const
{
    if (!valid_ || f.rows != rows_ || f.columns != columns_ || f.monochrome != monochrome_)
        return true;
    if (f.cursor_visible != cursor_visible_ ||
        (f.cursor_visible && (f.cursor_row != cursor_row_ || f.cursor_col != cursor_col_)))
        return true;
    return std::memcmp(shown_.data(), f.cells, shown_.size()) != 0;
}

void ScreenRenderer::put_cell(std::string& out, uint8_t ch, uint8_t attr)
{
    if (attr != attr_) {
        out += attribute_sgr(attr, monochrome_);
        attr_ = attr;
    }
    append_utf8(out, kCp437[ch]);
}

std::string ScreenRenderer::draw(const Frame& f)
{
    if (!changed(f))
        return {};
    std::string out;
    const size_t size = static_cast<size_t>(f.rows * f.columns * 2);
    const bool full = !valid_ || f.rows != rows_ || f.columns != columns_ || f.monochrome != monochrome_;
    if (full) {
        out += "\x1b[0m\x1b[2J";
        shown_.assign(size, 0);
        attr_ = -1;
    }
    rows_ = f.rows;
    columns_ = f.columns;
    monochrome_ = f.monochrome;
    out += "\x1b[?25l";  // no cursor flying over the screen while it is drawn
    for (int r = 0; r < f.rows; ++r) {
        int at = -1;  // the column the terminal's cursor is in on this row, -1 unknown
        for (int c = 0; c < f.columns; ++c) {
            const size_t i = static_cast<size_t>((r * f.columns + c) * 2);
            if (!full && shown_[i] == f.cells[i] && shown_[i + 1] == f.cells[i + 1])
                continue;
            if (at != c)
                move_to(out, r, c);
            put_cell(out, f.cells[i], f.cells[i + 1]);
            shown_[i] = f.cells[i];
            shown_[i + 1] = f.cells[i + 1];
            // Autowrap is off: the last column keeps the cursor where it is.
            at = c + 1 < f.columns ? c + 1 : -1;
        }
    }
    cursor_row_ = f.cursor_row;
    cursor_col_ = f.cursor_col;
    cursor_visible_ = f.cursor_visible;
    if (f.cursor_visible) {
        move_to(out, f.cursor_row, f.cursor_col);
        out += "\x1b[?25h";
    }
    valid_ = true;
    return out;
}

}  // namespace pc
