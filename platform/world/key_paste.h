// A text file typed into the program's keyboard as if by the user, a key
// at a time as the buffer takes it, with an optional pause after each
// character and after each line for targets with small input buffers.
// A line feed is the Enter key (a carriage return before it is dropped),
// a tab the Tab key, and each other byte the key of the US layout that
// types it, or its character with no scan code.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "devices/keyboard.h"

namespace pc {

class KeyPaste {
public:
    KeyPaste(const std::string& text, unsigned char_ms, unsigned line_ms);

    bool done() const { return keys_.empty(); }
    size_t left() const { return keys_.size(); }
    // The keys that are due at `now` into `keyboard`, as far as it takes them.
    void feed(KeyboardBuffer& keyboard, uint64_t now);
    // Milliseconds until the next key is due, -1 when none is left.
    int due(uint64_t now) const;

private:
    std::deque<uint16_t> keys_;
    unsigned char_ms_, line_ms_;
    uint64_t next_ = 0;
};

}  // namespace pc
