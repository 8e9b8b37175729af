// What koltra tells a user who got something wrong: a variable name with a
// typo, an empty value, a device the user may not open, a fatal error and
// the file it concerns.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "driver/koltra.h"
#include "ends/serial_device.h"
#include "settings/fileio.h"
#include "support/keys.h"
#include "support/pty_pair.h"
#include "support/session_of.h"
#include "support/temp_dir.h"
#include "support/terminal_run.h"
#include "world/session.h"
#include "world/wiring.h"

namespace {

using support::Env;
using support::TerminalRun;

using namespace support::keys;
// The tail that each warning in the table ends with. It is compared whole, so a change to the
// names or their order in the program's message must be made here too.
const std::string kKnown = "(koltra knows KOLTRA_COM1, KOLTRA_COM2, KOLTRA_VIDEO, KOLTRA_MULTITASKER)";

TEST(Messages, UnknownKoltraVariablesAreWarnedOfOneLineEach)
{
    // An empty warning means the entry is let through. The cases fix the rule's edges: the prefix
    // must be KOLTRA_ in capitals with its underscore, the rest must match a known name exactly
    // (KOLTRA_COM and KOLTRA_VIDEO_ do not), and a known name without an equals sign is accepted.
    const struct {
        const char* entry;
        std::string warning;
    } cases[] = {
        {"KOLTRA_COM3=/dev/ttyUSB0", "KOLTRA_COM3 is not a variable koltra knows, and is ignored " + kKnown},
        {"KOLTRA_COM=pty", "KOLTRA_COM is not a variable koltra knows, and is ignored " + kKnown},
        {"KOLTRA_VIDEO_=mda", "KOLTRA_VIDEO_ is not a variable koltra knows, and is ignored " + kKnown},
        {"KOLTRA_=", "KOLTRA_ is not a variable koltra knows, and is ignored " + kKnown},
        {"KOLTRA_COM1=none", ""},
        {"KOLTRA_MULTITASKER", ""},
        {"koltra_com1=none", ""},
        {"KOLTRACOM1=none", ""},
        {"PATH=/bin", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(pc::unknown_variable(c.entry), c.warning);
    }
    // Before anything else, the run going on.
    const auto [status, err] = support::run_plain(Env{{"KOLTRA_COM3", "/dev/ttyUSB0"}, {"KOLTRA_COM1", "none"}});
    // Status 2 comes from the terminal check, not from the warning: the second line on stderr
    // shows that the run went on past the unknown variable.
    EXPECT_EQ(status, 2);
    EXPECT_EQ(err, "koltra: " + cases[0].warning + "\nkoltra: the standard input and output must be a terminal\n");
}

TEST(Messages, AnEmptyValueIsTheSameAsNone)
{
    // An empty KOLTRA_COM1 gives the shell named by SHELL, as when the variable is not set, and
    // not the quiet line that the word none gives.
    TerminalRun run(Env{{"KOLTRA_COM1", ""}, {"KOLTRA_COM2", ""}, {"KOLTRA_VIDEO", ""}, {"KOLTRA_MULTITASKER", ""},
                        {"COLORTERM", ""}, {"SHELL", "/bin/sh"}});
    ASSERT_TRUE(run.wait_for(kModeLine)) << run.errors();
    // The echo of the typed line holds $((6*7)), so 42 can only appear once a shell has worked it
    // out.
    run.type("echo $((6*7))-from-the-default-shell\r");
    EXPECT_TRUE(run.wait_for("42-from-the-default-shell")) << run.output();
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
    EXPECT_EQ(run.errors(), "");
}

TEST(Messages, PermissionDeniedOnADeviceSaysWhichGroupToJoin)
{
    // A pseudo-terminal's slave stands in for the device, in a group of
    // its own, opened by a user who is not in it.
    const support::PtyPair device(support::PtyPair::Slave::Free);
    ASSERT_GE(device.master, 0);
    const std::string& path = device.path;
    const group* dialout = ::getgrnam("dialout");
    // Without a dialout group in the system's database the number 20 is used, and the message is
    // then expected to show "20" in place of a name.
    const gid_t gid = dialout ? dialout->gr_gid : 20;
    const std::string name = dialout ? "dialout" : std::to_string(gid);
    // Root can give the device to the group, and mode 0660 then shuts out the child, which is
    // neither owner nor member. Another user cannot hand it to a group of choice, so mode 0 denies
    // even the owner.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path.c_str(), 0, gid), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0660), 0);
    } else {
        ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    }
    // Emptied before the fork, so that the child does not inherit a copy of output still waiting
    // in the buffers.
    std::fflush(nullptr);
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0) {
            const gid_t nogroup = 65534;
            // The user id goes last: once it is given up, the process may no longer change its
            // groups. If a step fails nothing is written to the pipe, and the comparison below
            // fails on an empty text.
            if (::setgroups(0, nullptr) != 0 || ::setgid(nogroup) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
        }
        std::string what = "opened";
        try {
            pc::SerialDevice::open(path, {});
        } catch (const std::runtime_error& e) {
            what = e.what();
        }
        // The child has its own copy of memory, so the exception's text, or "opened" if nothing
        // was thrown, has to travel back through the pipe.
        [[maybe_unused]] ssize_t n = ::write(pipefd[1], what.data(), what.size());
        ::_exit(0);
    }
    ::close(pipefd[1]);
    // Zeroed and read one byte short, so the text is always terminated. The parent's write end is
    // closed first, or a child that died silently would leave the read waiting.
    char buf[512] = {};
    [[maybe_unused]] ssize_t n = ::read(pipefd[0], buf, sizeof buf - 1);
    ::close(pipefd[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    // Skipped only here, after the child has been waited for and the pipe closed.
    if (::geteuid() != 0)
        GTEST_SKIP() << "the device's group is the user's own here";
    EXPECT_EQ(std::string(buf), "cannot open: Permission denied; join the device's group " + name +
                                    " (sudo adduser $USER " + name + ", then log in again)");
}

TEST(Messages, AFatalErrorOnStderrNamesTheFileAndItsDirectory)
{
    const support::TempDir dir;
    ASSERT_EQ(::mkdir((dir / "KOLTRA.LOG").c_str(), 0700), 0);  // the log cannot be a directory
    TerminalRun run([&] {
        // Differs from the expected status 1, so a failed change of directory cannot pass for the
        // fatal error.
        if (::chdir(dir.path.c_str()) != 0)
            return 126;
        return support::session_of([] {
            koltra::KOLTRAInit();
            koltra::OpenLogFile();
            return 0;
        });
    });
    EXPECT_EQ(run.wait_exit(10000), 1);
    EXPECT_EQ(run.errors(),
              "koltra: IO error opening log file for output (KOLTRA.LOG in " + dir.path + ": Is a directory)\n");
}

}  // namespace

namespace {

// A save that fails says why on stderr, as the log's messages do: here a
// write-protected setup file, which is neither replaced nor rewritten.
TEST(Messages, AFailedSaveSaysItsReason)
{
    const support::TempDir dir;
    const std::string set = dir / "KOLTRA.SET";
    {
        // Makes the setup file with an ordinary save, and has ended before the file's mode is
        // changed.
        TerminalRun first(Env{{"KOLTRA_COM1", "none"}}, 100, 30, dir);
        ASSERT_TRUE(first.wait_for(kModeLine));
        first.type("\x1b[20~\x1bOP");  // F9, F1: saved
        ASSERT_TRUE(first.wait_for("*DONE*"));
        // The first F10 leaves the page, the second ends koltra.
        first.type(kF10 + kF10);
        ASSERT_EQ(first.wait_exit(), 0);
    }
    // The file stays readable and its directory writable, so a save that put a new file in its
    // place would succeed and be noticed here.
    ASSERT_EQ(::chmod(set.c_str(), 0444), 0);
    TerminalRun run(Env{{"KOLTRA_COM1", "none"}}, 100, 30, dir);
    ASSERT_TRUE(run.wait_for(kModeLine));
    run.type("\x1b[20~\x1bOP");
    // No F10 is typed in this run: the failed save itself ends koltra.
    EXPECT_EQ(run.wait_exit(), 1);
    EXPECT_EQ(run.errors(), "koltra: IO error Opening setup file for output (KOLTRA.SET in " + dir.path +
                                ": Permission denied)\n");
}

}  // namespace
