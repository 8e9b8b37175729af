// Interpreter throughput: the three host streams of streams.h fed to ConOut
// after the program's start-up, with the display in memory, in MB/s (10^6
// bytes per second). "byte" hands ConOut one byte at a time with nothing
// else waiting, so that every character is drawn at once with its own
// cursor placement; "ring" takes the bytes from the receive ring in bursts
// of 768 (ttinc, ConOut), so that the screen's look-ahead sees the bytes
// still waiting and draws runs of text as one block, as on a busy line.
//
//   build/bench/koltra_interp_throughput [megabytes per stream]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "driver/koltra.h"
#include "emulation/vttio.h"
#include "machine.h"
#include "streams.h"
#include "worlds.h"

namespace {

double feed(const std::string& stream, long times)
{
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < times; ++i)
        for (char c : stream)
            koltra::ConOut(static_cast<unsigned char>(c));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    const long megabytes = argc > 1 ? std::atol(argv[1]) : 16;
    const size_t chunk = 1 << 20;

    // The program's modules keep their state for the whole process: one
    // program serves every stream, reset before each.
    bench::RingFed program;
    std::printf("%-7s %12s %12s\n", "MB/s", "byte", "ring");
    for (const bench::Stream& s : bench::kStreams) {
        const std::string bytes = s.make(chunk);
        koltra::VTInit();
        feed(bytes, 1);  // warm up
        const double byte_seconds = feed(bytes, megabytes);
        koltra::VTInit();
        program.feed(bytes);
        double ring_seconds = 0;
        for (long i = 0; i < megabytes; ++i)
            ring_seconds += program.feed(bytes);
        const double mb = megabytes * double(chunk) / 1e6;
        std::printf("%-7s %12.1f %12.1f\n", s.name, mb / byte_seconds, mb / ring_seconds);
    }
    return 0;
}
