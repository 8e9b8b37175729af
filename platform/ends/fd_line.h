// A line whose other end is reached through a file descriptor: a host
// program on a pseudo-terminal, a serial device, a TCP connection.
//
// Principles of operation. The world's poll loop reads the descriptor in
// large pieces into the receive buffer, only once the buffer has been taken
// to its end (the line then wakes the world's next tick, which reads again
// at once), and writes what the UART sent. Received bytes wait until the
// UART first raises DTR: the program's open sequence would throw away what
// arrived before the port was opened. Bytes reach the UART as fast as it
// takes them. XON/XOFF is honoured at the line itself: from an XOFF the UART
// sends until the next XON, no byte reaches the UART and the descriptor is
// not read, so that the kernel's buffer holds the host back and nothing is
// lost even when the host program ignores XOFF; both bytes still go out on
// the line. A descriptor that fails (a host that ended, a device unplugged,
// a connection closed) makes the line quiet: the bytes already received are
// still handed over, nothing more arrives, and bytes sent to it are dropped;
// its descriptor is closed at once, so that a peer that closed is not kept
// waiting (no socket left in CLOSE-WAIT, no device name held). A write of the
// modem control register with DTR on while the line has ended, after the
// port was open before (the program closing and opening its port again),
// reconnects the line where its kind can (reconnect()), as raising DTR again
// redials a modem; a live line is left exactly as it is. Once the run is
// ending, bytes sent are dropped too (drop_output), so that a line that takes
// nothing more cannot hold up the program's orderly exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ends/fd.h"
#include "ends/serial_end.h"

namespace pc {

class FdLine : public SerialEnd {
public:
    static constexpr size_t kReadSize = 64 * 1024;
    static constexpr size_t kSendLimit = 64 * 1024;  // THRE stays low beyond this

    explicit FdLine(UniqueFd fd);

    // For the world's poll loop.
    int fd() const { return quiet_ ? -1 : fd_.get(); }
    bool quiet() const { return quiet_; }
    // Once quiet: what happened, in a few words for the user ("host
    // ended, status 0"); while its connection is being made, that it is
    // ("connecting to HOST:PORT"); empty while the line lives.
    const std::string& end_note() const { return end_note_; }
    bool wants_input() const { return !quiet_ && started() && !stopped_ && next() == received_ && !holds_input(); }
    bool wants_output() const { return !quiet_ && (!sending_.empty() || connecting()); }
    // True once the receive buffer was taken to its end and not read since.
    bool ran_dry() const { return dry_; }
    // The world's count of ticks to pass over (World::ticks_to_skip_): set
    // to 0 whenever the line runs dry, so that the next tick reads it again.
    void wake_when_dry(unsigned* ticks_to_skip) { wake_ = ticks_to_skip; }
    void fill();   // one read of the descriptor
    void mark_checked() { dry_ = false; }  // polled, nothing to read
    // One write of what is waiting to be sent; while the line is
    // connecting(), a look at whether the connection stands.
    void flush();
    // Called at the poll loop's regular points (modem status and the like).
    virtual void refresh() {}
    // Called when a child process ended (SIGCHLD): collects the line's own.
    virtual void reap() {}
    // Bytes waiting to be sent, for the world to see whether they move.
    size_t unsent() const { return sending_.size(); }
    // Gives up a host that has taken nothing for long: what waits to be sent
    // is thrown away, and until the host takes bytes again the transmitter
    // never waits for it, losing what the line cannot hold, as a wire into a
    // host that does not listen would.
    void discard_unsent();
    // Throws away what waits to be sent, and from now on what is sent.
    void drop_output()
    {
        dropping_ = true;
        sending_.clear();
    }

    // SerialEnd.
    void transmit(uint8_t byte) override;
    bool ready_to_transmit() override;
    // True from an XOFF sent until the next XON.
    bool stopped() const { return stopped_; }
    void modem_control(bool dtr, bool rts) final;

protected:
    // False while the other end is not there yet (a host not yet started).
    virtual bool started() const { return true; }
    // True while the descriptor is a connection still being made: the
    // world polls it for writing, which tells that the connection stands
    // or failed, and flush() then calls connection_ready() instead of
    // writing.
    virtual bool connecting() const { return false; }
    virtual void connection_ready() {}
    // True while the descriptor is not to be read even though the UART has
    // taken what was: a protocol end whose peer does not take the answers
    // it asks for.
    virtual bool holds_input() const { return false; }
    // DTR and RTS as the UART's MCR drives them.
    virtual void modem_lines(bool /*dtr*/, bool /*rts*/) {}
    // False for a byte the UART sent that is not to be written to the
    // descriptor.
    virtual bool carried(uint8_t) { return true; }
    // Puts a byte the UART sent on the way out; a protocol end encodes it.
    virtual void send(uint8_t byte) { queue(reinterpret_cast<const char*>(&byte), 1); }
    // What one read brought, `n` bytes at `data`: a protocol end decodes
    // them in place (they may only shrink) and returns how many are data.
    virtual size_t received(uint8_t* /*data*/, size_t n) { return n; }
    // Bytes for the other end as they are, sent in order after what is
    // already waiting.
    void queue(const char* bytes, size_t n)
    {
        if (!quiet_)
            sending_.append(bytes, n);
    }
    // Called once the line has gone quiet; end_errno() is the failure that
    // made it so, 0 for an orderly end (end of file).
    virtual void went_quiet() {}
    void go_quiet(int err = 0);
    // A new descriptor to the other end of a line that has ended, or none
    // (with set_end_note() saying why); restarted() follows a success.
    virtual UniqueFd reconnect() { return {}; }
    virtual void restarted() {}
    int end_errno() const { return end_errno_; }
    void set_end_note(std::string note) { end_note_ = std::move(note); }
    const UniqueFd& descriptor() const { return fd_; }
    // The other end reached through a new descriptor (another address
    // tried) while the line lives.
    void replace_descriptor(UniqueFd fd) { fd_ = std::move(fd); }

private:
    void run_dry()
    {
        dry_ = true;
        if (wake_)
            *wake_ = 0;
    }
    void window_taken() override { run_dry(); }
    // Where the UART takes its next byte, in the receive buffer.
    size_t next() const { return static_cast<size_t>(next_byte() - buffer_.data()); }
    // The received bytes from next() on reach the UART once DTR has been
    // raised, and not from an XOFF until the next XON.
    void update_window()
    {
        if (opened_ && !stopped_)
            offer(next_byte(), buffer_.data() + received_);
        else
            withhold();
    }

    UniqueFd fd_;
    bool quiet_ = false;
    int end_errno_ = 0;
    std::string end_note_;
    bool opened_ = false;  // DTR has been raised
    bool dry_ = false;
    unsigned* wake_ = nullptr;
    bool dropping_ = false;
    bool stopped_ = false;
    bool deaf_ = false;  // given up until the host takes bytes again
    std::vector<uint8_t> buffer_;
    size_t received_ = 0;  // bytes in the receive buffer
    std::string sending_;
};

}  // namespace pc
