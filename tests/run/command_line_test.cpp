// The boot answers --help and --version on standard output and ends with
// status 0, without drawing a screen; other arguments start the terminal
// as usual (see the session tests).
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "support/shell.h"
#include "support/terminal_run.h"

namespace {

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
        const support::ShellRun r = support::shell(std::string(support::koltra_binary()) + " " + c.arg + " </dev/null 2>&1");
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "no screen is drawn";
    }
}

}  // namespace
