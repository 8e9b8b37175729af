#include "support/terminal_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace support {

namespace {

using Clock = std::chrono::steady_clock;

int ms_since(Clock::time_point t0)
{
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

[[noreturn]] void exec_koltra(const Env& env, const std::string& dir)
{
    ::unsetenv("KOLTRA_COM1");
    ::unsetenv("KOLTRA_COM2");
    ::unsetenv("KOLTRA_VIDEO");
    ::unsetenv("KOLTRA_MULTITASKER");
    ::unsetenv("COLORTERM");
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("SHELL", "/bin/sh", 1);
    for (const auto& [k, v] : env.set)
        ::setenv(k.c_str(), v.c_str(), 1);
    if (::chdir(dir.c_str()) != 0)
        ::_exit(126);
    std::vector<char*> argv{const_cast<char*>("koltra")};
    for (const auto& a : env.args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(koltra_binary(), argv.data());
    ::_exit(127);
}

std::string drain(int fd)
{
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        s.append(buf, static_cast<size_t>(n));
    return s;
}

}  // namespace

const char* koltra_binary() { return KOLTRA_BINARY; }

TerminalRun::TerminalRun(const Env& env, int columns, int rows, const std::string& dir)
{
    start(columns, rows, [&] { exec_koltra(env, dir); });
}

TerminalRun::TerminalRun(const std::function<int()>& body, int columns, int rows)
{
    start(columns, rows, [&] {
        std::fflush(nullptr);
        ::_exit(body());
    });
}

void TerminalRun::start(int columns, int rows, const std::function<void()>& child)
{
    int errpipe[2];
    if (::pipe2(errpipe, O_CLOEXEC) != 0)
        std::abort();
    winsize ws{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
        ::dup2(errpipe[1], 2);
        child();
        ::_exit(127);
    }
    ::close(errpipe[1]);
    err_ = errpipe[0];
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

TerminalRun::~TerminalRun()
{
    if (status_ < 0 && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ::close(master_);
    ::close(err_);
}

void TerminalRun::pump(int timeout_ms)
{
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) > 0)
        output_ += drain(master_);
}

bool TerminalRun::wait_for(const std::string& text, int timeout_ms, size_t from)
{
    const auto t0 = Clock::now();
    for (;;) {
        if (output_.find(text, from) != std::string::npos)
            return true;
        const int left = timeout_ms - ms_since(t0);
        if (left <= 0)
            return false;
        pump(left < 20 ? left : 20);
    }
}

void TerminalRun::type(const std::string& bytes)
{
    [[maybe_unused]] ssize_t n = ::write(master_, bytes.data(), bytes.size());
}

void TerminalRun::resize(int columns, int rows)
{
    winsize ws{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    ::ioctl(master_, TIOCSWINSZ, &ws);
}

void TerminalRun::signal(int signo) { ::kill(pid_, signo); }

int TerminalRun::wait_exit(int timeout_ms)
{
    const auto t0 = Clock::now();
    while (status_ < 0) {
        int st = 0;
        const pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            break;
        }
        if (ms_since(t0) > timeout_ms)
            return -1;
        pump(10);
    }
    pump(0);
    return status_;
}

std::string TerminalRun::errors()
{
    if (status_ >= 0)
        errors_ += drain(err_);
    return errors_;
}

std::pair<int, std::string> run_plain(const Env& env)
{
    int errpipe[2];
    if (::pipe(errpipe) != 0)
        std::abort();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();  // no controlling terminal
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(errpipe[1], 2);
        exec_koltra(env, "/tmp");
    }
    ::close(errpipe[1]);
    const std::string err = drain(errpipe[0]);
    ::close(errpipe[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), err};
}

}  // namespace support
