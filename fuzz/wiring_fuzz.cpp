// The environment's wiring values: any string is either refused with a
// reason or parsed into a choice that holds together. Nothing is opened.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "world/wiring.h"

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// Only a Refusal ends the check early; any other exception from the parser goes uncaught and ends
// the run.
void line(const std::string& v)
{
    pc::LineChoice c;
    try {
        c = pc::parse_line(v);
    } catch (const pc::Refusal& r) {
        check(*r.what() != '\0');
        return;
    }
    switch (c.kind) {
    case pc::LineChoice::None:
        check(v == "none");
        break;
    case pc::LineChoice::Pty:
        // A bare "pty" carries no path; "pty:/tmp/x" must give "/tmp/x". The prefix test comes
        // first because substr(4) throws on a shorter string.
        check(v == "pty" ? c.path.empty() : v.compare(0, 4, "pty:") == 0 && !c.path.empty() && c.path == v.substr(4));
        break;
    case pc::LineChoice::Exec:
        check(v.compare(0, 5, "exec:") == 0 && c.command == v.substr(5));
        break;
    case pc::LineChoice::Device:
        check(!c.path.empty() && c.path[0] == '/' && c.path.find(',') == std::string::npos);
        check(c.speed.baud_base != 0);
        break;
    case pc::LineChoice::Tcp:
    case pc::LineChoice::Telnet: {
        // Nine characters at most keep the number below strtoul's overflow, even where unsigned
        // long has 32 bits.
        check(!c.host.empty() && !c.port.empty() && c.port.size() <= 9);
        const unsigned long p = std::strtoul(c.port.c_str(), nullptr, 10);
        check(p >= 1 && p <= 65535);
        break;
    }
    }
    // Parsing the same string again must neither throw nor give a different choice.
    check(pc::parse_line(v) == c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string v(reinterpret_cast<const char*>(data), size);
    line(v);
    try {
        pc::parse_adapter(v);
    } catch (const pc::Refusal&) {
    }
    try {
        // Of the strings parse_flag accepts, "1" alone may mean true.
        check(pc::parse_flag(v) == (v == "1"));
    } catch (const pc::Refusal&) {
    }
    // Every variable but SHELL looks unset; c_str() ends the value at the input's first NUL.
    const std::string shell = pc::default_com1([&](const char* var) -> const char* {
        return std::string(var) == "SHELL" ? v.c_str() : nullptr;
    });
    check(shell.compare(0, 5, "exec:") == 0);
    return 0;
}
