// Files sent and received from the machine's prompt through lrzsz, over a
// pseudo-terminal whose far end runs the other half of lrzsz: the file
// arrives byte for byte, the name completed on the prompt with Tab.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/drawn_screen.h"
#include "support/files.h"
#include "support/keys.h"
#include "support/temp_dir.h"
#include "support/terminal_run.h"

namespace {

using support::Env;
using support::TerminalRun;

using support::read_file;
using support::keys::kF10;
using support::keys::kF12;
using support::keys::kModeLine;

using support::TempDir;

// Bytes of every value, the ones ZMODEM escapes (XON, XOFF, CAN) among them.
std::string payload(size_t n)
{
    std::mt19937 random(25);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(random());
    return s;
}

// The pseudo-terminal at `path` opened and set raw, before either half
// writes: its line discipline would echo what comes.
int open_raw(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// Runs `argv` in `dir` on `fd`; its pid.
pid_t far_end(int fd, const std::string& dir, const std::vector<std::string>& argv)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::dup2(fd, 0);
    ::dup2(fd, 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    if (::chdir(dir.c_str()) != 0)
        ::_exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
}

bool shows(TerminalRun& run, const std::string& text)
{
    return run.wait_until([&] { return support::drawn_from(run.output()).shows(text); });
}

TEST(FileTransfer, AFileSentByZmodemArrivesWholeItsNameCompleted)
{
    TempDir koltra_dir, far_dir;
    const std::string data = payload(20000);
    std::ofstream(koltra_dir.path + "/payload.bin", std::ios::binary) << data;
    std::ofstream(koltra_dir.path + "/other.txt") << "not this one";
    const std::string link = far_dir.path + "/board";
    TerminalRun run(Env{{"KOLTRA_COM1", "pty:" + link}}, 100, 30, koltra_dir.path);
    ASSERT_TRUE(run.wait_for(kModeLine)) << run.errors();
    const int line = open_raw(link);
    ASSERT_GE(line, 0);
    run.type(kF12);
    ASSERT_TRUE(shows(run, " COM1 | "));
    // koltra's half first: the other's first bytes (rz's ZRINIT) would
    // otherwise reach the program, and be waited for again only after a
    // long timeout.
    run.type("spay\t\r");
    ASSERT_TRUE(shows(run, "sz started")) << support::drawn_from(run.output()).text();
    const pid_t other = far_end(line, far_dir.path, {"rz"});
    EXPECT_TRUE(shows(run, "| done: Transfer complete")) << support::drawn_from(run.output()).text();
    // lrzsz's rz, once it has the file, waits on a pseudo-terminal for
    // more: it is ended here.
    EXPECT_TRUE(support::eventually([&] { return read_file(far_dir.path + "/payload.bin").size() == data.size(); }));
    EXPECT_TRUE(read_file(far_dir.path + "/payload.bin") == data) << "the file arrives byte for byte";
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);

    // The line is the program's again.
    run.type(kF12);
    run.type("k");
    std::string back;
    EXPECT_TRUE(support::eventually([&] {
        char c;
        pollfd p{line, POLLIN, 0};
        if (::poll(&p, 1, 50) == 1 && ::read(line, &c, 1) == 1)
            back += c;
        return back.find('k') != std::string::npos;
    })) << back;
    ::close(line);
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
}

TEST(FileTransfer, WithoutLrzszThePromptSaysSo)
{
    TempDir koltra_dir, empty;
    std::ofstream(koltra_dir.path + "/payload.bin") << "x";
    TerminalRun run(Env{{"KOLTRA_COM1", "pty"}, {"PATH", empty.path}}, 100, 30, koltra_dir.path);
    ASSERT_TRUE(run.wait_for(kModeLine)) << run.errors();
    run.type(kF12);
    ASSERT_TRUE(shows(run, " COM1 | "));
    run.type("spayload.bin\r");
    EXPECT_TRUE(shows(run, "sz is not installed: the transfers need lrzsz"));
    run.type(kF12 + kF10);
    EXPECT_EQ(run.wait_exit(), 0);
}

}  // namespace
