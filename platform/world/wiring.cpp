#include "world/wiring.h"

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "ends/pty_line.h"
#include "ends/serial_device.h"
#include "ends/tcp_line.h"
#include "ends/telnet_line.h"

namespace pc {

namespace {

struct AdapterName {
    const char* name;
    Adapter adapter;
};

constexpr AdapterName kAdapters[] = {
    {"vga", Adapter::Vga}, {"mcga", Adapter::Mcga}, {"ega", Adapter::Ega},
    {"cga", Adapter::Cga}, {"mda", Adapter::Mda},
};

// setserial's names for what the 38400 bit/s divisor stands for.
struct SpeedName {
    const char* name;
    unsigned rate;
};

constexpr SpeedName kSpeeds[] = {
    {"spd_normal", 0}, {"spd_hi", 57600}, {"spd_vhi", 115200}, {"spd_shi", 230400}, {"spd_warp", 460800},
};

unsigned parse_number(const std::string& s, const std::string& what)
{
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 9)
        throw Refusal(what + " is not a number: '" + s + "'");
    return static_cast<unsigned>(std::strtoul(s.c_str(), nullptr, 10));
}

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
        const size_t next = value.find(',', comma + 1);
        parse_device_option(value.substr(comma + 1, next == std::string::npos ? next : next - comma - 1), speed);
        comma = next;
    }
    return speed;
}

LineChoice parse_device(const std::string& value)
{
    LineChoice s;
    s.kind = LineChoice::Device;
    s.path = value.substr(0, value.find(','));
    s.speed = parse_device_options(value);
    return s;
}

LineChoice parse_tcp(const std::string& rest, LineChoice::Kind kind, const char* form)
{
    LineChoice s;
    s.kind = kind;
    const size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0)
        throw Refusal(std::string("expected ") + form);
    s.host = rest.substr(0, colon);
    if (s.host.size() > 2 && s.host.front() == '[' && s.host.back() == ']')
        s.host = s.host.substr(1, s.host.size() - 2);  // [::1]
    s.port = rest.substr(colon + 1);
    const unsigned port = parse_number(s.port, "the port");
    if (port == 0 || port > 65535)
        throw Refusal("the port must be 1 to 65535");
    return s;
}

// `s` as one word of /bin/sh, quoted where it needs to be.
std::string shell_word(const std::string& s)
{
    if (!s.empty() && s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._+-") ==
                          std::string::npos)
        return s;
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q.push_back(c);
    }
    return q + "'";
}

}  // namespace

LineChoice parse_line(const std::string& value)
{
    if (value == "none")
        return {};
    if (value == "pty" || value.compare(0, 4, "pty:") == 0) {
        LineChoice s;
        s.kind = LineChoice::Pty;
        if (value.size() > 3) {
            s.path = value.substr(4);
            if (s.path.empty())
                throw Refusal("no path after pty:");
        }
        return s;
    }
    if (value.compare(0, 5, "exec:") == 0) {
        LineChoice s;
        s.kind = LineChoice::Exec;
        s.command = value.substr(5);
        if (s.command.find_first_not_of(" \t") == std::string::npos)
            throw Refusal("no command after exec:");
        return s;
    }
    if (value.compare(0, 4, "tcp:") == 0)
        return parse_tcp(value.substr(4), LineChoice::Tcp, "tcp:HOST:PORT");
    if (value.compare(0, 7, "telnet:") == 0) {
        // A terminal server's port that follows the line (RFC 2217) takes
        // a device's options.
        const std::string rest = value.substr(7);
        LineChoice s = parse_tcp(rest.substr(0, rest.find(',')), LineChoice::Telnet, "telnet:HOST:PORT");
        s.speed = parse_device_options(rest);
        return s;
    }
    if (!value.empty() && value.front() == '/')
        return parse_device(value);
    throw Refusal("not one of exec:CMD, a device path, tcp:HOST:PORT, telnet:HOST:PORT, pty[:PATH] or none");
}

Adapter parse_adapter(const std::string& value)
{
    for (const AdapterName& a : kAdapters)
        if (value == a.name)
            return a.adapter;
    throw Refusal("not one of vga, mcga, ega, cga or mda");
}

bool parse_flag(const std::string& value)
{
    if (value == "1")
        return true;
    if (value == "0" || value.empty())
        return false;
    throw Refusal("expected 1 or 0");
}

const char* const kVariables[4] = {"KOLTRA_COM1", "KOLTRA_COM2", "KOLTRA_VIDEO", "KOLTRA_MULTITASKER"};

std::string unknown_variable(const std::string& entry)
{
    const std::string name = entry.substr(0, entry.find('='));
    if (name.compare(0, 7, "KOLTRA_") != 0)
        return {};
    std::string known;
    for (const char* v : kVariables) {
        if (name == v)
            return {};
        if (!known.empty())
            known += ", ";
        known += v;
    }
    return name + " is not a variable koltra knows, and is ignored (koltra knows " + known + ")";
}

std::string default_com1(const Environment& env)
{
    const char* shell = env("SHELL");
    // exec: the shell itself is the session leader that the hang-up at the
    // end reaches, and it passes the hang-up on to its jobs.
    return "exec:exec " + shell_word(shell && *shell ? shell : "/bin/sh");
}

std::unique_ptr<FdLine> open_line(const LineChoice& choice, HostTerm host_term)
{
    try {
        switch (choice.kind) {
        case LineChoice::Exec:
            return PtyLine::host(choice.command, std::move(host_term));
        case LineChoice::Pty:
            return PtyLine::pair(choice.path);
        case LineChoice::Device:
            return SerialDevice::open(choice.path, choice.speed);
        case LineChoice::Tcp:
            return TcpLine::connect(choice.host, choice.port);
        case LineChoice::Telnet:
            return TelnetLine::connect(choice.host, choice.port, choice.speed);
        case LineChoice::None:
            break;
        }
    } catch (const Refusal&) {
        throw;
    } catch (const std::runtime_error& e) {
        throw Refusal(e.what());
    }
    return nullptr;
}

}  // namespace pc
