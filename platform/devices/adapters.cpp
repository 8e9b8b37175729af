#include "devices/adapters.h"

namespace pc {

namespace {

// The EGA, VGA and MCGA decode the CGA's registers in their colour modes,
// as the program's use of them needs; only the CGA blanks its signal.
constexpr AdapterTraits kAdapters[] = {
    // adapter      name    mode  EGA info  1A00h  CGA ports  video enable
    {Adapter::Vga,  "vga",  3,    true,     0x08,  true,      false},
    {Adapter::Mcga, "mcga", 3,    false,    0x0C,  true,      false},
    {Adapter::Ega,  "ega",  3,    true,     0x00,  true,      false},
    {Adapter::Cga,  "cga",  3,    false,    0x00,  true,      true},
    {Adapter::Mda,  "mda",  7,    false,    0x00,  false,     false},
};

constexpr bool in_enum_order()
{
    for (int i = 0; i < static_cast<int>(std::size(kAdapters)); ++i)
        if (static_cast<int>(kAdapters[i].adapter) != i)
            return false;
    return true;
}
static_assert(in_enum_order());

}  // namespace

std::span<const AdapterTraits> adapters() { return kAdapters; }

const AdapterTraits& traits(Adapter a) { return kAdapters[static_cast<int>(a)]; }

}  // namespace pc
