#include "world/user_terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "lines/crash_undo.h"
#include "world/clock.h"

namespace pc {

namespace {

// A descriptor of koltra's own on the terminal behind `fd`, non-blocking;
// -1 when the terminal cannot be opened again.
int reopen(int fd)
{
    char path[256];
    if (::ttyname_r(fd, path, sizeof path) != 0)
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    const int own = ::open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (own >= 0 && !::isatty(own)) {
        ::close(own);
        return -1;
    }
    return own;
}

// Blocks SIGTTOU while it lives: the terminal is put back even when koltra
// has been sent to the background.
class TtouBlocked {
public:
    TtouBlocked()
    {
        sigset_t s;
        sigemptyset(&s);
        sigaddset(&s, SIGTTOU);
        ::sigprocmask(SIG_BLOCK, &s, &old_);
    }
    ~TtouBlocked() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
    TtouBlocked(const TtouBlocked&) = delete;
    TtouBlocked& operator=(const TtouBlocked&) = delete;

private:
    sigset_t old_;
};

}  // namespace

UserTerminal::UserTerminal(int in, int out, std::string enter, std::string leave)
    : in_(in), out_(out), enter_(std::move(enter)), leave_(std::move(leave))
{
    own_out_.reset(reopen(out));
    if (own_out_)
        out_ = own_out_.get();
    have_original_ = ::tcgetattr(in_, &original_) == 0;
    crash_data_ = {in_, out_, original_, have_original_};
    crash_data_.leave_size = std::min(leave_.size(), sizeof crash_data_.leave);
    std::memcpy(crash_data_.leave, leave_.data(), crash_data_.leave_size);
    crash_ = CrashUndo(restore_on_crash, &crash_data_);
    // Keys typed before koltra started are not the host's.
    ::tcflush(in_, TCIFLUSH);
    take_over();
}

void UserTerminal::restore_on_crash(const void* data)
{
    const auto& c = *static_cast<const CrashRestore*>(data);
    write_until(c.out, c.leave, c.leave_size, monotonic_ms() + kRestoreMs);
    if (c.have_original)
        ::tcsetattr(c.in, TCSANOW, &c.original);
}

UserTerminal::~UserTerminal()
{
    crash_.disarm();
    // Keys typed but not read are not the shell's.
    put_back(true);
}

void UserTerminal::take_over()
{
    if (have_original_) {
        termios raw = original_;
        ::cfmakeraw(&raw);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        // Refused (SIGTTOU) while koltra is in the background: the stop that
        // the signal asks for comes next, and the terminal is left alone.
        if (::tcsetattr(in_, TCSANOW, &raw) != 0 && errno == EINTR)
            return;
    }
    taken_ = true;
    write(enter_);
}

void UserTerminal::put_back(bool discard_input)
{
    if (!taken_)
        return;
    taken_ = false;
    TtouBlocked ttou;
    const uint64_t deadline = monotonic_ms() + kRestoreMs;
    // A frame half written would leave the terminal inside a sequence.
    if (!gone_) {
        write_until(out_, queue_.data(), queue_.size(), deadline);
        write_until(out_, leave_.data(), leave_.size(), deadline);
    }
    queue_.clear();
    if (discard_input)
        ::tcflush(in_, TCIFLUSH);
    // At once: output still queued in the kernel was processed as it was
    // written, and waiting for it to drain could wait forever.
    if (have_original_)
        ::tcsetattr(in_, TCSANOW, &original_);
}

void UserTerminal::suspend() { put_back(false); }

void UserTerminal::resume()
{
    // The terminal may have been changed while koltra was stopped.
    take_over();
}

void UserTerminal::write(std::string_view bytes)
{
    // Not taken over (refused from the background): the screen is not ours.
    if (!taken_ || gone_ || bytes.empty())
        return;
    const bool was_empty = queue_.empty();
    queue_.append(bytes);
    if (was_empty)
        flush();
}

void UserTerminal::flush()
{
    if (gone_ || queue_.empty())
        return;
    const ssize_t n = ::write(out_, queue_.data(), queue_.size());
    if (n > 0) {
        queue_.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
        gone_ = true;
        queue_.clear();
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
