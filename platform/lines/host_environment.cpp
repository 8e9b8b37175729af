#include "lines/host_environment.h"

#include <string_view>

namespace pc {

namespace {

// The locale categories besides LC_CTYPE, as glibc has them.
constexpr std::string_view kCategories[] = {
    "LC_NUMERIC", "LC_TIME",    "LC_COLLATE", "LC_MONETARY",   "LC_MESSAGES",       "LC_PAPER",
    "LC_NAME",    "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION",
};

// Variables that tell a program which terminal, or which multiplexer, it
// runs in.
constexpr std::string_view kOtherTerminal[] = {
    "TERM", "COLUMNS", "LINES",  // set anew, or the window's size
    "TERMCAP",                   // GNU screen's own description of itself
    "TMUX", "TMUX_PANE",         // tmux
    "STY", "WINDOW",             // GNU screen
    "ZELLIJ",                    // zellij (and ZELLIJ_ below)
    "TERM_PROGRAM", "TERM_PROGRAM_VERSION", "TERM_SESSION_ID", "TERMINAL_EMULATOR",
    "LC_TERMINAL", "LC_TERMINAL_VERSION",  // iTerm2's, though named like a locale category
    "COLORTERM", "COLORFGBG",              // its colours
    "VTE_VERSION", "WINDOWID", "WT_SESSION", "WT_PROFILE_ID", "TILIX_ID", "GUAKE_TAB_UUID", "MLTERM",
    "TERMINOLOGY",
    "INSIDE_EMACS", "VIM_TERMINAL", "NVIM", "NVIM_LISTEN_ADDRESS",  // an editor's terminal window
};

// Prefixes of the variables a terminal emulator sets for itself.
constexpr std::string_view kOtherTerminalPrefix[] = {
    "KITTY_", "KONSOLE_", "ITERM_", "TERMINATOR_", "ALACRITTY_", "WEZTERM_", "GNOME_TERMINAL_",
    "GHOSTTY_", "ROXTERM_", "XTERM_", "ZELLIJ_",
    "KOLTRA_",  // the wiring of the koltra the host runs in, not of one it starts
};

bool describes_other_terminal(std::string_view name)
{
    for (std::string_view n : kOtherTerminal)
        if (name == n)
            return true;
    for (std::string_view p : kOtherTerminalPrefix)
        if (name.starts_with(p))
            return true;
    return false;
}

bool is_category(std::string_view name)
{
    for (std::string_view c : kCategories)
        if (name == c)
            return true;
    return false;
}

}  // namespace

std::vector<std::string> host_environment(const char* const* entries, const std::string& term)
{
    // LC_ALL overrides every category, LC_CTYPE included: its value goes to
    // the others instead, where it overrode the user's own settings too.
    std::string all;
    for (const char* const* e = entries; e && *e; ++e)
        if (std::string_view(*e).starts_with("LC_ALL=")) {
            all = *e + 7;
            break;  // the first one counts, as getenv finds it
        }
    std::vector<std::string> out;
    for (const char* const* e = entries; e && *e; ++e) {
        const std::string_view entry(*e);
        const std::string_view name = entry.substr(0, entry.find('='));
        if (name == "LC_ALL" || name == "LC_CTYPE" || describes_other_terminal(name))
            continue;
        if (!all.empty() && is_category(name))
            continue;
        out.emplace_back(entry);
    }
    if (!all.empty())
        for (std::string_view c : kCategories)
            out.push_back(std::string(c) + "=" + all);
    out.push_back("LC_CTYPE=C");
    out.push_back("TERM=" + term);
    return out;
}

}  // namespace pc
