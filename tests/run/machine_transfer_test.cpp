// Files sent and received from the machine's prompt through lrzsz, by
// ZMODEM, YMODEM and XMODEM, over a pseudo-terminal whose far end runs the
// other half of lrzsz, and over a telnet: line through ser2net: the file
// arrives byte for byte, both halves end by themselves, and the line is the
// program's again afterwards.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/drawn_screen.h"
#include "support/files.h"
#include "support/keys.h"
#include "support/ser2net.h"
#include "support/temp_dir.h"
#include "support/screen_wait.h"
#include "support/terminal_run.h"

namespace {

using support::Env;
using support::TerminalRun;

using support::read_file;
using support::keys::kF10;
using support::keys::kF12;
using support::keys::kModeLine;

using support::TempDir;

// Bytes of every value, the ones ZMODEM and telnet escape (XON, XOFF, CAN,
// IAC) among them.
std::string payload(size_t n)
{
    std::mt19937 random(25);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(random());
    return s;
}

// XMODEM carries no length: the last block is filled up with ^Z.
std::string as_xmodem_keeps(const std::string& data)
{
    return data + std::string((128 - data.size() % 128) % 128, '\x1a');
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

// The far end's exit status once it ended by itself within `ms`; -1 when
// it had not (it is then ended).
int far_end_status(pid_t pid, int ms)
{
    int status = 0;
    for (int waited = 0; waited < ms; waited += 20) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

using support::shows;

std::string screen(TerminalRun& run) { return support::drawn_from(run.output()).text(); }

// True once the far end at `fd` reads `byte`.
testing::AssertionResult reaches(int fd, char byte)
{
    std::string back;
    const bool found = support::eventually([&] {
        char c;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) == 1 && ::read(fd, &c, 1) == 1)
            back += c;
        return back.find(byte) != std::string::npos;
    });
    if (found)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the far end read " << testing::PrintToString(back);
}

struct Transfer {
    const char* name;
    bool telnet;  // through ser2net, else a pseudo-terminal of koltra's
    bool send;    // koltra sends, else it gets
    char protocol;
    std::vector<std::string> far;  // the other half, run in its directory
};

void PrintTo(const Transfer& t, std::ostream* os) { *os << t.name; }

class FileTransfers : public testing::TestWithParam<Transfer> {};

TEST_P(FileTransfers, ArriveWholeAndBothHalvesEnd)
{
    const Transfer& t = GetParam();
    support::Ser2net* server = nullptr;
    std::unique_ptr<support::Ser2net> ser2net;
    if (t.telnet) {
        ser2net = std::make_unique<support::Ser2net>();
        if (!ser2net->ok)
            GTEST_SKIP() << ser2net->why;
        server = ser2net.get();
    }
    TempDir koltra_dir, far_dir;
    const std::string data = payload(20000);
    const std::string& from = t.send ? koltra_dir.path : far_dir.path;
    const std::string& to = t.send ? far_dir.path : koltra_dir.path;
    std::ofstream(from + "/payload.bin", std::ios::binary) << data;
    std::ofstream(koltra_dir.path + "/other.txt") << "not this one";
    const std::string link = far_dir.path + "/board";
    TerminalRun run(Env{{"KOLTRA_COM1", server ? server->wiring() : "pty:" + link}}, 100, 30, koltra_dir.path);
    ASSERT_TRUE(run.wait_for(kModeLine)) << run.errors();
    const int line = server ? server->master : open_raw(link);
    ASSERT_GE(line, 0);
    run.type(kF12);
    ASSERT_TRUE(shows(run, " COM1 "));

    pid_t other = -1;
    if (t.send) {
        // koltra's half first: the other's first bytes would otherwise
        // reach the program, and be sent again only after a timeout.
        run.type(std::string("s") + t.protocol + "pay\t\r");
        ASSERT_TRUE(shows(run, "| (Esc cancels) ")) << screen(run);
        other = far_end(line, far_dir.path, t.far);
    } else {
        // As at a shell: the sender is started first, its first bytes
        // reach the program's screen, and then the prompt's receiver.
        other = far_end(line, far_dir.path, t.far);
        run.type(std::string("g") + t.protocol + (t.protocol == 'x' ? "payload.bin\r" : ""));
    }
    EXPECT_TRUE(shows(run, "| done: Transfer complete", 0, 25000)) << screen(run);
    if (!t.send) {
        EXPECT_TRUE(shows(run, "; got payload.bin")) << screen(run);
    }
    EXPECT_EQ(far_end_status(other, 10000), 0) << "the other half ends by itself";
    const std::string arrived = read_file(to + "/payload.bin");
    EXPECT_TRUE(arrived == (t.protocol == 'x' ? as_xmodem_keeps(data) : data))
        << "the file arrives byte for byte: " << arrived.size() << " bytes";

    // The line is the program's again.
    run.type(kF12 + "k");
    EXPECT_TRUE(reaches(line, 'k'));
    if (!server)
        ::close(line);
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
    EXPECT_EQ(support::read_dir(koltra_dir.path), (std::vector<std::string>{"other.txt", "payload.bin"}))
        << "nothing of the transfer is left behind";
}

INSTANTIATE_TEST_SUITE_P(
    OnALine, FileTransfers,
    testing::Values(Transfer{"SendZmodem", false, true, 'z', {"rz"}},
                    Transfer{"SendYmodem", false, true, 'y', {"rb"}},
                    Transfer{"SendXmodem", false, true, 'x', {"rx", "payload.bin"}},
                    Transfer{"GetZmodem", false, false, 'z', {"sz", "payload.bin"}},
                    Transfer{"GetYmodem", false, false, 'y', {"sb", "payload.bin"}},
                    Transfer{"GetXmodem", false, false, 'x', {"sx", "payload.bin"}},
                    Transfer{"SendZmodemOverTelnet", true, true, 'z', {"rz"}},
                    Transfer{"GetZmodemOverTelnet", true, false, 'z', {"sz", "payload.bin"}}),
    [](const testing::TestParamInfo<Transfer>& i) { return std::string(i.param.name); });

// The everyday case: a shell's sz on the host. Whether or not the host's
// pseudo-terminal lost sz's last answer, the transfer ends at once, nothing
// of it is typed into the shell, and what the shell says next is drawn.
TEST(FileTransfer, AHostsSzEndsAtOnceAndWhatFollowsIsDrawn)
{
    TempDir koltra_dir, far_dir;
    const std::string data = payload(50000);
    std::ofstream(far_dir.path + "/payload.bin", std::ios::binary) << data;
    TerminalRun run(Env{{"KOLTRA_COM1", "exec:cd " + far_dir.path +
                                            " && read go && sz payload.bin;"
                                            " echo back-at-the-prompt; read x"}},
                    100, 30, koltra_dir.path);
    ASSERT_TRUE(run.wait_for(kModeLine)) << run.errors();
    run.type("\r");  // the host's `read go`: sz starts
    run.type(kF12);
    ASSERT_TRUE(shows(run, " COM1 "));
    const auto typed = std::chrono::steady_clock::now();
    run.type("gz");
    EXPECT_TRUE(shows(run, "; got payload.bin")) << screen(run);
    EXPECT_LT(std::chrono::steady_clock::now() - typed, std::chrono::seconds(8)) << "not lrzsz's 30 s";
    EXPECT_TRUE(read_file(koltra_dir.path + "/payload.bin") == data);
    run.type(kF12);
    EXPECT_TRUE(shows(run, "back-at-the-prompt")) << screen(run);
    EXPECT_FALSE(support::drawn_from(run.output()).shows("B08")) << "no frame reached the host as typed input";
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
}

TEST(FileTransfer, AFileReceivedNeverReplacesOneHereNorKeepsASetUserIdBit)
{
    TempDir koltra_dir, far_dir;
    std::ofstream(koltra_dir.path + "/payload.bin") << "mine";
    std::ofstream(far_dir.path + "/payload.bin") << "theirs";
    ::chmod((far_dir.path + "/payload.bin").c_str(), 04777);
    const std::string link = far_dir.path + "/board";
    TerminalRun run(Env{{"KOLTRA_COM1", "pty:" + link}}, 100, 30, koltra_dir.path);
    ASSERT_TRUE(run.wait_for(kModeLine)) << run.errors();
    const int line = open_raw(link);
    run.type(kF12);
    ASSERT_TRUE(shows(run, " COM1 "));
    const pid_t other = far_end(line, far_dir.path, {"sz", "payload.bin"});
    run.type("gz");
    EXPECT_TRUE(shows(run, "; got payload.bin as payload.bin.1")) << screen(run);
    EXPECT_EQ(far_end_status(other, 10000), 0);
    EXPECT_EQ(read_file(koltra_dir.path + "/payload.bin"), "mine");
    EXPECT_EQ(read_file(koltra_dir.path + "/payload.bin.1"), "theirs");
    struct stat st{};
    ::stat((koltra_dir.path + "/payload.bin.1").c_str(), &st);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 07777, 0777 & ~mask) << std::oct << st.st_mode;

    // A dot file is refused, and nothing is made.
    std::ofstream(far_dir.path + "/.profile") << "theirs";
    const pid_t dot = far_end(line, far_dir.path, {"sz", ".profile"});
    run.type("gz");
    EXPECT_TRUE(shows(run, "| failed: ")) << screen(run);
    far_end_status(dot, 3000);
    EXPECT_EQ(support::read_dir(koltra_dir.path), (std::vector<std::string>{"payload.bin", "payload.bin.1"}));
    ::close(line);
    run.type(kF12 + kF10);
    EXPECT_EQ(run.wait_exit(), 0);
}

TEST(FileTransfer, WithoutLrzszThePromptSaysSo)
{
    TempDir koltra_dir, empty;
    std::ofstream(koltra_dir.path + "/payload.bin") << "x";
    TerminalRun run(Env{{"KOLTRA_COM1", "pty"}, {"PATH", empty.path}}, 100, 30, koltra_dir.path);
    ASSERT_TRUE(run.wait_for(kModeLine)) << run.errors();
    run.type(kF12);
    ASSERT_TRUE(shows(run, " COM1 "));
    run.type("szpayload.bin\r");
    EXPECT_TRUE(shows(run, "sz is not installed: the transfers need lrzsz"));
    run.type(kF12 + kF10);
    EXPECT_EQ(run.wait_exit(), 0);
}

}  // namespace
