// The interpreter fed arbitrary bytes, with the screen and the answers to the
// host behind it: the bytes come from an in-memory host through the UART and
// the receive ring and are taken the way the main loop takes them, so the
// screen's look-ahead sees the bytes that really follow.
//
// Input: byte 0 picks a start (a state of the interpreter or the screen to
// begin from), byte 1 the line and the start-up (a host that ignores XOFF,
// paced arrival, a setup file with logging and the emulation modes on); the
// rest is the host's stream.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "driver/koltra.h"
#include "platform/pc.h"
#include "emulation/vttio.h"
#include "fuzz_pc.h"
#include "serial/comio.h"
#include "settings/fileio.h"

namespace {

// Where the stream starts: every state of the interpreter, and screens in
// the modes and corners where the edge cases lie.
const char* const kStarts[] = {
    "",
    "\x1b",
    "\x1b[",
    "\x1b[?",
    "\x1b[1;2",
    "\x1b[0;1;2;3;4;5;6;7;8;",
    "\x1b[65535;65535",
    "\x1b(",
    "\x1b)",
    "\x1b#",
    "\x1b[?",
    "\x1b(0\x0e",
    "\x1b[?6h\x1b[5;10r",
    "\x1b[4h\x1b[?7h",
    "\x1b[?3h",
    "\x1b[?3h\x1b[24;132H",
    "\x1b[24;80H",
    "\x1b[?7h\x1b[24;80HX",
    "\x1b[1;7;4;5m",
    "\x1b""7\x1b[?6h\x1b[2;3r\x1b""8",
    "\x1b#6\x1b#3",
    "\x1b[20h",
    "\x1b[?5h\x1b[?1h\x1b=",
    "\x1b[3g\x1bH",
};
constexpr size_t kStartCount = sizeof kStarts / sizeof kStarts[0];

// A setup file as SaveSetup writes it, the emulation modes on and logging on.
std::string setup_file(uint8_t modes)
{
    std::string f(512, '\0');
    const uint8_t com[13] = {1, 0, 0x60, 0x09, 'N', 'O', 'N', 'E', 0, 8, 0, 1, 0};
    f.replace(0, 13, reinterpret_cast<const char*>(com), 13);
    f[128] = 0;     // retrace
    f[129] = 0x07;  // foreground
    f[130] = 0x01;  // background
    for (int i = 0; i < 6; ++i)
        f[384 + 2 * i] = static_cast<char>((modes >> i) & 1);  // origin .. reverse background
    f[396] = static_cast<char>((modes & 0x40) ? 132 : 80);
    f[398] = 1;  // log
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const char* start = kStarts[data[0] % kStartCount];
    const uint8_t machine = data[1];
    const std::string stream(reinterpret_cast<const char*>(data + 2), size - 2);

    const std::string dir = fuzz::work_dir();
    ::unlink((dir + "/KOLTRA.LOG").c_str());
    if (machine & 0x40)
        std::ofstream(dir + "/KOLTRA.SET", std::ios::binary) << setup_file(static_cast<uint8_t>(data[0] ^ stream.size()));
    else
        ::unlink((dir + "/KOLTRA.SET").c_str());

    fuzz::Pc& pc = fuzz::Pc::get();
    pc::MemoryLine& line = pc.begin();
    line.honour_xoff((machine & 0x10) == 0);
    line.set_arrival((machine & 0x20) ? pc::Arrival::Paced : pc::Arrival::Burst);

    koltra::KOLTRAInit();
    koltra::ttopen();
    line.send(start);
    line.send(stream);
    // The main loop's passes without keys: the keyboard check (where a paced
    // line delivers), then at most one byte.
    pc.world.patience = 1000;
    while (koltra::ttchk() != 0 || line.has_byte()) {
        pc.world.idles = 0;
        bioskey(1);
        if (koltra::ttchk() != 0)
            koltra::ConOut(static_cast<unsigned char>(koltra::ttinc()));
    }
    koltra::ttclose();
    koltra::CloseLogFile();
    return 0;
}
