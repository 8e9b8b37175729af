/*
 * Measures interpretation speed without a host process or pseudo-terminal between. Each function
 * builds a fresh program or terminal, feeds it the whole stream and divides bytes by seconds;
 * set-up stays outside the intervals timed here. The streams must not be empty, as their length is
 * also a divisor.
 */
#include "in_process.h"

#include <algorithm>
#include <chrono>

#include <vterm.h>

#include "driver/koltra.h"
#include "emulation/vttio.h"
#include "lines/memory_line.h"
#include "machine.h"
#include "worlds.h"

namespace koltra_bench {

namespace {

// What libvterm is handed at a time.
constexpr size_t kVtermBuffer = 4096;

}  // namespace

double koltra_interpreter(const std::string& bytes)
{
    bench::ProgramAlone program;
    const auto start = std::chrono::steady_clock::now();
    for (char c : bytes)
        koltra::ConOut(static_cast<unsigned char>(c));
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return bytes.size() / s / 1e6;
}

double koltra_from_ring(const std::string& bytes)
{
    bench::RingFed program;
    return bytes.size() / program.feed(bytes) / 1e6;
}

double libvterm(const std::string& bytes)
{
    VTerm* vt = vterm_new(24, 80);
    // With UTF-8 off, libvterm takes the stream as 8-bit characters.
    vterm_set_utf8(vt, 0);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    const auto start = std::chrono::steady_clock::now();
    // The last piece is cut to what remains: 10000 bytes go in as 4096, 4096 and 1808.
    for (size_t i = 0; i < bytes.size(); i += kVtermBuffer)
        vterm_input_write(vt, bytes.data() + i, std::min<size_t>(kVtermBuffer, bytes.size() - i));
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    vterm_free(vt);
    return bytes.size() / s / 1e6;
}

Program koltra_program(const std::string& bytes)
{
    bench::WholeRun w;
    w.line.send(bytes);
    const double s = w.run();
    const pc::Machine& machine = w.machine;
    Program p;
    p.mbs = bytes.size() / s / 1e6;
    // 500 block moves for 100000 bytes are 5 per 1000.
    p.runs_per_kb = machine.block_moves() * 1000.0 / bytes.size();
    // A cell is two bytes of display memory.
    p.bytes_per_run = machine.block_moves() ? machine.bytes_moved() / 2.0 / machine.block_moves() : 0;
    return p;
}

}  // namespace koltra_bench
