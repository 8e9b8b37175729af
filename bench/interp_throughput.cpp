// Interpreter throughput: three host streams fed straight to ConOut after
// the program's start-up, with the display in memory, in MB/s (10^6 bytes
// per second). The streams are generated from fixed seeds, so every run
// measures the same bytes:
//   text    plain text lines of 10 to 79 characters
//   app     what a full-screen application sends: cursor positioning,
//           erases, renditions and colours, scrolling regions, index and
//           reverse index, save and restore, line drawing, tabs, about
//           three quarters of it text
//   scroll  short lines of 0 to 20 characters, scrolling all the time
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

namespace {

class QuietWorld : public pc::World {
public:
    void idle(pc::Machine&) override {}
    uint64_t now_ms() override { return 0; }
    void delay(pc::Machine& m, unsigned) override { m.wait_point(); }
};

using Rng = std::mt19937;

int between(Rng& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

void text(Rng& rng, std::string& out, int n)
{
    for (int i = 0; i < n; ++i)
        out.push_back(static_cast<char>(between(rng, 0x20, 0x7E)));
}

void lines(Rng& rng, std::string& out, size_t size, int shortest, int longest)
{
    while (out.size() < size) {
        text(rng, out, between(rng, shortest, longest));
        out += "\r\n";
    }
    out.resize(size);
}

std::string plain_text(size_t size)
{
    Rng rng(1);
    std::string s;
    lines(rng, s, size, 10, 79);
    return s;
}

std::string short_lines(size_t size)
{
    Rng rng(3);
    std::string s;
    lines(rng, s, size, 0, 20);
    return s;
}

std::string application(size_t size)
{
    static const char* const renditions[] = {
        "\x1b[m", "\x1b[0m", "\x1b[1m", "\x1b[4m", "\x1b[7m", "\x1b[5m", "\x1b[0;1;7m", "\x1b[22m",
        "\x1b[27m", "\x1b[31m", "\x1b[32;40m", "\x1b[33;44m", "\x1b[37;40m", "\x1b[1;36m",
    };
    static const char* const erases[] = {"\x1b[K", "\x1b[0K", "\x1b[1K", "\x1b[2K", "\x1b[J", "\x1b[1J"};
    Rng rng(2);
    std::string s;
    size_t textbytes = 0;
    char seq[32];
    while (s.size() < size) {
        // About three quarters text: add a run whenever text falls behind.
        if (textbytes * 4 < s.size() * 3) {
            const size_t before = s.size();
            text(rng, s, between(rng, 1, 60));
            textbytes += s.size() - before;
            continue;
        }
        switch (between(rng, 0, 11)) {
        case 0:
        case 1:
            std::snprintf(seq, sizeof seq, "\x1b[%d;%dH", between(rng, 1, 24), between(rng, 1, 80));
            s += seq;
            break;
        case 2: s += erases[between(rng, 0, 5)]; break;
        case 3:
        case 4: s += renditions[between(rng, 0, 13)]; break;
        case 5: {
            const int top = between(rng, 1, 12);
            std::snprintf(seq, sizeof seq, "\x1b[%d;%dr", top, between(rng, top + 1, 24));
            s += seq;
            break;
        }
        case 6: s += between(rng, 0, 1) != 0 ? "\x1b" "D" : "\x1b" "M"; break;
        case 7: s += "\x1b[r"; break;
        case 8: s += between(rng, 0, 1) != 0 ? "\x1b" "7" : "\x1b" "8"; break;
        case 9: s += "\x1b(0lqqqqqqqqk\x1b(B"; break;
        case 10: s += "\t"; break;
        case 11: s += "\r\n"; break;
        }
    }
    s.resize(size);
    return s;
}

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

    pc::MachineConfig config;
    config.dir = "/tmp";
    pc::Machine machine(config);
    QuietWorld world;
    machine.set_world(&world);
    pc::Machine::set_current(&machine);
    koltra::KOLTRAInit();

    const struct {
        const char* name;
        std::string bytes;
    } streams[] = {
        {"text", plain_text(chunk)},
        {"app", application(chunk)},
        {"scroll", short_lines(chunk)},
    };
    for (const auto& s : streams) {
        koltra::VTInit();
        feed(s.bytes, 1);  // warm up
        const double seconds = feed(s.bytes, megabytes);
        std::printf("%-7s %6.1f MB/s\n", s.name, megabytes * double(chunk) / 1e6 / seconds);
    }
    return 0;
}
