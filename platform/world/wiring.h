// What the environment wires to the virtual PC: the COM ports' ends
// (KOLTRA_COM1, KOLTRA_COM2) and the display adapter (KOLTRA_VIDEO,
// KOLTRA_MULTITASKER). A value that cannot be parsed or opened is refused
// with the variable, the value and the reason.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "devices/display.h"
#include "lines/fd_line.h"
#include "lines/speed_options.h"

namespace pc {

struct LineChoice {
    enum Kind { None, Exec, Device, Tcp, Telnet, Pty } kind = None;
    std::string command;  // Exec
    std::string path;     // Device; Pty: the link to make, if any
    SpeedOptions speed;   // Device, Telnet
    std::string host, port;  // Tcp, Telnet
    bool operator==(const LineChoice&) const = default;
};

// Why a value is refused.
struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The environment's value of a variable, or nullptr when it is not set.
using Environment = std::function<const char*(const char*)>;

// Each throws Refusal.
LineChoice parse_line(const std::string& value);
Adapter parse_adapter(const std::string& value);
bool parse_flag(const std::string& value);

// The adapters' names, as "a, b or c", the default marked if asked.
std::string listed_adapters(bool with_default);

// The value COM1 gets when KOLTRA_COM1 is not set: the user's shell, run
// as the session leader of its pseudo-terminal.
std::string default_com1(const Environment& env);

// The KOLTRA_ variables koltra reads.
extern const char* const kVariables[4];
// The warning for a KOLTRA_ entry ("NAME=value") of the environment that
// koltra does not know, a typo as a rule; empty for any other entry.
std::string unknown_variable(const std::string& entry);

// The TERM an `exec:` host started now gets (PtyLine::TermQuery).
using HostTerm = std::function<std::string()>;

// Opens the end a parsed value names; nullptr for None. Throws Refusal.
std::unique_ptr<FdLine> open_line(const LineChoice& choice, HostTerm host_term = {});

}  // namespace pc
