// The keyboard BIOS codes of the PC's keys (scan code in the high byte,
// character in the low byte), as tables: keys with a character of their own
// on the US layout, named keys, and function keys, each with its codes with
// Shift, Ctrl and Alt as the BIOS reports them.
#pragma once

#include <termkey.h>

#include <cstdint>
#include <span>

namespace pc {

// A key of the main block that types `ch`. Ctrl and Alt codes are 0 where
// the BIOS reports nothing for that combination.
struct CharKey {
    char ch;
    uint8_t scan;
    uint16_t ctrl;
    uint16_t alt;
};

// A named key; a modifier column of 0 means the key reports its plain code
// with that modifier.
struct NamedKey {
    TermKeySym sym;
    uint16_t plain, shift, ctrl, alt;
};

struct FunctionKey {
    int number;
    uint16_t plain, shift, ctrl, alt;
};

std::span<const CharKey> char_keys();
std::span<const NamedKey> named_keys();
std::span<const FunctionKey> function_keys();

// The code of a decoded key, or 0 when the PC keyboard has none for it.
// Characters outside ASCII type their code page 437 byte with scan code 0,
// as the BIOS's Alt-and-keypad entry does.
uint16_t bios_code(const TermKeyKey& key);

}  // namespace pc
