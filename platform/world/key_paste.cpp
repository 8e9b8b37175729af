/*
 * Turns the whole text into BIOS key codes up front, then moves them to the keyboard buffer as
 * time and space allow.
 */
#include "world/key_paste.h"

#include "world/key_table.h"

namespace pc {

namespace {

constexpr uint16_t kEnter = 0x1C0D;
constexpr uint16_t kTab = 0x0F09;

uint16_t code_of(unsigned char b)
{
    if (b == '\n')
        return kEnter;
    if (b == '\t')
        return kTab;
    // The scan code is the high byte: 'a' (scan 0x1E) gives 0x1E61.
    for (const CharKey& k : char_keys())
        if (static_cast<unsigned char>(k.ch) == b)
            return static_cast<uint16_t>(k.scan << 8 | b);
    return b;
}

}  // namespace

KeyPaste::KeyPaste(const std::string& text, unsigned char_ms, unsigned line_ms)
    : char_ms_(char_ms), line_ms_(line_ms)
{
    for (const char c : text)
        if (c != '\r' && c != '\0')
            keys_.push_back(code_of(static_cast<unsigned char>(c)));
}

void KeyPaste::feed(KeyboardBuffer& keyboard, uint64_t now)
{
    while (!keys_.empty() && now >= next_ && !keyboard.full()) {
        const uint16_t key = keys_.front();
        keys_.pop_front();
        keyboard.push(key);
        const unsigned pause = key == kEnter ? line_ms_ : char_ms_;
        // A pause puts next_ past now, which ends the loop after this key; without one, keys
        // follow until the buffer is full.
        if (pause)
            next_ = now + pause;
    }
}

int KeyPaste::due(uint64_t now) const
{
    if (keys_.empty())
        return -1;
    // Time alone counts: this is 0 even while a full buffer holds the key back.
    return now < next_ ? static_cast<int>(next_ - now) : 0;
}

}  // namespace pc
