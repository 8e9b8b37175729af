// Idle: koltra with a host that sends nothing, its run time over a span and
// its context switches (wake-ups). Peak RSS: VmHWM. Key latency: a key
// written to koltra's terminal until the host has read it, with a host that
// sends nothing and with one that writes a stream meanwhile as fast as
// koltra takes it.
#pragma once

#include <string>

#include "setup.h"

namespace koltra_bench {

struct Idle {
    double cpu_ms = 0, wakeups = 0;
    long peak_kib = 0;
};

// A host that sends nothing: run time and context switches over `seconds`.
Idle idle_run(const Setup& s, int seconds);

// Key latency: a key every 10 ms, timed until the host has read it.
struct Latency {
    double median_ms = -1, p99_ms = -1;
};

// `n` keys; with a `flood` stream the host writes it all the while.
Latency key_run(const Setup& s, int n, const std::string& flood = {});

}  // namespace koltra_bench
