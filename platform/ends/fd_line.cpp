#include "ends/fd_line.h"

#include <cerrno>

namespace pc {

namespace {

constexpr uint8_t XON = 0x11;
constexpr uint8_t XOFF = 0x13;

}  // namespace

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
        raise_attention();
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
    if (byte == XOFF) {
        stopped_ = true;
    } else if (byte == XON && stopped_) {
        stopped_ = false;
        raise_attention();
    }
    if (!quiet_ && carried(byte))
        sending_.push_back(static_cast<char>(byte));
}

void FdLine::modem_control(bool dtr, bool rts)
{
    if (dtr && !opened_) {
        opened_ = true;
        raise_attention();
    }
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
    stopped_ = false;
    sending_.clear();
    went_quiet();
}

}  // namespace pc
