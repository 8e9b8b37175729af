// The benchmarks' host streams, generated from fixed seeds so that every run
// and every program measured gets the same bytes:
//   text    plain text lines of 10 to 79 characters
//   app     what a full-screen application sends: cursor positioning,
//           erases, renditions and colours, scrolling regions, index and
//           reverse index, save and restore, line drawing, tabs, about
//           three quarters of it text
//   scroll  short lines of 0 to 20 characters, scrolling all the time
#pragma once

#include <cstdio>
#include <random>
#include <string>

namespace bench {

using Rng = std::mt19937;

inline int between(Rng& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

inline void text(Rng& rng, std::string& out, int n)
{
    for (int i = 0; i < n; ++i)
        out.push_back(static_cast<char>(between(rng, 0x20, 0x7E)));
}

inline void lines(Rng& rng, std::string& out, size_t size, int shortest, int longest)
{
    while (out.size() < size) {
        text(rng, out, between(rng, shortest, longest));
        out += "\r\n";
    }
    out.resize(size);
}

inline std::string plain_text(size_t size)
{
    Rng rng(1);
    std::string s;
    lines(rng, s, size, 10, 79);
    return s;
}

inline std::string short_lines(size_t size)
{
    Rng rng(3);
    std::string s;
    lines(rng, s, size, 0, 20);
    return s;
}

inline std::string application(size_t size)
{
    static const char* const renditions[] = {
        "\x1b[m", "\x1b[0m", "\x1b[1m", "\x1b[4m", "\x1b[7m", "\x1b[5m", "\x1b[0;1;7m", "\x1b[22m",
        "\x1b[27m", "\x1b[31m", "\x1b[32;40m", "\x1b[33;44m", "\x1b[37;40m", "\x1b[1;36m",
    };
    static const char* const erases[] = {"\x1b[K", "\x1b[0K", "\x1b[1K", "\x1b[2K", "\x1b[J", "\x1b[1J"};
    Rng rng(2);
    std::string s;
    size_t textbytes = 0;
    char seq[32];
    while (s.size() < size) {
        // About three quarters text: add a run whenever text falls behind.
        if (textbytes * 4 < s.size() * 3) {
            const size_t before = s.size();
            text(rng, s, between(rng, 1, 60));
            textbytes += s.size() - before;
            continue;
        }
        switch (between(rng, 0, 11)) {
        case 0:
        case 1:
            std::snprintf(seq, sizeof seq, "\x1b[%d;%dH", between(rng, 1, 24), between(rng, 1, 80));
            s += seq;
            break;
        case 2: s += erases[between(rng, 0, 5)]; break;
        case 3:
        case 4: s += renditions[between(rng, 0, 13)]; break;
        case 5: {
            const int top = between(rng, 1, 12);
            std::snprintf(seq, sizeof seq, "\x1b[%d;%dr", top, between(rng, top + 1, 24));
            s += seq;
            break;
        }
        case 6: s += between(rng, 0, 1) != 0 ? "\x1b" "D" : "\x1b" "M"; break;
        case 7: s += "\x1b[r"; break;
        case 8: s += between(rng, 0, 1) != 0 ? "\x1b" "7" : "\x1b" "8"; break;
        case 9: s += "\x1b(0lqqqqqqqqk\x1b(B"; break;
        case 10: s += "\t"; break;
        case 11: s += "\r\n"; break;
        }
    }
    s.resize(size);
    return s;
}

// Text lines with `bels` BELs spread evenly among them, as in a binary shown
// with cat (/usr/bin/ls holds 327 in its 140 KB); not one of the table's
// streams, the bell run has a row of its own.
inline std::string with_bells(size_t size, size_t bels)
{
    std::string s = plain_text(size);
    for (size_t i = 0; i < bels; ++i)
        s[(2 * i + 1) * size / (2 * bels)] = '\a';
    return s;
}

struct Stream {
    const char* name;
    std::string (*make)(size_t size);
};

inline constexpr Stream kStreams[] = {
    {"text", plain_text},
    {"app", application},
    {"scroll", short_lines},
};

}  // namespace bench
