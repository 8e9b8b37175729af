// The real session around a program of the test's own, run in the process
// (a TerminalRun's child, on its pseudo-terminal): the environment is the
// process's own but for COM1's wiring.
#pragma once

#include <cstdlib>
#include <functional>
#include <string>

#include "world/session.h"

namespace support {

inline int session_of(const std::function<int()>& program, const std::string& com1 = "none",
                      const pc::SessionIo& io = {})
{
    // The session asks the environment for as long as it runs.
    static std::string wiring;
    wiring = com1;
    const auto env = [](const char* var) -> const char* {
        return std::string(var) == "KOLTRA_COM1" ? wiring.c_str() : std::getenv(var);
    };
    return pc::run_session(env, io, program);
}

}  // namespace support
