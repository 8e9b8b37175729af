// A line whose other end is reached through a file descriptor: a host
// program on a pseudo-terminal, a serial device, a TCP connection.
//
// Principles of operation. The world's poll loop reads the descriptor in
// large pieces into the receive buffer, only once the buffer has been taken
// to its end, and writes what the UART sent. Received bytes wait until the
// UART first raises DTR: the program's open sequence would throw away what
// arrived before the port was opened. Bytes reach the UART as fast as it
// takes them. XON/XOFF is honoured at the line itself: from an XOFF the UART
// sends until the next XON, no byte reaches the UART and the descriptor is
// not read, so that the kernel's buffer holds the host back and nothing is
// lost even when the host program ignores XOFF; both bytes still go out on
// the line. A descriptor that fails (a host that ended, a device unplugged,
// a connection closed) makes the line quiet: the bytes already received are
// still handed over, nothing more arrives, and bytes sent to it are dropped.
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
    bool wants_input() const { return !quiet_ && started() && !stopped_ && next_ == received_; }
    bool wants_output() const { return !quiet_ && !sending_.empty(); }
    // True once the receive buffer was taken to its end and not read since.
    bool ran_dry() const { return dry_; }
    void fill();   // one read of the descriptor
    void mark_checked() { dry_ = false; }  // polled, nothing to read
    void flush();  // one write of what is waiting to be sent
    // Called at the poll loop's regular points (modem status and the like).
    virtual void refresh() {}

    // SerialEnd.
    void transmit(uint8_t byte) override;
    bool ready_to_transmit() override { return sending_.size() < kSendLimit; }
    bool has_byte() override { return opened_ && !stopped_ && next_ < received_; }
    uint8_t take_byte() override;
    // True from an XOFF sent until the next XON.
    bool stopped() const { return stopped_; }
    void modem_control(bool dtr, bool rts) final;

protected:
    // False while the other end is not there yet (a host not yet started).
    virtual bool started() const { return true; }
    // DTR and RTS as the UART's MCR drives them.
    virtual void modem_lines(bool /*dtr*/, bool /*rts*/) {}
    // False for a byte the UART sent that is not to be written to the
    // descriptor.
    virtual bool carried(uint8_t) { return true; }
    virtual void went_quiet() {}
    void go_quiet();
    const UniqueFd& descriptor() const { return fd_; }

private:
    UniqueFd fd_;
    bool quiet_ = false;
    bool opened_ = false;  // DTR has been raised
    bool dry_ = false;
    bool stopped_ = false;
    std::vector<uint8_t> buffer_;
    size_t next_ = 0, received_ = 0;
    std::string sending_;
};

}  // namespace pc
