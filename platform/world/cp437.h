// Code page 437 to Unicode, and UTF-8 for the user's terminal.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace pc {

// The glyph of each character byte, one row per byte in cp437_table.cpp.
extern const std::array<char32_t, 256> kCp437;

// Appends `c` to `out` as UTF-8.
void append_utf8(std::string& out, char32_t c);

// The character byte whose glyph is `c`, or -1 when code page 437 has none.
// Control glyphs (0x01-0x1F, 0x7F) are not looked for: a typed character
// never stands for a control code.
int cp437_of(char32_t c);

}  // namespace pc
