// Whole runs that end, stop and go on other than through F10: a line and a
// terminal that stop taking bytes, a program that does not end when asked,
// job-control and fatal signals, and the host programs a run leaves behind.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pc.h"
#include "settings/fileio.h"
#include "driver/koltra.h"
#include "lines/fd_line.h"
#include "support/files.h"
#include "support/keys.h"
#include "support/session_of.h"
#include "support/setup_file.h"
#include "support/terminal_checks.h"
#include "support/temp_dir.h"
#include "support/terminal_run.h"
#include "world/session.h"

namespace {

using support::Env;
using support::eventually;
using support::expect_cooked;
using support::expect_restored;
using support::process_state;
using support::TerminalRun;

using namespace support::keys;

// The share of one core, in percent, that `pid` used over the next `ms`.
long cpu_percent_over(pid_t pid, int ms)
{
    const long before = support::cpu_ms(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return (support::cpu_ms(pid) - before) * 100 / ms;
}

// The file status flags of a descriptor of `pid`.
int fd_flags(pid_t pid, int fd)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
    for (std::string key; f >> key;) {
        if (key == "flags:") {
            std::string octal;
            f >> octal;
            return static_cast<int>(std::stol(octal, nullptr, 8));
        }
    }
    return -1;
}

// A run of `program` in the real session with nothing on the lines.
using support::session_of;

// A line that stops taking bytes (a host that reads nothing, as a TCP peer
// that never reads): the user pastes far more than it takes, and the run is
// then ended.
enum class Ending { Sigterm, Sighup, TerminalClosed };
struct FullLine {
    const char* name;
    Ending ending;
};

void PrintTo(const FullLine& c, std::ostream* os) { *os << c.name; }

class FullLineRun : public ::testing::TestWithParam<FullLine> {};

TEST_P(FullLineRun, NeitherSpinsNorOutlivesTheEnd)
{
    const FullLine& c = GetParam();
    TerminalRun run(Env{{"KOLTRA_COM1", "exec:stty raw -echo; sleep 100"}});
    ASSERT_TRUE(run.wait_for(kModeLine)) << run.output();
    // More than the kernel's buffers and koltra's own queue hold.
    const std::string paste(pc::FdLine::kSendLimit + 1024 * 1024, 'x');
    const size_t typed = run.type_all(paste);
    ASSERT_LT(typed, paste.size()) << "the line never filled";
    EXPECT_LT(cpu_percent_over(run.pid(), 500), 30) << "spins while the line is full";
    switch (c.ending) {
    case Ending::Sigterm:
        run.signal(SIGTERM);
        break;
    case Ending::Sighup:
        run.signal(SIGHUP);
        break;
    case Ending::TerminalClosed:
        run.hang_up();
        break;
    }
    const int status = run.wait_exit(5000);
    ASSERT_NE(status, -1) << "still running";
    if (c.ending != Ending::TerminalClosed) {
        EXPECT_EQ(status, 0) << "the orderly way";
        expect_restored(run);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ending, FullLineRun,
    ::testing::Values(FullLine{"Sigterm", Ending::Sigterm}, FullLine{"Sighup", Ending::Sighup},
                      FullLine{"TerminalClosed", Ending::TerminalClosed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Ending, ProgramThatDoesNotEndWhenAskedIsEndedWithTheTerminalRestored)
{
    TerminalRun run([] {
        return session_of([] {
            for (;;)
                delay(10);  // never looks at the keyboard
            return 0;
        });
    });
    ASSERT_TRUE(run.wait_for("\x1b[?1049h"));
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait_exit(8000), 1);
    expect_restored(run);
    EXPECT_EQ(run.errors(), "koltra: ended after SIGTERM: the program did not end in time\n");
}

// A terminal whose reader stops while the screen changes fast; its
// descriptor blocking, or non-blocking as another program may leave it.
class StalledTerminal : public ::testing::TestWithParam<bool> {};

TEST_P(StalledTerminal, NeitherBlocksNorSpinsAndStillEnds)
{
    const bool nonblocking = GetParam();
    Env env{{"KOLTRA_COM1", "exec:stty -opost; echo flood-begins; sleep 0.3; timeout 2 yes 'the quick brown fox'; sleep 100"}};
    env.nonblocking_out = nonblocking;
    TerminalRun run(env);
    ASSERT_TRUE(run.wait_for("flood-begins"));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // nothing is read meanwhile
    EXPECT_LT(cpu_percent_over(run.pid(), 500), 30) << "spins on a full terminal";
    EXPECT_EQ(fd_flags(run.pid(), 1) & O_NONBLOCK, nonblocking ? O_NONBLOCK : 0) << "the shell's descriptor changed";
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait_exit(5000, false), 0);
    expect_cooked(run);
}

INSTANTIATE_TEST_SUITE_P(Ending, StalledTerminal, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "NonBlocking" : "Blocking"; });

// Job control: a stop puts the terminal back first where the signal can be
// caught; going on takes it over again and draws the whole screen.
struct Stop {
    const char* name;
    int signo;
    bool caught;
};

void PrintTo(const Stop& c, std::ostream* os) { *os << c.name; }

class StoppedRun : public ::testing::TestWithParam<Stop> {};

TEST_P(StoppedRun, RestoresTheTerminalAndRedrawsWholeWhenContinued)
{
    const Stop& c = GetParam();
    Env env{{"KOLTRA_COM1", "none"}};
    env.as_job = true;
    TerminalRun run(env);
    ASSERT_TRUE(run.wait_for(kModeLine)) << run.output();
    const size_t before_stop = run.output().size();
    run.signal(c.signo);
    ASSERT_TRUE(eventually([&] { return process_state(run.pid()) == 'T'; })) << "not stopped";
    if (c.caught) {
        EXPECT_TRUE(run.wait_for("\x1b[?1049l", 3000, before_stop));
        expect_restored(run);
    }
    const size_t before_continue = run.output().size();
    run.signal(SIGCONT);
    EXPECT_TRUE(run.wait_for("\x1b[?1049h", 3000, before_continue)) << "the screen taken over again";
    EXPECT_TRUE(run.wait_for(kModeLine, 3000, before_continue)) << "the whole screen drawn again";
    termios t{};
    ASSERT_EQ(::tcgetattr(run.master(), &t), 0);
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO)) << "raw again";
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
    expect_restored(run);
}

INSTANTIATE_TEST_SUITE_P(Ending, StoppedRun,
                         ::testing::Values(Stop{"Sigtstp", SIGTSTP, true}, Stop{"Sigttin", SIGTTIN, true},
                                           Stop{"Sigttou", SIGTTOU, true}, Stop{"Sigstop", SIGSTOP, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Under `make run` koltra is not alone in its job: make (here a shell that
// waits for it) is in the same process group. A stop stops the whole job,
// so that its shell gets the terminal and can continue it with `fg`.
TEST(Ending, StopUnderAParentInTheSameJobStopsTheWholeJob)
{
    Env env{{"KOLTRA_COM1", "none"}};
    env.as_job = true;
    env.under_shell = true;
    TerminalRun run(env);
    ASSERT_TRUE(run.wait_for(kModeLine)) << run.output();
    const pid_t parent = run.pid();
    const std::vector<pid_t> children = support::children_of(parent);
    ASSERT_EQ(children.size(), 1u);
    const pid_t koltra = children[0];
    const size_t before_stop = run.output().size();
    ::kill(koltra, SIGTSTP);
    EXPECT_TRUE(eventually([&] { return process_state(parent) == 'T'; })) << "the parent goes on: the job is not stopped";
    EXPECT_EQ(process_state(koltra), 'T');
    EXPECT_TRUE(run.wait_for("\x1b[?1049l", 3000, before_stop));
    expect_restored(run);
    // `fg` continues the whole process group.
    const size_t before_continue = run.output().size();
    ::kill(-parent, SIGCONT);
    EXPECT_TRUE(run.wait_for("\x1b[?1049h", 3000, before_continue)) << "the screen taken over again";
    EXPECT_TRUE(run.wait_for(kModeLine, 3000, before_continue)) << "the whole screen drawn again";
    run.type(kF10);
    EXPECT_TRUE(run.wait_for("after-koltra", 3000, before_continue));
    EXPECT_EQ(run.wait_exit(), 0);
    expect_restored(run);
}

// Signals whose default would end the process with the terminal taken over.
struct Fatal {
    const char* name;
    int signo;
    int status;
};

void PrintTo(const Fatal& c, std::ostream* os) { *os << c.name; }

class FatalSignal : public ::testing::TestWithParam<Fatal> {};

TEST_P(FatalSignal, EndsWithTheTerminalRestored)
{
    const Fatal& c = GetParam();
    TerminalRun run(Env{{"KOLTRA_COM1", "none"}});
    ASSERT_TRUE(run.wait_for(kModeLine));
    run.signal(c.signo);
    EXPECT_EQ(run.wait_exit(), c.status);
    expect_restored(run);
}

// SIGQUIT, SIGTRAP and SIGSYS ask for a core dump: they take the crash
// path. The others end the orderly way, as SIGTERM does: every signal whose
// default would end the process without a core, the real-time ones too.
INSTANTIATE_TEST_SUITE_P(Ending, FatalSignal,
                         ::testing::Values(Fatal{"Sigquit", SIGQUIT, 128 + SIGQUIT}, Fatal{"Sigtrap", SIGTRAP, 128 + SIGTRAP},
                                           Fatal{"Sigsys", SIGSYS, 128 + SIGSYS}, Fatal{"Sigusr1", SIGUSR1, 0},
                                           Fatal{"Sigusr2", SIGUSR2, 0}, Fatal{"Sigalrm", SIGALRM, 0},
                                           Fatal{"Sigxcpu", SIGXCPU, 0}, Fatal{"Sigprof", SIGPROF, 0},
                                           Fatal{"Sigvtalrm", SIGVTALRM, 0}, Fatal{"Sigpwr", SIGPWR, 0},
                                           Fatal{"Sigstkflt", SIGSTKFLT, 0}, Fatal{"Sigio", SIGIO, 0},
                                           Fatal{"Sigrtmin", SIGRTMIN, 0}, Fatal{"SigrtminPlus5", SIGRTMIN + 5, 0},
                                           Fatal{"Sigrtmax", SIGRTMAX, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A log write that fails ends the log, not the session: the bytes written
// before stay, the title says so while the host goes on being shown, and
// stderr says it again at the end of an orderly run.
struct LogLimit {
    const char* name;
    bool full_disk;      // a full tmpfs of its own, else a file size limit
    size_t stored;       // bytes of the log that could be written
    const char* reason;
};

void PrintTo(const LogLimit& c, std::ostream* os) { *os << c.name; }

class LogWriteFails : public ::testing::TestWithParam<LogLimit> {};

TEST_P(LogWriteFails, EndsTheLogNotTheSession)
{
    const LogLimit& c = GetParam();
    if (c.full_disk && ::geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    const support::TempDir top;
    const std::string dir = top / "disk";
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    support::SetupFile settings;
    settings.log = 1;
    const std::string setup = settings.bytes();
    TerminalRun run([&] {
        if (c.full_disk) {
            // A 64 KiB tmpfs in a mount namespace of this run's own, filled
            // but for the setup file.
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0)
                return 125;
        } else {
            const rlimit limit{1000, 1000};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (::chdir(dir.c_str()) != 0)
            return 126;
        std::ofstream(dir + "/KOLTRA.SET", std::ios::binary) << setup;
        if (c.full_disk) {
            std::ofstream filler(dir + "/filler", std::ios::binary);
            const std::string block(4096, 'f');
            for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i)
                filler.flush();
        }
        const int status =
            support::session_of(koltra_main, "exec:seq -w 1000 2000; echo after-the-log-ended; sleep 100");
        // The log as the run left it, where the test can read it.
        std::filesystem::copy_file(dir + "/KOLTRA.LOG", top / "logged");
        return status;
    });
    ASSERT_TRUE(run.wait_for("after-the-log-ended")) << run.errors();
    const std::string said = "IO error writing to log file; logging turned off (KOLTRA.LOG in " + dir + ": " + c.reason + ")";
    EXPECT_TRUE(run.wait_for("\x1b]0;" + said + "\a")) << "the title tells";
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(10000), 0) << "the session went on";
    EXPECT_EQ(run.errors(), "koltra: " + said + "\n");
    std::string expected;
    for (int i = 1000; i <= 2000; ++i)
        expected += std::to_string(i) + "\r\n";
    const std::string logged = support::read_file(top / "logged");
    EXPECT_EQ(logged, expected.substr(0, c.stored));
}

INSTANTIATE_TEST_SUITE_P(Ending, LogWriteFails,
                         ::testing::Values(LogLimit{"BeyondTheFileSizeLimit", false, 1000, "File too large"},
                                           LogLimit{"OnAFullDisk", true, 0, "No space left on device"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Jobs a run leaves behind are hung up at its end: the default shell is the
// session leader itself and passes the hang-up on to its background jobs;
// the job in the foreground hears of it even while the leader ignores it.
struct LeftBehind {
    const char* name;
    std::string com1;   // empty: the default shell
    std::string typed;  // at the shell's prompt
    std::string args;   // the job's command line
    // What the shell says once the job is in its table, and so will be
    // hung up by it (a job seen running may not be there yet).
    std::string known = {};
};

void PrintTo(const LeftBehind& c, std::ostream* os) { *os << c.name; }

// Whether the process ignores SIGHUP (its SigIgn mask in /proc).
bool ignores_hangup(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigIgn:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGHUP - 1)) & 1;
    return false;
}

class JobLeftBehind : public ::testing::TestWithParam<LeftBehind> {};

TEST_P(JobLeftBehind, DoesNotOutliveTheRun)
{
    const LeftBehind& c = GetParam();
    Env env{{"SHELL", "/bin/bash"}};
    if (!c.com1.empty())
        env.set.push_back({"KOLTRA_COM1", c.com1});
    TerminalRun run(env);
    ASSERT_TRUE(run.wait_for(kModeLine));
    run.type(c.typed);
    ASSERT_TRUE(eventually([&] { return !support::processes_running(c.args).empty(); })) << run.output();
    const pid_t job = support::processes_running(c.args).front();
    if (!c.known.empty()) {
        ASSERT_TRUE(run.wait_for(c.known)) << run.output();
        ASSERT_TRUE(run.wait_for(std::to_string(job), support::kWaitMs, run.output().find(c.known))) << run.output();
    }
    // A job seen running may still ignore SIGHUP as it inherited it (perl
    // before its first statement): it is hung up once it no longer does.
    ASSERT_TRUE(eventually([&] { return !ignores_hangup(job); })) << "the job ignores SIGHUP";
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
    const bool ended = eventually([&] {
        const char s = process_state(job);
        return s == 0 || s == 'Z';
    });
    EXPECT_TRUE(ended) << "the job outlived the run";
    if (!ended)
        ::kill(job, SIGKILL);
}

// Lengths of sleep no other run uses.
const std::string kSeconds = std::to_string(1031000000 + ::getpid() % 1000000);
const std::string kPerl = "$SIG{HUP}=\"DEFAULT\"; sleep " + kSeconds + "1";

INSTANTIATE_TEST_SUITE_P(
    Ending, JobLeftBehind,
    ::testing::Values(LeftBehind{"BackgroundJobOfTheDefaultShell", "", "sleep " + kSeconds + " &\r",
                                 std::string("sleep") + '\0' + kSeconds + '\0', "[1]"},
                      LeftBehind{"ForegroundJobOfAHostIgnoringTheHangUp",
                                 "exec:trap '' HUP; perl -e '" + kPerl + "'", "",
                                 std::string("perl") + '\0' + "-e" + '\0' + kPerl + '\0'}),
    [](const auto& info) { return std::string(info.param.name); });

// A host that ends while koltra runs on is reaped at once, whether it closed
// the pseudo-terminal early or left a child holding it.
struct Host {
    const char* name;
    const char* wiring;
};

void PrintTo(const Host& c, std::ostream* os) { *os << c.name; }

class EndedHost : public ::testing::TestWithParam<Host> {};

TEST_P(EndedHost, IsNoZombieWhileTheRunGoesOn)
{
    TerminalRun run(Env{{"KOLTRA_COM1", GetParam().wiring}});
    ASSERT_TRUE(run.wait_for("host-said-hi")) << run.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));  // the host has ended
    EXPECT_TRUE(eventually([&] {
        for (pid_t child : support::children_of(run.pid()))
            if (process_state(child) == 'Z')
                return false;
        return true;
    })) << "a zombie host";
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ending, EndedHost,
                         ::testing::Values(Host{"ClosedThePtyEarly", "exec:echo host-said-hi; exec 0<&- 1>&- 2>&-; sleep 0.3"},
                                           Host{"LeftAChildHoldingIt", "exec:(trap '' HUP; sleep 4) & echo host-said-hi; sleep 0.2"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
