#include "world/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>
#include <stdexcept>

namespace pc {

namespace {

enum class Meaning { End, Stop, Continued, Resize, Child, Ignore };

struct Disposition {
    int signo;
    Meaning meaning;
};

// Every signal whose default would end the process is here, but for the
// crash signals (lines/crash_undo.cpp): the real-time ones are added to
// these, each asking for the orderly end.
constexpr Disposition kSignals[] = {
    {SIGTERM, Meaning::End},        {SIGHUP, Meaning::End},       {SIGINT, Meaning::End},
    {SIGUSR1, Meaning::End},        {SIGUSR2, Meaning::End},      {SIGALRM, Meaning::End},
    {SIGXCPU, Meaning::End},        {SIGPROF, Meaning::End},      {SIGVTALRM, Meaning::End},
    {SIGPWR, Meaning::End},         {SIGSTKFLT, Meaning::End},    {SIGIO, Meaning::End},
    {SIGTSTP, Meaning::Stop},       {SIGTTIN, Meaning::Stop},     {SIGTTOU, Meaning::Stop},
    {SIGCONT, Meaning::Continued},  {SIGWINCH, Meaning::Resize},  {SIGCHLD, Meaning::Child},
    {SIGPIPE, Meaning::Ignore},     {SIGXFSZ, Meaning::Ignore},
};

bool real_time(int signo) { return signo >= SIGRTMIN && signo <= SIGRTMAX; }

Meaning meaning_of(int signo)
{
    for (const Disposition& d : kSignals)
        if (d.signo == signo)
            return d.meaning;
    return real_time(signo) ? Meaning::End : Meaning::Ignore;
}

// The write end of the pipe of the SignalPipe in force; a handler can reach
// nothing else.
volatile sig_atomic_t g_write_fd = -1;

void on_signal(int signo)
{
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(signo);
    if (g_write_fd >= 0)
        [[maybe_unused]] ssize_t n = ::write(g_write_fd, &b, 1);
    errno = saved;
}

// Gives `signo` the disposition its meaning asks for; `old` keeps the one
// it had.
void dispose(int signo, Meaning meaning, struct sigaction& old)
{
    ::sigaction(signo, nullptr, &old);
    // A parent that runs koltra with stops ignored (a shell without job
    // control) wants no stops.
    if (meaning == Meaning::Stop && old.sa_handler == SIG_IGN)
        return;
    struct sigaction sa {};
    sa.sa_handler = meaning == Meaning::Ignore ? SIG_IGN : on_signal;
    sigemptyset(&sa.sa_mask);
    // A read or write of the terminal from the background is refused
    // with SIGTTIN or SIGTTOU; restarted, it would only raise it again.
    sa.sa_flags = meaning == Meaning::Stop ? 0 : SA_RESTART;
    if (meaning == Meaning::Child)
        sa.sa_flags |= SA_NOCLDSTOP;
    ::sigaction(signo, &sa, nullptr);
}

}  // namespace

SignalPipe::SignalPipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error(std::string("cannot make the signal pipe: ") + std::strerror(errno));
    read_.reset(fds[0]);
    write_.reset(fds[1]);
    g_write_fd = fds[1];
    for (const Disposition& d : kSignals)
        dispose(d.signo, d.meaning, old_[d.signo]);
    for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo)
        dispose(signo, Meaning::End, old_[signo]);
}

SignalPipe::~SignalPipe()
{
    for (const Disposition& d : kSignals)
        ::sigaction(d.signo, &old_[d.signo], nullptr);
    for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo)
        ::sigaction(signo, &old_[signo], nullptr);
    g_write_fd = -1;
}

void SignalPipe::drain()
{
    unsigned char buf[64];
    ssize_t n;
    while ((n = ::read(read_.get(), buf, sizeof buf)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            const int signo = buf[i];
            switch (meaning_of(signo)) {
            case Meaning::End:
                if (end_signal_ == 0)
                    end_signal_ = signo;
                break;
            case Meaning::Stop:
                stop_ = signo;
                break;
            case Meaning::Continued:
                continued_ = true;
                break;
            case Meaning::Resize:
                resized_ = true;
                break;
            case Meaning::Child:
                child_ = true;
                break;
            case Meaning::Ignore:
                break;
            }
        }
    }
}

void SignalPipe::stop_now(int signo)
{
    struct sigaction dfl {}, mine {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(signo, &dfl, &mine);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signo);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    // The whole job stops, as a stop typed at the terminal would stop it:
    // a parent in koltra's process group (make, a shell script) stops too,
    // and its shell gets the terminal back. The same signal, not SIGSTOP:
    // a process group that nobody can continue (an orphaned one, such as
    // that of a session leader) is not stopped by it. Delivered to koltra
    // before kill() returns: it stops here.
    ::kill(0, signo);
    ::sigaction(signo, &mine, nullptr);
}

}  // namespace pc
