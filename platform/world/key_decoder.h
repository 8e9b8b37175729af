// Turns the bytes the user's terminal sends into keyboard BIOS codes.
// libtermkey decodes the terminal's key sequences (from the terminal's
// terminfo entry and the common CSI/SS3 forms, keypad keys apart in
// application keypad mode); the key tables give each decoded key its code.
//
// A lone ESC could be the start of a sequence: it waits for wait_ms() and is
// then taken as the Escape key (flush()). ESC and a key within that time
// (Alt with the key, or Escape typed just before it) are both keys, a
// cursor or function key's sequence included.
#pragma once

#include <termkey.h>

#include <cstddef>
#include <cstdint>
#include <deque>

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
    bool waiting() const { return waiting_; }
    int wait_ms() const;
    // Takes what is pending as keys of its own (after the wait has passed).
    void flush();

    bool empty() const { return codes_.empty(); }
    size_t size() const { return codes_.size(); }
    uint16_t front() const { return codes_.front(); }
    void pop() { codes_.pop_front(); }

private:
    void feed(const char* bytes, size_t n);
    void take_keys();
    void queue(TermKeyKey key);

    TermKey* tk_;
    bool waiting_ = false;
    std::deque<uint16_t> codes_;
};

}  // namespace pc
