// The environment an `exec:` host starts with, from the user's own.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ends/host_environment.h"

namespace {

using Entries = std::vector<std::string>;

// Runs host_environment on a list built like environ and sorts the result, so tests don't depend
// on the order it emits. Sorting keeps duplicates: a variable given twice still makes a comparison
// fail.
Entries host_env(const Entries& user, const std::string& term)
{
    std::vector<const char*> e;
    // Only pointers are stored, into the strings of `user`, which must stay alive and unchanged
    // until the call below has returned.
    for (const std::string& s : user)
        e.push_back(s.c_str());
    // The array carries no length, so the null pointer marks its end, even when `user` is empty.
    e.push_back(nullptr);
    Entries out = pc::host_environment(e.data(), term);
    std::sort(out.begin(), out.end());
    return out;
}

// Puts an expected list in the order host_env returns, so that the tables can list entries in
// whatever order reads best.
Entries sorted(Entries e)
{
    std::sort(e.begin(), e.end());
    return e;
}

// Every locale category but LC_CTYPE at `value`.
Entries categories(const std::string& value)
{
    Entries e;
    // Eleven names, so an LC_ALL case expects eleven entries from here besides the ones it lists
    // itself.
    for (const char* c : {"LC_NUMERIC", "LC_TIME", "LC_COLLATE", "LC_MONETARY", "LC_MESSAGES", "LC_PAPER", "LC_NAME",
                          "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"})
        e.push_back(std::string(c) + "=" + value);
    return e;
}

// Joins two lists, keeping duplicates; `a` is a copy, so neither operand changes. It must stay
// visible from the tests by ordinary lookup, since Entries is only an alias of a std type and
// argument-dependent lookup would not search this namespace.
Entries operator+(Entries a, const Entries& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(HostEnvironment, AsciiCharacterSetTheUsersOtherCategoriesAndNoOtherTerminal)
{
    // Each `host` is the complete result apart from TERM. In the LC_ALL case that is 2 listed
    // entries, 11 categories and TERM, 14 in all: LC_ALL itself is gone, and LC_TIME appears once,
    // as en_US.UTF-8 instead of the user's en_GB.UTF-8.
    const struct {
        const char* what;
        Entries user;
        Entries host;  // TERM=vt100 besides
    } cases[] = {
        {"LANG alone: LC_CTYPE overrides it for the character set",
         {"HOME=/root", "LANG=de_DE.UTF-8"},
         {"HOME=/root", "LANG=de_DE.UTF-8", "LC_CTYPE=C"}},
        {"the user's LC_CTYPE replaced, the other categories kept",
         {"LANG=C.UTF-8", "LC_CTYPE=en_US.UTF-8", "LC_TIME=en_GB.UTF-8", "LC_MESSAGES=fr_FR.UTF-8"},
         {"LANG=C.UTF-8", "LC_CTYPE=C", "LC_MESSAGES=fr_FR.UTF-8", "LC_TIME=en_GB.UTF-8"}},
        {"LC_ALL's value goes to every other category, over their own",
         {"LC_ALL=en_US.UTF-8", "LC_TIME=en_GB.UTF-8", "LANG=de_DE.UTF-8"},
         Entries{"LANG=de_DE.UTF-8", "LC_CTYPE=C"} + categories("en_US.UTF-8")},
        {"an empty LC_ALL overrides nothing", {"LC_ALL=", "LC_TIME=POSIX"}, {"LC_CTYPE=C", "LC_TIME=POSIX"}},
        {"the variables of the terminal koltra runs in",
         {"TMUX=/tmp/tmux-0/default,42,0", "TMUX_PANE=%3", "STY=123.pts-0.host", "WINDOW=0",
          "TERMCAP=SC|screen|VT 100/ANSI X3.64 virtual terminal:", "TERM_PROGRAM=iTerm.app",
          "TERM_PROGRAM_VERSION=3.4", "TERM_SESSION_ID=w0t0p0", "COLORTERM=truecolor", "COLORFGBG=15;0",
          "VTE_VERSION=7201", "WINDOWID=41943046", "KITTY_WINDOW_ID=1", "KITTY_PID=77", "WT_SESSION=abc",
          "WT_PROFILE_ID={x}", "KONSOLE_VERSION=230800", "KONSOLE_DBUS_SESSION=/Sessions/1",
          "ITERM_SESSION_ID=w0t0p0:1", "LC_TERMINAL=iTerm2", "LC_TERMINAL_VERSION=3.4",
          "TERMINATOR_UUID=urn:uuid:1", "ALACRITTY_WINDOW_ID=1", "WEZTERM_PANE=0", "GNOME_TERMINAL_SCREEN=/org/1",
          "GHOSTTY_RESOURCES_DIR=/usr/share/ghostty", "XTERM_VERSION=XTerm(390)", "TILIX_ID=1", "ZELLIJ=0",
          "ZELLIJ_SESSION_NAME=s", "INSIDE_EMACS=29.1,term:0.96", "VIM_TERMINAL=900", "TERMINAL_EMULATOR=JetBrains",
          "COLUMNS=132", "LINES=50", "TERM=xterm-kitty", "KOLTRA_COM1=pty:/tmp/board", "KOLTRA_VIDEO=cga",
          "PATH=/usr/bin"},
         {"LC_CTYPE=C", "PATH=/usr/bin"}},
        {"where terminfo entries are found, and variables merely alike, stay",
         {"TERMINFO=/usr/lib/kitty/terminfo", "TERMINFO_DIRS=/opt/terminfo", "TMUX_TMPDIR=/run/tmux",
          "TERMINAL=xterm", "TMUXSTYLE=1", "SSH_TTY=/dev/pts/1"},
         {"LC_CTYPE=C", "SSH_TTY=/dev/pts/1", "TERMINAL=xterm", "TERMINFO=/usr/lib/kitty/terminfo",
          "TERMINFO_DIRS=/opt/terminfo", "TMUXSTYLE=1", "TMUX_TMPDIR=/run/tmux"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Whole lists are compared, so a variable that leaks through fails the case just as a
        // missing one does.
        EXPECT_EQ(host_env(c.user, "vt100"), sorted(c.host + Entries{"TERM=vt100"}));
    }
}

// The user's TERM is replaced rather than joined by a second one, and LC_CTYPE=C is added even
// when the user has no locale variables at all.
TEST(HostEnvironment, TermIsTheOneNamed)
{
    EXPECT_EQ(host_env({"TERM=xterm-256color"}, "vt100-nam"), sorted({"LC_CTYPE=C", "TERM=vt100-nam"}));
}

}  // namespace
