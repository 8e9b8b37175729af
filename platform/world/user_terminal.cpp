#include "world/user_terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace pc {

namespace {

// Alternate screen, application keypad (DECKPAM), autowrap off, cursor off.
constexpr std::string_view kEnter = "\x1b[?1049h\x1b=\x1b[?7l\x1b[?25l\x1b[0m\x1b[2J";
// Attributes off, autowrap on, numeric keypad (DECKPNM), cursor on, main screen.
constexpr std::string_view kLeave = "\x1b[0m\x1b[2J\x1b[?7h\x1b>\x1b[?25h\x1b[?1049l";

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// What the crash handler needs; set while a UserTerminal holds the terminal.
struct CrashRestore {
    int in = -1, out = -1;
    termios original{};
    bool have_original = false;
};
CrashRestore g_crash;

void restore_on_crash(int signo)
{
    if (g_crash.out >= 0) {
        [[maybe_unused]] ssize_t n = ::write(g_crash.out, kLeave.data(), kLeave.size());
        if (g_crash.have_original)
            ::tcsetattr(g_crash.in, TCSANOW, &g_crash.original);
    }
    ::raise(signo);  // the handler was reset: the default action follows
}

}  // namespace

UserTerminal::UserTerminal(int in, int out) : in_(in), out_(out)
{
    if (::tcgetattr(in_, &original_) == 0) {
        have_original_ = true;
        termios raw = original_;
        ::cfmakeraw(&raw);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        ::tcsetattr(in_, TCSAFLUSH, &raw);
    }
    g_crash = {in_, out_, original_, have_original_};
    for (int s : kCrashSignals) {
        struct sigaction sa {};
        sa.sa_handler = restore_on_crash;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND;
        ::sigaction(s, &sa, nullptr);
    }
    write(kEnter);
}

UserTerminal::~UserTerminal()
{
    for (int s : kCrashSignals)
        ::signal(s, SIG_DFL);
    g_crash = {};
    write(kLeave);
    if (have_original_)
        ::tcsetattr(in_, TCSAFLUSH, &original_);
}

void UserTerminal::write(std::string_view bytes)
{
    while (!gone_ && !bytes.empty()) {
        const ssize_t n = ::write(out_, bytes.data(), bytes.size());
        if (n > 0)
            bytes.remove_prefix(static_cast<size_t>(n));
        else if (n < 0 && errno != EINTR && errno != EAGAIN)
            gone_ = true;
    }
}

TerminalSize UserTerminal::size() const
{
    winsize ws{};
    if (::ioctl(out_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0)
        return {80, 25};  // a terminal that does not say is taken to fit
    return {ws.ws_col, ws.ws_row};
}

}  // namespace pc
