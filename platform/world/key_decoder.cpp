#include "world/key_decoder.h"

#include <cstring>
#include <new>

#include "world/key_table.h"

namespace pc {

namespace {

constexpr uint16_t kEscape = 0x011B;

// terminfo names the keypad's Enter (ESC O M in application keypad mode)
// as the Enter key; without that entry it is decoded as keypad Enter, as it
// is on terminals whose entry does not name it.
const char* without_key_enter(const char* name, const char* value, void*)
{
    return std::strcmp(name, "key_enter") == 0 ? nullptr : value;
}

}  // namespace

KeyDecoder::KeyDecoder(const char* term)
    : tk_(termkey_new_abstract(term ? term : "",
                               TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_NOTERMIOS | TERMKEY_FLAG_CTRLC | TERMKEY_FLAG_NOSTART))
{
    if (!tk_)
        throw std::bad_alloc();
    termkey_hook_terminfo_getstr(tk_, without_key_enter, nullptr);
    termkey_start(tk_);
    // DEL is what terminals send for the Backspace key.
    termkey_set_canonflags(tk_, termkey_get_canonflags(tk_) | TERMKEY_CANON_DELBS);
}

KeyDecoder::~KeyDecoder() { termkey_destroy(tk_); }

int KeyDecoder::wait_ms() const { return termkey_get_waittime(tk_); }

void KeyDecoder::push(const char* bytes, size_t n)
{
    // An ESC never continues a sequence still open before it: what is
    // pending is a key of its own. libtermkey would read ESC ESC [ A as Up
    // with Alt, and Escape typed just before a cursor or function key would
    // be lost with that key. (Alt with a key, ESC and the key, is taken
    // apart the same way in queue().)
    size_t start = 0;
    for (size_t i = 1; i <= n; ++i) {
        if (i == n || bytes[i] == '\x1b') {
            feed(bytes + start, i - start);
            start = i;
        }
    }
}

void KeyDecoder::feed(const char* bytes, size_t n)
{
    if (n > 0 && bytes[0] == '\x1b' && waiting_)
        flush();
    while (n > 0) {
        const size_t took = termkey_push_bytes(tk_, bytes, n);
        take_keys();
        if (took == 0 || took == static_cast<size_t>(-1))
            break;
        bytes += took;
        n -= took;
    }
}

void KeyDecoder::take_keys()
{
    TermKeyKey key;
    TermKeyResult r;
    while ((r = termkey_getkey(tk_, &key)) == TERMKEY_RES_KEY)
        queue(key);
    waiting_ = r == TERMKEY_RES_AGAIN;
}

void KeyDecoder::flush()
{
    TermKeyKey key;
    while (termkey_getkey_force(tk_, &key) == TERMKEY_RES_KEY)
        queue(key);
    waiting_ = false;
}

void KeyDecoder::queue(TermKeyKey key)
{
    if (escape_prefixed(key)) {
        codes_.push_back(kEscape);
        key.modifiers &= ~TERMKEY_KEYMOD_ALT;
    }
    if (const uint16_t code = bios_code(key))
        codes_.push_back(code);
}

}  // namespace pc
