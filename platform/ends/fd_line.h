// A line whose other end is reached through a file descriptor: a host
// program on a pseudo-terminal, a serial device, a TCP connection.
//
// Principles of operation. The world's poll loop reads the descriptor in
// large pieces into the receive buffer, only once the buffer has been taken
// to its end, and writes what the UART sent. Received bytes wait until the
// UART first raises DTR: the program's open sequence would throw away what
// arrived before the port was opened. Bytes reach the UART paced, one
// per pass of the program's main loop, so that a host that ignores XOFF
// cannot overrun the program's ring. A descriptor that fails (a host that
// ended, a device unplugged, a connection closed) makes the line quiet: the
// bytes already received are still handed over, nothing more arrives, and
// bytes sent to it are dropped; its descriptor is closed at once, so that a
// peer that closed is not kept waiting (no socket left in CLOSE-WAIT, no
// device name held). A write of the modem control register with DTR on
// while the line has ended, after the port was open before (the program
// closing and opening its port again), reconnects the line where its kind
// can (reconnect()), as raising DTR again redials a modem; a live line is
// left exactly as it is. Once the run is ending, bytes sent are
// dropped too (drop_output), so that a line that takes nothing more cannot
// hold up the program's orderly exit.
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
    // ended, status 0"); empty while the line lives.
    const std::string& end_note() const { return end_note_; }
    bool wants_input() const { return !quiet_ && started() && next_ == received_; }
    bool wants_output() const { return !quiet_ && !sending_.empty(); }
    // True once the receive buffer was taken to its end and not read since.
    bool ran_dry() const { return dry_; }
    void fill();   // one read of the descriptor
    void mark_checked() { dry_ = false; }  // polled, nothing to read
    void flush();  // one write of what is waiting to be sent
    // Called at the poll loop's regular points (modem status and the like).
    virtual void refresh() {}
    // Called when a child process ended (SIGCHLD): collects the line's own.
    virtual void reap() {}
    // Throws away what waits to be sent, and from now on what is sent.
    void drop_output()
    {
        dropping_ = true;
        sending_.clear();
    }

    // SerialEnd.
    void transmit(uint8_t byte) override;
    bool ready_to_transmit() override { return sending_.size() < kSendLimit; }
    bool has_byte() override { return opened_ && !held() && next_ < received_; }
    uint8_t take_byte() override;
    Arrival arrival() const override { return Arrival::Paced; }
    void modem_control(bool dtr, bool rts) final;

protected:
    // False while the other end is not there yet (a host not yet started).
    virtual bool started() const { return true; }
    // True while bytes must not reach the UART (XOFF in force).
    virtual bool held() const { return false; }
    // DTR and RTS as the UART's MCR drives them.
    virtual void modem_lines(bool /*dtr*/, bool /*rts*/) {}
    // A byte the UART sent, before it is queued.
    virtual void sent(uint8_t) {}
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

private:
    UniqueFd fd_;
    bool quiet_ = false;
    int end_errno_ = 0;
    std::string end_note_;
    bool opened_ = false;  // DTR has been raised
    bool dry_ = false;
    bool dropping_ = false;
    std::vector<uint8_t> buffer_;
    size_t next_ = 0, received_ = 0;
    std::string sending_;
};

}  // namespace pc
