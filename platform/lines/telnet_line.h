// A line to a telnet server (a terminal server's port 23 and the like): a
// TCP line that speaks the telnet protocol (TelnetCodec, which says what is
// agreed and how a terminal server's serial port follows the UART).
#pragma once

#include <memory>
#include <string>

#include "lines/speed_options.h"
#include "lines/tcp_line.h"
#include "lines/telnet_codec.h"

namespace pc {

class TelnetLine : public TcpLine {
public:
    static constexpr int kColumns = TelnetCodec::kColumns, kRows = TelnetCodec::kRows;
    static constexpr size_t kAnswerLimit = TelnetCodec::kAnswerLimit;

    // Throws std::runtime_error with the reason when the name cannot be
    // resolved or the server refuses at once.
    static std::unique_ptr<TelnetLine> connect(const std::string& host, const std::string& port,
                                               const SpeedOptions& speed = {});

    // What has been agreed.
    bool binary_out() const { return telnet_.binary_out(); }
    bool binary_in() const { return telnet_.binary_in(); }
    bool com_port() const { return telnet_.com_port(); }
    // What the server last said its serial port holds.
    const RemotePort& remote_port() const { return telnet_.remote_port(); }

    // Holds the remote serial port in the break state (on) or ends it,
    // beside the break the UART's line control asks for. False, with
    // nothing sent, where the server has not agreed to COM-PORT-OPTION.
    bool set_break(bool on) { return telnet_.set_break(on); }
    // Telnet's BREAK command, which a terminal server turns into a break on
    // its serial port.
    // DTR and RTS reach the remote serial port once COM-PORT-OPTION is agreed.
    bool has_modem_lines() const override { return telnet_.com_port(); }
    // What the remote serial port holds, once the server has said.
    std::string held_note() const override
    {
        const LineHeld line = telnet_.remote_line();
        return telnet_.com_port() && line.held.rate != 0 ? describe(line) : std::string();
    }
    std::string send_break() override { return telnet_.send_break_command() ? "telnet's BREAK" : std::string(); }

private:
    TelnetLine(const std::string& host, const std::string& port, const SpeedOptions& speed);

    TelnetCodec& telnet_;  // the line's codec, which it owns
};

}  // namespace pc
