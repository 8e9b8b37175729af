// What koltra is to reach in the table, each target checked against the
// figures of the same run.
#pragma once

namespace koltra_bench::target {

// End to end, MB/s at least the lower of 1.25 times tmux's and 0.9 times
// the bare pseudo-terminal's.
constexpr double kOverTmux = 1.25;
constexpr double kOfBarePty = 0.9;
// End to end, koltra's own CPU at most tmux's own divided by 2.
constexpr double kTmuxOwnCpuDivisor = 2;
// In process, at least 4 times libvterm's MB/s, byte at a time and in bursts.
constexpr double kOverLibvterm = 4;
// Idle, at most 10 ms of CPU in the idle span.
constexpr double kIdleCpuMs = 10;
// Peak RSS, idle and after a stream, below 4 MiB.
constexpr double kPeakRssMib = 4;
// A key to the host, median at most 1 ms.
constexpr double kKeyMedianMs = 1;

}  // namespace koltra_bench::target
