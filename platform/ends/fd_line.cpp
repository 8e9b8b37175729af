#include "ends/fd_line.h"

#include <cerrno>
#include <cstring>

namespace pc {

FdLine::FdLine(UniqueFd fd) : fd_(std::move(fd)), buffer_(kReadSize) {}

void FdLine::fill()
{
    dry_ = false;
    if (quiet_ || next_ < received_)
        return;
    const ssize_t n = ::read(fd_.get(), buffer_.data(), buffer_.size());
    if (n > 0) {
        next_ = 0;
        received_ = received(buffer_.data(), static_cast<size_t>(n));
        dry_ = received_ == 0;  // only protocol: read again at once
    } else if (n == 0) {
        go_quiet();
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        go_quiet(errno);
    }
}

void FdLine::flush()
{
    if (quiet_ || sending_.empty())
        return;
    const ssize_t n = ::write(fd_.get(), sending_.data(), sending_.size());
    if (n > 0)
        sending_.erase(0, static_cast<size_t>(n));
    else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        go_quiet(errno);
}

void FdLine::transmit(uint8_t byte)
{
    sent(byte);
    if (!quiet_ && !dropping_)
        send(byte);
}

void FdLine::modem_control(bool dtr, bool rts)
{
    if (dtr && quiet_ && opened_) {
        if (UniqueFd fd = reconnect()) {
            fd_ = std::move(fd);
            quiet_ = false;
            end_errno_ = 0;
            end_note_.clear();
            next_ = received_ = 0;
            dry_ = false;
            sending_.clear();
            restarted();
        }
    }
    if (dtr)
        opened_ = true;
    modem_lines(dtr, rts);
}

uint8_t FdLine::take_byte()
{
    const uint8_t b = buffer_[next_++];
    if (next_ == received_)
        dry_ = true;
    return b;
}

void FdLine::go_quiet(int err)
{
    if (quiet_)
        return;
    quiet_ = true;
    end_errno_ = err;
    end_note_ = err ? std::string("failed: ") + std::strerror(err) : "ended";
    sending_.clear();
    fd_.reset();
    went_quiet();
}

}  // namespace pc
