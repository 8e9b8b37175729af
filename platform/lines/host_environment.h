// The environment a host program started on a pseudo-terminal gets: the
// user's own, told what the terminal it now runs in is.
//
// The terminal is a VT100: TERM names it, as the caller chooses (with or
// without automatic margins). It shows ASCII alone, so the character set
// (LC_CTYPE) is C, and a program does not write UTF-8 that the terminal
// drops; the user's other locale categories are kept, and where LC_ALL
// stood over all of them its value goes to each of the others. The
// variables by which terminal emulators and multiplexers tell a program
// that it runs in them (TMUX, STY, TERM_PROGRAM, COLORTERM, ...) are left
// out: they describe the terminal koltra itself runs in, and a tmux typed
// in the host would attach to the outer one; so are koltra's own KOLTRA_
// variables, the wiring of this koltra. COLUMNS and LINES, which
// would override the window size, go too. The terminfo database's places
// (TERMINFO, TERMINFO_DIRS) stay: they say where entries are found, not
// which terminal this is.
#pragma once

#include <string>
#include <vector>

namespace pc {

// `entries` ("NAME=value", up to a null pointer) as the host gets them,
// with TERM=`term`.
std::vector<std::string> host_environment(const char* const* entries, const std::string& term);

}  // namespace pc
