#include "world/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace pc {

namespace {

enum class Meaning { End, Stop, Continued, Resize, Child, Ignore };

struct Disposition {
    int signo;
    Meaning meaning;
};

constexpr Disposition kSignals[] = {
    {SIGTERM, Meaning::End},        {SIGHUP, Meaning::End},       {SIGINT, Meaning::End},
    {SIGUSR1, Meaning::End},        {SIGUSR2, Meaning::End},      {SIGALRM, Meaning::End},
    {SIGXCPU, Meaning::End},        {SIGPROF, Meaning::End},      {SIGTSTP, Meaning::Stop},
    {SIGTTIN, Meaning::Stop},       {SIGTTOU, Meaning::Stop},     {SIGCONT, Meaning::Continued},
    {SIGWINCH, Meaning::Resize},    {SIGCHLD, Meaning::Child},    {SIGPIPE, Meaning::Ignore},
    {SIGXFSZ, Meaning::Ignore},
};
static_assert(std::size(kSignals) <= 16);

Meaning meaning_of(int signo)
{
    for (const Disposition& d : kSignals)
        if (d.signo == signo)
            return d.meaning;
    return Meaning::Ignore;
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

}  // namespace

SignalPipe::SignalPipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("cannot make the signal pipe");
    read_.reset(fds[0]);
    write_.reset(fds[1]);
    g_write_fd = fds[1];
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        const Disposition& d = kSignals[i];
        ::sigaction(d.signo, nullptr, &old_[i]);
        // A parent that runs koltra with stops ignored (a shell without job
        // control) wants no stops.
        if (d.meaning == Meaning::Stop && old_[i].sa_handler == SIG_IGN)
            continue;
        struct sigaction sa {};
        sa.sa_handler = d.meaning == Meaning::Ignore ? SIG_IGN : on_signal;
        sigemptyset(&sa.sa_mask);
        // A read or write of the terminal from the background is refused
        // with SIGTTIN or SIGTTOU; restarted, it would only raise it again.
        sa.sa_flags = d.meaning == Meaning::Stop ? 0 : SA_RESTART;
        if (d.meaning == Meaning::Child)
            sa.sa_flags |= SA_NOCLDSTOP;
        ::sigaction(d.signo, &sa, nullptr);
    }
}

SignalPipe::~SignalPipe()
{
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i].signo, &old_[i], nullptr);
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
    // Delivered before kill() returns: the process stops here (unless its
    // process group is orphaned, which the kernel does not stop).
    ::kill(::getpid(), signo);
    ::sigaction(signo, &mine, nullptr);
}

}  // namespace pc
