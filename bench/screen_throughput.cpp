// Throughput of the screen alone: host text taken from the serial ring and
// drawn through ChrWrite into display memory, with carriage return and line
// feed as the interpreter maps them. Three streams:
//   printable  79 printable characters and CR, over and over (runs, no scrolling)
//   scrolling  40 characters, CR, LF on the bottom row (every line scrolls)
//   lone       the printable stream one byte at a time (nothing to look ahead at)
//
//   build/bench/koltra_screen_throughput [megabytes]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "emulation/vttio.h"
#include "lines/memory_line.h"
#include "machine.h"
#include "screen/vidio.h"
#include "serial/comio.h"
#include "settings/fileio.h"

namespace {

void interpret(unsigned char c)
{
    if (c >= 0x20 && c < 0x7F)
        koltra::ChrWrite(c);
    else if (c == '\r')
        koltra::SetCurs(1, 0);
    else if (c == '\n')
        koltra::ScrollUp();
}

// Feeds `total` bytes of `pattern` through the ring in chunks of `chunk`
// bytes (below the XOFF mark), taking each as the main loop does.
double feed(pc::Machine& m, pc::MemoryLine& line, const std::string& pattern, size_t total, size_t chunk)
{
    std::string block;
    while (block.size() < 64 * 1024)
        block += pattern;
    const auto start = std::chrono::steady_clock::now();
    size_t done = 0;
    while (done < total) {
        for (size_t at = 0; at < block.size() && done < total; at += chunk) {
            const size_t n = std::min(chunk, block.size() - at);
            line.send(std::string_view(block).substr(at, n));
            m.service_point();
            while (koltra::ttchk() != 0)
                interpret(static_cast<unsigned char>(koltra::ttinc()));
            done += n;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return static_cast<double>(total) / seconds / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    const long megabytes = argc > 1 ? std::atol(argv[1]) : 8;
    const size_t total = static_cast<size_t>(megabytes) << 20;

    pc::MachineConfig config;
    config.dir = "/tmp";
    pc::Machine machine(config);
    pc::MemoryLine line;
    machine.com1.attach(&line);
    pc::Machine::set_current(&machine);

    koltra::TTInit();
    koltra::VidInit();
    koltra::screenwid = 80;
    koltra::cursorvisible = 1;
    koltra::SetVattr(0x07);
    koltra::SetScroll(0, 0);
    koltra::InitTabs();
    koltra::SetScreenWidth(80);
    koltra::ttopen();

    std::string printable;
    for (int i = 0; i < 79; ++i)
        printable.push_back(static_cast<char>('!' + i));
    printable += "\r";
    const std::string scrolling = "the quick brown fox jumps over the dog.\r\n";

    const double runs = feed(machine, line, printable, total, 512);
    koltra::SetCurs(1, 24);
    const double scrolls = feed(machine, line, scrolling, total, 512);
    koltra::SetCurs(1, 1);
    const double lone = feed(machine, line, printable, total / 8, 1);

    // The display must hold what was drawn.
    const std::string last = machine.display.row_text(1);
    if (last.compare(0, 79, printable, 0, 79) != 0) {
        std::fprintf(stderr, "row 1 does not hold the printable stream\n");
        return 1;
    }
    std::printf("printable %.1f MB/s, scrolling %.1f MB/s, lone characters %.1f MB/s (%ld MiB each, the last %.2f)\n",
                runs, scrolls, lone, megabytes, megabytes / 8.0);
    return 0;
}
