// The shell for the tests: a string as one word of a /bin/sh command line,
// and a command run to its end with what it wrote.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace support {

inline std::string shell_quoted(const std::string& s)
{
    std::string q = "'";
    for (const char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct ShellRun {
    int status;       // the exit status; -1 when it did not exit
    std::string out;  // what it wrote on its standard output
};

// Runs `command` under /bin/sh and waits for it.
inline ShellRun shell(const std::string& command)
{
    ShellRun r{-1, {}};
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return r;
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        r.out.append(buf, n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

}  // namespace support
