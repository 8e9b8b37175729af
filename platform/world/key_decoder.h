// Turns the bytes the user's terminal sends into keyboard BIOS codes.
// libtermkey decodes the terminal's key sequences (from the terminal's
// terminfo entry and the common CSI/SS3 forms, keypad keys apart in
// application keypad mode); the key tables give each decoded key its code.
//
// A lone ESC could be the start of a sequence: it waits for wait_ms() and is
// then taken as the Escape key (flush()). ESC and a key within that time
// (Alt with the key, or Escape typed just before it) are both keys.
//
// libtermkey (0.22) reads far past its key tables on a CSI sequence that
// carries a private marker or an intermediate byte and ends in a cursor or
// function key letter (ESC [ ) C, ESC [ ? 5 A), and crashes. No terminal
// sends a key that way: its keys' CSI sequences hold only digits, ';' and
// ':', with numbers of at most 9 digits (longer ones overflow into wild
// indexes), and CSI u starts with a number (ESC [ ; u leaves libtermkey's
// key symbol unset). So a CSI sequence is held here until its final byte (libtermkey's
// final: any byte 0x40 to 0x7F, whatever comes between) and any other one is
// dropped whole, never reaching libtermkey.
//
// The terminal's bytes are UTF-8. The 8-bit CSI 0x9B is one only where a key
// starts: inside a character (ě, ś, Л, ╛) it is a continuation byte.
#pragma once

#include <termkey.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace pc {

class KeyDecoder {
public:
    explicit KeyDecoder(const char* term);
    ~KeyDecoder();
    KeyDecoder(const KeyDecoder&) = delete;
    KeyDecoder& operator=(const KeyDecoder&) = delete;

    // Decodes `n` bytes; the codes of complete keys are queued.
    void push(const char* bytes, size_t n);
    // True while a partial sequence waits for more bytes.
    bool waiting() const { return waiting_ || held_state_ != Held::None; }
    int wait_ms() const;
    // Takes what is pending as keys of its own (after the wait has passed).
    void flush();

    bool empty() const { return codes_.empty(); }
    size_t size() const { return codes_.size(); }
    uint16_t front() const { return codes_.front(); }
    void pop() { codes_.pop_front(); }

    static constexpr size_t kLongestCsi = 32;  // longer ones are no key
    static constexpr int kLongestNumber = 9;

private:
    void screen(unsigned char b, std::string& pass);
    void release(std::string& pass);
    void feed(const char* bytes, size_t n);
    void force();
    void take_keys();
    void queue(TermKeyKey key);

    TermKey* tk_;
    bool waiting_ = false;
    enum class Held { None, Escape, Csi } held_state_ = Held::None;
    std::string held_;  // ESC, or a CSI and what followed it, not yet passed on
    bool odd_ = false;  // the held CSI sequence is not a key's
    int digits_ = 0;    // of the number the held CSI sequence is in
    int utf8_left_ = 0;  // continuation bytes still to come of a UTF-8 character
    std::deque<uint16_t> codes_;
};

}  // namespace pc
