/*
 * Moves bytes between a descriptor and two queues, received_ for the program and sending_ for the
 * wire. fill() reads, through the codec if there is one, and flush() writes what transmit() and
 * send_relayed() queued. While a relay is set it is offered the incoming bytes first, and the
 * program's own wait in held_back_ until end_relay(). go_quiet() closes the descriptor at an end
 * or error; take_back() starts afresh, on DTR or from the timed look_again().
 */
#include "lines/fd_line.h"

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
    if (relay_) {
        fill_relay();
        return;
    }
    update_window();
    const size_t want = std::min(kReadSize, kHoldLimit - received_.size());
    // room() may move the held bytes even when the read then brings nothing, so offer_window()
    // follows on each path.
    uint8_t* at = received_.room(want);
    const ssize_t n = ::read(fd_.get(), at, want);
    if (n > 0) {
        // The codec works in place and returns how many data bytes are left; a read of pure
        // protocol commits nothing.
        received_.commit(codec_ ? codec_->received(at, static_cast<size_t>(n)) : static_cast<size_t>(n));
        offer_window();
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

void FdLine::fill_relay()
{
    relay_buffer_.resize(std::min(kReadSize, relay_->room()));
    uint8_t* at = relay_buffer_.data();
    const ssize_t n = ::read(fd_.get(), at, relay_buffer_.size());
    if (n > 0) {
        const size_t data = codec_ ? codec_->received(at, static_cast<size_t>(n)) : static_cast<size_t>(n);
        // If the relay takes 60 of 100 data bytes, the other 40 go to received_ for the program.
        const size_t taken = data > 0 ? relay_->from_line(at, data) : 0;
        if (taken < data) {
            update_window();
            received_.append(at + taken, data - taken);
            offer_window();
            raise_attention();
        } else if (data == 0) {
            run_dry();  // only protocol: read again at once
        }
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
    // A short write drops only what was taken; the rest stays at the front for the next call.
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
    if (relay_) {
        held_back_.append(&byte, 1);
        return;
    }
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
    // Through transmit(), so during a relay the XON or XOFF waits with the program's other bytes.
    if (sends_pacing())
        transmit(stop ? XOFF : XON);
}

void FdLine::modem_control(bool dtr, bool rts)
{
    modem_written_ = true;
    program_dtr_ = dtr;
    program_rts_ = rts;
    // Tested before opened_ is set below, so the first DTR does not reconnect a line already
    // quiet. Later, each write with DTR set tries again while the line is quiet, not only a rising
    // edge.
    if (dtr && quiet_ && opened_)
        take_back();
    if (dtr && !opened_) {
        opened_ = true;
        update_window();
        raise_attention();
    }
    modem_lines(this->dtr(), this->rts());
    if (codec_)
        codec_->modem_lines(this->dtr(), this->rts());
}

bool FdLine::relay(LineRelay* relay)
{
    if (quiet_ || relay_ || connecting())
        return false;
    relay_ = relay;
    return true;
}

void FdLine::end_relay()
{
    if (!relay_)
        return;
    // Cleared before the loop, or transmit() would put the bytes back in held_back_ and none would
    // be sent.
    relay_ = nullptr;
    relay_buffer_ = {};
    const std::string held(reinterpret_cast<const char*>(held_back_.data()), held_back_.size());
    held_back_.clear();
    for (const char c : held)
        transmit(static_cast<uint8_t>(c));
    raise_attention();
    run_dry();  // read again at once: the other end may have more
}

void FdLine::send_relayed(const uint8_t* bytes, size_t n)
{
    if (quiet_ || dropping_)
        return;
    if (!codec_) {
        queue(reinterpret_cast<const char*>(bytes), n);
        return;
    }
    for (size_t i = 0; i < n; ++i)
        codec_->send(bytes[i]);
}

void FdLine::hand_on_modem(const ModemHand& hand)
{
    hand_ = hand;
    modem_lines(dtr(), rts());
    if (codec_)
        codec_->modem_lines(dtr(), rts());
}

bool FdLine::take_back()
{
    // A failed attempt returns before the state below is touched; a successful one discards what
    // was still unread or unsent.
    UniqueFd fd = reconnect();
    if (!fd)
        return false;
    fd_ = std::move(fd);
    quiet_ = false;
    end_errno_ = 0;
    end_note_.clear();
    received_.clear();
    dry_ = false;
    sending_.clear();
    stopped_ = false;
    look_at_ = 0;
    offer_window();
    restarted();
    if (codec_)
        codec_->restarted();
    raise_attention();
    return true;
}

int FdLine::look_again_in(uint64_t now_ms)
{
    uint64_t at = back_until_;
    if (quiet_ && comes_back()) {
        // The first call after the end sets the time; until then look_at_ is 0 and look_again()
        // makes no attempt.
        if (!look_at_)
            look_at_ = now_ms + kLookAgainMs;
        at = look_at_;
    }
    if (!at)
        return -1;
    // With at 1500 and now_ms 1200 the wait is 300; a time already past gives 0.
    return at > now_ms ? static_cast<int>(at - now_ms) : 0;
}

void FdLine::look_again(uint64_t now_ms)
{
    if (back_until_ && now_ms >= back_until_) {
        back_until_ = 0;
        end_note_.clear();
    }
    if (!quiet_ || !comes_back() || !look_at_ || now_ms < look_at_)
        return;
    // Set before the attempt, so that a failed one waits the full interval again.
    look_at_ = now_ms + kLookAgainMs;
    if (!back_yet() || !take_back())
        return;
    // DTR and RTS are put back as the program left them, with the user's
    // hand on them from the machine prompt; where nothing wrote the modem
    // control register they are left as the device comes.
    if (modem_written_) {
        modem_lines(dtr(), rts());
        if (codec_)
            codec_->modem_lines(dtr(), rts());
    }
    end_note_ = back_note();
    back_until_ = now_ms + kBackNoteMs;
    ++turns_;
}

void FdLine::go_quiet(int err)
{
    if (quiet_)
        return;
    // Set first, so that a repeated call, or a transmit() from the callbacks below, returns at
    // once. received_ is not cleared: what came before the end can still be read.
    quiet_ = true;
    end_errno_ = err;
    end_note_ = err ? std::string("failed: ") + std::strerror(err) : "ended";
    stopped_ = false;
    update_window();
    sending_.clear();
    fd_.reset();
    look_at_ = 0;
    back_until_ = 0;
    if (comes_back())
        ++turns_;
    if (relay_)
        relay_->line_ended();
    went_quiet();
}

}  // namespace pc
