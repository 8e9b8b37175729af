#include "ends/fd_line.h"

#include <cerrno>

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
        received_ = static_cast<size_t>(n);
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        go_quiet();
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
        go_quiet();
}

void FdLine::transmit(uint8_t byte)
{
    sent(byte);
    if (!quiet_ && !dropping_)
        sending_.push_back(static_cast<char>(byte));
}

void FdLine::modem_control(bool dtr, bool rts)
{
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

void FdLine::go_quiet()
{
    if (quiet_)
        return;
    quiet_ = true;
    sending_.clear();
    went_quiet();
}

}  // namespace pc
