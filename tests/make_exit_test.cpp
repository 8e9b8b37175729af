// `make run` ends with the program's own exit status and no error line of
// make's: the make function of scripts/make_exit.c, loaded as the Makefile
// loads it, around a program that ends with each status.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace {

std::pair<int, std::string> shell(const std::string& command)
{
    std::string out;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return {-1, ""};
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int st = ::pclose(p);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

TEST(MakeRun, EndsWithTheProgramsStatusAndNoErrorLine)
{
    char dir[] = "/tmp/koltra-make-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string d = dir;
    const auto [built, cc] =
        shell("cc -shared -fPIC -o " + d + "/make_exit.so " KOLTRA_SOURCE_DIR "/scripts/make_exit.c");
    ASSERT_EQ(built, 0) << cc;
    std::ofstream(d + "/Makefile") << "-load ./make_exit.so\n"
                                      "run: program\n"
                                      "\t@$(exit-status $(file <status))\n"
                                      "\t@exit $$(cat status)\n"
                                      "program:\n"
                                      "\t@sh -c 'echo running; exit $(STATUS)'; echo $$? >status\n";
    for (int status : {0, 1, 2}) {
        SCOPED_TRACE(status);
        // Alone, not as a part of the make that runs the tests.
        const auto [got, out] = shell("env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make --no-print-directory -C " + d +
                                      " run STATUS=" + std::to_string(status));
        EXPECT_EQ(got, status);
        EXPECT_EQ(out, "running\n") << "nothing from make";
    }
    shell("rm -rf " + d);
}

}  // namespace
