/*
 * Measures what koltra uses when idle and how long a typed key takes to reach the host. Both runs
 * start koltra on a pseudo-terminal, let it settle while draining it, and only then measure. For
 * keys, this process notes when it types each one and the host notes when each arrives; the two
 * lists are matched by position afterwards. Draining goes on through every wait, so that koltra
 * never stalls on its output.
 */
#include "resources.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <vector>

#include <unistd.h>

#include "process.h"
#include "pty_child.h"

namespace koltra_bench {

namespace {

// koltra's start-up, left out of the idle figures.
constexpr uint64_t kIdleSettleNs = 1 * kNsPerS;
// How long the keys' host has to start, and to report after the last key.
constexpr uint64_t kKeysReadyNs = 10 * kNsPerS;
constexpr uint64_t kKeysReportNs = 5 * kNsPerS;
// Between the host's start and the first key, and between two keys.
constexpr uint64_t kKeysSettleNs = 300 * kNsPerMs;
constexpr uint64_t kKeyIntervalNs = 10 * kNsPerMs;

long context_switches(pid_t pid)
{
    // Both counts together give the times the process left a processor, whether it slept or was
    // preempted.
    return status_field(pid, "voluntary_ctxt_switches:") + status_field(pid, "nonvoluntary_ctxt_switches:");
}

}  // namespace

Idle idle_run(const Setup& s, int seconds)
{
    ::chdir(s.dir.c_str());
    PtyChild k({s.koltra}, koltra_env(s, "exec:exec sleep 600"), kKoltraColumns, kKoltraRows);
    const uint64_t settle = now_ns() + kIdleSettleNs;
    while (now_ns() < settle)
        k.drain(50);
    // First readings after settling; subtracting them leaves start-up out of the figures.
    const uint64_t cpu0 = run_ns(k.pid());
    const long sw0 = context_switches(k.pid());
    const uint64_t until = now_ns() + static_cast<uint64_t>(seconds) * kNsPerS;
    while (now_ns() < until)
        k.drain(100);
    Idle i;
    i.cpu_ms = (run_ns(k.pid()) - cpu0) / 1e6;
    const long sw1 = context_switches(k.pid());
    i.wakeups = double(sw1 - sw0) / seconds;
    i.peak_kib = status_field(k.pid(), "VmHWM:");
    k.end();
    return i;
}

Latency key_run(const Setup& s, int n, const std::string& flood)
{
    const std::string result = s.dir + "/keys.result";
    std::remove(result.c_str());
    // Both files are waited for below, so leftovers from an earlier run would end those waits too
    // early.
    std::remove((result + ".ready").c_str());
    const std::string com1 = "exec:exec '" + s.self + "' keys " + std::to_string(n) + " '" + result + "'" +
                             (flood.empty() ? "" : " '" + flood + "'");
    ::chdir(s.dir.c_str());
    PtyChild k({s.koltra}, koltra_env(s, com1), kKoltraColumns, kKoltraRows);
    Latency l;
    uint64_t deadline = now_ns() + kKeysReadyNs;
    while (!exists(result + ".ready") && now_ns() < deadline)
        k.drain(10);
    const uint64_t settle = now_ns() + kKeysSettleNs;
    while (now_ns() < settle)
        k.drain(10);
    std::vector<uint64_t> sent;
    for (int i = 0; i < n; ++i) {
        sent.push_back(now_ns());
        k.type("a");
        // The next key is due 10 ms after this one was sent, not after the drain returns, so
        // draining time doesn't add to the interval.
        const uint64_t next = sent.back() + kKeyIntervalNs;
        while (now_ns() < next)
            k.drain(1);
    }
    deadline = now_ns() + kKeysReportNs;
    while (!exists(result) && now_ns() < deadline)
        k.drain(10);
    std::istringstream got(read_file(result));
    std::vector<double> ms;
    unsigned long long t;
    // Line i of the result belongs to key i. The subtraction works across processes because
    // CLOCK_MONOTONIC is the same for the whole system.
    for (size_t i = 0; i < sent.size() && got >> t; ++i)
        ms.push_back((t - sent[i]) / 1e6);
    // With any arrival missing, the figures stay unset rather than come from a partial list.
    if (ms.size() == sent.size()) {
        std::sort(ms.begin(), ms.end());
        l.median_ms = ms[ms.size() / 2];
        // For 50 keys the index is 50 * 99 / 100 = 49, the slowest key; the median above is
        // element 25.
        l.p99_ms = ms[ms.size() * 99 / 100];
    }
    k.end();
    return l;
}

}  // namespace koltra_bench
