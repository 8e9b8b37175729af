// A line to a TCP port: a terminal server or a serial-over-network bridge,
// raw bytes both ways. Line settings and modem control have no meaning on
// it; carrier follows the connection, which keepalive probes watch while the
// line is silent. A connection that ends is closed at once; the port opened
// again connects again.
#pragma once

#include <memory>
#include <string>

#include "ends/fd_line.h"

namespace pc {

class TcpLine : public FdLine {
public:
    static constexpr int kConnectTimeoutMs = 10000;
    // Keepalive: probes after this much silence, this often, this many.
    static constexpr int kKeepIdleS = 60;
    static constexpr int kKeepIntervalS = 10;
    static constexpr int kKeepCount = 6;

    // Throws std::runtime_error with the reason when the connection cannot
    // be made.
    static std::unique_ptr<TcpLine> connect(const std::string& host, const std::string& port);

    uint8_t modem_status() override { return quiet() ? MODEM_CTS : MODEM_CTS | MODEM_DSR | MODEM_DCD; }

protected:
    TcpLine(UniqueFd fd, std::string host, std::string port)
        : FdLine(std::move(fd)), host_(std::move(host)), port_(std::move(port))
    {
    }
    void went_quiet() override;
    // A connection that ended is made again.
    UniqueFd reconnect() override;
    // A connected socket, non-blocking, with keepalive; throws
    // std::runtime_error with the reason.
    static UniqueFd connect_socket(const std::string& host, const std::string& port);

private:
    std::string host_, port_;
};

}  // namespace pc
