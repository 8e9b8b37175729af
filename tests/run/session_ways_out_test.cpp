// Whole runs in and out the hard ways: a crash while a serial device and a
// link to a pseudo-terminal are held, what an earlier run left at a link's
// path, a host program the system refuses to start, limits too small to
// run in, and standard descriptors that are not open.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asm/termbits.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/keys.h"
#include "support/pty_device.h"
#include "support/temp_dir.h"
#include "support/terminal_checks.h"
#include "support/terminal_run.h"

namespace {

using support::Env;
using support::eventually;
using support::TerminalRun;

using namespace support::keys;
constexpr uid_t kNobody = 65534;

// A directory of the test's own that any user may write in.
struct OpenDir : support::TempDir {
    OpenDir() { open_to_all(); }
};

bool exists(const std::string& path)
{
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string link_target(const std::string& path)
{
    char target[256] = {};
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// The user's terminal is back: out of the alternate screen after it was
// last entered, canonical input with echo again.
void expect_terminal_back(const TerminalRun& run)
{
    support::expect_screen_left(run);
    const termios2 t = support::PtyDevice::settings_of(run.master());
    EXPECT_TRUE(t.c_lflag & ICANON);
    EXPECT_TRUE(t.c_lflag & ECHO);
}

int exclusive(int fd)
{
    int on = -1;
    ::ioctl(fd, TIOCGEXCL, &on);
    return on;
}

// A crash (a core-dumping signal) while koltra holds a serial device on
// COM1 and a `pty:PATH` link on COM2: the device gets its own settings
// back and is no longer held for exclusive use, the link is gone.
class CrashWithLines : public support::PtyDevice, public ::testing::WithParamInterface<int> {};

TEST_P(CrashWithLines, PutsTheDeviceAndTheLinkBack)
{
    const int signo = GetParam();
    const termios2 before = settings();
    OpenDir dir;
    const std::string link = dir.path + "/board";
    TerminalRun run(Env{{"KOLTRA_COM1", path}, {"KOLTRA_COM2", "pty:" + link}});
    ASSERT_TRUE(run.wait_for(kModeLine)) << run.errors();
    ASSERT_TRUE(eventually([&] { return !(settings().c_lflag & ICANON); })) << "the device is not taken";
    ASSERT_EQ(exclusive(keep), 1);
    ASSERT_TRUE(exists(link));

    run.signal(signo);
    EXPECT_EQ(run.wait_exit(), 128 + signo);
    expect_terminal_back(run);
    const termios2 after = settings();
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag) << "rate, format and HUPCL";
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_ospeed, before.c_ospeed);
    EXPECT_EQ(exclusive(keep), 0) << "still held for exclusive use";
    EXPECT_FALSE(exists(link)) << "the link stays behind";
}

INSTANTIATE_TEST_SUITE_P(Ways, CrashWithLines, ::testing::Values(SIGQUIT, SIGSEGV, SIGABRT),
                         [](const auto& info) { return std::string(::sigabbrev_np(info.param)); });

// What is at a `pty:PATH` link's path when koltra starts: a link that an
// earlier run left (killed, it could not remove it) is replaced; a link
// koltra did not make is left as it is and the wiring refused.
struct AtThePath {
    const char* name;
    // Puts something at `link` in `dir`.
    std::function<void(const std::string& dir, const std::string& link)> make;
    std::string refusal;  // how the refusal's line ends; empty when replaced
};

void PrintTo(const AtThePath& c, std::ostream* os) { *os << c.name; }

class LinkAtThePath : public ::testing::TestWithParam<AtThePath> {};

TEST_P(LinkAtThePath, IsReplacedOnlyWhenAnEarlierRunLeftIt)
{
    const AtThePath& c = GetParam();
    OpenDir dir;
    const std::string link = dir.path + "/board";
    c.make(dir.path, link);
    const std::string before = link_target(link);
    if (!c.refusal.empty()) {
        const auto [status, err] = support::run_plain(Env{{"KOLTRA_COM1", "pty:" + link}});
        EXPECT_EQ(status, 2);
        EXPECT_EQ(err.rfind("koltra: KOLTRA_COM1=pty:" + link + ": " + link + " ", 0), 0u) << err;
        EXPECT_NE(err.find(c.refusal + "\n"), std::string::npos) << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line";
        EXPECT_EQ(link_target(link), before) << "the link was changed";
        return;
    }
    TerminalRun run(Env{{"KOLTRA_COM1", "pty:" + link}});
    ASSERT_TRUE(run.wait_for(kModeLine)) << run.errors();
    const std::string now = link_target(link);
    EXPECT_EQ(now.rfind("/dev/pts/", 0), 0u) << now;
    EXPECT_EQ(run.first_error_line(), "koltra: COM1 is on " + link + " (" + now + ")") << "not this run's";
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
    EXPECT_FALSE(exists(link));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, LinkAtThePath,
    ::testing::Values(
        AtThePath{"LeftByAKilledRun",
                  [](const std::string&, const std::string& link) {
                      TerminalRun first(Env{{"KOLTRA_COM1", "pty:" + link}});
                      ASSERT_TRUE(first.wait_for(kModeLine)) << first.errors();
                      first.signal(SIGKILL);
                      ASSERT_EQ(first.wait_exit(), 128 + SIGKILL);
                      ASSERT_EQ(link_target(link).rfind("/dev/pts/", 0), 0u);
                  },
                  ""},
        AtThePath{"ToAFileOfTheUsers",
                  [](const std::string& dir, const std::string& link) {
                      std::ofstream(dir + "/notes") << "mine\n";
                      ASSERT_EQ(::symlink((dir + "/notes").c_str(), link.c_str()), 0);
                  },
                  "/notes, not to a pseudo-terminal"},
        AtThePath{"OfAnotherUser",
                  [](const std::string&, const std::string& link) {
                      ASSERT_EQ(::symlink("/dev/pts/0", link.c_str()), 0);
                      ASSERT_EQ(::lchown(link.c_str(), kNobody, kNobody), 0);
                  },
                  " is a symbolic link of another user's"}),
    [](const auto& info) { return std::string(info.param.name); });

// A host program that the system refuses to start (fork refused at the
// process limit, which root does not have) is said: with the user's own
// shell koltra ends with status 1 and the reason; a named host leaves koltra
// running, the title saying why, and the reason on stderr at the end.
struct Refused {
    const char* name;
    std::string com1;  // empty: the user's own shell
};

void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

class HostRefused : public ::testing::TestWithParam<Refused> {};

const std::string kNoProcess = "cannot fork: Resource temporarily unavailable (the limit of processes reached)";

TEST_P(HostRefused, AtTheProcessLimitIsSaid)
{
    const Refused& c = GetParam();
    if (!support::binary_runs_as(kNobody))
        GTEST_SKIP() << "the binary cannot be started as another user from where it was built";
    OpenDir dir;
    Env env;
    if (!c.com1.empty())
        env.set.push_back({"KOLTRA_COM1", c.com1});
    env.user = kNobody;
    env.limits = {{RLIMIT_NPROC, 1}};
#ifdef KOLTRA_SANITIZED
    // The leak check at the end runs in a thread of its own, which the
    // limit refuses too.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.set.push_back({"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"});
#endif
    TerminalRun run(env, 100, 30, dir.path);
    ASSERT_TRUE(run.wait_for(kModeLine)) << run.errors();
    if (c.com1.empty()) {
        EXPECT_EQ(run.wait_exit(), 1);
    } else {
        EXPECT_TRUE(run.wait_for("\x1b]0;COM1: host not started: " + kNoProcess + "\a")) << run.output();
        EXPECT_EQ(run.wait_exit(300), -1) << "a named host refused leaves koltra running";
        run.type(kF10);
        EXPECT_EQ(run.wait_exit(), 0);
    }
    EXPECT_EQ(run.errors(), "koltra: COM1: the host could not be started: " + kNoProcess + "\n");
}

INSTANTIATE_TEST_SUITE_P(Ways, HostRefused,
                         ::testing::Values(Refused{"OwnShell", ""}, Refused{"NamedHost", "exec:echo never-seen"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The sanitizers' runtime needs descriptors of its own (its checks of
// memory open a pipe) and far more address space than these limits leave.
#ifndef KOLTRA_SANITIZED

// How a run of a named host ends under a resource limit `value` on
// koltra: the host ran (its line seen), or it was not started (the title
// says so), or koltra ended by itself; its status and stderr at the end.
struct Outcome {
    bool host_ran = false, not_started = false;
    int status = -1;
    std::string errors;
};

Outcome run_limited(int resource, unsigned long value)
{
    OpenDir dir;
    Env env{{"KOLTRA_COM1", "exec:echo host-is-up; read x"}};
    env.limits = {{resource, value}};
    TerminalRun run(env, 100, 30, dir.path);
    Outcome o;
    run.wait_until([&] {
        o.host_ran = run.output().find("host-is-up") != std::string::npos;
        o.not_started = run.output().find("COM1: host not started") != std::string::npos;
        return o.host_ran || o.not_started || (o.status = run.wait_exit(0, false)) != -1;
    });
    if (o.status == -1)
        run.type(kF10);
    o.status = run.wait_exit();
    o.errors = run.errors();
    return o;
}

// koltra said why, each line of it its own.
void expect_said(const Outcome& o, const std::string& where)
{
    EXPECT_FALSE(o.errors.empty()) << where << ": ended without a word";
    std::istringstream lines(o.errors);
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.rfind("koltra: ", 0), 0u) << where << ": " << line;
}

// Under each limit koltra runs its host, tells that it cannot start it, or
// ends with status 1 or 2 and says why: never an abort with a core, never
// a blank screen and no word.
void expect_every_end_said(int resource, const std::vector<unsigned long>& values, const char* name,
                           const std::string& must_meet)
{
    bool met = false;
    for (unsigned long v : values) {
        const Outcome o = run_limited(resource, v);
        const std::string where = std::string(name) + " " + std::to_string(v);
        if (o.host_ran) {
            EXPECT_EQ(o.status, 0) << where;
        } else if (o.not_started) {
            EXPECT_EQ(o.status, 0) << where;
            EXPECT_NE(o.errors.find("koltra: COM1: the host could not be started: "), std::string::npos) << where;
        } else if (o.status == 127 && o.errors.find("error while loading shared libraries") != std::string::npos) {
            // The dynamic loader's own refusal: koltra never ran.
        } else {
            EXPECT_TRUE(o.status == 1 || o.status == 2) << where << ": status " << o.status << "\n" << o.errors;
            expect_said(o, where);
        }
        met |= o.errors.find(must_meet) != std::string::npos;
    }
    EXPECT_TRUE(met) << "no limit gave \"" << must_meet << "\"";
}

// From the fewest descriptors the loader can work with on; among them
// limits at which a descriptor koltra needs on its way (the signal pipe,
// the setup file, the host's pseudo-terminal) cannot be had, said by name.
TEST(Ways, AtEveryDescriptorLimitTheEndIsSaid)
{
    expect_every_end_said(RLIMIT_NOFILE, {4, 5, 6, 7, 8, 9, 10, 12, 16}, "ulimit -n", ": Too many open files");
}

// Address space as `ulimit -v` gives it, in KiB, around the smallest that
// the loader can map the program in.
TEST(Ways, AtTinyMemoryLimitsTheEndIsSaid)
{
    std::vector<unsigned long> limits;
    for (unsigned long kib : {3800, 4000, 4400, 6000, 6400})
        limits.push_back(kib * 1024);
    expect_every_end_said(RLIMIT_AS, limits, "ulimit -v (bytes)", "koltra: out of memory\n");
}
#endif

// Started with a standard descriptor closed: the first descriptor koltra
// opens (a line's) must not take its number. With stderr closed koltra's
// messages (an unknown TERM, where COM2 is) never reach the host as typed
// input; with stdin or stdout closed it is refused, not run on a line.
struct Closed {
    const char* name;
    int fd;
};

void PrintTo(const Closed& c, std::ostream* os) { *os << c.name; }

class StandardDescriptorClosed : public ::testing::TestWithParam<Closed> {};

TEST_P(StandardDescriptorClosed, IsNoLine)
{
    const Closed& c = GetParam();
    OpenDir dir;
    const std::string typed = dir.path + "/typed";
    Env env{{"KOLTRA_COM1", "exec:stty raw -echo; echo host-is-up; cat > " + typed},
            {"KOLTRA_COM2", "pty"},
            {"TERM", "koltra-no-such-terminal"}};
    env.closed = {c.fd};
    TerminalRun run(env, 100, 30, dir.path);
    if (c.fd != 2) {
        EXPECT_EQ(run.wait_exit(), 2);
        const std::string refusal = "koltra: the standard input and output must be a terminal\n";
        const std::string err = run.errors();
        EXPECT_EQ(err.size() >= refusal.size() ? err.substr(err.size() - refusal.size()) : err, refusal);
        return;
    }
    ASSERT_TRUE(run.wait_for("host-is-up")) << run.output();
    run.type("keys-of-the-user");
    auto host_got = [&] { return support::read_file(typed); };
    EXPECT_TRUE(eventually([&] { return host_got().find("keys-of-the-user") != std::string::npos; }));
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
    EXPECT_EQ(host_got(), "keys-of-the-user");
}

INSTANTIATE_TEST_SUITE_P(Ways, StandardDescriptorClosed,
                         ::testing::Values(Closed{"Stdin", 0}, Closed{"Stdout", 1}, Closed{"Stderr", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
