#include "world/user_terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace pc {

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// What the crash handler needs; set while a UserTerminal holds the terminal.
struct CrashRestore {
    int in = -1, out = -1;
    termios original{};
    bool have_original = false;
    char leave[512] = {};  // a copy a signal handler may read
    size_t leave_size = 0;
};
CrashRestore g_crash;

void restore_on_crash(int signo)
{
    if (g_crash.out >= 0) {
        [[maybe_unused]] ssize_t n = ::write(g_crash.out, g_crash.leave, g_crash.leave_size);
        if (g_crash.have_original)
            ::tcsetattr(g_crash.in, TCSANOW, &g_crash.original);
    }
    ::raise(signo);  // the handler was reset: the default action follows
}

}  // namespace

UserTerminal::UserTerminal(int in, int out, std::string enter, std::string leave)
    : in_(in), out_(out), leave_(std::move(leave))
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
    g_crash.leave_size = std::min(leave_.size(), sizeof g_crash.leave);
    std::memcpy(g_crash.leave, leave_.data(), g_crash.leave_size);
    for (int s : kCrashSignals) {
        struct sigaction sa {};
        sa.sa_handler = restore_on_crash;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND;
        ::sigaction(s, &sa, nullptr);
    }
    write(enter);
}

UserTerminal::~UserTerminal()
{
    for (int s : kCrashSignals)
        ::signal(s, SIG_DFL);
    g_crash = {};
    write(leave_);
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
