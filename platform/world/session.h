// A whole run of the program on the virtual PC in the user's terminal, in
// steps: the environment read (once), the wiring parsed and its ends opened,
// the terminal taken over, the machine assembled with its lines in the
// terminal's world, the program run to its end (run_program), everything
// put back, and what the run left to say reported.
//
// Exit status: the program's (0 after F10, 1 after a fatal error, whose
// message is printed on stderr once the terminal is restored), 1 also when
// the user's own shell could not be started, or 2 when the wiring is
// refused before the screen is drawn.
#pragma once

#include <functional>
#include <string>

#include "world/wiring.h"

namespace pc {

struct SessionIo {
    int in = 0;   // the user's keys
    int out = 1;  // the user's screen
    int err = 2;  // messages, before and after the screen
    // The environment's entries ("NAME=value", up to a null pointer), for
    // a warning about KOLTRA_ variables koltra does not know; none if null.
    const char* const* entries = nullptr;
    // The program's mode line: on a terminal one row short it is the row
    // left out (TerminalView).
    std::string mode_line;
    // Whether the program's terminal wraps at the right margin now (its
    // auto wrap), asked when an `exec:` host starts: TERM tells the host.
    // Without it, hosts get TERM=vt100.
    std::function<bool()> wraps;
};

int run_session(const Environment& env, const SessionIo& io, const std::function<int()>& program);

}  // namespace pc
