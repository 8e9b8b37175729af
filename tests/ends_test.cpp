// The ends of real lines on real descriptors: a host program on a
// pseudo-terminal, a bare pseudo-terminal pair, a serial device (a
// pseudo-terminal's slave stands in for one), a TCP connection.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <asm/termbits.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "ends/pty_line.h"
#include "ends/serial_device.h"
#include "ends/tcp_line.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs the line's descriptor as the world's poll loop does, handing every
// byte over at once, until `done` holds or `ms` have passed.
bool pump(pc::FdLine& line, std::string& got, const std::function<bool()>& done, int ms = 5000)
{
    // The limit is checked once per round, between polls. A caller whose condition never holds
    // uses this to run the line for a fixed time and ignores the false result.
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (Clock::now() > until)
            return false;
        while (line.has_byte())
            got.push_back(static_cast<char>(line.take_byte()));
        // The bytes just taken may have met the condition; without this second check the round
        // would still wait in poll.
        if (done())
            return true;
        // The line is asked anew each round, because taking bytes, XOFF or a change of the modem
        // lines can alter what it wants.
        const short ev = static_cast<short>((line.wants_input() ? POLLIN : 0) | (line.wants_output() ? POLLOUT : 0));
        // With nothing wanted the descriptor is given as -1, which poll skips: the call is then a
        // plain 10 ms sleep. Otherwise a hang-up, which poll reports unasked, would make the loop
        // spin.
        pollfd p{ev ? line.fd() : -1, ev, 0};
        ::poll(&p, 1, 10);
        if (p.revents & POLLOUT)
            line.flush();
        // Hang-up and error also lead to a read, since it is by reading that the line finds out
        // that its other end has gone.
        if (p.revents & (POLLIN | POLLHUP | POLLERR))
            line.fill();
    }
    return true;
}

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// Hands the bytes over one at a time, as the UART does. They may stay in the line's own buffer, so
// a test must run pump or call flush before it expects them at the other end.
void send(pc::SerialEnd& end, const std::string& bytes)
{
    for (char c : bytes)
        end.transmit(static_cast<uint8_t>(c));
}

TEST(PtyHost, StartsWhenDtrRisesOnAn80x24Vt100)
{
    auto line = pc::PtyLine::host("echo term=$TERM; stty size");
    std::string got;
    EXPECT_FALSE(line->wants_input());
    EXPECT_EQ(line->host_pid(), -1) << "no host before DTR";
    // Raising the second signal alone must not start the host; it takes the first argument, DTR,
    // to do that.
    line->modem_control(false, true);
    EXPECT_EQ(line->host_pid(), -1);
    line->modem_control(true, true);
    EXPECT_GT(line->host_pid(), 0);
    EXPECT_TRUE(pump(*line, got, [&] { return line->quiet(); })) << got;
    // The CR before each LF comes from the terminal's output processing, as echo and stty write a
    // bare LF. stty gives rows before columns.
    EXPECT_EQ(got, "term=vt100\r\n24 80\r\n");
    EXPECT_EQ(line->modem_status() & pc::MODEM_DCD, 0) << "carrier drops with the host";
}

TEST(PtyHost, WhatTheUartSendsReachesTheHost)
{
    auto line = pc::PtyLine::host("stty -echo; read l; echo \"got <$l>\"");
    line->modem_control(true, true);
    std::string got;
    // The CR ends the host's read because the terminal turns it into LF on input. The shell may
    // not have run stty yet, so an echo of the text is possible and the check looks only for the
    // answer.
    send(*line, "hello\r");
    EXPECT_TRUE(pump(*line, got, [&] { return line->quiet(); }));
    EXPECT_TRUE(contains(got, "got <hello>")) << got;
}

TEST(PtyHost, XoffHoldsBackWhatTheKernelBufferedWhetherOrNotTheHostHonoursIt)
{
    // The host prints a block, then waits to be told to go on; with -ixon it
    // pays no heed to XOFF and writes "second" at once.
    for (const char* mode : {"ixon", "-ixon"}) {
        SCOPED_TRACE(mode);
        // The last read keeps the host alive after "second"; if it left, the line would end while
        // the test still holds output back.
        auto line = pc::PtyLine::host(std::string("stty -echo ") + mode + "; echo first; read l; echo second; read l");
        line->modem_control(true, true);
        std::string got;
        // Seeing "first" proves that stty has run, so the XOFF below meets the mode under test.
        ASSERT_TRUE(pump(*line, got, [&] { return contains(got, "first"); }));
        send(*line, "\x13");  // XOFF
        send(*line, "\r");    // let the host write "second" into the kernel's buffer
        // The condition never holds, so this runs the full 300 ms and gives "second" time to show
        // up if it were let through.
        pump(*line, got, [] { return false; }, 300);
        EXPECT_FALSE(contains(got, "second")) << "held back after XOFF: " << got;
        EXPECT_FALSE(line->wants_input()) << "nothing is read while XOFF is in force";
        send(*line, "\x11");  // XON
        EXPECT_TRUE(pump(*line, got, [&] { return contains(got, "second"); })) << got;
    }
}

TEST(PtyHost, XonXoffAreDataWhenTheHostDoesNotHonourThem)
{
    // od prints the three bytes it gets in hexadecimal, which shows whether both control
    // characters arrived. "ready" comes after stty, so nothing is sent while the terminal could
    // still act on them.
    auto line = pc::PtyLine::host("stty raw -echo -ixon; echo ready; od -An -tx1 -N3; read l");
    line->modem_control(true, true);
    std::string got;
    ASSERT_TRUE(pump(*line, got, [&] { return contains(got, "ready"); }));
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the A
    // would become part of the first escape.
    send(*line, "\x13" "A\x11");
    // 11 is the last of the three values, so once it is seen the whole line of od's output is
    // there.
    EXPECT_TRUE(pump(*line, got, [&] { return contains(got, "11"); })) << got;
    EXPECT_TRUE(contains(got, "13 41 11")) << got;
}

TEST(PtyPair, AnotherProgramAttachesToTheOtherEnd)
{
    auto line = pc::PtyLine::pair();
    line->modem_control(true, true);
    ASSERT_FALSE(line->slave_path().empty());
    const int other = ::open(line->slave_path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::write(other, "ping", 4), 4);
    std::string got;
    EXPECT_TRUE(pump(*line, got, [&] { return got.size() >= 4; }));
    EXPECT_EQ(got, "ping");
    send(*line, "pong");
    // pump is not run here, so the buffered bytes have to be pushed out by hand before the other
    // end can read them.
    line->flush();
    char buf[8] = {};
    pollfd p{other, POLLIN, 0};
    // "pong" has no line end. A terminal in line mode would not report it as readable, so this
    // also shows that the pair is raw.
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    EXPECT_EQ(::read(other, buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "pong");
    ::close(other);
    struct stat st {};
    ASSERT_EQ(::stat(line->slave_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "readable and writable by the user alone";
    // The end that left is not the end of the line: it stays open for the next.
    pump(*line, got, [] { return false; }, 100);
    EXPECT_FALSE(line->quiet());
}

// The slave plays the serial device that the code under test opens by its path, and the test holds
// the master as the far end of the cable.
struct PtyDevice : testing::Test {
    void SetUp() override
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ::grantpt(master);
        ::unlockpt(master);
        path = ::ptsname(master);
        keep = ::open(path.c_str(), O_RDWR | O_NOCTTY);  // so the pair does not hang up
    }
    void TearDown() override
    {
        ::close(keep);
        ::close(master);
    }
    // On Linux this request on the master reports the slave's settings, so a test can look at them
    // without opening the device. The termios2 form carries the speed as a number, which rates
    // without a B constant need.
    termios2 settings() const
    {
        termios2 t{};
        ::ioctl(master, TCGETS2, &t);
        return t;
    }
    // -1 marks a descriptor as not open. TearDown closes both regardless, and closing -1 merely
    // fails.
    int master = -1, keep = -1;
    std::string path;
};

TEST_F(PtyDevice, LineSettingsReachTheDevice)
{
    auto dev = pc::SerialDevice::open(path, {115200, 115200});
    // The first value is the UART's divisor of 115200: 115200 / 48 = 2400.
    dev->line_settings({48, 8, 'N', 1, false});
    termios2 t = settings();
    EXPECT_EQ(t.c_cflag & CBAUD, static_cast<tcflag_t>(B2400));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    // 115200 / 58 is about 1986, which is taken as the nominal 2000. There is no B constant for
    // that rate, so BOTHER is set and the number stands in c_ospeed.
    dev->line_settings({58, 7, 'E', 2, false});
    t = settings();
    EXPECT_EQ(t.c_cflag & CBAUD, static_cast<tcflag_t>(BOTHER));
    EXPECT_EQ(t.c_ospeed, 2000u);
    // A pseudo-terminal keeps 8 bits without parity whatever it is told;
    // the stop bits show that the format was applied.
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_EQ(dev->settings().c_cflag, t.c_cflag) << "what the device holds, read back";
    // Divisor 3 means 38400, but the speeds given to open make the device run at 115200 in its
    // place.
    dev->line_settings({3, 8, 'N', 1, false});
    EXPECT_EQ(settings().c_ospeed, 115200u) << "38400 with spd_vhi";
    // A pseudo-terminal has no modem lines: the calls fail and the line goes on.
    dev->modem_control(true, true);
    EXPECT_FALSE(dev->quiet());
}

TEST_F(PtyDevice, BytesFlowBothWays)
{
    auto dev = pc::SerialDevice::open(path, {});
    ASSERT_EQ(::write(master, "abc", 3), 3);
    std::string early;
    // Runs for 50 ms with "abc" already waiting in the kernel. The bytes must stay there, not be
    // lost: the same three are expected once the modem lines are raised.
    pump(*dev, early, [] { return false; }, 50);
    EXPECT_EQ(early, "") << "nothing reaches the UART before the port is opened";
    dev->modem_control(true, true);
    std::string got;
    EXPECT_TRUE(pump(*dev, got, [&] { return got.size() >= 3; }));
    EXPECT_EQ(got, "abc");
    send(*dev, "\r\n");
    dev->flush();
    char buf[4] = {};
    pollfd p{master, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    EXPECT_EQ(::read(master, buf, sizeof buf), 2) << "raw: no CR-LF translation";
}

TEST_F(PtyDevice, OriginalSettingsComeBackWhenClosed)
{
    const termios2 before = settings();
    {
        auto dev = pc::SerialDevice::open(path, {});
        // Divisor 12 is 9600 baud. As a pseudo-terminal keeps 8 bits without parity, the speed and
        // the second stop bit are what really change here and must be undone when the block ends.
        dev->line_settings({12, 7, 'O', 2, false});
    }
    const termios2 after = settings();
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_ospeed, before.c_ospeed);
}

TEST_F(PtyDevice, WhatWasSentGoesOutBeforeTheSettingsComeBack)
{
    // Nobody reads until the device is closed, so the amount has to fit in the kernel's buffer for
    // the pseudo-terminal; much more would run into the drain limit instead.
    const std::string bytes(3000, 'x');
    {
        auto dev = pc::SerialDevice::open(path, {});
        dev->modem_control(true, true);
        dev->line_settings({12, 7, 'O', 2, false});
        send(*dev, bytes);  // still in the line's own buffer
    }
    std::string got;
    char buf[4096];
    pollfd p{master, POLLIN, 0};
    // The bytes may come in several pieces. The loop ends when all are there, or after a second of
    // silence, so a loss shows as a wrong size and not as a hang.
    while (got.size() < bytes.size() && ::poll(&p, 1, 1000) == 1) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(got.size(), bytes.size());
}

TEST_F(PtyDevice, OutputThatCannotDrainIsDroppedAndTheSettingsComeBack)
{
    // Nobody reads the other end: the close waits only as long as it may.
    const termios2 before = settings();
    {
        auto dev = pc::SerialDevice::open(path, {});
        dev->set_drain_limit(20);
        dev->modem_control(true, true);
        dev->line_settings({12, 7, 'O', 2, false});
        // A mebibyte is far more than the kernel buffers for a pseudo-terminal, so part of it is
        // still unsent when the device is closed.
        send(*dev, std::string(1 << 20, 'x'));
    }
    const termios2 after = settings();
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_ospeed, before.c_ospeed);
}

TEST_F(PtyDevice, DeviceHeldByAnotherProgramIsRefused)
{
    const int other = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    // A flock lock belongs to the open file and not to the process, so a second open in this same
    // process conflicts just as another program's would.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    try {
        pc::SerialDevice::open(path, {});
        ADD_FAILURE() << "opened a locked device";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "in use by another program (the device is locked)");
    }
    ::close(other);
    // Closing the other descriptor released its lock. This open also shows that the refused
    // attempt left no lock behind.
    EXPECT_NO_THROW(pc::SerialDevice::open(path, {}));
}

TEST_F(PtyDevice, HangUpMakesTheLineQuiet)
{
    auto dev = pc::SerialDevice::open(path, {});
    dev->modem_control(true, true);
    ::close(keep);
    // Cleared so that TearDown does not close the number again, which by then could belong to
    // another descriptor.
    keep = -1;
    ::close(master);  // the adapter pulled out
    master = -1;
    std::string got;
    EXPECT_TRUE(pump(*dev, got, [&] { return dev->quiet(); }));
    send(*dev, "x");  // dropped, nothing breaks
    EXPECT_FALSE(dev->has_byte());
}

TEST(SerialDeviceOpen, ReasonsForRefusal)
{
    try {
        pc::SerialDevice::open("/dev/koltra-no-such-device", {});
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cannot open: No such file or directory");
    }
    try {
        // This path opens without trouble but is no terminal, so the refusal comes from the first
        // terminal request and not from the open.
        pc::SerialDevice::open("/dev/null", {});
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "not a serial device: Inappropriate ioctl for device");
    }
}

// A listening socket on the loopback address. The port is left at 0 in the bind, so the kernel
// picks a free one and getsockname tells which; tests running side by side do not collide.
struct Listener {
    Listener()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 1);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = std::to_string(ntohs(a.sin_port));
    }
    ~Listener() { ::close(fd); }
    int fd;
    std::string port;
};

TEST(Tcp, RawBytesBothWaysAndQuietWhenClosed)
{
    Listener l;
    auto line = pc::TcpLine::connect("127.0.0.1", l.port);
    line->modem_control(true, true);
    // Accepting after connect works in one thread, because the kernel completes the connection
    // while it waits in the listen queue.
    const int peer = ::accept(l.fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    int keepalive = 0, idle = 0;
    socklen_t len = sizeof keepalive;
    ::getsockopt(line->fd(), SOL_SOCKET, SO_KEEPALIVE, &keepalive, &len);
    ::getsockopt(line->fd(), IPPROTO_TCP, TCP_KEEPIDLE, &idle, &len);
    EXPECT_EQ(keepalive, 1) << "a peer that vanishes silently is noticed";
    EXPECT_EQ(idle, pc::TcpLine::kKeepIdleS);
    ASSERT_EQ(::write(peer, "\xff\xfb\x01login: ", 10), 10);  // telnet bytes too are plain data
    std::string got;
    EXPECT_TRUE(pump(*line, got, [&] { return got.size() >= 10; }));
    EXPECT_EQ(got, "\xff\xfb\x01login: ");
    send(*line, "root\r");
    line->flush();
    char buf[8] = {};
    EXPECT_EQ(::read(peer, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "root\r");
    ::close(peer);
    EXPECT_TRUE(pump(*line, got, [&] { return line->quiet(); }));
    EXPECT_EQ(line->modem_status() & pc::MODEM_DCD, 0);
}

TEST(Tcp, RefusedConnectionSaysWhy)
{
    Listener l;
    // The listener serves only to find a port number that was free; once it is closed nothing
    // listens there and the connection is refused.
    const std::string port = l.port;
    ::close(l.fd);
    l.fd = -1;
    try {
        pc::TcpLine::connect("127.0.0.1", port);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cannot connect: Connection refused");
    }
}

// A pseudo-terminal pair for the tests below: the master and the slave's path.
struct Pty {
    Pty()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(master);
        ::unlockpt(master);
        path = ::ptsname(master);
    }
    ~Pty() { ::close(master); }
    int master;
    std::string path;
};

TEST(SerialDeviceOpen, KoltrasOwnTerminalIsRefused)
{
    // In a child of its own: a new session whose controlling terminal is
    // one pseudo-terminal, with another on standard input.
    Pty controlling, on_stdin, other;
    // Empties the output buffers before the fork; otherwise the child would hold a copy of any
    // pending text and print it a second time.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        // After setsid the child has no controlling terminal, and on Linux the first terminal
        // opened without O_NOCTTY becomes it. The next open passes that flag to stay out of this.
        const int ctty = ::open(controlling.path.c_str(), O_RDWR);  // becomes the controlling terminal
        const int in = ::open(on_stdin.path.c_str(), O_RDWR | O_NOCTTY);
        ::dup2(in, 0);
        // The terminal must be recognised under its alias, under its own path and as standard
        // input. The last case is an unrelated pseudo-terminal, which shows that not every one is
        // refused.
        const struct {
            std::string path;
            bool refused;
        } cases[] = {
            {"/dev/tty", true},
            {controlling.path, true},
            {on_stdin.path, true},
            {other.path, false},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.path);
            try {
                pc::SerialDevice::open(c.path, {});
                // Reached only when the open succeeded, so it fails for the cases that should have
                // been refused.
                EXPECT_FALSE(c.refused);
            } catch (const std::runtime_error& e) {
                EXPECT_TRUE(c.refused) << e.what();
                if (c.refused) {
                    EXPECT_STREQ(e.what(), "the terminal koltra runs in, not a serial line");
                }
            }
        }
        // The user's terminal was not taken for exclusive use.
        const int again = ::open(controlling.path.c_str(), O_RDWR | O_NOCTTY);
        EXPECT_GE(again, 0);
        ::close(ctty);
        // _exit skips the flushing of output buffers, so failure messages would be lost without
        // this.
        std::fflush(nullptr);
        ::_exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The child's failures are not recorded in this process; its exit status is what carries them
    // over. A child killed by a signal counts as failed too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
