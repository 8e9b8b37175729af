#include "world/screen_renderer.h"

#include <cstdio>
#include <cstring>

#include "world/cp437.h"

namespace pc {

namespace {

// The PC's colour numbers have blue in bit 0 and red in bit 2; ANSI's have
// red in bit 0 and blue in bit 2.
constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The cursor style of the PC's text display: a blinking underline.
constexpr int kBlinkingUnderline = 3;
// The terminal's own cursor style, for a terminal that cannot say it itself.
constexpr int kDefaultStyle = 0;

// ncurses' attribute bits as no_color_video counts them.
constexpr int kNcvUnderline = 2;

constexpr int red_of(uint32_t rgb) { return static_cast<int>(rgb >> 16 & 0xFF); }
constexpr int green_of(uint32_t rgb) { return static_cast<int>(rgb >> 8 & 0xFF); }
constexpr int blue_of(uint32_t rgb) { return static_cast<int>(rgb & 0xFF); }

// The colours 16 to 255 of a 256-colour terminal: a 6x6x6 cube, then 24 greys.
constexpr uint32_t colour256(int i)
{
    constexpr int kLevel[6] = {0, 95, 135, 175, 215, 255};
    if (i >= 232) {
        const uint32_t g = static_cast<uint32_t>(8 + 10 * (i - 232));
        return g << 16 | g << 8 | g;
    }
    const int c = i - 16;
    return static_cast<uint32_t>(kLevel[c / 36] << 16 | kLevel[c / 6 % 6] << 8 | kLevel[c % 6]);
}

constexpr int distance(uint32_t a, uint32_t b)
{
    const int dr = red_of(a) - red_of(b), dg = green_of(a) - green_of(b), db = blue_of(a) - blue_of(b);
    return dr * dr + dg * dg + db * db;
}

constexpr std::array<uint32_t, 16> kPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,  // black to light grey
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,  // dark grey to white
};

constexpr std::array<uint8_t, 16> nearest256()
{
    std::array<uint8_t, 16> n{};
    for (int c = 0; c < 16; ++c) {
        int best = 16;
        for (int i = 17; i < 256; ++i)
            if (distance(colour256(i), kPalette[c]) < distance(colour256(best), kPalette[c]))
                best = i;
        n[c] = static_cast<uint8_t>(best);
    }
    return n;
}

// How light a colour looks (ITU-R BT.601 weights), to tell which of a
// cell's two colours is the lighter on a terminal without colours.
constexpr int lightness(int pc_colour)
{
    const uint32_t rgb = kPalette[pc_colour];
    return 299 * red_of(rgb) + 587 * green_of(rgb) + 114 * blue_of(rgb);
}

}  // namespace

const std::array<uint32_t, 16> kIbmPalette = kPalette;
const std::array<uint8_t, 16> kNearest256 = nearest256();

bool truecolor_from(const char* colorterm)
{
    return colorterm && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0);
}

ScreenRenderer::ScreenRenderer() : ScreenRenderer(Terminfo{}) {}

ScreenRenderer::ScreenRenderer(const Terminfo& ti, bool truecolor) : ti_(ti)
{
    using T = Terminfo;
    const bool fg = ti_.has(T::setaf) || ti_.has(T::setf);
    const bool bg = ti_.has(T::setab) || ti_.has(T::setb);
    if (!fg || !bg || ti_.colors() < 8)
        colours_ = Colours::None;
    else if (ti_.direct_colour() && ti_.has(T::setaf) && ti_.has(T::setab))
        colours_ = Colours::DirectRgb;
    else if (ti_.colors() < 16)
        colours_ = Colours::Eight;
    else if (truecolor)
        colours_ = Colours::Rgb;
    else if (ti_.colors() >= 256 && ti_.has(T::setaf) && ti_.has(T::setab))
        colours_ = Colours::Palette256;
    else
        colours_ = Colours::Sixteen;

    const std::string style = ti_.param(T::Ss, kBlinkingUnderline);
    if (ti_.has(T::civis) && ti_.has(T::cnorm)) {
        hide_ = ti_.str(T::civis);
        show_ = ti_.str(T::cnorm);
    }
    // Showing the cursor may set the terminal's own style again (xterm's
    // cnorm stops the blinking): the PC's style follows it.
    show_ += style;
    enter_ = ti_.str(T::smcup) + ti_.str(T::smkx) + ti_.str(T::rmam) + hide_ + style + ti_.str(T::sgr0) +
             ti_.str(T::clear);
    const std::string own_style = ti_.has(T::Se) ? ti_.str(T::Se) : ti_.param(T::Ss, kDefaultStyle);
    leave_ = ti_.str(T::sgr0) + ti_.str(T::clear) + ti_.str(T::smam) + ti_.str(T::rmkx) + ti_.str(T::cnorm) +
             own_style + ti_.str(T::rmcup);
    bell_ = ti_.str(T::bel);
    if (ti_.hs() && ti_.has(T::tsl) && ti_.has(T::fsl)) {
        title_start_ = ti_.param(T::tsl, 0);
        title_end_ = ti_.str(T::fsl);
        title_restore_ = ti_.str(T::dsl);
    } else if (ti_.xt()) {
        title_start_ = "\x1b]0;";
        title_end_ = "\a";
        title_save_ = "\x1b[22;0t";
        title_restore_ = "\x1b[23;0t";
    }

    for (int mono = 0; mono < 2; ++mono) {
        for (int a = 0; a < 256; ++a) {
            const Look l = look_of(static_cast<uint8_t>(a), mono != 0);
            sgr_[mono][a] = sequence_of(l);
            blank_[mono][a] = l.blank;
        }
    }
}

ScreenRenderer::Look ScreenRenderer::look_of(uint8_t attr, bool monochrome) const
{
    Look l;
    const bool bright = attr & 0x08;
    const bool blink = attr & 0x80;
    if (monochrome) {
        // The MDA knows four kinds of cell: invisible (no foreground and no
        // background), reverse (background 7), underlined (foreground 1) and
        // normal; intensity brightens the foreground, bit 7 blinks.
        const int colours = attr & 0x77;
        const bool invisible = colours == 0x00;
        const bool reverse = colours == 0x70;
        const bool underline = !invisible && !reverse && (attr & 0x07) == 0x01;
        if (colours_ == Colours::None) {
            l.blank = invisible;
            l.bold = bright && !invisible;
            l.blink = blink && !invisible;
            l.reverse = reverse;
            l.underline = underline;
            return l;
        }
        // The same kind of cell on a colour adapter.
        const uint8_t like = invisible ? 0x00 : static_cast<uint8_t>((reverse ? 0x70 : 0x07) | (attr & 0x88));
        l = look_of(like, false);
        l.underline = underline;
        if (underline && (ti_.ncv() & kNcvUnderline)) {
            // Underline does not go with colours here: the terminal's own.
            l.fg = l.bg = -1;
            l.bold = bright;
        }
        return l;
    }
    const int fg = attr & 0x0F;
    const int bg = attr >> 4 & 0x07;
    l.blink = blink;
    switch (colours_) {
    case Colours::None:
        l.blank = fg == bg;
        l.bold = bright && !l.blank;
        l.reverse = l.blank ? bg == 7 : lightness(bg) > lightness(fg & 7);
        break;
    case Colours::Eight:
        l.fg = fg & 7;
        l.bg = bg;
        l.bold = bright;
        break;
    default:
        l.fg = fg;
        l.bg = bg;
        break;
    }
    return l;
}

std::string ScreenRenderer::colour(bool foreground, int c) const
{
    using T = Terminfo;
    const T::Cap ansi = foreground ? T::setaf : T::setab;
    if (!ti_.has(ansi))  // the PC's own numbering
        return ti_.param(foreground ? T::setf : T::setb, colours_ == Colours::Eight ? c & 7 : c);
    switch (colours_) {
    case Colours::DirectRgb:
        return ti_.param(ansi, static_cast<int>(kPalette[c]));
    case Colours::Rgb: {
        char buf[32];
        const uint32_t rgb = kPalette[c];
        std::snprintf(buf, sizeof buf, "\x1b[%d;2;%d;%d;%dm", foreground ? 38 : 48, red_of(rgb), green_of(rgb),
                      blue_of(rgb));
        return buf;
    }
    case Colours::Palette256:
        return ti_.param(ansi, kNearest256[c]);
    case Colours::Sixteen:
        return ti_.param(ansi, kAnsiOf[c & 7] | (c & 8));
    default:
        return ti_.param(ansi, kAnsiOf[c & 7]);
    }
}

std::string ScreenRenderer::sequence_of(const Look& l) const
{
    using T = Terminfo;
    std::string s;
    if (ti_.has(T::sgr)) {
        // standout, underline, reverse, blink, dim, bold, invisible, protect, alternate set
        s = ti_.param(T::sgr, {0, l.underline, l.reverse, l.blink, 0, l.bold, 0, 0, 0});
    } else {
        s = ti_.str(T::sgr0);
        if (l.bold)
            s += ti_.str(T::bold);
        if (l.underline)
            s += ti_.str(T::smul);
        if (l.reverse)
            s += ti_.str(T::rev);
        if (l.blink)
            s += ti_.str(T::blink);
    }
    if (l.fg >= 0)
        s += colour(true, l.fg);
    if (l.bg >= 0)
        s += colour(false, l.bg);
    return s;
}

std::string ScreenRenderer::title(const std::string& text)
{
    if (title_start_.empty())
        return {};
    std::string s = titled_ ? std::string() : title_save_;
    titled_ = true;
    s += title_start_;
    for (char c : text)
        s.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c);
    return s + title_end_;
}

std::string ScreenRenderer::untitle()
{
    if (!titled_)
        return {};
    titled_ = false;
    return title_restore_;
}

std::string ScreenRenderer::notice(const std::vector<std::string>& lines) const
{
    using T = Terminfo;
    std::string s = ti_.str(T::sgr0);
    s += ti_.has(T::clear) ? ti_.str(T::clear) : ti_.param(T::cup, 0, 0);
    s += hide_;
    for (size_t r = 0; r < lines.size(); ++r) {
        s += ti_.param(T::cup, static_cast<int>(r), 0);
        s += lines[r];
    }
    return s;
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

void ScreenRenderer::move_to(std::string& out, int row, int col)
{
    if (!ti_.msgr() && attr_ >= 0) {
        // The cursor may not move with attributes set on this terminal.
        out += ti_.str(Terminfo::sgr0);
        attr_ = -1;
    }
    out += ti_.param(Terminfo::cup, row, col);
}

void ScreenRenderer::put_cell(std::string& out, uint8_t ch, uint8_t attr)
{
    if (attr != attr_) {
        out += sgr_[monochrome_][attr];
        attr_ = attr;
    }
    append_utf8(out, blank_[monochrome_][attr] ? U' ' : kCp437[ch]);
}

std::string ScreenRenderer::draw(const Frame& f)
{
    if (!changed(f))
        return {};
    std::string out;
    const size_t size = static_cast<size_t>(f.rows * f.columns * 2);
    const bool full = !valid_ || f.rows != rows_ || f.columns != columns_ || f.monochrome != monochrome_;
    if (full) {
        out += ti_.str(Terminfo::sgr0);
        out += ti_.str(Terminfo::clear);
        shown_.assign(size, 0);
        attr_ = -1;
        cursor_shown_ = true;  // not known: hidden to be sure
    }
    const bool cells = full || std::memcmp(shown_.data(), f.cells, size) != 0;
    rows_ = f.rows;
    columns_ = f.columns;
    monochrome_ = f.monochrome;
    if (cells && cursor_shown_ && !hide_.empty()) {
        out += hide_;  // no cursor flying over the screen while it is drawn
        cursor_shown_ = false;
    }
    for (int r = 0; cells && r < f.rows; ++r) {
        int at = -1;  // the column the terminal's cursor is in on this row, -1 unknown
        for (int c = 0; c < f.columns; ++c) {
            const size_t i = static_cast<size_t>((r * f.columns + c) * 2);
            if (!full && shown_[i] == f.cells[i] && shown_[i + 1] == f.cells[i + 1])
                continue;
            // Where the last cell of the screen would scroll it, it is not
            // drawn (it is the terminal's last when the sizes are the same).
            if (r + 1 == f.rows && c + 1 == f.columns && ti_.scrolls_at_corner())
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
        if (!cursor_shown_) {
            out += show_;
            cursor_shown_ = true;
        }
    } else if (cursor_shown_ && !hide_.empty()) {
        out += hide_;
        cursor_shown_ = false;
    }
    valid_ = true;
    return out;
}

}  // namespace pc
