// The program run to its end on a machine that is wired and assembled, in
// the world chosen for it, and what it left to tell once it has ended.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "machine.h"

namespace pc {

struct ProgramEnd {
    // The program's (0 after F10, 1 after a fatal error or a fault of the
    // virtual PC itself).
    int status = 0;
    // What the DOS display-string service printed, as one line, with the
    // file a fatal error concerns; or the fault of the virtual PC.
    std::string console;
    std::vector<std::string> errors;  // the program's standard error
};

// Runs `program` on `machine` in `world`: the machine is the current one
// meanwhile.
ProgramEnd run_program(Machine& machine, World& world, const std::function<int()>& program);

}  // namespace pc
