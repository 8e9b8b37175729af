// The message shown instead of the screen while the user's terminal is
// smaller than the PC display: word-wrapped to the terminal's width, one
// line per row from the top, as many rows as the terminal has.
#pragma once

#include <string>

namespace pc {

// The whole message as terminal output: clear, cursor off, then each line
// placed with CUP. Auto-wrap is off in koltra's terminal, so no line may be
// wider than `columns`.
std::string size_message(int need_columns, int need_rows, int columns, int rows);

}  // namespace pc
