// What the user's terminal's title says while koltra runs: which port the
// program uses (the one whose interrupt it lets through), where each line's
// other end is, which lines have ended and which are still connecting, the
// port in use first; then the program's last line on its standard error.
// The port named stays named while it is in use, and between the program's
// closing it and opening another.
#pragma once

#include <string>
#include <vector>

#include "devices/uart.h"
#include "lines/fd_line.h"
#include "machine.h"

namespace pc {

class PortTitle {
public:
    // A line, the UART it is wired to, the port's name ("COM1") and where
    // the user finds the line's other end ("" when there is nothing to
    // tell).
    void add_line(FdLine* line, const Uart* uart, std::string name, std::string where)
    {
        lines_.push_back({line, uart, std::move(name), std::move(where), {}});
    }
    // A port with nothing attached: while the program uses it, the title
    // says so, since its screen stays blank and its keys go nowhere.
    void add_empty_port(const Uart* uart, std::string name) { empty_ports_.push_back({uart, std::move(name)}); }
    void set_message(std::string line) { message_ = std::move(line); }

    // True when a line's note is not the one the title says.
    bool notes_changed() const;
    // True when what the title says has changed: a line's note, the port
    // in use.
    bool check(const Machine& m);
    // The title as it stands now; "" when there is nothing to say.
    std::string text();

    // The port in use as check() last found it: its name (empty before the
    // program opened one) and its line (nullptr where nothing is attached).
    struct InUse {
        std::string name;
        FdLine* line = nullptr;
    };
    InUse port_in_use() const;

private:
    struct Port {
        FdLine* line;
        const Uart* uart;
        std::string name, where;
        std::string shown;  // the line's end note as the title says it
    };
    struct EmptyPort {
        const Uart* uart;
        std::string name;
    };

    std::vector<Port> lines_;
    std::vector<EmptyPort> empty_ports_;
    const Uart* in_use_ = nullptr;  // the port the program used last, once it has opened one
    std::string message_;
};

}  // namespace pc
