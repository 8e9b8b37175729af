/*
 * Drives all the runs, prints their figures and then judges them against the targets. Each stream
 * goes end to end through the bare pty, tmux and koltra, then through the in-process calls; the
 * idle and key runs follow once the streams are done. Results sit in arrays indexed by stream, and
 * the printing only reads them, so a ratio or verdict rests on the same measurements as the rows
 * above it.
 */
#include "table.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "end_to_end.h"
#include "in_process.h"
#include "resources.h"
#include "streams.h"
#include "targets.h"

namespace koltra_bench {

namespace {

// The idle span, and the keys timed with and without a flood.
constexpr int kIdleSeconds = 10;
// At a key every 10 ms, 200 keys take about two seconds, and the 99th percentile rests on the
// slowest two or so.
constexpr int kKeys = 200;

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

}  // namespace

int table(const Setup& s, size_t size, int rounds)
{
    const Streams streams = make_streams(s, size);
    const std::string* bytes = streams.bytes;
    const std::string* paths = streams.paths;
    // Index i is the same stream in every array and follows bench::kStreams, which names the
    // target lines; the column heading below is written by hand in that order.
    Run k[kStreamCount], t[kStreamCount], b[kStreamCount];
    double kin[kStreamCount], kring[kStreamCount], vin[kStreamCount];
    Program kprog[kStreamCount];
    long peak = 0;
    for (int i = 0; i < kStreamCount; ++i) {
        // The three take turns, round after round, so that what the machine
        // does meanwhile falls on all of them alike.
        std::vector<Run> br, tr, kr;
        for (int r = 0; r < rounds; ++r) {
            br.push_back(bare_run(s, paths[i], size));
            tr.push_back(tmux_run(s, paths[i], size));
            kr.push_back(koltra_run(s, paths[i], size));
        }
        b[i] = median(br);
        t[i] = median(tr);
        k[i] = median(kr);
        // Only the peak in the median result counts, so a single round's higher peak can go
        // unseen.
        peak = std::max(peak, k[i].peak_kib);
        // The in-process calls stand outside the rounds loop: `rounds` has no effect on them.
        kin[i] = in_child([&] { return koltra_interpreter(bytes[i]); });
        kring[i] = in_child([&] { return koltra_from_ring(bytes[i]); });
        vin[i] = in_child([&] { return libvterm(bytes[i]); });
        kprog[i] = in_child([&] { return koltra_program(bytes[i]); });
    }
    const Idle idle = idle_run(s, kIdleSeconds);
    const Latency lat = key_run(s, kKeys);
    // The flood is the text stream; its latencies are printed but have no target.
    const Latency flood_lat = key_run(s, kKeys, paths[0]);

    // Calls `value` once per stream; `fmt` must match the type it returns, a double for the
    // ratios.
    const auto row = [&](const char* name, auto value, const char* fmt) {
        std::printf("  %-34s", name);
        for (int i = 0; i < kStreamCount; ++i)
            std::printf(fmt, value(i));
        std::printf("\n");
    };
    std::printf("\nkoltra benchmarks: %zu MiB streams, MB = 10^6 bytes, each figure from this run\n\n", size >> 20);
    std::printf("  %-34s%10s%10s%10s\n", "", "text", "app", "scroll");
    std::printf("end to end, MB/s (each figure the median of %d rounds)\n", rounds);
    row("koltra (exec: host, drawn to a pty)", [&](int i) { return k[i].ok ? k[i].mbs : 0.0; }, "%10.1f");
    row("tmux (detached 80x24)", [&](int i) { return t[i].ok ? t[i].mbs : 0.0; }, "%10.1f");
    row("bare pty, plain reader", [&](int i) { return b[i].ok ? b[i].mbs : 0.0; }, "%10.1f");
    row("koltra / tmux", [&](int i) { return t[i].mbs > 0 ? k[i].mbs / t[i].mbs : 0.0; }, "%10.2f");
    row("koltra / bare pty", [&](int i) { return b[i].mbs > 0 ? k[i].mbs / b[i].mbs : 0.0; }, "%10.2f");
    std::printf("end to end, CPU s (user+sys)\n");
    row("koltra", [&](int i) { return k[i].cpu_s; }, "%10.2f");
    row("tmux server", [&](int i) { return t[i].cpu_s; }, "%10.2f");
    row("plain reader", [&](int i) { return b[i].cpu_s; }, "%10.2f");
    // Subtracting the plain reader's CPU leaves the emulator's own share: koltra 0.50 s, tmux 1.10
    // s and reader 0.30 s give 0.20 / 0.80 = 0.25. A printed 0.00 can also mean tmux had no
    // measurable share.
    row("koltra own / tmux own", [&](int i) {
        const double to = t[i].cpu_s - b[i].cpu_s;
        return to > 0 ? (k[i].cpu_s - b[i].cpu_s) / to : 0.0;
    }, "%10.2f");
    std::printf("in process, MB/s\n");
    row("koltra interpreter, byte at a time", [&](int i) { return kin[i]; }, "%10.1f");
    row("koltra interpreter, 768-byte bursts", [&](int i) { return kring[i]; }, "%10.1f");
    row("libvterm, 4096-byte buffers", [&](int i) { return vin[i]; }, "%10.1f");
    // Both ratios divide by the same libvterm figure, taken with 4096-byte buffers.
    row("koltra / libvterm, byte at a time", [&](int i) { return kin[i] / vin[i]; }, "%10.2f");
    row("koltra / libvterm, bursts", [&](int i) { return kring[i] / vin[i]; }, "%10.2f");
    std::printf("in process, the whole program on a memory line (bytes as fast as the UART takes them)\n");
    row("MB/s", [&](int i) { return kprog[i].mbs; }, "%10.1f");
    row("screen runs (block writes) per KB", [&](int i) { return kprog[i].runs_per_kb; }, "%10.1f");
    row("cells per run", [&](int i) { return kprog[i].bytes_per_run; }, "%10.1f");
    std::printf("idle, resources, keys\n");
    std::printf("  %-34s%10.2f\n", ("idle CPU ms in " + std::to_string(kIdleSeconds) + " s").c_str(), idle.cpu_ms);
    std::printf("  %-34s%10.1f\n", "idle wake-ups per s", idle.wakeups);
    std::printf("  %-34s%10.2f\n", "peak RSS MiB, idle", idle.peak_kib / 1024.0);
    std::printf("  %-34s%10.2f\n", "peak RSS MiB, after a stream", peak / 1024.0);
    std::printf("  %-34s%10.3f\n", "key to host ms, median", lat.median_ms);
    std::printf("  %-34s%10.3f\n", "key to host ms, 99th percentile", lat.p99_ms);
    std::printf("  %-34s%10.3f\n", "the same in a flood, median", flood_lat.median_ms);
    std::printf("  %-34s%10.3f\n", "the same in a flood, 99th pct", flood_lat.p99_ms);

    std::printf("targets\n");
    for (int i = 0; i < kStreamCount; ++i) {
        // The pty bound takes over once tmux passes 72% of the bare pty (0.9 / 1.25): with tmux at
        // 80 and the pty at 100, the bounds are 100 and 90, so 90 is needed.
        const double need = std::min(target::kOverTmux * t[i].mbs, target::kOfBarePty * b[i].mbs);
        const double to = t[i].cpu_s - b[i].cpu_s, ko = k[i].cpu_s - b[i].cpu_s;
        // When the plain reader spent as much as an emulator, the difference
        // says nothing about the emulator's own work (small reads of a slow
        // host cost the reader more than bigger ones cost the emulator).
        const char* own = (to <= 0 || ko <= 0) ? "not measurable in this run (the plain reader spent as much)"
                                               : verdict(ko <= to / target::kTmuxOwnCpuDivisor);
        // The target constants must stay doubles, even the whole numbers, because %g reads a
        // double.
        std::printf("  %-7s MB/s >= min(%g tmux, %g pty) = %.1f: %s; own CPU <= tmux own / %g: %s; "
                    "in process >= %g libvterm: %s (bursts: %s)\n",
                    bench::kStreams[i].name, target::kOverTmux, target::kOfBarePty, need,
                    verdict(k[i].ok && k[i].mbs >= need), target::kTmuxOwnCpuDivisor, own, target::kOverLibvterm,
                    verdict(kin[i] >= target::kOverLibvterm * vin[i]),
                    verdict(kring[i] >= target::kOverLibvterm * vin[i]));
    }
    // Peaks are in KiB, so the limit is 4 * 1024 = 4096, and exactly 4096 misses. A median still
    // at its initial -1 would pass the upper limit, hence the test for >= 0.
    std::printf("  idle CPU <= %g ms: %s; peak RSS < %g MiB: %s; key median <= %g ms: %s\n\n", target::kIdleCpuMs,
                verdict(idle.cpu_ms <= target::kIdleCpuMs), target::kPeakRssMib,
                verdict(std::max(peak, idle.peak_kib) < target::kPeakRssMib * 1024), target::kKeyMedianMs,
                verdict(lat.median_ms >= 0 && lat.median_ms <= target::kKeyMedianMs));
    // A missed target shows only in the printed text, not in the return value.
    return 0;
}

}  // namespace koltra_bench
