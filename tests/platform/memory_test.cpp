// The PC's memory: the megabyte reads as zero and costs the host only the
// pages the program touches.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "devices/memory.h"

namespace {

// Resident host pages under [from, to).
size_t resident_pages(const uint8_t* from, const uint8_t* to)
{
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t start = reinterpret_cast<uintptr_t>(from) & ~(page - 1);
    const size_t n = (reinterpret_cast<uintptr_t>(to) - start + page - 1) / page;
    std::vector<unsigned char> in(n);
    if (::mincore(reinterpret_cast<void*>(start), n * page, in.data()) != 0)
        return SIZE_MAX;
    size_t count = 0;
    for (unsigned char b : in)
        count += b & 1;
    return count;
}

TEST(Memory, OnlyTouchedPagesAreResident)
{
    pc::Memory mem;
    const uint8_t* begin = mem.at(0);
    const uint8_t* end = mem.at(pc::Memory::kSize);
    EXPECT_EQ(resident_pages(begin, end), 0u);
    EXPECT_EQ(*mem.at(0x50000), 0);  // a read of an untouched page sees zero
    *mem.at(pc::Memory::kBiosData) = 1;
    *mem.at(pc::Memory::kColourText) = 'A';
    uint8_t* block = mem.allocate(100);
    ASSERT_NE(block, nullptr);
    block[0] = 1;
    EXPECT_LE(resident_pages(begin, end), 4u);  // the three pages written and the one read
}

}  // namespace
