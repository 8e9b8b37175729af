#include "devices/display.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace pc {

namespace {

// The CGA mode-select value the BIOS programs for each text mode.
constexpr uint8_t kModeSelect[8] = {0x2C, 0x28, 0x2D, 0x29, 0x2A, 0x2E, 0x1E, 0x29};

int columns_of(int mode) { return (mode == 0 || mode == 1) ? 40 : 80; }

}  // namespace

Display::Display(Memory& mem, const VideoConfig& config)
    : mem_(mem), config_(config), traits_(traits(config.adapter))
{
    mode_ = config.mode >= 0 ? config.mode : traits_.start_mode;
    columns_ = columns_of(mode_);
    bios_cursor_ = mem_.at(0x0040, 0x0050);
    mode_select_ = kModeSelect[mode_ & 7];
    for (int i = 0; i < kRows * columns_; ++i) {
        cells()[i * 2] = ' ';
        cells()[i * 2 + 1] = config.initial_attr;
    }
    // BIOS data area: mode, columns, rows - 1, EGA information byte.
    *mem_.at(0x0040, 0x0049) = static_cast<uint8_t>(mode_);
    *mem_.at(0x0040, 0x004A) = static_cast<uint8_t>(columns_);
    *mem_.at(0x0040, 0x0084) = kRows - 1;
    *mem_.at(0x0040, 0x0087) = traits_.ega_information ? 0x60 : 0x00;  // bit 3 clear: the EGA is active
    if (config.multitasker)
        std::memcpy(mem_.at(kShadowSeg, 0), cells(), kRows * columns_ * 2);
}

void Display::int10_other(Regs& r)
{
    switch (hibyte(r.ax)) {
    case 0x06:  // scroll window up
    case 0x07:  // scroll window down
        scroll(hibyte(r.ax) == 0x06, lobyte(r.ax), hibyte(r.bx), hibyte(r.cx), lobyte(r.cx), hibyte(r.dx),
               lobyte(r.dx));
        return;
    case 0x08:  // read character and attribute at the cursor
        if (cursor_row() < kRows && cursor_col() < columns_) {
            const uint8_t* c = cell(cursor_row(), cursor_col());
            r.ax = makeword(c[1], c[0]);
        } else {
            r.ax = makeword(config_.initial_attr, ' ');
        }
        return;
    case 0x0F:  // get video mode
        r.ax = makeword(static_cast<uint8_t>(columns_), static_cast<uint8_t>(mode_));
        r.bx = static_cast<uint16_t>(r.bx & 0x00FF);  // page 0
        return;
    case 0x12:  // alternate select; BL=10h: EGA information
        if (lobyte(r.bx) == 0x10 && traits_.ega_information) {
            r.bx = makeword(0x00, 0x03);  // colour, 256K
            r.cx = makeword(0x00, 0x09);  // switch settings: enhanced colour display
        }
        return;
    case 0x1A:  // display combination code
        if (lobyte(r.ax) == 0x00 && traits_.display_code != 0) {
            r.ax = makeword(hibyte(r.ax), 0x1A);
            r.bx = makeword(0x00, traits_.display_code);
        }
        return;
    case 0xFF: {  // multitasker: update display from the shadow buffer
        if (!config_.multitasker || r.es != kShadowSeg)
            return;
        const unsigned size = kRows * columns_ * 2;
        const unsigned from = r.di;
        const unsigned bytes = std::min<unsigned>(r.cx * 2u, from < size ? size - from : 0);
        std::memcpy(cells() + from, mem_.at(kShadowSeg, 0) + from, bytes);
        ++shadow_updates_;
        return;
    }
    default:
        return;
    }
}

void Display::scroll(bool up, uint8_t lines, uint8_t attr, int top, int left, int bottom, int right)
{
    bottom = std::min(bottom, kRows - 1);
    right = std::min(right, columns_ - 1);
    if (top > bottom || left > right)
        return;
    const int height = bottom - top + 1;
    const int width = right - left + 1;
    const int n = (lines == 0 || lines >= height) ? height : lines;
    const int kept = height - n;
    const size_t row_bytes = static_cast<size_t>(width) * 2;
    const ptrdiff_t pitch = static_cast<ptrdiff_t>(columns_) * 2;
    uint8_t* const window = cell(top, left);
    if (kept > 0) {
        if (width == columns_ && !up) {
            // Whole rows lie back to back in display memory: one block move.
            std::memmove(window + n * pitch, window, kept * row_bytes);
        } else {
            // Row by row, each from rows that do not overlap it. Upwards this
            // is also quicker than one overlapping block move, which copies
            // at half speed on the hosts measured.
            const ptrdiff_t step = up ? pitch : -pitch;
            uint8_t* dst = up ? window : window + (height - 1) * pitch;
            for (int i = 0; i < kept; ++i, dst += step)
                std::memcpy(dst, dst + n * step, row_bytes);
        }
    }
    // A row of blanks in the fill attribute, copied into each blanked row.
    const uint16_t blank = std::bit_cast<uint16_t>(std::array<uint8_t, 2>{' ', attr});
    uint16_t pattern[kMaxColumns];
    std::fill_n(pattern, width, blank);
    uint8_t* row = up ? window + kept * pitch : window;
    for (int i = 0; i < n; ++i, row += pitch)
        std::memcpy(row, pattern, row_bytes);
    mirror_to_shadow(top, left, bottom, right);
}

void Display::mirror_to_shadow(int top, int left, int bottom, int right)
{
    // The multitasker applies BIOS output to the program's virtual screen
    // too: the cells the call changed.
    if (!config_.multitasker)
        return;
    const unsigned from = static_cast<unsigned>(top * columns_ + left) * 2;
    uint8_t* shadow = mem_.at(kShadowSeg, 0);
    if (left == 0 && right == columns_ - 1) {
        std::memcpy(shadow + from, cells() + from, static_cast<size_t>(bottom - top + 1) * columns_ * 2);
        return;
    }
    for (int row = top; row <= bottom; ++row) {
        const unsigned at = static_cast<unsigned>(row * columns_ + left) * 2;
        std::memcpy(shadow + at, cells() + at, static_cast<size_t>(right - left + 1) * 2);
    }
}

uint8_t Display::read_port(uint16_t port)
{
    if (!traits_.cga_ports)
        return 0xFF;  // nothing decodes them
    if (port == kCgaStatus) {
        // Horizontal retrace toggles at every read, a vertical retrace lasts
        // four reads in sixteen, so that every wait for either ends soon.
        const unsigned n = status_reads_++;
        return static_cast<uint8_t>(0xF0 | ((n & 1) ? 0x01 : 0x00) | ((n & 15) < 4 ? 0x09 : 0x00));
    }
    return 0xFF;  // the mode-select register is write-only
}

void Display::write_port(uint16_t port, uint8_t value)
{
    if (!traits_.cga_ports || port != kCgaMode)
        return;
    mode_select_ = value;
}

void Display::teletype(uint8_t c)
{
    switch (c) {
    case 0x07:
        if (bell_)
            bell_();
        return;
    case 0x08:
        if (cursor_col() > 0)
            set_cursor(cursor_row(), cursor_col() - 1);
        return;
    case 0x0D:
        set_cursor(cursor_row(), 0);
        return;
    case 0x0A:
        if (cursor_row() >= kRows - 1) {
            scroll(true, 1, cell(kRows - 1, 0)[1], 0, 0, kRows - 1, columns_ - 1);
            set_cursor(kRows - 1, cursor_col());
        } else {
            set_cursor(cursor_row() + 1, cursor_col());
        }
        return;
    default:
        break;
    }
    int row = std::min(cursor_row(), kRows - 1);
    int col = std::min(cursor_col(), columns_ - 1);
    cell(row, col)[0] = c;  // the teletype keeps the cell's attribute
    mirror_to_shadow(row, col, row, col);
    if (++col >= columns_) {
        col = 0;
        if (++row >= kRows) {
            scroll(true, 1, cell(kRows - 1, 0)[1], 0, 0, kRows - 1, columns_ - 1);
            row = kRows - 1;
        }
    }
    set_cursor(row, col);
}

std::string Display::row_text(int row) const
{
    std::string s;
    const uint8_t* p = cells() + row * columns_ * 2;
    for (int c = 0; c < columns_; ++c)
        s.push_back(static_cast<char>(p[c * 2]));
    return s;
}

}  // namespace pc
