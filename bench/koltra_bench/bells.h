// Bells: KIB KiB of text with BELS BELs spread among it, as cat of a binary
// sends it: the host's time from its first write to the identification
// answer, end to end as in end_to_end.h, and a key's way to the host while
// the host writes the same stream over and over.
#pragma once

#include <cstddef>

#include "setup.h"

namespace koltra_bench {

// As many BELs as /usr/bin/ls holds, in 1 MiB.
constexpr size_t kDefaultBels = 327;
constexpr size_t kDefaultBellKib = 1024;

int bells(const Setup& s, size_t bels, size_t size);

}  // namespace koltra_bench
