// The keyboard BIOS codes of the PC's keys (scan code in the high byte,
// character in the low byte), as tables: keys with a character of their own
// on the US layout, named keys, and function keys, each with its codes with
// Shift, Ctrl and Alt as the BIOS reports them.
//
// Terminals send Alt with a character (and with Esc, Enter, Tab, Backspace)
// as ESC and then the key, which is also what Escape typed just before the
// key gives. Such a key is taken as the Escape key and then the key itself,
// so that the host receives the bytes the terminal sent.
//
// On keyboards without a keypad, Ctrl with F1 to F12 and Shift with F11 and
// F12 give the keypad's codes (see kKeypadStandIns).
#pragma once

#include <termkey.h>

#include <cstdint>
#include <span>

namespace pc {

// A key of the main block that types `ch`. The Ctrl code is 0 where the BIOS
// reports nothing for that combination.
struct CharKey {
    char ch;
    uint8_t scan;
    uint16_t ctrl;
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

// True when the terminal sent `key` as ESC and then a key of its own.
bool escape_prefixed(const TermKeyKey& key);

// The code of a decoded key (an escape-prefixed one with its Alt taken off
// first), or 0 when the PC keyboard has none for it. Characters outside
// ASCII type their code page 437 byte with scan code 0, as the BIOS's
// Alt-and-keypad entry does.
uint16_t bios_code(const TermKeyKey& key);

}  // namespace pc
