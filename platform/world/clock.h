// Monotonic time, read through the vDSO: no system call.
#pragma once

#include <time.h>

#include <cstdint>

namespace pc {

inline uint64_t monotonic_ns()
{
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

inline uint64_t monotonic_ms() { return monotonic_ns() / 1000000u; }

}  // namespace pc
