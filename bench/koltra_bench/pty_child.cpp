/*
 * Starts a program on a new pseudo-terminal and keeps the master side for reading its output and
 * typing to it. Callers must keep calling drain, or the child blocks once the terminal's buffer is
 * full. The object owns both master and child: end() asks for an orderly exit, and the destructor
 * kills and reaps whatever is left.
 */
#include "pty_child.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "process.h"

namespace koltra_bench {

namespace {

// How long F10 has to end the program before it is killed.
constexpr uint64_t kEndNs = 5 * kNsPerS;

}  // namespace

PtyChild::PtyChild(const std::vector<std::string>& argv, const std::vector<std::string>& env, int columns, int rows)
{
    winsize ws{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
        // putenv keeps the pointer rather than a copy; the strings live on until execv replaces
        // the process.
        for (const std::string& e : env)
            ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyChild::~PtyChild()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ::close(master_);
}

bool PtyChild::drain(int ms)
{
    pollfd p{master_, POLLIN, 0};
    // A timeout means only that the child is quiet, so it counts as still there.
    if (::poll(&p, 1, ms) <= 0)
        return true;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            drained_ += static_cast<size_t>(n);
            continue;
        }
        // EAGAIN means everything waiting has been read. Once the slave side is closed, Linux
        // reports EIO, which gives false.
        return n < 0 && (errno == EAGAIN || errno == EINTR);
    }
}

void PtyChild::type(const std::string& s) { write_all(master_, s.data(), s.size()); }

void PtyChild::end()
{
    type("\x1b[21~");
    const uint64_t until = now_ns() + kEndNs;
    while (now_ns() < until && drain(10)) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            // The child is reaped, and its number may be reused; -1 keeps the destructor from
            // signalling it.
            pid_ = -1;
            return;
        }
    }
}

}  // namespace koltra_bench
