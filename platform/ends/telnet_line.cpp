#include "ends/telnet_line.h"

#include <libtelnet.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace pc {

namespace {

// What koltra agrees to: `us` for what it does itself, `him` for what it
// lets the server do. Options not listed are refused.
constexpr telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
    // The server's echo is what a terminal expects: koltra never echoes
    // itself, and a server told not to echo leaves the user typing blind.
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

}  // namespace

std::unique_ptr<TelnetLine> TelnetLine::connect(const std::string& host, const std::string& port)
{
    std::unique_ptr<TelnetLine> line(new TelnetLine(host, port));
    line->begin();
    return line;
}

TelnetLine::TelnetLine(const std::string& host, const std::string& port) : TcpLine(host, port), raw_(kReadSize + 1)
{
    start();
}

void TelnetLine::restarted()
{
    TcpLine::restarted();
    // A new connection negotiates from the start.
    ::telnet_free(telnet_);
    telnet_ = nullptr;
    filter_.reset();
    binary_out_ = binary_in_ = false;
    answers_ = 0;
    start();
}

void TelnetLine::start()
{
    telnet_ = ::telnet_init(kOptions, &TelnetLine::event, 0, this);
    if (!telnet_)
        throw std::runtime_error("cannot start the telnet protocol");
    ::telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
    ::telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
    ::telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
    ::telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
}

TelnetLine::~TelnetLine() { ::telnet_free(telnet_); }

void TelnetLine::event(telnet_t*, telnet_event_t* ev, void* self) { static_cast<TelnetLine*>(self)->on_event(*ev); }

void TelnetLine::on_event(const telnet_event_t& ev)
{
    switch (ev.type) {
    case TELNET_EV_DATA:
        // The parser's data never outgrow the read they replace, as long
        // as it inflates nothing (the filter sees to that); should they
        // ever, the stream is not one koltra can follow.
        if (out_ && !quiet()) {
            if (ev.data.size > static_cast<size_t>(out_end_ - out_)) {
                go_quiet(EPROTO);
                break;
            }
            std::memcpy(out_, ev.data.buffer, ev.data.size);
            out_ += ev.data.size;
        }
        break;
    case TELNET_EV_SEND:
        if (unsent() == 0)
            answers_ = 0;
        if (!sending_data_)
            answers_ += ev.data.size;
        queue(ev.data.buffer, ev.data.size);
        break;
    case TELNET_EV_DO:
        if (ev.neg.telopt == TELNET_TELOPT_BINARY)
            binary_out_ = true;
        if (ev.neg.telopt == TELNET_TELOPT_NAWS) {
            const char size[4] = {0, kColumns, 0, kRows};
            ::telnet_subnegotiation(telnet_, TELNET_TELOPT_NAWS, size, sizeof size);
        }
        break;
    case TELNET_EV_DONT:
        if (ev.neg.telopt == TELNET_TELOPT_BINARY)
            binary_out_ = false;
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
        go_quiet(EPROTO);  // the stream cannot be followed any more
        break;
    default:
        break;
    }
}

size_t TelnetLine::received(uint8_t* data, size_t n)
{
    // The parser reads the read without the server's subnegotiations, from
    // a copy apart: it reads ahead of where it writes its data only by the
    // bytes of protocol it took out, so the two must not overlap.
    const size_t stripped = filter_.strip(data, n, raw_.data());
    out_ = data;
    out_end_ = data + n;
    ::telnet_recv(telnet_, reinterpret_cast<const char*>(raw_.data()), stripped);
    if (filter_.compressing())
        go_quiet(EPROTO);  // what follows is compressed: koltra refused that
    // Once the stream cannot be followed, what came before it still counts.
    const size_t got = static_cast<size_t>(out_ - data);
    out_ = out_end_ = nullptr;
    return got;
}

void TelnetLine::send(uint8_t byte)
{
    const char c = static_cast<char>(byte);
    sending_data_ = true;
    ::telnet_send(telnet_, &c, 1);
    if (byte == '\r' && !binary_out_)
        ::telnet_send(telnet_, "", 1);
    sending_data_ = false;
}

}  // namespace pc
