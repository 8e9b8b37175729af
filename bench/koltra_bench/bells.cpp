/*
 * Writes text strewn with BELs to a file in the run's directory and has koltra interpret it once
 * for the time and CPU. A second koltra then gets the same file as a flood while keys are timed.
 */
#include "bells.h"

#include <cstdio>
#include <fstream>
#include <string>

#include "end_to_end.h"
#include "resources.h"
#include "streams.h"

namespace koltra_bench {

namespace {

// The keys typed while the host writes.
constexpr int kBellKeys = 50;

}  // namespace

int bells(const Setup& s, size_t bels, size_t size)
{
    const std::string path = s.dir + "/bells";
    const std::string bytes = bench::with_bells(size, bels);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const Run k = koltra_run(s, path, size);
    const Latency l = key_run(s, kBellKeys, path);
    std::printf("\n%zu KiB of text with %zu BELs, end to end\n", size >> 10, bels);
    // The rate is turned back into seconds: 1048576 bytes at 10 MB/s give 0.105. A failed run has
    // mbs 0, hence the branch.
    if (k.ok)
        std::printf("  %-34s%10.3f\n  %-34s%10.2f\n", "seconds", size / k.mbs / 1e6, "koltra CPU s", k.cpu_s);
    else
        std::printf("  %-34s%10s\n", "seconds", "no answer");
    std::printf("  %-34s%10.3f\n  %-34s%10.3f\n\n", "key to host ms meanwhile, median", l.median_ms,
                "key to host ms meanwhile, 99th pct", l.p99_ms);
    return k.ok ? 0 : 1;
}

}  // namespace koltra_bench
