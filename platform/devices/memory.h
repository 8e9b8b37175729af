// The PC's first megabyte of real-mode memory, with room for a segment:offset
// pair that runs past the top (as far as FFFF:FFFF), and a simple far heap.
// The megabyte is reserved from the host as zero pages that become resident
// only once they are touched: display memory, the BIOS data area, what the
// far heap hands out.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

// Zero-filled memory whose pages are committed by the host on first touch.
class LazyPages {
public:
    explicit LazyPages(size_t n);  // throws std::bad_alloc
    ~LazyPages();
    LazyPages(const LazyPages&) = delete;
    LazyPages& operator=(const LazyPages&) = delete;

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    uint8_t* data_;
    size_t size_;
};

class Memory {
public:
    static constexpr uint32_t kSize = 0x100000;          // 1 MiB
    static constexpr uint32_t kBiosData = 0x00400;       // segment 0x0040
    static constexpr uint32_t kDataSegment = 0x10000;    // the program's data, 64 KiB
    static constexpr uint32_t kHeapBase = 0x20000;       // far heap, below the shadow buffer
    static constexpr uint32_t kHeapTop = 0x90000;
    static constexpr uint32_t kShadow = 0x90000;         // multitasker shadow buffer
    static constexpr uint32_t kMonoText = 0xB0000;
    static constexpr uint32_t kColourText = 0xB8000;

    Memory() : bytes_(kSize + 0x10000) {}

    uint8_t* at(uint32_t linear) { return bytes_.data() + linear; }
    uint8_t* at(uint16_t seg, uint16_t off) { return at(linear(seg, off)); }
    static uint32_t linear(uint16_t seg, uint16_t off) { return (uint32_t{seg} << 4) + off; }

    // Linear address of a host pointer into this memory; owns() tells first.
    bool owns(const uint8_t* p) const { return p >= bytes_.data() && p < bytes_.data() + bytes_.size(); }
    uint32_t linear_of(const uint8_t* p) const { return static_cast<uint32_t>(p - bytes_.data()); }

    // Far heap: blocks are paragraph aligned and never freed.
    uint8_t* allocate(unsigned long n);
    void set_heap_limit(uint32_t bytes) { heap_limit_ = bytes; }

    // The program's data segment: blocks are paragraph aligned and never
    // freed; nullptr once the 64 KiB are given out.
    uint8_t* allocate_data(unsigned long n);

private:
    LazyPages bytes_;
    uint32_t heap_next_ = kHeapBase;
    uint32_t heap_limit_ = kHeapTop - kHeapBase;
    uint32_t data_next_ = kDataSegment;
};

}  // namespace pc
