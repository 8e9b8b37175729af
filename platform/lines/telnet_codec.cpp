#include "lines/telnet_codec.h"

#include <libtelnet.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "lines/line_termios.h"

namespace pc {

namespace {

// COM-PORT-OPTION (RFC 2217): koltra's commands, and SET-CONTROL's values.
constexpr uint8_t COM_PORT_OPTION = TelnetFilter::kComPortOption;
constexpr uint8_t SET_BAUDRATE = 1, SET_DATASIZE = 2, SET_PARITY = 3, SET_STOPSIZE = 4, SET_CONTROL = 5;
constexpr uint8_t NO_FLOW_CONTROL = 1, BREAK_ON = 5, BREAK_OFF = 6, DTR_ON = 8, DTR_OFF = 9, RTS_ON = 11,
                  RTS_OFF = 12;

uint8_t parity_code(char parity)
{
    switch (parity) {
    case 'O': return 2;
    case 'E': return 3;
    case 'M': return 4;
    case 'S': return 5;
    default: return 1;
    }
}

// A SET-PARITY value as a parity's letter, 0 for none told.
char parity_letter(uint8_t code)
{
    constexpr char kLetters[] = {0, 'N', 'O', 'E', 'M', 'S'};
    return code < sizeof kLetters ? kLetters[code] : 0;
}

// A SET-STOPSIZE value as stop bits: 1.5 (with 5 data bits) counts as 2,
// as the 8250 asked for it.
uint8_t stop_bits_of(uint8_t code) { return code == 1 ? 1 : code == 2 || code == 3 ? 2 : 0; }

// The 8250's second stop bit is half a bit long with 5 data bits.
uint8_t stop_code(const LineSettings& s) { return s.stop_bits != 2 ? 1 : s.data_bits == 5 ? 3 : 2; }

// What koltra agrees to: `us` for what it does itself, `him` for what it
// lets the server do. Options not listed are refused.
constexpr telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
    // The server's echo is what a terminal expects: koltra never echoes
    // itself, and a server told not to echo leaves the user typing blind.
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    // The client's side of RFC 2217: koltra offers to drive the server's
    // serial port, the server says DO.
    {COM_PORT_OPTION, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

}  // namespace

TelnetCodec::TelnetCodec(Link& line, const SpeedOptions& speed) : line_(line), speed_(speed) { start(); }

void TelnetCodec::restarted()
{
    // A new connection negotiates from the start.
    ::telnet_free(telnet_);
    telnet_ = nullptr;
    filter_.reset();
    binary_out_ = binary_in_ = false;
    answers_ = 0;
    com_port_ = false;
    break_key_ = false;
    told_ = {};
    start();
}

void TelnetCodec::start()
{
    telnet_ = ::telnet_init(kOptions, &TelnetCodec::event, 0, this);
    if (!telnet_)
        throw std::runtime_error("cannot start the telnet protocol");
    ::telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
    ::telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
    ::telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
    ::telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
    ::telnet_negotiate(telnet_, TELNET_WILL, COM_PORT_OPTION);
}

TelnetCodec::~TelnetCodec() { ::telnet_free(telnet_); }

void TelnetCodec::event(telnet_t*, telnet_event_t* ev, void* self) { static_cast<TelnetCodec*>(self)->on_event(*ev); }

void TelnetCodec::on_event(const telnet_event_t& ev)
{
    switch (ev.type) {
    case TELNET_EV_DATA:
        // The parser's data never outgrow the read they replace, as long
        // as it inflates nothing (the filter sees to that); should they
        // ever, the stream is not one koltra can follow.
        if (out_ && !line_.quiet()) {
            if (ev.data.size > static_cast<size_t>(out_end_ - out_)) {
                line_.fail(EPROTO);
                break;
            }
            std::memcpy(out_, ev.data.buffer, ev.data.size);
            out_ += ev.data.size;
        }
        break;
    case TELNET_EV_SEND:
        if (line_.unsent() == 0)
            answers_ = 0;
        if (!sending_data_)
            answers_ += ev.data.size;
        line_.queue(ev.data.buffer, ev.data.size);
        break;
    case TELNET_EV_DO:
        if (ev.neg.telopt == TELNET_TELOPT_BINARY)
            binary_out_ = true;
        if (ev.neg.telopt == TELNET_TELOPT_NAWS) {
            const char size[4] = {0, kColumns, 0, kRows};
            ::telnet_subnegotiation(telnet_, TELNET_TELOPT_NAWS, size, sizeof size);
        }
        if (ev.neg.telopt == COM_PORT_OPTION) {
            com_port_ = true;
            told_ = {};  // agreed again: all of it again
            follow_port();
        }
        break;
    case TELNET_EV_DONT:
        if (ev.neg.telopt == TELNET_TELOPT_BINARY)
            binary_out_ = false;
        if (ev.neg.telopt == COM_PORT_OPTION)
            com_port_ = false;
        break;
    case TELNET_EV_WILL:
        if (ev.neg.telopt == TELNET_TELOPT_BINARY)
            binary_in_ = true;
        break;
    case TELNET_EV_WONT:
        if (ev.neg.telopt == TELNET_TELOPT_BINARY)
            binary_in_ = false;
        break;
    case TELNET_EV_ERROR:
        line_.fail(EPROTO);  // the stream cannot be followed any more
        break;
    default:
        break;
    }
}

LineHeld TelnetCodec::remote_line() const
{
    const RemotePort& port = filter_.remote_port();
    if (port.rate == 0)
        return {};
    const LineFormat asked{told_.rate, told_.data_bits, parity_letter(told_.parity), stop_bits_of(told_.stop_size)};
    LineFormat held{port.rate, port.data_bits, parity_letter(port.parity), stop_bits_of(port.stop_size)};
    if (held.data_bits == 0)
        held.data_bits = asked.data_bits;
    if (held.parity == 0)
        held.parity = asked.parity;
    if (held.stop_bits == 0)
        held.stop_bits = asked.stop_bits;
    return {asked, held};
}

size_t TelnetCodec::received(uint8_t* data, size_t n)
{
    // The parser reads the read without the server's subnegotiations, from
    // a copy apart: it reads ahead of where it writes its data only by the
    // bytes of protocol it took out, so the two must not overlap.
    if (raw_.size() < n + 1)
        raw_.resize(n + 1);
    const size_t stripped = filter_.strip(data, n, raw_.data());
    out_ = data;
    out_end_ = data + n;
    ::telnet_recv(telnet_, reinterpret_cast<const char*>(raw_.data()), stripped);
    if (filter_.compressing())
        line_.fail(EPROTO);  // what follows is compressed: koltra refused that
    // Once the stream cannot be followed, what came before it still counts.
    const size_t got = static_cast<size_t>(out_ - data);
    out_ = out_end_ = nullptr;
    return got;
}

void TelnetCodec::line_settings(const LineSettings& s)
{
    line_settings_ = s;
    line_known_ = true;
    follow_port();
}

void TelnetCodec::modem_lines(bool dtr, bool rts)
{
    dtr_ = dtr;
    rts_ = rts;
    modem_known_ = true;
    follow_port();
}

bool TelnetCodec::set_break(bool on)
{
    if (!com_port_ || line_.quiet())
        return false;
    break_key_ = on;
    follow_port();
    return true;
}

bool TelnetCodec::send_break_command()
{
    if (line_.quiet())
        return false;
    ::telnet_iac(telnet_, TELNET_BREAK);
    return true;
}

void TelnetCodec::com_port_command(uint8_t command, const char* value, size_t size)
{
    char sub[5] = {static_cast<char>(command)};
    std::memcpy(sub + 1, value, size);
    ::telnet_subnegotiation(telnet_, COM_PORT_OPTION, sub, size + 1);
}

void TelnetCodec::follow_port()
{
    if (!com_port_ || line_.quiet())
        return;
    // Each value is sent only when the port was not told it yet.
    auto tell = [&](uint8_t command, uint8_t& told, uint8_t value) {
        if (told != value) {
            const char v = static_cast<char>(value);
            com_port_command(command, &v, 1);
            told = value;
        }
    };
    tell(SET_CONTROL, told_.flow, NO_FLOW_CONTROL);
    if (line_known_) {
        if (line_settings_.divisor != 0) {
            const unsigned rate = line_rate(line_settings_.divisor, speed_);
            if (rate != told_.rate) {
                const char be[4] = {static_cast<char>(rate >> 24), static_cast<char>(rate >> 16),
                                    static_cast<char>(rate >> 8), static_cast<char>(rate)};
                com_port_command(SET_BAUDRATE, be, sizeof be);
                told_.rate = rate;
            }
        }
        tell(SET_DATASIZE, told_.data_bits, line_settings_.data_bits);
        tell(SET_PARITY, told_.parity, parity_code(line_settings_.parity));
        tell(SET_STOPSIZE, told_.stop_size, stop_code(line_settings_));
    }
    if (modem_known_) {
        tell(SET_CONTROL, told_.dtr, dtr_ ? DTR_ON : DTR_OFF);
        tell(SET_CONTROL, told_.rts, rts_ ? RTS_ON : RTS_OFF);
    }
    // The break state the program's line control asks for, or the one a key
    // holds; ended only once neither does.
    const bool brk = (line_known_ && line_settings_.brk) || break_key_;
    if (brk || told_.brk != 0)
        tell(SET_CONTROL, told_.brk, brk ? BREAK_ON : BREAK_OFF);
}

void TelnetCodec::send(uint8_t byte)
{
    const char c = static_cast<char>(byte);
    sending_data_ = true;
    ::telnet_send(telnet_, &c, 1);
    if (byte == '\r' && !binary_out_)
        ::telnet_send(telnet_, "", 1);
    sending_data_ = false;
}

}  // namespace pc
