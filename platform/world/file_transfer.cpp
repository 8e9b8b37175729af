#include "world/file_transfer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "lines/child_signals.h"

namespace pc {

namespace {

// The closing frames whose answer is a formality, that answer, the bytes
// a far end still in the protocol answers with first, and the silence
// after which the answer counts as lost. A frame is looked for at the
// start of what the program writes at once: each of these programs writes
// a frame or a block with one write and then waits for its answer.
constexpr FileTransfer::Closing kClosings[] = {
    // ZMODEM's ZFIN from the receiver, after the sender's: "over and out",
    // or the sender's ZFIN again, or its cancel. The receiver sends
    // headers only, so nothing else looks like the frame.
    {"rz", "**\x18" "B08", "OO", "O*\x18", 2000},
    // YMODEM's block 0 without a name, which ends the batch: its ACK, or
    // a NAK, a cancel, a 'C'. A data block can begin so too (block 256, a
    // file's NUL at 32 KiB): the receiver's answer to it is one of those,
    // and the silence is long enough for it even at 300 bit/s.
    {"sb", std::string_view("\x01\x00\xff\x00", 4), "\x06", "\x06\x15\x18" "C", 6000},
    // XMODEM's EOT after the last block: its ACK, or a NAK, a cancel.
    {"sx", "\x04", "\x06", "\x06\x15\x18", 6000},
};

FileTransfer::Closing closing_of(const std::string& program)
{
    for (const FileTransfer::Closing& c : kClosings)
        if (program == c.program)
            return c;
    return {};
}

[[noreturn]] void become_transfer(int relay, int progress, char* const* argv, const char* dir)
{
    // A session of its own: the user's keys at koltra's terminal are not its.
    ::setsid();
    ::dup2(relay, 0);
    ::dup2(relay, 1);
    ::dup2(progress, 2);
    ::close_range(3, ~0U, 0);
    pc::signals_as_new();
    if (!*dir || ::chdir(dir) == 0)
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

std::unique_ptr<FileTransfer> FileTransfer::start(const std::vector<std::string>& argv, FdLine& line,
                                                  const std::string& dir, std::string& error)
{
    int pipe_fds[2], pair[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    UniqueFd read_end(pipe_fds[0]), write_end(pipe_fds[1]);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    UniqueFd ours(pair[0]), theirs(pair[1]);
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
        become_transfer(theirs.get(), write_end.get(), args.data(), dir.c_str());
    const int fork_errno = errno;
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    if (pid < 0) {
        error = std::strerror(fork_errno);
        return nullptr;
    }
    ::fcntl(read_end.get(), F_SETFL, ::fcntl(read_end.get(), F_GETFL) | O_NONBLOCK);
    ::fcntl(ours.get(), F_SETFL, ::fcntl(ours.get(), F_GETFL) | O_NONBLOCK);
    std::unique_ptr<FileTransfer> t(
        new FileTransfer(pid, std::move(read_end), std::move(ours), line, closing_of(argv[0])));
    if (!line.relay(t.get())) {
        error = "the line cannot be given to it now";
        return nullptr;  // the destructor ends the child
    }
    return t;
}

FileTransfer::FileTransfer(pid_t pid, UniqueFd progress, UniqueFd relay, FdLine& line, Closing closing)
    : pid_(pid), progress_(std::move(progress)), relay_(std::move(relay)), line_(line), closing_(closing)
{
}

short FileTransfer::relay_events() const
{
    short events = 0;
    if (!output_ended_ && line_.takes_relayed())
        events |= POLLIN;
    if (!to_program_.empty() && !input_closed_)
        events |= POLLOUT;
    return events;
}

void FileTransfer::serve_relay(short revents, uint64_t now)
{
    if ((revents & POLLOUT) && !to_program_.empty() && !input_closed_) {
        const ssize_t n = ::send(relay_.get(), to_program_.data(), to_program_.size(), MSG_NOSIGNAL);
        if (n > 0)
            to_program_.drop_front(static_cast<size_t>(n));
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            close_input();  // it closed its input: what it was sent is dropped
    }
    if (!(revents & (POLLIN | POLLHUP | POLLERR)) || output_ended_ || !line_.takes_relayed())
        return;
    uint8_t buf[16 * 1024];
    const ssize_t n = ::read(relay_.get(), buf, sizeof buf);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        output_ended_ = true;
        return;
    }
    if (n < 0)
        return;
    line_.send_relayed(buf, static_cast<size_t>(n));
    const std::string_view frame = closing_.frame;
    if (!frame.empty() && std::string_view(reinterpret_cast<const char*>(buf), static_cast<size_t>(n)).starts_with(frame))
        closed_at_ = now;
}

size_t FileTransfer::room() const
{
    if (input_closed_ || answered_ || to_program_.size() >= kRelayLimit)
        return 0;
    return kRelayLimit - to_program_.size();
}

size_t FileTransfer::from_line(const uint8_t* data, size_t n)
{
    if (closed_at_ && closing_.replies.find(static_cast<char>(data[0])) == std::string_view::npos) {
        // Not the protocol's: the far end has left it (a shell's prompt
        // after its sz), and its answer was lost on the way. What it
        // sends is the program's.
        answer();
        return 0;
    }
    to_program_.append(data, n);
    closed_at_ = 0;  // the far end answered: the program goes on by itself
    return n;
}

void FileTransfer::answer()
{
    closed_at_ = 0;
    answered_ = true;
    if (!input_closed_)
        to_program_.append(closing_.answer.data(), closing_.answer.size());
}

void FileTransfer::close_input()
{
    if (input_closed_)
        return;
    input_closed_ = true;
    to_program_.clear();
    ::shutdown(relay_.get(), SHUT_WR);
}

void FileTransfer::serve(uint64_t now)
{
    // Silence: the far end's answer was lost.
    if (closed_at_ && now >= closed_at_ + closing_.silence_ms)
        answer();
}

int FileTransfer::due(uint64_t now) const
{
    if (!closed_at_)
        return -1;
    const uint64_t at = closed_at_ + closing_.silence_ms;
    return at > now ? static_cast<int>(at - now) : 0;
}

FileTransfer::~FileTransfer()
{
    line_.end_relay();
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
