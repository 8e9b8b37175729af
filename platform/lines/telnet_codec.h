// The telnet protocol (through libtelnet) as a line's codec.
//
// Principles of operation: every read goes through the telnet parser; its
// data reach the UART, its negotiation is answered at once.
// - Data: an escaped IAC arrives as one 0xFF byte.
// - Agreed: binary transmission and suppress-go-ahead (both ways), the
//   server's echo (koltra never echoes itself), the window size when the
//   server asks (the terminal's 80x24, sent once agreed), and COM-PORT-OPTION
//   (RFC 2217). Every other option is refused.
// - koltra itself asks for binary transmission, suppress-go-ahead and
//   COM-PORT-OPTION when it connects, as telnet clients do.
// - The server's subnegotiations other than COM-PORT-OPTION's answers are
//   dropped unread (TelnetFilter).
// - A server that compresses its stream all the same (MCCP), or sends what
//   the parser cannot follow, ends the line; the data before that still
//   reach the UART.
// - A server that does not read the answers it asks for is not read itself
//   until it does.
// - A byte the UART sends goes out with IAC doubled; while the server has not
//   agreed to binary transmission from koltra, a CR goes out as CR NUL, so
//   that a bare carriage return stays one.
//
// A terminal server that agrees to COM-PORT-OPTION has its serial port
// follow the UART as a serial device would.
// - The rate is the one a local device would get from the divisor and the
//   speed options; data bits, parity, stop bits, the break state, DTR and RTS
//   follow too.
// - Each is sent when it changes, and all of them once the server agrees.
// - The port is told to do no flow control of its own, as a local device is
//   made raw, since XON and XOFF are the program's.
// - A server that refuses the option is a plain telnet line, whose settings
//   do nothing.
#pragma once

#include <vector>

#include "lines/line_codec.h"
#include "lines/line_held.h"
#include "lines/speed_options.h"
#include "lines/telnet_filter.h"

struct telnet_t;
union telnet_event_t;

namespace pc {

class TelnetCodec final : public LineCodec {
public:
    static constexpr int kColumns = 80, kRows = 24;
    static constexpr size_t kAnswerLimit = 64 * 1024;

    // Throws std::runtime_error when the protocol cannot be started.
    TelnetCodec(Link& line, const SpeedOptions& speed);
    ~TelnetCodec() override;
    TelnetCodec(const TelnetCodec&) = delete;
    TelnetCodec& operator=(const TelnetCodec&) = delete;

    // LineCodec.
    void send(uint8_t byte) override;
    size_t received(uint8_t* data, size_t n) override;
    // A server that does not take the answers its negotiation asks for is
    // not read further until it does: the kernel's buffers then hold it
    // back, and the answers cannot pile up without end (kAnswerLimit). What
    // the user typed may wait for the server as long as it takes.
    bool holds_input() const override { return line_.unsent() != 0 && answers_ >= kAnswerLimit; }
    void restarted() override;
    // What the remote serial port is to follow.
    void line_settings(const LineSettings& s) override;
    void modem_lines(bool dtr, bool rts) override;

    // What has been agreed.
    bool binary_out() const { return binary_out_; }
    bool binary_in() const { return binary_in_; }
    bool com_port() const { return com_port_; }
    // What the server last said its serial port holds.
    const RemotePort& remote_port() const { return filter_.remote_port(); }
    // That beside what its port was told to hold; a rate of 0 in both
    // until the server has said one. What the server has not answered
    // counts as held as told.
    LineHeld remote_line() const;

    // See TelnetLine::set_break.
    bool set_break(bool on);
    // IAC BREAK; false once the line has ended.
    bool send_break_command();

private:
    void start();
    // Sends COM-PORT-OPTION's commands for what the remote port does not
    // hold yet.
    void follow_port();
    void com_port_command(uint8_t command, const char* value, size_t size);
    static void event(telnet_t*, telnet_event_t* ev, void* self);
    void on_event(const telnet_event_t& ev);

    Link& line_;
    telnet_t* telnet_ = nullptr;
    TelnetFilter filter_;
    std::vector<uint8_t> raw_;  // a read's bytes while the parser takes them
    uint8_t* out_ = nullptr;    // where the parser's next data go
    uint8_t* out_end_ = nullptr;  // the end of the read they replace
    bool binary_out_ = false, binary_in_ = false;
    bool sending_data_ = false;  // the parser encodes a byte the UART sent
    size_t answers_ = 0;  // answers queued since nothing waited to be sent

    SpeedOptions speed_;
    bool com_port_ = false;
    // What the program set (known once it set it), and what the remote port
    // was told; 0 for nothing told yet.
    LineSettings line_settings_{};
    bool line_known_ = false;
    bool dtr_ = false, rts_ = false, modem_known_ = false;
    bool break_key_ = false;
    struct Told {
        unsigned rate = 0;
        uint8_t data_bits = 0, parity = 0, stop_size = 0, dtr = 0, rts = 0, brk = 0, flow = 0;
    } told_;
};

}  // namespace pc
