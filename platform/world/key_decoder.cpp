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

// The bytes that follow a UTF-8 character's first byte `lead`, counted as
// libtermkey counts them (the old five- and six-byte forms too); 0 for a byte
// that starts no multi-byte character.
int continuation_bytes(unsigned char lead)
{
    if (lead >= 0xC0 && lead < 0xE0)
        return 1;
    if (lead >= 0xE0 && lead < 0xF0)
        return 2;
    if (lead >= 0xF0 && lead < 0xF8)
        return 3;
    if (lead >= 0xF8 && lead < 0xFC)
        return 4;
    if (lead >= 0xFC && lead < 0xFE)
        return 5;
    return 0;
}

bool is_continuation(unsigned char b) { return b >= 0x80 && b < 0xC0; }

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
    std::string pass;
    for (size_t i = 0; i < n; ++i)
        screen(static_cast<unsigned char>(bytes[i]), pass);
    feed(pass.data(), pass.size());
}

// Passes on every byte except the CSI sequences that are no key's. CSI is
// ESC [, or the 8-bit 0x9B where a key starts, as libtermkey reads it. Inside
// a UTF-8 character 0x9B is a continuation byte like any other (ě is C4 9B,
// ╛ E2 95 9B) and goes on with the character.
void KeyDecoder::screen(unsigned char b, std::string& pass)
{
    switch (held_state_) {
    case Held::None:
        if (utf8_left_ > 0 && is_continuation(b)) {
            --utf8_left_;
            pass.push_back(static_cast<char>(b));
            return;
        }
        utf8_left_ = continuation_bytes(b);
        if (b == 0x1B || b == 0x9B) {
            // What libtermkey holds must not run on into what is held here:
            // it is taken as it stands (ESC ESC [ A is Escape, then Up).
            feed(pass.data(), pass.size());
            pass.clear();
            if (waiting_)
                force();
            held_.assign(1, static_cast<char>(b));
            held_state_ = b == 0x1B ? Held::Escape : Held::Csi;
            odd_ = false;
            digits_ = 0;
        } else {
            pass.push_back(static_cast<char>(b));
        }
        return;
    case Held::Escape:
        if (b == '[') {
            held_.push_back('[');
            held_state_ = Held::Csi;
            return;
        }
        release(pass);
        screen(b, pass);
        return;
    case Held::Csi:
        if (b >= 0x40 && b <= 0x7F) {  // the final byte
            // CSI u names its key by the first number; without one
            // libtermkey hands over a key symbol it never set.
            const size_t intro = held_[0] == '\x1b' ? 2 : 1;
            if (b == 'u' && (held_.size() == intro || held_[intro] < '0' || held_[intro] > '9'))
                odd_ = true;
            if (!odd_) {
                pass += held_;
                pass.push_back(static_cast<char>(b));
            }
            held_.clear();
            held_state_ = Held::None;
            return;
        }
        if (b < '0' || b > ';')
            odd_ = true;
        // libtermkey's numbers overflow into wild indexes past 9 digits.
        digits_ = b >= '0' && b <= '9' ? digits_ + 1 : 0;
        if (digits_ > kLongestNumber)
            odd_ = true;
        if (held_.size() < kLongestCsi)
            held_.push_back(static_cast<char>(b));
        else
            odd_ = true;
        return;
    }
}

// What is held goes on as it is, unfinished; a CSI sequence that is no
// key's is dropped.
void KeyDecoder::release(std::string& pass)
{
    if (!odd_)
        pass += held_;
    held_.clear();
    held_state_ = Held::None;
    odd_ = false;
}

void KeyDecoder::feed(const char* bytes, size_t n)
{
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
    // Each key starts zeroed: libtermkey leaves fields unset for some
    // sequences (ESC [ ; u has a key symbol it never wrote).
    TermKeyResult r;
    for (;;) {
        TermKeyKey key{};
        if ((r = termkey_getkey(tk_, &key)) != TERMKEY_RES_KEY)
            break;
        queue(key);
    }
    waiting_ = r == TERMKEY_RES_AGAIN;
}

void KeyDecoder::flush()
{
    std::string pass;
    release(pass);
    feed(pass.data(), pass.size());
    force();
}

void KeyDecoder::force()
{
    for (;;) {
        TermKeyKey key{};
        if (termkey_getkey_force(tk_, &key) != TERMKEY_RES_KEY)
            break;
        queue(key);
    }
    waiting_ = false;
    // libtermkey has taken an unfinished character as it stands; a byte
    // that would have continued it now starts a key of its own.
    utf8_left_ = 0;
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
