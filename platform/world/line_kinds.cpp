/*
 * Turns the text that wires a port into a LineChoice, and a LineChoice into an open FdLine, by way
 * of one constant table. Each row pairs a parse function, which checks the text and throws Refusal
 * with a message that quotes or explains what was wrong, with an open function that reads the
 * fields the parse function filled in. Both must therefore agree on which fields a kind uses. The
 * table holds no state that changes, and its order is the order in which the forms are listed to
 * the user.
 */
#include "world/line_kinds.h"

#include <cstdlib>
#include <utility>

#include "lines/pty_line.h"
#include "lines/serial_device.h"
#include "lines/tcp_line.h"
#include "lines/telnet_line.h"
#include "world/listing.h"

namespace pc {

namespace {

// setserial's names for what the 38400 bit/s divisor stands for.
struct SpeedName {
    // An option must equal this text exactly; there is no matching by prefix or without regard to
    // case.
    const char* name;
    unsigned rate;
};

constexpr SpeedName kSpeeds[] = {
    {"spd_normal", 0}, {"spd_hi", 57600}, {"spd_vhi", 115200}, {"spd_shi", 230400}, {"spd_warp", 460800},
};

// Takes plain decimal digits only, so a sign, a space or an empty text is refused; `what` opens
// the message.
unsigned parse_number(const std::string& s, const std::string& what)
{
    // Nine digits at most keeps the value to 999999999, which fits a 32-bit unsigned, so strtoul
    // below needs no overflow check.
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 9)
        throw Refusal(what + " is not a number: '" + s + "'");
    return static_cast<unsigned>(std::strtoul(s.c_str(), nullptr, 10));
}

// A speed name and a baud_base fill separate fields, so both may be given. Of two options for the
// same field the last one wins: "spd_hi,spd_vhi" leaves 115200.
void parse_device_option(const std::string& opt, SpeedOptions& speed)
{
    for (const SpeedName& s : kSpeeds) {
        if (opt == s.name) {
            speed.spd_rate = s.rate;
            return;
        }
    }
    const std::string base = "baud_base=";
    if (opt.compare(0, base.size(), base) == 0) {
        speed.baud_base = parse_number(opt.substr(base.size()), "baud_base");
        if (speed.baud_base == 0)
            throw Refusal("baud_base must not be 0");
        return;
    }
    throw Refusal("unknown device option '" + opt +
                  "' (known: spd_normal, spd_hi, spd_vhi, spd_shi, spd_warp, baud_base=N)");
}

// The options after the first comma of `value`, if any.
SpeedOptions parse_device_options(const std::string& value)
{
    SpeedOptions speed;
    size_t comma = value.find(',');
    while (comma != std::string::npos) {
        // In "/dev/ttyUSB0,spd_vhi,baud_base=1" the commas are at 12 and 20, so the first option
        // is the 20 - 12 - 1 = 7 characters from 13, "spd_vhi". The last option has no comma after
        // it and runs to the end. A trailing comma yields an empty option, which is refused as
        // unknown.
        const size_t next = value.find(',', comma + 1);
        parse_device_option(value.substr(comma + 1, next == std::string::npos ? next : next - comma - 1), speed);
        comma = next;
    }
    return speed;
}

LineChoice parse_tcp(const std::string& rest, LineChoice::Kind kind, const char* form)
{
    LineChoice s;
    s.kind = kind;
    // The last colon splits host from port, since an IPv6 address has colons of its own:
    // "[::1]:23" gives "[::1]" and "23".
    const size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0)
        throw Refusal(std::string("expected ") + form);
    s.host = rest.substr(0, colon);
    if (s.host.size() > 2 && s.host.front() == '[' && s.host.back() == ']')
        s.host = s.host.substr(1, s.host.size() - 2);  // [::1]
    s.port = rest.substr(colon + 1);
    // The number is only checked here; the choice keeps the port as text.
    const unsigned port = parse_number(s.port, "the port");
    if (port == 0 || port > 65535)
        throw Refusal("the port must be 1 to 65535");
    return s;
}

LineChoice parse_exec(const std::string& rest, bool)
{
    LineChoice s;
    s.kind = LineChoice::Exec;
    s.command = rest;
    // A command of blanks alone is refused; any other is kept as typed, leading blanks included.
    if (s.command.find_first_not_of(" \t") == std::string::npos)
        throw Refusal("no command after exec:");
    return s;
}

LineChoice parse_device(const std::string& value, bool)
{
    LineChoice s;
    s.kind = LineChoice::Device;
    // Without a comma find() gives npos, and substr() then takes the whole value as the path.
    s.path = value.substr(0, value.find(','));
    s.speed = parse_device_options(value);
    return s;
}

LineChoice parse_telnet(const std::string& rest, bool)
{
    // A terminal server's port that follows the line (RFC 2217) takes a
    // device's options.
    LineChoice s = parse_tcp(rest.substr(0, rest.find(',')), LineChoice::Telnet, "telnet:HOST:PORT");
    // Gets the whole text, since parse_device_options skips to the first comma itself; parse_tcp
    // above got only the part before it, or the port would not be all digits.
    s.speed = parse_device_options(rest);
    return s;
}

LineChoice parse_pty(const std::string& rest, bool bare)
{
    LineChoice s;
    s.kind = LineChoice::Pty;
    // `bare` tells "pty", which leaves the path empty, from "pty:", which is refused for lacking
    // one.
    if (!bare) {
        s.path = rest;
        if (s.path.empty())
            throw Refusal("no path after pty:");
    }
    return s;
}

constexpr LineKind kLineKinds[] = {
    {LineChoice::Exec, LineKind::Colon, "exec", "exec:CMD", "exec:CMD", parse_exec,
     [](const LineChoice& c, HostTerm t) -> std::unique_ptr<FdLine> { return PtyLine::host(c.command, std::move(t)); }},
    {LineChoice::Device, LineKind::Path, nullptr, "a device path", "/dev/ttyUSB0[,spd_vhi...]", parse_device,
     [](const LineChoice& c, HostTerm) -> std::unique_ptr<FdLine> { return SerialDevice::open(c.path, c.speed); }},
    {LineChoice::Tcp, LineKind::Colon, "tcp", "tcp:HOST:PORT", "tcp:HOST:PORT",
     [](const std::string& rest, bool) { return parse_tcp(rest, LineChoice::Tcp, "tcp:HOST:PORT"); },
     [](const LineChoice& c, HostTerm) -> std::unique_ptr<FdLine> { return TcpLine::connect(c.host, c.port); }},
    {LineChoice::Telnet, LineKind::Colon, "telnet", "telnet:HOST:PORT", "telnet:HOST:PORT", parse_telnet,
     [](const LineChoice& c, HostTerm) -> std::unique_ptr<FdLine> {
         return TelnetLine::connect(c.host, c.port, c.speed);
     }},
    {LineChoice::Pty, LineKind::WordOrColon, "pty", "pty[:PATH]", "pty[:PATH]", parse_pty,
     [](const LineChoice& c, HostTerm) -> std::unique_ptr<FdLine> { return PtyLine::pair(c.path); }},
    {LineChoice::None, LineKind::Word, "none", "none", "none", [](const std::string&, bool) { return LineChoice{}; },
     [](const LineChoice&, HostTerm) -> std::unique_ptr<FdLine> { return nullptr; }},
};

}  // namespace

std::span<const LineKind> line_kinds() { return kLineKinds; }

// `form` picks the column to list. It must be one that is set in every row, so not `word`, which
// is nullptr for a device.
std::string listed_line_kinds(const char* LineKind::*form)
{
    return listed(line_kinds(), [form](const LineKind& k) { return k.*form; });
}

}  // namespace pc
