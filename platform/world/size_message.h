// The message shown instead of the screen while the user's terminal is
// too small for the PC display, with the way out (F10): word-wrapped to the terminal's width, one
// line per row from the top, as many rows as the terminal has.
#pragma once

#include <string>
#include <vector>

namespace pc {

// The message's lines, one per row from the top. Auto-wrap is off in
// koltra's terminal, so no line is wider than `columns`, and there are no
// more lines than `rows`.
std::vector<std::string> size_message(int need_columns, int need_rows, int columns, int rows);

}  // namespace pc
