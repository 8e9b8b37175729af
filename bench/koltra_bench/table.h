// The whole table of `make bench`: the end-to-end rows (end_to_end.h), the
// in-process rows (in_process.h), idle, memory and keys (resources.h), and
// the targets (targets.h), every figure measured in this run.
#pragma once

#include <cstddef>

#include "setup.h"

namespace koltra_bench {

int table(const Setup& s, size_t size, int rounds);

}  // namespace koltra_bench
