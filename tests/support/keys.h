// The keys the run tests type, as the user's terminal (xterm's entry) sends
// them, and the mode line that shows the terminal screen is up.
#pragma once

#include <string>

namespace support::keys {

// Its start, as a run's output holds it; the whole line, as a pane shows it.
inline const std::string kModeLine = "F5-Communications  F6-Video  F7-Keyboard";
inline const std::string kWholeModeLine =
    "F5-Communications  F6-Video  F7-Keyboard  F8-VT emulation  F9-File     F10-Exit";

inline const std::string kF1 = "\x1bOP";
inline const std::string kF2 = "\x1bOQ";
inline const std::string kF5 = "\x1b[15~";
inline const std::string kF9 = "\x1b[20~";
inline const std::string kF10 = "\x1b[21~";
inline const std::string kF12 = "\x1b[24~";  // the machine key
inline const std::string kEsc = "\x1b";

}  // namespace support::keys
