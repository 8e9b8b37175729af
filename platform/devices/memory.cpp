/*
 * Maps the pages behind the PC's memory and carves far-heap and data-segment blocks from them,
 * each region by advancing its own next-free address.
 */
#include "devices/memory.h"

#include <sys/mman.h>

#include <new>

namespace pc {

LazyPages::LazyPages(size_t n) : size_(n)
{
    void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    data_ = static_cast<uint8_t*>(p);
}

LazyPages::~LazyPages() { ::munmap(data_, size_); }

uint8_t* Memory::allocate(unsigned long n)
{
    const unsigned long rounded = (n + 15) & ~15UL;
    // The limit counts all bytes used since kHeapBase, this block included after rounding: 20
    // bytes take 32.
    if (rounded > kHeapTop - heap_next_ || heap_next_ - kHeapBase + rounded > heap_limit_)
        return nullptr;
    uint8_t* p = at(heap_next_);
    heap_next_ += static_cast<uint32_t>(rounded);
    return p;
}

uint8_t* Memory::allocate_data(unsigned long n)
{
    const unsigned long rounded = (n + 15) & ~15UL;
    // A refused request leaves data_next_ unmoved, so a smaller one can still succeed.
    if (rounded > kDataSegment + 0x10000 - data_next_)
        return nullptr;
    uint8_t* p = at(data_next_);
    data_next_ += static_cast<uint32_t>(rounded);
    return p;
}

}  // namespace pc
