// The kinds of line a COM port can be wired to, one row each: how a value
// of the kind is spelled, how it is parsed and opened, and how the usage
// text and a refusal name it. A new kind of line is a row here and its class.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "world/wiring.h"

namespace pc {

struct LineKind {
    // How a value names the kind: the word alone ("none"), the word alone
    // or with a colon and more ("pty", "pty:PATH"), the word, a colon and
    // more ("exec:CMD"), or an absolute path ("/dev/ttyUSB0").
    enum Spelling { Word, WordOrColon, Colon, Path };

    LineChoice::Kind kind;
    Spelling spelling;
    const char* word;  // nullptr for Path
    const char* refused_as;  // the form a refusal lists
    const char* usage;       // the form --help lists
    // What follows the word and its colon (the whole value for a path;
    // `bare` when the value is the word alone). Throws Refusal.
    LineChoice (*parse)(const std::string& rest, bool bare);
    // nullptr for None. Throws Refusal or std::runtime_error.
    std::unique_ptr<FdLine> (*open)(const LineChoice& choice, HostTerm host_term);
};

std::span<const LineKind> line_kinds();

// The forms of every kind in the table's order, as "a, b or c".
std::string listed_line_kinds(const char* LineKind::*form);

}  // namespace pc
