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
//
// Whatever fails in the virtual PC itself (out of memory, out of
// descriptors) ends koltra with status 1 and one line on stderr, the
// terminal and the lines put back; never with an abort and a core.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "driver/koltra.h"
#include "emulation/vttio.h"
#include "lines/crash_undo.h"
#include "serial/comio.h"
#include "setup/vtsetup.h"
#include "world/line_kinds.h"
#include "world/session.h"

namespace {

// One variable's entry of the usage text: `text` after the name, wrapped
// at its spaces to lines of at most 80 columns, each line starting in the
// text's column. An empty name continues the entry above.
void add_usage_entry(std::string& out, const std::string& name, const std::string& text)
{
    constexpr size_t kColumn = 29, kWidth = 80;
    std::string line = "  " + name;
    line.resize(kColumn, ' ');
    size_t at = 0;
    bool first_word = true;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string word = text.substr(at, end - at);
        if (!first_word && line.size() + 1 + word.size() > kWidth) {
            out += line + "\n";
            line.assign(kColumn, ' ');
            first_word = true;
        }
        if (!first_word)
            line += ' ';
        line += word;
        first_word = false;
        at = end + 1;
    }
    out += line + "\n";
}

std::string usage()
{
    std::string out =
        "usage: koltra\n"
        "\n"
        "koltra is a VT100 video terminal for serial lines. It takes no arguments;\n"
        "what is attached to its COM ports comes from the environment:\n"
        "\n";
    add_usage_entry(out, "KOLTRA_COM1, KOLTRA_COM2", pc::listed_line_kinds(&pc::LineKind::usage));
    add_usage_entry(out, "", "(COM1: exec:$SHELL, COM2: none)");
    add_usage_entry(out, "KOLTRA_VIDEO", pc::listed_adapters(true));
    add_usage_entry(out, "KOLTRA_MULTITASKER", "1: a DOS multitasker's shadow buffer");
    out +=
        "\n"
        "F5 to F9 open the setup pages, F10 ends koltra. The settings are kept in\n"
        "KOLTRA.SET in the current directory. See koltra(1) for more.\n"
        "\n"
        "F12, the machine key, never reaches the program: it opens the virtual PC's\n"
        "own prompt over the bottom rows, while the program runs on. Its keys act\n"
        "on the line in use: b sends a BREAK (a serial device, telnet:), d and r\n"
        "pulse DTR and RTS low (l sets the pulse length, 100 ms at first), D and R\n"
        "toggle them, s sends a file and g gets one (z ZMODEM, y YMODEM, x XMODEM,\n"
        "through lrzsz), p pastes a text file as typed keys; Esc or F12 leaves it.\n";
    return out;
}

bool is_help(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }

// A standard descriptor that is not open gets /dev/null, before anything
// is opened: else the first descriptor koltra opens (a line's) would take
// its number, and koltra's messages would go into the host as typed input.
void fill_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        const int null = ::open("/dev/null", O_RDWR);  // the lowest free number: fd
        if (null > fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

void say(const char* a, const char* b = "")
{
    // Without allocating: memory may be what ran out.
    for (const char* s : {"koltra: ", a, b, "\n"})
        [[maybe_unused]] ssize_t n = ::write(2, s, std::strlen(s));
}

const char* reason(const std::exception& e)
{
    return dynamic_cast<const std::bad_alloc*>(&e) ? "out of memory" : e.what();
}

// An exception that leaves a destructor or a noexcept function: the
// terminal and the lines are put back as on a crash.
[[noreturn]] void on_terminate()
{
    const char* why = "an unknown error";
    if (const std::exception_ptr p = std::current_exception()) {
        try {
            std::rethrow_exception(p);
        } catch (const std::exception& e) {
            why = reason(e);
        } catch (...) {
        }
    }
    pc::undo_for_crash();
    say("internal error: ", why);
    ::_exit(1);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && is_help(argv[1])) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("koltra %s\n", KOLTRA_VERSION);
        return 0;
    }
    fill_standard_descriptors();
    std::set_terminate(on_terminate);
    pc::SessionIo io;
    io.entries = environ;
    io.mode_line = koltra::modeline;
    io.wraps = [] { return koltra::autowrap != 0; };
    int status;
    try {
        status = pc::run_session([](const char* var) { return std::getenv(var); }, io, koltra_main);
    } catch (const std::exception& e) {
        say(reason(e));
        return 1;
    }
    if (const unsigned long lost = koltra::ttlost())
        std::fprintf(stderr,
                     "koltra: %lu received bytes were dropped: the host went on sending after XOFF "
                     "while the receive buffer was full\n",
                     lost);
    return status;
}
