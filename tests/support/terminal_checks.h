// Checks of the user's terminal after a run, shared by the whole-run tests.
// The terminal's modes are read in terminal_checks.cpp, so that this header
// goes with either termios header (glibc's or the kernel's).
#pragma once

#include "support/terminal_run.h"

namespace support {

// The terminal's modes are as the kernel made them: canonical input with
// echo, output processing on.
void expect_cooked(const TerminalRun& run);

// The alternate screen left after it was last entered.
void expect_screen_left(const TerminalRun& run);

// Cooked, and the screen put back after it was last taken over: the main
// screen, the numeric keypad, autowrap and the cursor on.
void expect_restored(const TerminalRun& run);

}  // namespace support
