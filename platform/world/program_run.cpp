#include "world/program_run.h"

#include <exception>

namespace pc {

namespace {

// What the DOS display-string service printed, as one line for stderr.
std::string console_line(const std::string& console)
{
    std::string s;
    for (char c : console)
        if (static_cast<unsigned char>(c) >= 0x20)
            s.push_back(c);
    return s;
}

}  // namespace

ProgramEnd run_program(Machine& machine, World& world, const std::function<int()>& program)
{
    ProgramEnd end;
    machine.set_world(&world);
    Machine::set_current(&machine);
    try {
        end.status = program();
    } catch (const ProgramExit& e) {
        end.status = e.status;
    } catch (const std::exception& e) {
        // A fault of the virtual PC itself: the terminal is put back all the same.
        end.status = 1;
        end.console = std::string("internal error: ") + e.what();
    }
    Machine::set_current(nullptr);
    end.errors = machine.errors();
    end.console = console_line(machine.console()) + end.console;
    // The file a fatal error concerns, where the user can find it.
    if (end.status == 1 && !end.console.empty())
        if (const std::string f = machine.disk.failure(); !f.empty())
            end.console += " (" + f + ")";
    return end;
}

}  // namespace pc
