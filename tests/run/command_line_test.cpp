// The boot answers --help and --version on standard output and ends with
// status 0, without drawing a screen; other arguments start the terminal
// as usual (see the session tests).
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "support/terminal_run.h"

namespace {

struct Ran {
    int status;
    std::string out;
};

Ran run_with(const std::string& arg)
{
    const std::string cmd = std::string(support::koltra_binary()) + " " + arg + " </dev/null 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    Ran r{-1, {}};
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

TEST(CommandLine, HelpAndVersionAnswerAndEndWithStatusZero)
{
    const struct {
        const char* arg;
        const char* expected;
    } cases[] = {
        {"--help", "KOLTRA_COM1"},
        {"-h", "koltra(1)"},
        {"--version", "koltra 0."},
        {"--help --version", "usage: koltra"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        const Ran r = run_with(c.arg);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "no screen is drawn";
    }
}

}  // namespace
