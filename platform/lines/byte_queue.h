// The bytes a line holds on their way, first in first out: taken from the
// front, put at the back. It grows as it must and, once empty, gives back
// what it grew beyond `keep` bytes, so that a burst (a paste, a host held
// for a while) costs memory only while it lasts.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace pc {

class ByteQueue {
public:
    explicit ByteQueue(size_t keep) : keep_(keep), bytes_(keep) {}

    const uint8_t* data() const { return bytes_.data() + head_; }
    size_t size() const { return tail_ - head_; }
    bool empty() const { return head_ == tail_; }

    // Room for `n` more bytes at the back: write them there, then commit
    // those written. The room and data() stay valid until the next change.
    uint8_t* room(size_t n)
    {
        if (bytes_.size() - tail_ < n) {
            // Moved to the front only when at least as much was taken as
            // is left, so that each byte is moved a bounded number of times.
            if (head_ != 0 && head_ >= size()) {
                std::memmove(bytes_.data(), data(), size());
                tail_ -= head_;
                head_ = 0;
            }
            if (bytes_.size() - tail_ < n)
                bytes_.resize(std::max(bytes_.size() * 2, tail_ + n));
        }
        return bytes_.data() + tail_;
    }
    void commit(size_t n) { tail_ += n; }
    void append(const void* p, size_t n)
    {
        std::memcpy(room(n), p, n);
        commit(n);
    }
    void drop_front(size_t n)
    {
        head_ += n;
        if (head_ == tail_)
            clear();
    }
    void clear()
    {
        head_ = tail_ = 0;
        if (bytes_.size() > keep_)
            std::vector<uint8_t>(keep_).swap(bytes_);
    }

private:
    size_t keep_;
    std::vector<uint8_t> bytes_;
    size_t head_ = 0, tail_ = 0;
};

}  // namespace pc
