#include "world/file_transfer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "lines/child_signals.h"

namespace pc {

namespace {

[[noreturn]] void become_transfer(int line_fd, int progress, char* const* argv)
{
    // A session of its own: the user's keys at koltra's terminal are not its.
    ::setsid();
    ::dup2(line_fd, 0);
    ::dup2(line_fd, 1);
    ::dup2(progress, 2);
    ::close_range(3, ~0U, 0);
    pc::signals_as_new();
    ::execvp(argv[0], argv);
    const std::string why = std::string(argv[0]) + ": " + std::strerror(errno) + "\n";
    [[maybe_unused]] ssize_t n = ::write(2, why.data(), why.size());
    ::_exit(127);
}

}  // namespace

bool on_path(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t at = 0;
    while (at <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', at), dirs.size());
        const std::string file = (end > at ? dirs.substr(at, end - at) : ".") + "/" + program;
        if (::access(file.c_str(), X_OK) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

std::unique_ptr<FileTransfer> FileTransfer::start(const std::vector<std::string>& argv, int line_fd,
                                                  std::string& error)
{
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    UniqueFd read_end(pipe_fds[0]), write_end(pipe_fds[1]);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Signals stay blocked across the fork, so that koltra's handlers never
    // run in the child.
    sigset_t all, old;
    sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, &old);
    const pid_t pid = ::fork();
    if (pid == 0)
        become_transfer(line_fd, write_end.get(), args.data());
    const int fork_errno = errno;
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    if (pid < 0) {
        error = std::strerror(fork_errno);
        return nullptr;
    }
    ::fcntl(read_end.get(), F_SETFL, ::fcntl(read_end.get(), F_GETFL) | O_NONBLOCK);
    return std::unique_ptr<FileTransfer>(new FileTransfer(pid, std::move(read_end)));
}

FileTransfer::~FileTransfer()
{
    if (!reaped_) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

void FileTransfer::read_progress()
{
    char buf[512];
    const ssize_t n = ::read(progress_.get(), buf, sizeof buf);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        progress_.reset();
        return;
    }
    if (n < 0)
        return;
    // lrzsz rewrites its line with CR: the last full line either way.
    for (ssize_t i = 0; i < n; ++i) {
        const char c = buf[i];
        if (c == '\r' || c == '\n') {
            if (!partial_.empty())
                last_ = partial_;
            partial_.clear();
        } else if (static_cast<unsigned char>(c) >= 0x20 && partial_.size() < 200) {
            partial_ += c;
        }
    }
}

void FileTransfer::cancel() { ::kill(pid_, SIGTERM); }

bool FileTransfer::ended()
{
    if (progress_)
        return false;
    if (!reaped_) {
        // Its standard error closed: it has ended or is ending.
        ::waitpid(pid_, &status_, 0);
        reaped_ = true;
        if (!partial_.empty())
            last_ = partial_;
    }
    return true;
}

}  // namespace pc
