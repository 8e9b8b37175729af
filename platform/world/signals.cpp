#include "world/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace pc {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGWINCH, SIGPIPE};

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
        struct sigaction sa {};
        sa.sa_handler = kSignals[i] == SIGPIPE ? SIG_IGN : on_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(kSignals[i], &sa, &old_[i]);
    }
}

SignalPipe::~SignalPipe()
{
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &old_[i], nullptr);
    g_write_fd = -1;
}

void SignalPipe::drain()
{
    unsigned char buf[64];
    ssize_t n;
    while ((n = ::read(read_.get(), buf, sizeof buf)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == SIGWINCH)
                resized_ = true;
            else
                end_ = true;
        }
    }
}

}  // namespace pc
