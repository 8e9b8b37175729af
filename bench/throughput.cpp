// Host-to-screen throughput of the whole program: a host floods the line
// with text (as fast as the UART takes it, honouring XOFF) and the program
// interprets it all; F10 ends the run once everything has been taken.
//
//   build/bench/koltra_throughput [megabytes]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/koltra.h"
#include "lines/memory_line.h"
#include "machine.h"
#include "worlds.h"

int main(int argc, char** argv)
{
    const long megabytes = argc > 1 ? std::atol(argv[1]) : 8;
    std::string text;
    for (int i = 0; text.size() < 1 << 20; ++i)
        text += "line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog\r\n";
    text.resize(1 << 20);

    bench::WholeRun w;
    for (long i = 0; i < megabytes; ++i)
        w.line.send(text);
    const double seconds = w.run();
    std::printf("%ld MiB in %.3f s: %.1f MiB/s\n", megabytes, seconds, megabytes / seconds);
    return 0;
}
