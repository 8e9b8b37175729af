// Whole runs with a serial device that is pulled out and plugged in again
// while koltra runs: a pseudo-terminal pair stands in for the adapter, a
// link of a known name for its device path. The title (or, where the
// terminal has none, its bell) says that it was lost and that it is back;
// meanwhile koltra waits without spinning, and takes the device back by
// itself with the rate the program set.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <asm/termbits.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/adapter.h"
#include "support/keys.h"
#include "support/setup_file.h"
#include "support/temp_dir.h"
#include "support/terminal_run.h"

namespace {

using support::Env;
using support::TerminalRun;

using namespace support::keys;

// The adapter; its master is not left open in koltra's process, which would
// keep the pair alive.
struct Adapter : support::Adapter {
    using support::Adapter::Adapter;
    unsigned rate() const { return settings().c_ospeed; }
    // Whether the slave is held for exclusive use.
    bool exclusive() const
    {
        const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (slave < 0)
            return errno == EBUSY;
        int on = 0;
        ::ioctl(slave, TIOCGEXCL, &on);
        ::close(slave);
        return on == 1;
    }
    // What the line sent, read for up to a second until it holds `want`.
    bool receives(const std::string& want) const
    {
        std::string got;
        char buf[256];
        pollfd p{master, POLLIN, 0};
        while (got.find(want) == std::string::npos && ::poll(&p, 1, 1000) == 1) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                return false;
            got.append(buf, static_cast<size_t>(n));
        }
        return got.find(want) != std::string::npos;
    }
};

// A run on COM1 at 19200 bit/s (the setup file's), the device at a link.
struct DeviceRun {
    explicit DeviceRun(const std::string& term)
        : adapter(dir / "board"), run(start(term, dir, adapter.link), 100, 30, dir)
    {
    }
    static Env start(const std::string& term, const std::string& dir, const std::string& link)
    {
        support::SetupFile f;
        f.speed = 19200;
        std::ofstream(dir + "/KOLTRA.SET", std::ios::binary) << f.bytes();
        return Env{{"KOLTRA_COM1", link}, {"TERM", term}};
    }

    support::TempDir dir;
    Adapter adapter;
    TerminalRun run;
};

TEST(DeviceBack, IsTakenBackByItselfWithTheProgramsRateAndTheTitleSaysSo)
{
    DeviceRun d("xterm-256color");
    TerminalRun& run = d.run;
    Adapter& a = d.adapter;
    ASSERT_TRUE(run.wait_for(kModeLine)) << run.errors();
    ASSERT_TRUE(support::eventually([&] { return a.rate() == 19200; })) << a.rate();

    size_t mark = run.output().size();
    a.pull_out();
    ASSERT_TRUE(run.wait_for("\x1b]0;COM1: device ", support::kWaitMs, mark)) << run.output().substr(mark);
    ASSERT_TRUE(run.wait_for(", waiting for it to come back\a", support::kWaitMs, mark)) << run.output().substr(mark);
    // Looking for the device now and then costs next to nothing.
    const long before = support::cpu_ms(run.pid());
    ::usleep(1000 * 1000);
    const long spent = support::cpu_ms(run.pid()) - before;
    EXPECT_LT(spent, 50) << "ms of processor time in a second of waiting for the device";

    mark = run.output().size();
    a.plug_in();
    ASSERT_TRUE(run.wait_for("\x1b]0;COM1: " + a.link + " is back\a", support::kWaitMs, mark))
        << run.output().substr(mark);
    EXPECT_EQ(a.rate(), 19200u) << "the program's rate on the device taken back";
    ASSERT_EQ(::write(a.master, "board-says-hi", 13), 13);
    EXPECT_TRUE(run.wait_for("board-says-hi", support::kWaitMs, mark));
    run.type("k");
    EXPECT_TRUE(a.receives("k"));
    // Nothing more to say of a line on a device: the title is koltra's own.
    EXPECT_TRUE(run.wait_for("\x1b]0;koltra\a", support::kWaitMs, mark)) << "the normal title again";
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
}

TEST(DeviceBack, ATerminalWithoutTitleRingsItsBellWhenLostAndWhenBack)
{
    DeviceRun d("vt100");
    TerminalRun& run = d.run;
    Adapter& a = d.adapter;
    ASSERT_TRUE(run.wait_for(kModeLine)) << run.errors();
    ASSERT_TRUE(support::eventually([&] { return a.rate() == 19200; })) << a.rate();
    ASSERT_EQ(run.output().find('\a'), std::string::npos) << "no bell before";
    size_t mark = run.output().size();
    a.pull_out();
    ASSERT_TRUE(run.wait_for("\a", support::kWaitMs, mark)) << "lost";
    mark = run.output().size();
    a.plug_in();
    ASSERT_TRUE(run.wait_for("\a", support::kWaitMs, mark)) << "back";
    ASSERT_EQ(::write(a.master, "again", 5), 5);
    EXPECT_TRUE(run.wait_for("again", support::kWaitMs, mark));
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
}

// The device taken back is held as the first was: a crash puts its own
// settings back and lets it go.
TEST(DeviceBack, ACrashPutsTheDeviceTakenBackAsItWas)
{
    DeviceRun d("xterm-256color");
    TerminalRun& run = d.run;
    Adapter& a = d.adapter;
    ASSERT_TRUE(run.wait_for(kModeLine)) << run.errors();
    ASSERT_TRUE(support::eventually([&] { return a.rate() == 19200; })) << a.rate();
    a.pull_out();
    ASSERT_TRUE(run.wait_for(", waiting for it to come back\a")) << run.output();
    a.plug_in();
    const termios2 before = a.fresh;
    ASSERT_TRUE(run.wait_for(a.link + " is back\a")) << run.output();
    ASSERT_EQ(a.rate(), 19200u);
    EXPECT_TRUE(a.exclusive());
    run.signal(SIGQUIT);
    EXPECT_EQ(run.wait_exit(), 128 + SIGQUIT);
    const termios2 after = a.settings();
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_ospeed, before.c_ospeed);
    EXPECT_FALSE(a.exclusive()) << "still held for exclusive use";
}

}  // namespace
