#include "world/terminfo.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <new>

// term.h defines a macro for every capability's long name (`bell`,
// `columns`, `lines`...): it comes last and nothing below uses those names.
#include <term.h>

namespace pc {

namespace {

// Each capability's terminfo name, in the order of Terminfo::Cap.
constexpr const char* kCapName[Terminfo::kCapCount] = {
    "cup",  "sgr0", "sgr",   "bold",  "smul", "rev",  "blink", "setaf", "setab", "setf",  "setb", "smcup",
    "rmcup", "civis", "cnorm", "smkx", "rmkx", "bel", "rmam", "smam", "clear", "Ss",    "Se",
    "tsl",  "fsl",  "dsl",
};

// The built-in set, in the same order: what xterm (and the terminals that
// take its sequences) understands, with its 16 colours.
constexpr const char* kBuiltin[Terminfo::kCapCount] = {
    "\x1b[%i%p1%d;%p2%dH",                                              // cup
    "\x1b[m",                                                           // sgr0
    "\x1b[0%?%p6%t;1%;%?%p2%t;4%;%?%p1%p3%|%t;7%;%?%p4%t;5%;m",         // sgr
    "\x1b[1m",                                                          // bold
    "\x1b[4m",                                                          // smul
    "\x1b[7m",                                                          // rev
    "\x1b[5m",                                                          // blink
    "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m",  // setaf
    "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m", // setab
    "",                                                                 // setf
    "",                                                                 // setb
    "\x1b[?1049h",                                                      // smcup
    "\x1b[?1049l",                                                      // rmcup
    "\x1b[?25l",                                                        // civis
    "\x1b[?25h",                                                        // cnorm
    "\x1b[?1h\x1b=",                                                    // smkx
    "\x1b[?1l\x1b>",                                                    // rmkx
    "\a",                                                               // bel
    "\x1b[?7l",                                                         // rmam
    "\x1b[?7h",                                                         // smam
    "\x1b[H\x1b[2J",                                                    // clear
    "",  // Ss: an unknown terminal may not take cursor styles
    "",  // Se
    "",  // tsl: the title goes through xterm's sequence instead (xt)
    "",  // fsl
    "",  // dsl
};
constexpr int kBuiltinColours = 16;

// A string capability of the current TERMINAL, empty when absent or
// cancelled.
std::string string_cap(const char* name)
{
    const char* s = ::tigetstr(name);
    if (s == nullptr || s == reinterpret_cast<const char*>(-1))
        return {};
    return strip_padding(s);
}

// ncurses does not check every allocation it makes while it reads an
// entry, nor that its stack may grow, and crashes where either fails: under
// an address-space limit (ulimit -v) the entry is read only with this much
// room left beyond what is mapped already, and is otherwise out of memory.
constexpr size_t kRoomToReadAnEntry = 1024 * 1024;

bool room_to_read_an_entry()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return true;
    // Read without stdio, which itself allocates.
    const int statm = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (statm < 0)
        return true;
    char text[64] = {};
    const ssize_t n = ::read(statm, text, sizeof text - 1);
    ::close(statm);
    if (n <= 0)
        return true;
    const size_t mapped = std::strtoul(text, nullptr, 10) * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return limit.rlim_cur > mapped && limit.rlim_cur - mapped >= kRoomToReadAnEntry;
}

}  // namespace

std::string strip_padding(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '$' && i + 1 < s.size() && s[i + 1] == '<') {
            const size_t end = s.find('>', i + 2);
            if (end != std::string::npos) {
                i = end;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

Terminfo::Terminfo()
{
    for (int c = 0; c < kCapCount; ++c)
        str_[c] = kBuiltin[c];
    name_ = "built-in";
    colors_ = kBuiltinColours;
    msgr_ = true;
    xt_ = true;
}

Terminfo::Terminfo(const char* term) : Terminfo()
{
    if (term == nullptr || *term == '\0')
        return;
    if (!room_to_read_an_entry())
        throw std::bad_alloc();
    TERMINAL* const before = cur_term;
    int error = 0;
    // The descriptor only lets ncurses ask for a window size; nothing is
    // written to it and its modes are not changed.
    if (::setupterm(term, -1, &error) != 0 || error != 1) {
        ::set_curterm(before);
        return;
    }
    TERMINAL* const entry = cur_term;
    for (int c = 0; c < kCapCount; ++c)
        str_[c] = string_cap(kCapName[c]);
    const int n = ::tigetnum("colors");
    colors_ = n > 0 ? n : 0;
    const int v = ::tigetnum("ncv");
    ncv_ = v > 0 ? v : 0;
    msgr_ = ::tigetflag("msgr") > 0;
    direct_ = ::tigetflag("RGB") > 0 || colors_ >= (1 << 24);
    wraps_ = ::tigetflag("am") > 0 && ::tigetflag("xenl") <= 0;
    hs_ = ::tigetflag("hs") > 0;
    xt_ = ::tigetflag("XT") > 0;
    name_ = term;
    found_ = true;
    ::set_curterm(before);
    ::del_curterm(entry);
}

std::string Terminfo::param(Cap c, int p1) const
{
    if (!has(c))
        return {};
    const char* s = ::tiparm(str_[c].c_str(), p1);
    return s ? s : "";
}

std::string Terminfo::param(Cap c, int p1, int p2) const
{
    if (!has(c))
        return {};
    const char* s = ::tiparm(str_[c].c_str(), p1, p2);
    return s ? s : "";
}

std::string Terminfo::param(Cap c, const std::array<int, 9>& p) const
{
    if (!has(c))
        return {};
    const char* s = ::tiparm(str_[c].c_str(), p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]);
    return s ? s : "";
}

}  // namespace pc
