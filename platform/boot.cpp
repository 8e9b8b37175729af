// The virtual PC's boot: reads the wiring from the environment, builds the
// machine with its ends in the user's terminal and starts the program. As
// a terminal's owner sets TERM for what the terminal does, the boot tells
// the session the one state of the program that a host is told of: whether
// the terminal wraps at the right margin when the host starts.
//
// The program itself reads no command line. The boot answers the two
// questions a user asks of any command, --help and --version, and otherwise
// ignores its arguments.
//
// Bytes that the program's receive ring had to drop (a host that went on
// sending after XOFF while the ring was full) are told on stderr once the
// user's terminal is back: the screen itself belongs to the host.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "driver/koltra.h"
#include "emulation/vttio.h"
#include "serial/comio.h"
#include "setup/vtsetup.h"
#include "world/session.h"

namespace {

constexpr const char kUsage[] =
    "usage: koltra\n"
    "\n"
    "koltra is a VT100 video terminal for serial lines. It takes no arguments;\n"
    "what is attached to its COM ports comes from the environment:\n"
    "\n"
    "  KOLTRA_COM1, KOLTRA_COM2   exec:CMD, /dev/ttyUSB0[,spd_vhi...], tcp:HOST:PORT,\n"
    "                             telnet:HOST:PORT, pty[:PATH] or none\n"
    "                             (COM1: exec:$SHELL, COM2: none)\n"
    "  KOLTRA_VIDEO               vga (default), mcga, ega, cga or mda\n"
    "  KOLTRA_MULTITASKER         1: a DOS multitasker's shadow buffer\n"
    "\n"
    "F5 to F9 open the setup pages, F10 ends koltra. The settings are kept in\n"
    "KOLTRA.SET in the current directory. See koltra(1) for more.\n";

bool is_help(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && is_help(argv[1])) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("koltra %s\n", KOLTRA_VERSION);
        return 0;
    }
    pc::SessionIo io;
    io.entries = environ;
    io.mode_line = koltra::modeline;
    io.wraps = [] { return koltra::autowrap != 0; };
    const int status = pc::run_session([](const char* var) { return std::getenv(var); }, io, koltra_main);
    if (const unsigned long lost = koltra::ttlost())
        std::fprintf(stderr,
                     "koltra: %lu received bytes were dropped: the host went on sending after XOFF "
                     "while the receive buffer was full\n",
                     lost);
    return status;
}
