// A line to a TCP port: a terminal server or a serial-over-network bridge,
// raw bytes both ways. Line settings and modem control have no meaning on
// it; carrier follows the connection. A connection that ends is closed at
// once; the port opened again connects again.
//
// Connecting never holds the program up for long. The server's name is
// resolved once, when the line is opened, and every connection (the first
// one, and each one made again) waits at most kAnswerWaitMs for the
// server's answer, so that a refusal is told at once; a server that has
// not answered by then is waited for while the program runs on, at most
// kConnectTimeoutMs for each of its addresses. Meanwhile the line has no
// carrier and receives nothing, what the program sends waits to go out,
// and the line's note says "connecting to HOST:PORT".
//
// A peer that vanishes without closing (a terminal server switched off, a
// cable pulled) is noticed within about two minutes: keepalive probes
// watch a silent line, and data the peer has not acknowledged within
// kUserTimeoutMs ends the connection (TCP_USER_TIMEOUT), where the
// kernel's own retransmissions would go on for a quarter of an hour or
// more.
#pragma once

#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

#include "lines/fd_line.h"

namespace pc {

class TcpLine : public FdLine {
public:
    static constexpr int kAnswerWaitMs = 200;
    static constexpr int kConnectTimeoutMs = 10000;
    static constexpr int kUserTimeoutMs = 120000;
    // Keepalive: probes after this much silence, this often, this many.
    static constexpr int kKeepIdleS = 60;
    static constexpr int kKeepIntervalS = 10;
    static constexpr int kKeepCount = 6;

    // Throws std::runtime_error with the reason when the name cannot be
    // resolved or the server refuses at once.
    static std::unique_ptr<TcpLine> connect(const std::string& host, const std::string& port);

    uint8_t modem_status() override { return quiet() || connecting_ ? MODEM_CTS : MODEM_CTS | MODEM_DSR | MODEM_DCD; }

protected:
    // Resolves the name; throws std::runtime_error with the reason.
    TcpLine(const std::string& host, const std::string& port);
    // Makes the first connection; throws std::runtime_error with the reason.
    void begin();
    bool started() const override { return !connecting_; }
    bool connecting() const override { return connecting_; }
    void connection_ready() override;
    void went_quiet() override;
    // A connection that ended is made again.
    UniqueFd reconnect() override;
    void restarted() override;

private:
    struct Address {
        sockaddr_storage addr;
        socklen_t len;
        int family, socktype, protocol;
    };
    // A socket connecting (or connected) to the first address from
    // trying_ on that does not fail at once; none, with `err` set, when
    // every one did.
    UniqueFd next_attempt(int& err);
    // A connection made from the first address on, the server's answer
    // waited for a moment; throws std::runtime_error with the reason.
    UniqueFd open_connection();
    void established(int fd);
    std::string connecting_note() const { return "connecting to " + host_ + ":" + port_; }

    std::string host_, port_;
    std::vector<Address> addresses_;
    size_t trying_ = 0;     // the address being tried
    bool connecting_ = false;
    bool again_ = false;    // the connection is made again after one ended
    bool refused_ = false;  // the line went quiet for want of a connection
};

}  // namespace pc
