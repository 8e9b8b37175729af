#include "lines/pty_line.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "lines/host_environment.h"

#include "lines/child_signals.h"

namespace pc {

namespace {

std::runtime_error failure(const char* what)
{
    return std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

UniqueFd open_master(std::string& slave_path)
{
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0)
        throw failure("cannot open a pseudo-terminal");
    char name[128];
    if (::ptsname_r(master.get(), name, sizeof name) != 0)
        throw failure("cannot name the pseudo-terminal");
    slave_path = name;
    ::fcntl(master.get(), F_SETFL, ::fcntl(master.get(), F_GETFL) | O_NONBLOCK);
    const winsize ws{24, 80, 0, 0};
    ::ioctl(master.get(), TIOCSWINSZ, &ws);
    return master;
}

// In the child: become the host program on the pseudo-terminal `slave`,
// with the environment `envp`, made before the fork.
[[noreturn]] void become_host(int slave, const std::string& command, char* const* envp)
{
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    ::dup2(slave, 2);
    ::close_range(3, ~0U, 0);
    signals_as_new();
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    ::execve("/bin/sh", const_cast<char* const*>(argv), envp);
    ::_exit(127);
}

}  // namespace

PtyLine::PtyLine(UniqueFd master, std::string slave_path, std::string command, TermQuery term)
    : FdLine(std::move(master)), slave_path_(std::move(slave_path)), command_(std::move(command)),
      term_(std::move(term))
{
}

std::unique_ptr<PtyLine> PtyLine::host(std::string command, TermQuery term)
{
    std::string path;
    UniqueFd master = open_master(path);
    return std::unique_ptr<PtyLine>(
        new PtyLine(std::move(master), std::move(path), std::move(command), std::move(term)));
}

namespace {

constexpr char kPtsDir[] = "/dev/pts/";

// What an earlier run would have left at `link` (one that was killed, or
// crashed before it could remove it): a symbolic link of the user's own to
// a pseudo-terminal, which is all that koltra ever links to. Its target may
// be gone, or another program's terminal by now; either way it is stale.
// Throws the reason when `link` is something else.
void check_stale_link(const std::string& link, const struct stat& st)
{
    if (!S_ISLNK(st.st_mode))
        throw std::runtime_error(link + " exists and is not a symbolic link");
    if (st.st_uid != ::geteuid())
        throw std::runtime_error(link + " is a symbolic link of another user's");
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n < 0)
        throw failure(("cannot read the link " + link).c_str());
    const std::string to(target, static_cast<size_t>(n));
    if (to.rfind(kPtsDir, 0) != 0)
        throw std::runtime_error(link + " is a symbolic link to " + to + ", not to a pseudo-terminal");
}

// A symbolic link at `link` to `target`, put in place in one step.
void make_link(const std::string& link, const std::string& target)
{
    struct stat st{};
    if (::lstat(link.c_str(), &st) == 0)
        check_stale_link(link, st);
    const std::string temporary = link + ".koltra-new";
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0) {
        // What stands in the way is the temporary name, which the unlink
        // could not take away (a directory, another user's file).
        if (errno == EEXIST)
            throw std::runtime_error("cannot make the link " + link + ": " + temporary + " is in the way");
        throw failure(("cannot make the link " + link).c_str());
    }
    if (::rename(temporary.c_str(), link.c_str()) != 0) {
        const int e = errno;
        ::unlink(temporary.c_str());
        errno = e;
        throw failure(("cannot make the link " + link).c_str());
    }
}

}  // namespace

std::unique_ptr<PtyLine> PtyLine::pair(const std::string& link)
{
    std::string path;
    UniqueFd master = open_master(path);
    std::unique_ptr<PtyLine> line(new PtyLine(std::move(master), path, {}, {}));
    // Held open here, the slave end is a plain wire: raw, no echo, so that
    // what the terminal sends is not looped back while nobody is attached.
    line->slave_.reset(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!line->slave_)
        throw failure("cannot open the pseudo-terminal's other end");
    // The other end is the user's alone: no other user may read the line or
    // write into it (grantpt leaves it writable by the tty group).
    if (::fchmod(line->slave_.get(), S_IRUSR | S_IWUSR) != 0)
        throw failure("cannot make the pseudo-terminal's other end private");
    termios t{};
    if (::tcgetattr(line->slave_.get(), &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(line->slave_.get(), TCSANOW, &t);
    }
    if (!link.empty()) {
        make_link(link, path);
        line->link_ = link;
        CrashRestore& c = line->crash_data_;
        if (link.size() < sizeof c.link && path.size() < sizeof c.target) {
            std::memcpy(c.link, link.c_str(), link.size() + 1);
            std::memcpy(c.target, path.c_str(), path.size() + 1);
            line->crash_ = CrashUndo(remove_link_on_crash, &c);
        }
    }
    return line;
}

void PtyLine::remove_link_on_crash(const void* data)
{
    const auto& c = *static_cast<const CrashRestore*>(data);
    char target[sizeof c.target];
    const ssize_t n = ::readlink(c.link, target, sizeof target);
    const size_t size = std::strlen(c.target);
    if (n >= 0 && static_cast<size_t>(n) == size && std::memcmp(target, c.target, size) == 0)
        ::unlink(c.link);
}

PtyLine::~PtyLine()
{
    if (!link_.empty()) {
        char target[256];
        const ssize_t n = ::readlink(link_.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == slave_path_)
            ::unlink(link_.c_str());
    }
    if (pid_ <= 0)
        return;
    // The job in the pseudo-terminal's foreground is hung up as the session
    // leader is: closing the master alone tells only the leader.
    const pid_t foreground = ::tcgetpgrp(descriptor().get());
    if (foreground > 0 && foreground != ::getpgrp()) {
        ::kill(-foreground, SIGHUP);
        ::kill(-foreground, SIGCONT);
    }
    reap();
    if (!reaped_) {
        // The host outlives the terminal only if it ignores the hang-up that
        // closing the master brings; tell it once more, and do not wait.
        ::kill(pid_, SIGHUP);
        reap();
    }
}

void PtyLine::reap()
{
    if (pid_ > 0 && !reaped_ && ::waitpid(pid_, &status_, WNOHANG) == pid_)
        reaped_ = true;
    note_end();
}

void PtyLine::note_end()
{
    if (!quiet() || command_.empty())
        return;
    if (!start_failure_.empty())
        set_end_note("host not started: " + start_failure_);
    else if (!reaped_)
        set_end_note("host ended");
    else if (WIFEXITED(status_))
        set_end_note("host ended, status " + std::to_string(WEXITSTATUS(status_)));
    else if (WIFSIGNALED(status_))
        set_end_note(std::string("host ended by SIG") + ::sigabbrev_np(WTERMSIG(status_)));
}

UniqueFd PtyLine::reconnect()
{
    if (command_.empty())
        return {};
    reap();
    try {
        UniqueFd master = open_master(slave_path_);
        pid_ = -1;  // started by the DTR that follows
        reaped_ = false;
        start_failure_.clear();
        status_ = 0;
        return master;
    } catch (const std::runtime_error& e) {
        set_end_note(std::string("host ended; ") + e.what());
        return {};
    }
}

void PtyLine::modem_lines(bool dtr, bool)
{
    if (dtr && !command_.empty() && pid_ < 0 && !quiet())
        start_host();
}

uint8_t PtyLine::modem_status()
{
    // Carrier and data-set-ready follow the host; clear to send is always on.
    if (quiet() || !started())
        return MODEM_CTS;
    return MODEM_CTS | MODEM_DSR | MODEM_DCD;
}

void PtyLine::start_host()
{
    // The slave is opened here before the fork, so that it is open from the
    // first moment and a read of the master never finds it closed early.
    UniqueFd slave(::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave) {
        start_failure_ = std::string("cannot open the pseudo-terminal's other end: ") + std::strerror(errno);
        go_quiet();
        return;
    }
    // The terminal as it is now, when the host starts: what TERM says of
    // it holds for the host's whole run. This runs inside the program's
    // port open, which nothing may leave by an exception: memory that runs
    // out here leaves the host not started.
    std::vector<std::string> env;
    std::vector<char*> envp;
    try {
        env = host_environment(environ, term_ ? term_() : std::string("vt100"));
        for (const std::string& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    } catch (const std::bad_alloc&) {
        start_failure_ = "out of memory";
        go_quiet();
        return;
    }
    // No handler of koltra's may run in the child before it has become the
    // host: it would write into koltra's own signal pipe.
    sigset_t all, old;
    sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, &old);
    const pid_t pid = ::fork();
    if (pid == 0)
        become_host(slave.get(), command_, envp.data());
    const int fork_errno = errno;
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    if (pid < 0) {
        start_failure_ = std::string("cannot fork: ") + std::strerror(fork_errno) +
                         (fork_errno == EAGAIN ? " (the limit of processes reached)" : "");
        go_quiet();
        return;
    }
    pid_ = pid;
}

void PtyLine::went_quiet()
{
    reap();
}

}  // namespace pc
