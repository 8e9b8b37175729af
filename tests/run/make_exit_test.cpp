// `make run` ends with the program's own exit status and no error line of
// make's: the project's Makefile, with its exit-status function built into a
// build folder of the test's own, around a program that ends with each status.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "support/shell.h"
#include "support/temp_dir.h"

namespace {

// What `command` writes on its standard output and error, and its status.
support::ShellRun shell(const std::string& command) { return support::shell(command + " 2>&1"); }

TEST(MakeRun, EndsWithTheProgramsStatusAndNoErrorLine)
{
    const support::TempDir dir;
    const std::string& d = dir.path;
    for (int status : {0, 1, 2}) {
        SCOPED_TRACE(status);
        // Alone, not as a part of the make that runs the tests; the build
        // itself is left out (-o), the program is a shell.
        const auto [got, out] =
            shell("env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make --no-print-directory -C " KOLTRA_SOURCE_DIR
                  " -o koltra-build run BUILD=" + d + " KOLTRA=\"sh -c 'echo running; exit " + std::to_string(status) +
                  "'\"");
        EXPECT_EQ(got, status);
        EXPECT_EQ(out, "running\n") << "nothing from make";
    }
}

}  // namespace
