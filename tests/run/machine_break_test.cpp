// BREAK from the machine's prompt on the line in use: the kernel's break
// (TCSBRK, tcsendbreak's) on a serial device, telnet's BREAK at a telnet
// server, and said as not possible on the lines that cannot carry one.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/drawn_screen.h"
#include "support/files.h"
#include "support/ioctl_spy.h"
#include "support/keys.h"
#include "support/loopback.h"
#include "support/pty_device.h"
#include "support/terminal_run.h"

namespace {

using support::Env;
using support::TerminalRun;

using support::read_file;
using support::keys::kF10;
using support::keys::kF12;
using support::keys::kModeLine;

using support::spied;

// Opens the machine's prompt, presses `b` and waits for what it says.
bool break_says(TerminalRun& run, const std::string& said)
{
    if (!run.wait_for(kModeLine))
        return false;
    const size_t from = run.output().size();
    run.type(kF12);
    if (!run.wait_for("Machine  b BREAK", support::kWaitMs, from))
        return false;
    // The prompt names the port once the program has opened it.
    if (!run.wait_until([&] { return support::drawn_from(run.output()).shows(" COM1 "); }))
        return false;
    run.type("b");
    // The renderer writes only the cells that changed: the row is read as drawn.
    return run.wait_until([&] { return support::drawn_from(run.output()).shows(said); });
}

struct TempFile {
    TempFile()
    {
        char name[] = "/tmp/koltra-spy-XXXXXX";
        const int fd = ::mkstemp(name);
        ::close(fd);
        path = name;
    }
    ~TempFile() { ::unlink(path.c_str()); }
    std::string path;
};

using BreakOnADevice = support::PtyDevice;

TEST_F(BreakOnADevice, IsTheKernelsBreakOnTheDevice)
{
    TempFile log;
    TerminalRun run(spied(path, log.path));
    ASSERT_TRUE(break_says(run, "a break of 250 ms sent")) << run.output() << run.errors();
    EXPECT_NE(read_file(log.path).find("TCSBRK 0x0\n"), std::string::npos) << read_file(log.path);
    run.type(kF12 + kF10);
    EXPECT_EQ(run.wait_exit(), 0);
}

TEST(Break, IsTelnetsBreakCommandAtATelnetServer)
{
    support::Loopback server;
    ASSERT_TRUE(server.ok);
    TerminalRun run(Env{{"KOLTRA_COM1", server.wiring("telnet")}});
    const int peer = ::accept4(server.fd, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(break_says(run, "telnet's BREAK sent")) << run.output() << run.errors();
    // The server never answers the negotiation: what comes is the client's
    // offers, then IAC BREAK.
    std::string got;
    pollfd p{peer, POLLIN, 0};
    while (got.find("\xff\xf3") == std::string::npos && ::poll(&p, 1, 2000) == 1) {
        char buf[256];
        const ssize_t n = ::read(peer, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
    }
    EXPECT_NE(got.find("\xff\xf3"), std::string::npos) << "IAC BREAK";
    ::close(peer);
    run.type(kF12 + kF10);
    EXPECT_EQ(run.wait_exit(), 0);
}

TEST(Break, IsSaidAsNotPossibleOnTheLinesThatCannotCarryOne)
{
    struct Case {
        std::string wiring, said;
    };
    const Case cases[] = {
        {"exec:stty raw -echo; sleep 10", "no BREAK: only serial devices and telnet: lines carry one"},
        {"pty", "no BREAK: only serial devices and telnet: lines carry one"},
        {"none", "no BREAK: nothing is attached to COM1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wiring);
        TempFile log;
        TerminalRun run(spied(c.wiring, log.path));
        EXPECT_TRUE(break_says(run, c.said)) << run.output() << run.errors();
        EXPECT_EQ(read_file(log.path).find("BRK"), std::string::npos) << read_file(log.path);
        run.type(kF12 + kF10);
        EXPECT_EQ(run.wait_exit(), 0);
    }
}

}  // namespace
