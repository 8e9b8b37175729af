// End to end. A host process (hosts.h) writes the stream to its
// pseudo-terminal, then asks for the terminal's identification and waits for
// the answer: only then has every byte been interpreted. koltra runs the
// host on COM1 (`exec:`) and draws into a pseudo-terminal that this program
// drains as a user's terminal would; tmux runs it in a detached 80x24
// session; the bare pseudo-terminal has this program as the plain reader of
// the host's output (the floor: what the pseudo-terminal itself allows, and
// what reading one costs). MB/s is the stream's size over the host's time
// from its first write to the answer (to the last byte read, for the bare
// pseudo-terminal). CPU is the emulator process's own run time (not its
// children's); "own" subtracts the plain reader's. The table's figures are
// medians of ROUNDS rounds, in which the three take turns on each stream: on
// a shared machine a single run of any of them can be off by half.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "setup.h"
#include "streams.h"

namespace koltra_bench {

struct Run {
    double mbs = 0;     // 10^6 bytes per second
    double cpu_s = 0;   // the emulator's (or the reader's) own run time
    double sys_s = 0;   // the part of it in the kernel (to 10 ms)
    long peak_kib = 0;  // VmHWM at the end, koltra only
    bool ok = false;
};

Run koltra_run(const Setup& s, const std::string& stream, size_t size);
Run tmux_run(const Setup& s, const std::string& stream, size_t size);
Run bare_run(const Setup& s, const std::string& stream, size_t size);

// The median of each figure of `runs` (rounds of the same run), the
// highest peak, and ok only if every round was.
Run median(std::vector<Run> runs);

constexpr int kStreamCount = static_cast<int>(std::size(bench::kStreams));

// The three streams of `size` bytes, each also in a file of the run's
// directory for the hosts to cat.
struct Streams {
    std::string bytes[kStreamCount];
    std::string paths[kStreamCount];
};

Streams make_streams(const Setup& s, size_t size);

// The end-to-end rows alone, `repeats` times over: each round runs the bare
// pseudo-terminal, tmux and koltra on each stream in turn, and `other` (a
// second koltra build, to compare two of them in the same run) after koltra.
int end_to_end(const Setup& s, size_t size, int repeats, const std::string& other);

}  // namespace koltra_bench
