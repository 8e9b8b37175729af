/*
 * Carries bytes between a file descriptor and the UART. fill() reads into the receive buffer and
 * offers the bytes to the UART, while transmit() queues bytes or gives them to the codec, and
 * flush() writes out what the queue holds. pace() and modem_control() decide when the received
 * bytes may be taken. An end of file or a lasting error leads to go_quiet(), and a successful
 * reconnect() in modem_control() revives the line.
 */
#include "ends/fd_line.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pc {

namespace {

constexpr uint8_t XON = 0x11;
constexpr uint8_t XOFF = 0x13;

}  // namespace

FdLine::FdLine(UniqueFd fd) : fd_(std::move(fd)) { offer_window(); }

void FdLine::fill()
{
    dry_ = false;
    if (!wants_input())
        return;
    update_window();
    const size_t want = std::min(kReadSize, kHoldLimit - received_.size());
    uint8_t* at = received_.room(want);
    const ssize_t n = ::read(fd_.get(), at, want);
    if (n > 0) {
        received_.commit(codec_ ? codec_->received(at, static_cast<size_t>(n)) : static_cast<size_t>(n));
        offer_window();
        // A read that brought protocol bytes alone leaves the UART nothing to take, so the line
        // has to ask for the next read itself.
        if (received_.empty())
            run_dry();  // only protocol: read again at once
        raise_attention();
        return;
    }
    offer_window();
    if (n == 0)
        go_quiet();
    else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        go_quiet(errno);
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
    // A short write drops just the n bytes taken, and the rest waits in order for the next
    // flush().
    const ssize_t n = ::write(fd_.get(), sending_.data(), sending_.size());
    if (n > 0)
        sending_.drop_front(static_cast<size_t>(n));
    else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        go_quiet(errno);
}

void FdLine::transmit(uint8_t byte)
{
    if (quiet_ || dropping_)
        return;
    if (codec_)
        codec_->send(byte);
    else
        queue(reinterpret_cast<const char*>(&byte), 1);
}

void FdLine::pace(bool stop)
{
    if (stop) {
        stopped_ = true;
        update_window();
    } else if (stopped_) {
        stopped_ = false;
        update_window();
        raise_attention();
        if (unread() == 0)
            run_dry();  // nothing was read meanwhile: read at once
    }
    if (sends_pacing())
        transmit(stop ? XOFF : XON);
}

void FdLine::modem_control(bool dtr, bool rts)
{
    // The first DTR never reconnects, since opened_ is still false then.
    if (dtr && quiet_ && opened_) {
        if (UniqueFd fd = reconnect()) {
            fd_ = std::move(fd);
            quiet_ = false;
            end_errno_ = 0;
            end_note_.clear();
            received_.clear();
            dry_ = false;
            sending_.clear();
            stopped_ = false;
            offer_window();
            restarted();
            if (codec_)
                codec_->restarted();
            raise_attention();
        }
    }
    if (dtr && !opened_) {
        opened_ = true;
        update_window();
        raise_attention();
    }
    program_dtr_ = dtr;
    program_rts_ = rts;
    modem_lines(this->dtr(), this->rts());
    if (codec_)
        codec_->modem_lines(this->dtr(), this->rts());
}

int FdLine::lend()
{
    if (quiet_ || lent_ || codec_ || connecting())
        return -1;
    // The borrower gets a blocking descriptor that fd_ still owns, so it must not close it;
    // take_back() sets O_NONBLOCK again.
    lent_ = true;
    ::fcntl(fd_.get(), F_SETFL, ::fcntl(fd_.get(), F_GETFL) & ~O_NONBLOCK);
    return fd_.get();
}

void FdLine::take_back()
{
    if (!lent_)
        return;
    lent_ = false;
    ::fcntl(fd_.get(), F_SETFL, ::fcntl(fd_.get(), F_GETFL) | O_NONBLOCK);
    run_dry();  // read again at once: the other end may have more
}

void FdLine::hand_on_modem(const ModemHand& hand)
{
    hand_ = hand;
    modem_lines(dtr(), rts());
    if (codec_)
        codec_->modem_lines(dtr(), rts());
}

void FdLine::go_quiet(int err)
{
    if (quiet_)
        return;
    quiet_ = true;
    end_errno_ = err;
    end_note_ = err ? std::string("failed: ") + std::strerror(err) : "ended";
    // Lifting an XOFF still in force lets the UART take the bytes received before the end, with no
    // XON needed.
    stopped_ = false;
    update_window();
    sending_.clear();
    fd_.reset();
    went_quiet();
}

}  // namespace pc
