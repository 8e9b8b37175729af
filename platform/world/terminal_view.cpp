/*
 * Fits the display to the terminal in two steps. fit() records whether it goes whole, one row
 * short or not at all; frame() relies on those flags and either passes the display's own cells
 * through or copies them without one row. So fit() must run again whenever either size changes.
 */
#include "world/terminal_view.h"

#include <cstring>

#include "world/size_message.h"

namespace pc {

Frame frame_of(const Display& d)
{
    return {d.cells(), d.rows(), d.columns(), d.cursor_row(), d.cursor_col(), d.cursor_visible(), d.monochrome()};
}

void TerminalView::fit(int columns, int rows, const Display& d)
{
    const int display_rows = d.rows();
    need_columns_ = d.columns();
    need_rows_ = display_rows - 1;
    columns_ = columns;
    rows_ = rows;
    // For an 80x25 display, 80x24 is short and 80x23 or 79x25 is too small.
    too_small_ = columns < d.columns() || rows < display_rows - 1;
    short_ = !too_small_ && rows < display_rows;
}

std::vector<std::string> TerminalView::too_small_message() const
{
    return size_message(need_columns_, need_rows_, columns_, rows_);
}

int TerminalView::row_left_out(const Display& d) const
{
    const uint8_t* cells = d.cells();
    const size_t columns = static_cast<size_t>(d.columns());
    // An empty mode line matches any screen; one wider than the row matches none.
    bool mode_line = mode_line_.size() <= columns;
    for (size_t i = 0; mode_line && i < mode_line_.size(); ++i)
        mode_line = cells[2 * i] == static_cast<uint8_t>(mode_line_[i]);
    if (mode_line)
        return 0;
    for (int r = d.rows() - 2; r > 0; --r) {
        const uint8_t* row = cells + 2 * columns * static_cast<size_t>(r);
        bool blank = true;
        for (size_t c = 0; blank && c < columns; ++c)
            blank = row[2 * c] == ' ' || row[2 * c] == 0;
        if (blank)
            return r;
    }
    return d.rows() - 1;
}

Frame TerminalView::frame(const Display& d)
{
    Frame f = frame_of(d);
    if (!short_)
        return f;
    const int out = row_left_out(d);
    const size_t row_bytes = 2 * static_cast<size_t>(f.columns);
    const size_t before = row_bytes * static_cast<size_t>(out);
    // With 25 rows of 80 columns and row 10 out, 1600 bytes go before it and 2240 after, 24 rows
    // in all.
    const size_t after = row_bytes * static_cast<size_t>(f.rows - 1 - out);
    cells_.resize(before + after);
    std::memcpy(cells_.data(), f.cells, before);
    std::memcpy(cells_.data() + before, f.cells + before + row_bytes, after);
    f.cells = cells_.data();
    f.rows -= 1;
    // Rows below the gap have moved up by one, and the cursor with them.
    if (f.cursor_row == out)
        f.cursor_visible = false;
    else if (f.cursor_row > out)
        --f.cursor_row;
    return f;
}

}  // namespace pc
