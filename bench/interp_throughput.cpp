// Interpreter throughput: the three host streams of streams.h fed straight
// to ConOut after the program's start-up, with the display in memory, in
// MB/s (10^6 bytes per second).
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

    bench::ProgramAlone program;

    for (const bench::Stream& s : bench::kStreams) {
        const std::string bytes = s.make(chunk);
        koltra::VTInit();
        feed(bytes, 1);  // warm up
        const double seconds = feed(bytes, megabytes);
        std::printf("%-7s %6.1f MB/s\n", s.name, megabytes * double(chunk) / 1e6 / seconds);
    }
    return 0;
}
