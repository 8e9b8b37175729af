// Waiting for a running koltra to draw something: the screen it drew, from
// a point of its output on, over a blank screen.
#pragma once

#include <string>

#include "support/drawn_screen.h"
#include "support/terminal_run.h"

namespace support {

// Reads the run's output until the screen drawn from `from` on shows
// `text`, at most `timeout_ms`; true when it does.
inline bool shows(TerminalRun& run, const std::string& text, size_t from = 0, int timeout_ms = kWaitMs)
{
    return run.wait_until([&] { return drawn_from(run.output(), from).shows(text); }, timeout_ms);
}

}  // namespace support
