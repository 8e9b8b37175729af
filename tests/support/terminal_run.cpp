/*
 * Starts a program on the slave side of a new pseudo-terminal with stderr on a pipe, then lets the
 * test drive it from the master side. Both constructors go through start(), which forks and leaves
 * the master non-blocking; wait_for, wait_until, type, type_all and wait_exit call pump(), which
 * appends what the program drew to output_. wait_exit stores the status once the child has been
 * reaped, and errors() and the destructor go by that stored status. The free functions at the end
 * read processes from /proc and poll for a condition.
 */
#include "support/terminal_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "support/shell.h"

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
    // The flag belongs to the open file description, so on the pseudo-terminal, where descriptors
    // 0 and 1 share one, setting it through 1 covers both.
    if (env.nonblocking_out)
        ::fcntl(1, F_SETFL, ::fcntl(1, F_GETFL) | O_NONBLOCK);
    // Groups go first and the user last: once setuid has given up root, setgroups and setgid would
    // be refused.
    if (env.user != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(env.user) != 0 || ::setuid(env.user) != 0))
        ::_exit(126);
    for (const auto& [resource, value] : env.limits) {
        const rlimit l{value, value};
        if (::setrlimit(resource, &l) != 0)
            ::_exit(126);
    }
    for (int fd : env.closed)
        ::close(fd);
    std::vector<char*> argv{const_cast<char*>("koltra")};
    for (const auto& a : env.args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The echo after the binary gives the shell something left to do, so it has to stay as the
    // parent instead of exec'ing the binary in its own place.
    if (env.under_shell) {
        const std::string script = shell_quoted(koltra_binary()) + "; echo after-koltra";
        ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    } else {
        ::execv(koltra_binary(), argv.data());
    }
    ::_exit(127);
}

// Reads until read() gives 0 or fails. On the non-blocking master that is as soon as nothing
// waits; on a stderr pipe, which blocks, it is when the last write end has closed, so calling it
// there waits for the writers to end.
std::string drain(int fd)
{
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        s.append(buf, static_cast<size_t>(n));
    return s;
}

// A signal death becomes 128 plus the signal's number, as in a shell: SIGKILL, 9, gives 137.
int status_of(int st) { return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st); }

// The stand-in for a job-control shell: starts `child` in a process group of
// its own, in the terminal's foreground, tells its pid through `tell`, and
// ends with its status.
[[noreturn]] void run_as_job(const std::function<void()>& child, int tell)
{
    const pid_t job = ::fork();
    // Parent and child both call setpgid, since either may run first and the group has to exist
    // before it is used.
    if (job == 0) {
        ::setpgid(0, 0);
        // The new group is still in the background here, and tcsetpgrp from a background group
        // raises SIGTTOU, whose default action would stop the job before it began; it is blocked
        // around the call.
        sigset_t ttou, old;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        ::sigprocmask(SIG_BLOCK, &ttou, &old);
        ::tcsetpgrp(0, ::getpgrp());
        ::sigprocmask(SIG_SETMASK, &old, nullptr);
        // As a job-control shell starts its jobs.
        for (int s : {SIGTSTP, SIGTTIN, SIGTTOU})
            ::signal(s, SIG_DFL);
        child();
        ::_exit(127);
    }
    ::setpgid(job, job);
    [[maybe_unused]] ssize_t n = ::write(tell, &job, sizeof job);
    int st = 0;
    while (::waitpid(job, &st, 0) < 0 && errno == EINTR) {
    }
    ::_exit(status_of(st));
}

}  // namespace

const char* koltra_binary() { return KOLTRA_BINARY; }

TerminalRun::TerminalRun(const Env& env, int columns, int rows, const std::string& dir)
{
    start(columns, rows, [&] { exec_koltra(env, dir); }, env.as_job);
}

TerminalRun::TerminalRun(const std::function<int()>& body, int columns, int rows)
{
    start(columns, rows, [&] {
        std::fflush(nullptr);
        ::_exit(body());
    }, false);
}

void TerminalRun::start(int columns, int rows, const std::function<void()>& child, bool as_job)
{
    // Close-on-exec keeps the pipes' own descriptors out of the program; the dup2 onto 2 makes a
    // copy without that flag, so stderr alone survives the exec.
    int errpipe[2], pidpipe[2];
    if (::pipe2(errpipe, O_CLOEXEC) != 0 || ::pipe2(pidpipe, O_CLOEXEC) != 0)
        std::abort();
    winsize ws{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
        ::dup2(errpipe[1], 2);
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        if (as_job)
            run_as_job(child, pidpipe[1]);
        child();
        ::_exit(127);
    }
    ::close(errpipe[1]);
    ::close(pidpipe[1]);
    program_ = pid_;
    if (as_job && ::read(pidpipe[0], &program_, sizeof program_) != sizeof program_)
        program_ = -1;
    ::close(pidpipe[0]);
    err_ = errpipe[0];
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

TerminalRun::~TerminalRun()
{
    // Once the status has been collected the pid may already belong to another process, so a child
    // is killed only while it has not been reaped.
    if (status_ < 0 && pid_ > 0) {
        if (program_ != pid_)
            ::kill(program_, SIGKILL);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0)
        ::close(master_);
    ::close(err_);
}

void TerminalRun::pump(int timeout_ms)
{
    // After hang_up there is no master to poll; sleeping the time away keeps the callers' loops
    // from spinning.
    if (master_ < 0) {
        if (timeout_ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
        return;
    }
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

bool TerminalRun::wait_until(const std::function<bool()>& done, int timeout_ms)
{
    const auto t0 = Clock::now();
    for (;;) {
        if (done())
            return true;
        const int left = timeout_ms - ms_since(t0);
        if (left <= 0)
            return false;
        pump(left < 20 ? left : 20);
    }
}

void TerminalRun::type(const std::string& bytes)
{
    // All of it, waiting while the terminal's input is full: a key lost here
    // (an F10 after a paste) would leave the run waiting for nothing.
    size_t done = 0;
    const auto start = Clock::now();
    while (done < bytes.size() && ms_since(start) < kWaitMs) {
        // A full input queue gives EAGAIN on the non-blocking master; pump then reads the screen,
        // so that a program held up on its own output can go on to take its input.
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
        else
            pump(5);
    }
}

std::string TerminalRun::first_error_line()
{
    std::string err;
    char buf[256];
    ssize_t n;
    // Blocks until a newline or the end of stderr. The bytes it takes are gone from the pipe, so a
    // later errors() returns what came after them.
    while (err.find('\n') == std::string::npos && (n = ::read(err_, buf, sizeof buf)) > 0)
        err.append(buf, static_cast<size_t>(n));
    return err.substr(0, err.find('\n'));
}

size_t TerminalRun::type_all(const std::string& bytes, int stall_ms)
{
    size_t done = 0;
    auto last = Clock::now();
    while (done < bytes.size() && ms_since(last) < stall_ms) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            // The stall is counted from the last accepted bytes, so stall_ms limits a pause and
            // not the whole call.
            last = Clock::now();
        }
        pump(n > 0 ? 0 : 5);
    }
    return done;
}

void TerminalRun::hang_up()
{
    ::close(master_);
    master_ = -1;
}

void TerminalRun::resize(int columns, int rows)
{
    winsize ws{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    ::ioctl(master_, TIOCSWINSZ, &ws);
}

void TerminalRun::signal(int signo) { ::kill(program_, signo); }

int TerminalRun::wait_exit(int timeout_ms, bool read_screen)
{
    const auto t0 = Clock::now();
    while (status_ < 0) {
        int st = 0;
        const pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            status_ = status_of(st);
            break;
        }
        if (ms_since(t0) > timeout_ms)
            return -1;
        if (read_screen)
            pump(10);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pump(0);
    return status_;
}

std::string TerminalRun::errors()
{
    // The pipe blocks, so reading it while the program runs would hang the test until it ended.
    if (status_ >= 0)
        errors_ += drain(err_);
    return errors_;
}

bool binary_runs_as(uid_t user)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const bool may = ::setgroups(0, nullptr) == 0 && ::setgid(user) == 0 && ::setuid(user) == 0 &&
                         ::access(KOLTRA_BINARY, X_OK) == 0;
        ::_exit(may ? 0 : 1);
    }
    int st = 0;
    return pid > 0 && ::waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0;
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
    // Read to the end before waiting: a child with more to say than the pipe holds would otherwise
    // block in write while the test blocked in waitpid.
    const std::string err = drain(errpipe[0]);
    ::close(errpipe[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    return {status_of(st), err};
}

namespace {

// A file of /proc, empty once the process has gone.
std::string proc_file(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string s = drain(fd);
    ::close(fd);
    return s;
}

// The fields of /proc/PID/stat after the command's name, from the state on.
std::vector<std::string> stat_fields(pid_t pid)
{
    const std::string s = proc_file("/proc/" + std::to_string(pid) + "/stat");
    // The name stands in parentheses and may hold spaces or parentheses itself, so the last one
    // ends it: "7 (a (b) c) S 1" gives S and 1.
    const size_t close = s.rfind(')');
    std::vector<std::string> fields;
    if (close == std::string::npos)
        return fields;
    std::istringstream rest(s.substr(close + 1));
    for (std::string w; rest >> w;)
        fields.push_back(w);
    return fields;
}

}  // namespace

char process_state(pid_t pid)
{
    const auto f = stat_fields(pid);
    return f.empty() ? 0 : f[0][0];
}

long cpu_ms(pid_t pid)
{
    const auto f = stat_fields(pid);
    // The list starts at the line's 3rd field, so field n is at n - 3: 14 and 15 are at 11 and 12.
    // With 100 ticks a second, 7 and 3 ticks make 100 ms.
    if (f.size() < 13)
        return 0;
    // utime and stime, the 14th and 15th fields of the line.
    return (std::stol(f[11]) + std::stol(f[12])) * 1000 / ::sysconf(_SC_CLK_TCK);
}

std::vector<pid_t> children_of(pid_t pid)
{
    std::istringstream f(proc_file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
    std::vector<pid_t> out;
    for (pid_t c; f >> c;)
        out.push_back(c);
    return out;
}

std::vector<pid_t> processes_running(const std::string& args)
{
    std::vector<pid_t> out;
    DIR* d = ::opendir("/proc");
    if (!d)
        return out;
    while (const dirent* e = ::readdir(d)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0)
            continue;
        // cmdline ends each argument with a NUL, the last one included, so args needs that closing
        // NUL as well.
        if (proc_file(std::string("/proc/") + e->d_name + "/cmdline") == args)
            out.push_back(pid);
    }
    ::closedir(d);
    return out;
}

bool eventually(const std::function<bool()>& done, int timeout_ms)
{
    const auto t0 = Clock::now();
    while (!done()) {
        if (ms_since(t0) > timeout_ms)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace support
