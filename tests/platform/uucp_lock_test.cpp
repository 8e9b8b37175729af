// The UUCP lock files of minicom and the other serial programs: honoured
// when they name a live process, removed when stale, and koltra's own held
// while it has the device. The lock itself is tried in a directory of the
// test's own; the serial device and the whole run on /run/lock itself, with
// a pseudo-terminal's slave as the device, whose name no other device has
// while the test holds it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "lines/serial_device.h"
#include "lines/uucp_lock.h"
#include "support/files.h"
#include "support/pty_device.h"
#include "support/temp_dir.h"
#include "support/terminal_run.h"
#include "support/tmux_pane.h"

namespace {

namespace fs = std::filesystem;

// A process that lives until the test ends it: the other program.
struct LiveProcess {
    LiveProcess()
    {
        pid = ::fork();
        if (pid == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    ~LiveProcess()
    {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    pid_t pid;
};

// The number of a process that has ended.
pid_t gone_process()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

std::string ten_digits(long pid)
{
    char text[16];
    std::snprintf(text, sizeof text, "%10ld\n", pid);
    return text;
}

using support::read_file;
using support::TempDir;
using support::write_file;

std::string refusal(const std::string& device, const std::vector<std::string>& dirs)
{
    try {
        pc::UucpLock lock = pc::UucpLock::take(device, dirs);
        return "taken";
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

TEST(UucpLock, ALiveOwnersLockIsRefusedAndAStaleOneReplaced)
{
    LiveProcess other;
    const std::string comm = read_file("/proc/" + std::to_string(other.pid) + "/comm");
    const std::string name = comm.substr(0, comm.size() - 1);
    int binary = other.pid;
    const struct {
        const char* what;
        std::string text;  // in LCK..ttyS9
        std::string refused;  // the message after the file's path; empty when taken
    } cases[] = {
        {"ten digits", ten_digits(other.pid),
         "in use by " + name + " (process " + std::to_string(other.pid) + "), which holds "},
        {"a bare number", std::to_string(other.pid) + "\n",
         "in use by " + name + " (process " + std::to_string(other.pid) + "), which holds "},
        {"the old binary form", std::string(reinterpret_cast<const char*>(&binary), 4),
         "in use by " + name + " (process " + std::to_string(other.pid) + "), which holds "},
        {"being written", "", "locked by "},
        {"stale", ten_digits(gone_process()), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string file = dir.path + "/LCK..ttyS9";
        write_file(file, c.text);
        const std::string got = refusal("/dev/ttyS9", {dir.path});
        if (c.refused.empty()) {
            EXPECT_EQ(got, "taken");
            EXPECT_FALSE(fs::exists(file)) << "the stale lock removed, and koltra's own with the lock";
        } else {
            EXPECT_EQ(got.rfind(c.refused, 0), 0u) << got;
            EXPECT_NE(got.find(file), std::string::npos) << "names the lock file: " << got;
            EXPECT_EQ(read_file(file), c.text) << "another program's lock is left alone";
        }
    }
}

TEST(UucpLock, KoltrasOwnIsTenDigitsReadableByAllUntilReleased)
{
    TempDir dir, missing;
    fs::remove(missing.path);
    const std::string file = dir.path + "/LCK..ttyUSB0";
    {
        const mode_t old = ::umask(077);
        pc::UucpLock lock = pc::UucpLock::take("/dev/ttyUSB0", {missing.path, dir.path});
        ::umask(old);
        EXPECT_EQ(lock.file(), file) << "made in the first directory that is there";
        EXPECT_EQ(read_file(file), ten_digits(::getpid()));
        struct stat st{};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 1)
            << "no temporary file left beside it";
        // A second taker (another koltra) is refused by it.
        EXPECT_EQ(refusal("/dev/ttyUSB0", {dir.path}).rfind("in use by ", 0), 0u);
    }
    EXPECT_FALSE(fs::exists(file));
    // No directory at all: nothing to honour, nothing held.
    EXPECT_EQ(pc::UucpLock::take("/dev/ttyUSB0", {missing.path}).file(), "");
}

TEST(UucpLock, TheLockIsNamedAsMinicomNamesIt)
{
    TempDir dir;
    const struct {
        std::string device, lock;
    } cases[] = {
        {"/dev/ttyUSB0", "LCK..ttyUSB0"},
        {"/dev/koltra-none/pts/3", "LCK..koltra-none_pts_3"},
        {"/dev/serial/by-id/usb-koltra-none-if00", "LCK..serial_by-id_usb-koltra-none-if00"},
        {dir.path + "/board", "LCK..board"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        EXPECT_EQ(pc::UucpLock::take(c.device, {dir.path}).file(), dir.path + "/" + c.lock);
    }
}

TEST(UucpLock, ADeviceThroughALinkIsLockedUnderItsOwnNameAndHonouredUnderBoth)
{
    TempDir dir, devices;
    const std::string device = devices.path + "/ttyACM3";
    write_file(device, "");
    fs::create_symlink(device, devices.path + "/usb-Board_1234-if00");
    const std::string link = devices.path + "/usb-Board_1234-if00";
    {
        pc::UucpLock lock = pc::UucpLock::take(link, {dir.path});
        EXPECT_EQ(lock.file(), dir.path + "/LCK..ttyACM3");
    }
    LiveProcess other;
    write_file(dir.path + "/LCK..usb-Board_1234-if00", ten_digits(other.pid));
    EXPECT_EQ(refusal(link, {dir.path}).rfind("in use by ", 0), 0u) << "minicom opened it by the link's name";
}

TEST(UucpLock, ADirectoryTheUserMayNotWriteIsGoneOnWithout)
{
    TempDir dir;
    LiveProcess other;
    write_file(dir.path + "/LCK..ttyS1", ten_digits(other.pid));
    ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
    // Another user than the directory's owner (root may write anywhere).
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        if (::geteuid() != 0)
            ::chmod(dir.path.c_str(), 0555);  // a user's own directory, made unwritable
        std::string what;
        try {
            what = "[" + pc::UucpLock::take("/dev/ttyS0", {dir.path}).file() + "]";
        } catch (const std::runtime_error& e) {
            what = e.what();
        }
        what += " / " + refusal("/dev/ttyS1", {dir.path}).substr(0, 9);
        [[maybe_unused]] ssize_t n = ::write(pipefd[1], what.data(), what.size());
        ::_exit(0);
    }
    ::close(pipefd[1]);
    char buf[256] = {};
    [[maybe_unused]] ssize_t n = ::read(pipefd[0], buf, sizeof buf - 1);
    ::close(pipefd[0]);
    ::waitpid(pid, nullptr, 0);
    ::chmod(dir.path.c_str(), 0755);
    EXPECT_STREQ(buf, "[] / in use by") << "no lock of its own, and others' still honoured";
}

// The lock a pseudo-terminal's slave /dev/pts/N has, as minicom makes it.
std::string system_lock(const std::string& device)
{
    return "/run/lock/LCK..pts_" + device.substr(device.rfind('/') + 1);
}

struct LockedPtyDevice : support::PtyDevice {
    void SetUp() override
    {
        PtyDevice::SetUp();
        if (!fs::is_directory("/run/lock"))
            GTEST_SKIP() << "no /run/lock here";
        lock = system_lock(path);
        // Whatever is there was left for an earlier pseudo-terminal of
        // this number: the test holds the only one now.
        ::unlink(lock.c_str());
    }
    void TearDown() override
    {
        // Unless another test's device has the freed number by now and its
        // live owner holds the lock.
        std::ifstream in(lock);
        long owner = 0;
        in >> owner;
        if (owner == ::getpid() || owner <= 0 || ::kill(static_cast<pid_t>(owner), 0) != 0)
            ::unlink(lock.c_str());
        PtyDevice::TearDown();
    }
    std::string lock;
};

TEST_F(LockedPtyDevice, MinicomsLockIsRefusedAndKoltrasHeldWhileTheDeviceIsOpen)
{
    {
        LiveProcess minicom;
        write_file(lock, ten_digits(minicom.pid));
        try {
            pc::SerialDevice::open(path, {});
            ADD_FAILURE() << "opened a device another program has locked";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("(process " + std::to_string(minicom.pid) + "), which holds " + lock),
                      std::string::npos)
                << e.what();
        }
        EXPECT_EQ(read_file(lock), ten_digits(minicom.pid));
        // An older program's lock, by the bare file name.
        ::unlink(lock.c_str());
        const std::string bare = "/run/lock/LCK.." + path.substr(path.rfind('/') + 1);
        write_file(bare, ten_digits(minicom.pid));
        EXPECT_THROW(pc::SerialDevice::open(path, {}), std::runtime_error);
        ::unlink(bare.c_str());
    }
    write_file(lock, ten_digits(gone_process()));  // minicom killed, its lock left behind
    {
        auto dev = pc::SerialDevice::open(path, {});
        EXPECT_EQ(read_file(lock), ten_digits(::getpid())) << "the stale lock replaced by koltra's";
        dev->modem_control(true, true);
    }
    EXPECT_FALSE(fs::exists(lock)) << "gone with the device";

    // A device that is lost lets its name go with it.
    auto dev = pc::SerialDevice::open(path, {});
    dev->modem_control(true, true);
    ::close(keep);
    keep = -1;
    ::close(master);
    master = -1;
    for (int i = 0; i < 500 && !dev->quiet(); ++i) {
        dev->fill();
        ::usleep(2000);
    }
    ASSERT_TRUE(dev->quiet());
    // The pseudo-terminal's number is free again: another test's device may
    // already have it, and its lock.
    EXPECT_FALSE(fs::exists(lock) && read_file(lock) == ten_digits(::getpid()));
}

// A lock that another program took over once the device was gone (its
// name given to a new device) is not removed when koltra lets go of its own.
TEST(UucpLockRelease, ALockTakenOverByAnotherProgramIsLeftToIt)
{
    TempDir dir;
    const std::string file = dir.path + "/LCK..ttyKOLTRA9";
    {
        pc::UucpLock lock = pc::UucpLock::take("/dev/ttyKOLTRA9", {dir.path});
        ASSERT_EQ(lock.file(), file);
        write_file(file, ten_digits(::getppid()));  // the other program's now
    }
    EXPECT_EQ(read_file(file), ten_digits(::getppid()));
}

TEST_F(LockedPtyDevice, AWholeRunRefusesALockedDeviceBeforeTheScreenAndHoldsItsOwnUntilItEnds)
{
    {
        LiveProcess minicom;
        write_file(lock, ten_digits(minicom.pid));
        const auto [status, err] = support::run_plain(support::Env{{"KOLTRA_COM1", path}});
        EXPECT_EQ(status, 2);
        const std::string comm = read_file("/proc/" + std::to_string(minicom.pid) + "/comm");
        EXPECT_EQ(err, "koltra: KOLTRA_COM1=" + path + ": in use by " + comm.substr(0, comm.size() - 1) +
                           " (process " + std::to_string(minicom.pid) + "), which holds " + lock + "\n");
    }
    ::unlink(lock.c_str());
    // Every way out the run puts the device back, and takes its lock away.
    const struct {
        const char* what;
        std::function<void(support::TerminalRun&)> end;
    } ways[] = {
        {"F10", [](support::TerminalRun& run) { run.type("\x1b[21~"); }},
        {"the user's terminal closed", [](support::TerminalRun& run) { run.hang_up(); }},
        {"SIGTERM", [](support::TerminalRun& run) { run.signal(SIGTERM); }},
        {"SIGHUP", [](support::TerminalRun& run) { run.signal(SIGHUP); }},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.what);
        support::TerminalRun run(support::Env{{"KOLTRA_COM1", path}});
        ASSERT_TRUE(run.wait_for("F5-Communications")) << run.errors();
        EXPECT_EQ(read_file(lock), ten_digits(run.pid()));
        w.end(run);
        EXPECT_NE(run.wait_exit(), -1);
        EXPECT_FALSE(fs::exists(lock)) << "removed at the end";
    }
}

// Debian's minicom itself, in a pane of its own, on the same device: each
// keeps the device from the other, and the lock of a minicom that was
// killed is taken over.
TEST_F(LockedPtyDevice, MinicomAndKoltraKeepTheDeviceFromEachOtherAndAKilledOnesLockIsTakenOver)
{
    if (!support::have_program("minicom") || !support::have_program("tmux"))
        GTEST_SKIP() << "minicom or tmux is not installed (scripts/install-deps.sh test installs them)";
    const std::string minicom = "TERM=vt100 minicom -D " + path;
    pid_t minicom_pid = 0;
    {
        support::TmuxPane pane(minicom, 80, 25);
        ASSERT_TRUE(pane.wait_for("Welcome to minicom")) << pane.dump();
        ASSERT_TRUE(fs::exists(lock)) << "minicom's lock, by the name koltra looks for";
        minicom_pid = static_cast<pid_t>(std::stol(read_file(lock)));
        const auto [status, err] = support::run_plain(support::Env{{"KOLTRA_COM1", path}});
        EXPECT_EQ(status, 2);
        EXPECT_EQ(err, "koltra: KOLTRA_COM1=" + path + ": in use by minicom (process " + std::to_string(minicom_pid) +
                           "), which holds " + lock + "\n");
        // Killed, it leaves its lock behind; tmux collects it.
        ::kill(minicom_pid, SIGKILL);
        for (int i = 0; i < 250 && ::kill(minicom_pid, 0) == 0; ++i)
            ::usleep(20000);
        ASSERT_NE(::kill(minicom_pid, 0), 0) << "minicom still runs";
    }
    ASSERT_TRUE(fs::exists(lock)) << "a stale lock to remove";
    support::TerminalRun run(support::Env{{"KOLTRA_COM1", path}});
    ASSERT_TRUE(run.wait_for("F5-Communications")) << run.errors();
    EXPECT_EQ(read_file(lock), ten_digits(run.pid())) << "minicom's stale lock replaced by koltra's";
    {
        support::TmuxPane pane(minicom + "; echo minicom ended with $?; sleep 10", 80, 25);
        EXPECT_TRUE(pane.wait_for("Device " + path + " is locked.")) << pane.dump();
    }
    run.type("\x1b[21~");  // F10
    EXPECT_EQ(run.wait_exit(), 0);
    EXPECT_FALSE(fs::exists(lock));
}

}  // namespace
