// The user's terminal as its terminfo entry describes it: the sequences
// koltra sends to it, read once through ncurses' libtinfo.
//
// Principles of operation. The constructor reads the entry of a terminal
// type with setupterm() into a TERMINAL of its own, copies the strings,
// numbers and flags koltra uses and lets that TERMINAL go again, so nothing
// of ncurses' global state outlives it. Padding (`$<5>`) is taken out: the
// user's terminal is paced by its line, never by delays in the output. A
// capability the entry lacks is an empty string, and whoever uses it does
// without. A type the database does not know gets a built-in set that fits
// xterm and the many terminals that follow it; found() tells the two apart.
#pragma once

#include <array>
#include <string>

namespace pc {

class Terminfo {
public:
    // The string capabilities koltra sends, by their terminfo names.
    enum Cap {
        cup,    // cursor address (row, column from 0)
        sgr0,   // all attributes off
        sgr,    // all attributes at once (nine flags)
        bold,
        smul,   // underline
        rev,    // reverse video
        blink,
        setaf,  // foreground colour (ANSI numbering)
        setab,  // background colour (ANSI numbering)
        setf,   // foreground colour (PC numbering)
        setb,   // background colour (PC numbering)
        smcup,  // into the alternate screen
        rmcup,  // back to the main screen
        civis,  // cursor hidden
        cnorm,  // cursor shown as usual
        smkx,   // keypad transmit (application) mode
        rmkx,   // keypad back to local (numeric) mode
        bel,
        rmam,   // autowrap off
        smam,   // autowrap on
        clear,  // clear the screen, cursor home
        Ss,     // cursor style (DECSCUSR-like number)
        Se,     // cursor style back to the terminal's own
        tsl,    // into the status line (the window's title)
        fsl,    // out of the status line
        dsl,    // status line cleared
        kCapCount
    };

    // The entry of `term` from the terminfo database; a null, empty or
    // unknown `term` gets the built-in set.
    explicit Terminfo(const char* term);
    // The built-in xterm-like set.
    Terminfo();

    // True when the capabilities came from the database.
    bool found() const { return found_; }
    const std::string& name() const { return name_; }

    bool has(Cap c) const { return !str_[c].empty(); }
    const std::string& str(Cap c) const { return str_[c]; }
    // The capability with its parameters put in; empty when it is missing.
    std::string param(Cap c, int p1) const;
    std::string param(Cap c, int p1, int p2) const;
    std::string param(Cap c, const std::array<int, 9>& p) const;

    // The number of colours, 0 without colour.
    int colors() const { return colors_; }
    // no_color_video: the attributes (ncurses' A_ bits in order, standout 1,
    // underline 2, reverse 4, blink 8, dim 16, bold 32) that do not go
    // with colours.
    int ncv() const { return ncv_; }
    // move_standout_mode: the cursor may move while attributes are set.
    bool msgr() const { return msgr_; }
    // The colour capabilities take 24-bit RGB values (a direct-colour entry).
    bool direct_colour() const { return direct_; }
    // A character written in the bottom right corner scrolls the screen up:
    // the terminal wraps at once (auto_margins without eat_newline_glitch)
    // and its wrapping cannot be turned off.
    bool scrolls_at_corner() const { return wraps_ && !has(rmam); }
    // has_status_line: tsl and fsl write the terminal's status line (for
    // terminal windows their title).
    bool hs() const { return hs_; }
    // xterm's own mark (XT): the terminal takes xterm's title sequences.
    bool xt() const { return xt_; }

private:
    std::array<std::string, kCapCount> str_;
    std::string name_;
    bool found_ = false;
    int colors_ = 0;
    int ncv_ = 0;
    bool msgr_ = false;
    bool direct_ = false;
    bool wraps_ = false;
    bool hs_ = false;
    bool xt_ = false;
};

// `s` with its padding (`$<2>`, `$<5*/>`) taken out.
std::string strip_padding(const std::string& s);

}  // namespace pc
