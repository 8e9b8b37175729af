// A line to a telnet server (a terminal server's port 23 and the like),
// the telnet protocol spoken through libtelnet.
//
// Principles of operation. Every read goes through the telnet parser: the
// data it finds (an escaped IAC as one 0xFF byte) reach the UART, its
// negotiation is answered at once. Of the options, only binary
// transmission (both ways) and suppress-go-ahead (both ways) are agreed,
// the server's echo (koltra never echoes itself), and the window size when
// the server asks for it: the terminal's 80x24, sent once agreed. Every
// other option is refused, and the server's subnegotiations are dropped
// unread (TelnetFilter); a server that compresses its stream all the same
// (MCCP), or sends what the parser cannot follow, ends the line, and the
// data before that still reach the UART. A server that does not read the
// answers it asks for is not read itself until it does. koltra itself asks
// for binary transmission and suppress-go-ahead when it connects, as telnet
// clients do. A byte the UART sends goes out with IAC doubled; while the
// server has not agreed to binary transmission from koltra, a CR goes out
// as CR NUL, so that a bare carriage return stays one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ends/tcp_line.h"
#include "ends/telnet_filter.h"

struct telnet_t;
union telnet_event_t;

namespace pc {

class TelnetLine : public TcpLine {
public:
    static constexpr int kColumns = 80, kRows = 24;
    static constexpr size_t kAnswerLimit = 64 * 1024;

    // Throws std::runtime_error with the reason when the name cannot be
    // resolved or the server refuses at once.
    static std::unique_ptr<TelnetLine> connect(const std::string& host, const std::string& port);
    ~TelnetLine() override;

    // What has been agreed.
    bool binary_out() const { return binary_out_; }
    bool binary_in() const { return binary_in_; }

protected:
    void send(uint8_t byte) override;
    size_t received(uint8_t* data, size_t n) override;
    void restarted() override;
    // A server that does not take the answers its negotiation asks for is
    // not read further until it does: the kernel's buffers then hold it
    // back, and the answers cannot pile up without end (kAnswerLimit). What
    // the user typed may wait for the server as long as it takes.
    bool holds_input() const override { return unsent() != 0 && answers_ >= kAnswerLimit; }

private:
    TelnetLine(const std::string& host, const std::string& port);
    void start();
    static void event(telnet_t*, telnet_event_t* ev, void* self);
    void on_event(const telnet_event_t& ev);

    telnet_t* telnet_ = nullptr;
    TelnetFilter filter_;
    std::vector<uint8_t> raw_;  // a read's bytes while the parser takes them
    uint8_t* out_ = nullptr;    // where the parser's next data go
    uint8_t* out_end_ = nullptr;  // the end of the read they replace
    bool binary_out_ = false, binary_in_ = false;
    bool sending_data_ = false;  // the parser encodes a byte the UART sent
    size_t answers_ = 0;  // answers queued since nothing waited to be sent
};

}  // namespace pc
