#include "ends/fd_line.h"

#include <cerrno>
#include <cstring>

namespace pc {

namespace {

constexpr uint8_t XON = 0x11;
constexpr uint8_t XOFF = 0x13;

}  // namespace

FdLine::FdLine(UniqueFd fd) : fd_(std::move(fd)), buffer_(kReadSize) { offer(buffer_.data(), buffer_.data()); }

void FdLine::fill()
{
    dry_ = false;
    if (quiet_ || next() < received_ || holds_input())
        return;
    const ssize_t n = ::read(fd_.get(), buffer_.data(), buffer_.size());
    if (n > 0) {
        offer(buffer_.data(), buffer_.data());
        received_ = received(buffer_.data(), static_cast<size_t>(n));
        update_window();
        if (received_ == 0)
            run_dry();  // only protocol: read again at once
        raise_attention();
    } else if (n == 0) {
        go_quiet();
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        go_quiet(errno);
    }
}

void FdLine::flush()
{
    if (quiet_)
        return;
    if (connecting()) {
        connection_ready();
        return;
    }
    if (sending_.empty())
        return;
    const ssize_t n = ::write(fd_.get(), sending_.data(), sending_.size());
    if (n > 0) {
        sending_.erase(0, static_cast<size_t>(n));
        deaf_ = false;  // the host listens again
    }
    else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        go_quiet(errno);
}

void FdLine::transmit(uint8_t byte)
{
    if (byte == XOFF) {
        stopped_ = true;
        update_window();
    } else if (byte == XON && stopped_) {
        stopped_ = false;
        update_window();
        raise_attention();
        if (next() == received_)
            run_dry();  // nothing was read meanwhile: read at once
    }
    if (quiet_ || dropping_ || !carried(byte))
        return;
    // A host that does not listen loses what the line cannot hold for it.
    if (deaf_ && sending_.size() >= kSendLimit)
        return;
    send(byte);
}

bool FdLine::ready_to_transmit() { return deaf_ || sending_.size() < kSendLimit; }

void FdLine::discard_unsent()
{
    sending_.clear();
    deaf_ = true;
}

void FdLine::modem_control(bool dtr, bool rts)
{
    if (dtr && quiet_ && opened_) {
        if (UniqueFd fd = reconnect()) {
            fd_ = std::move(fd);
            quiet_ = false;
            end_errno_ = 0;
            end_note_.clear();
            offer(buffer_.data(), buffer_.data());
            received_ = 0;
            dry_ = false;
            sending_.clear();
            stopped_ = false;
            update_window();
            restarted();
            raise_attention();
        }
    }
    if (dtr && !opened_) {
        opened_ = true;
        update_window();
        raise_attention();
    }
    modem_lines(dtr, rts);
}

void FdLine::go_quiet(int err)
{
    if (quiet_)
        return;
    quiet_ = true;
    end_errno_ = err;
    end_note_ = err ? std::string("failed: ") + std::strerror(err) : "ended";
    stopped_ = false;
    update_window();
    sending_.clear();
    fd_.reset();
    went_quiet();
}

}  // namespace pc
