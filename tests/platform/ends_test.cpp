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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "ends/pty_line.h"
#include "ends/serial_device.h"
#include "ends/tcp_line.h"
#include "ends/telnet_filter.h"
#include "ends/telnet_line.h"
#include "support/line_loop.h"
#include "support/loopback.h"
#include "support/pty_device.h"
#include "support/read_until.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs the line's descriptor as the world's poll loop does, handing every
// byte over at once, until `done` holds or `ms` have passed.
bool pump(pc::FdLine& line, std::string& got, const std::function<bool()>& done, int ms = 5000)
{
    return support::run_line(line, [&got](uint8_t b) { got.push_back(static_cast<char>(b)); }, done, ms);
}

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

void send(pc::Line& end, const std::string& bytes)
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
    line->modem_control(false, true);
    EXPECT_EQ(line->host_pid(), -1);
    line->modem_control(true, true);
    EXPECT_GT(line->host_pid(), 0);
    EXPECT_TRUE(pump(*line, got, [&] { return line->quiet(); })) << got;
    EXPECT_EQ(got, "term=vt100\r\n24 80\r\n");
    EXPECT_EQ(line->modem_status() & pc::MODEM_DCD, 0) << "carrier drops with the host";
}

TEST(PtyHost, WhatTheUartSendsReachesTheHost)
{
    auto line = pc::PtyLine::host("stty -echo; read l; echo \"got <$l>\"");
    line->modem_control(true, true);
    std::string got;
    send(*line, "hello\r");
    EXPECT_TRUE(pump(*line, got, [&] { return line->quiet(); }));
    EXPECT_TRUE(contains(got, "got <hello>")) << got;
}

// The program's pacing XOFF holds back what the host writes from the UART,
// whether or not the host honours XOFF, but never the host itself: the line
// reads on into its own buffer, and hands it all over at the XON.
TEST(PtyHost, PacingHoldsTheHostsBytesBackFromTheUartButReadsOn)
{
    for (const char* mode : {"ixon", "-ixon"}) {
        SCOPED_TRACE(mode);
        auto line = pc::PtyLine::host(std::string("stty -echo ") + mode + "; echo first; read l; echo second; read l");
        line->modem_control(true, true);
        std::string got;
        ASSERT_TRUE(pump(*line, got, [&] { return contains(got, "first"); }));
        line->pace(true);
        send(*line, "\r");  // the host writes "second"
        pump(*line, got, [&] { return line->unread() >= 8; }, 2000);
        EXPECT_FALSE(contains(got, "second")) << "held back after XOFF: " << got;
        EXPECT_EQ(line->unread(), 8u) << "read into the line's own buffer";
        EXPECT_TRUE(line->wants_input()) << "the host is read on while the UART is held";
        line->pace(false);
        EXPECT_TRUE(pump(*line, got, [&] { return contains(got, "second"); })) << got;
    }
}

// A host in raw mode would take the line's pacing for keys (Ctrl-Q starts a
// block selection in vim): the program's XOFF and XON are the line's own.
// A Ctrl-S or Ctrl-Q typed is a key like any other and reaches the host,
// and it holds nothing back.
TEST(PtyHost, PacingIsTheLinesOwnAndTypedXonXoffReachTheHost)
{
    auto line = pc::PtyLine::host("stty raw -echo -ixon; echo ready; od -An -tx1 -N5; read l");
    line->modem_control(true, true);
    std::string got;
    ASSERT_TRUE(pump(*line, got, [&] { return contains(got, "ready"); }));
    line->pace(true);
    send(*line, "A");
    line->pace(false);
    send(*line, "\x13" "a");
    EXPECT_FALSE(line->stopped()) << "a typed Ctrl-S is no pacing";
    send(*line, "\x11" "b");
    EXPECT_TRUE(pump(*line, got, [&] { return contains(got, "62"); })) << got;
    EXPECT_TRUE(contains(got, "41 13 61 11 62")) << got;
}

// A host that writes far more than the line holds for it while the UART is
// held: the line holds up to its limit and no more, the kernel's buffer
// then holds the host back, and after the XON every byte arrives in order.
TEST(PtyHost, AHeldLineHoldsUpToItsLimitThenHoldsTheHostAndLosesNothing)
{
    constexpr int kLines = 2000000;  // about 15 MB of numbered lines
    auto line = pc::PtyLine::host("stty raw -echo; seq 1 " + std::to_string(kLines) + "; echo END; read l");
    line->modem_control(true, true);
    line->pace(true);
    std::string got;
    pump(*line, got, [&] { return !line->wants_input(); }, 10000);
    EXPECT_EQ(got, "");
    EXPECT_FALSE(line->wants_input()) << "the limit is reached";
    EXPECT_LE(line->unread(), pc::FdLine::kHoldLimit);
    EXPECT_GT(line->unread(), pc::FdLine::kHoldLimit - pc::FdLine::kReadSize);
    line->pace(false);
    EXPECT_TRUE(pump(*line, got, [&] { return contains(got, "END"); }, 20000));
    std::string expected;
    for (int i = 1; i <= kLines; ++i)
        expected += std::to_string(i) + "\n";
    EXPECT_TRUE(got.compare(0, expected.size(), expected) == 0) << "lost or out of order";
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
    line->flush();
    char buf[8] = {};
    pollfd p{other, POLLIN, 0};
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

using support::PtyDevice;

TEST_F(PtyDevice, LineSettingsReachTheDevice)
{
    auto dev = pc::SerialDevice::open(path, {115200, 115200});
    dev->line_settings({48, 8, 'N', 1, false});
    termios2 t = settings();
    EXPECT_EQ(t.c_cflag & CBAUD, static_cast<tcflag_t>(B2400));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    dev->line_settings({58, 7, 'E', 2, false});
    t = settings();
    EXPECT_EQ(t.c_cflag & CBAUD, static_cast<tcflag_t>(BOTHER));
    EXPECT_EQ(t.c_ospeed, 2000u);
    // A pseudo-terminal keeps 8 bits without parity whatever it is told;
    // the stop bits show that the format was applied.
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_EQ(dev->settings().c_cflag, t.c_cflag) << "what the device holds, read back";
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

// On a serial device the program's pacing goes out on the line, and holds
// the far end's bytes back from the UART until the XON; a Ctrl-S or Ctrl-Q
// typed goes out the same way but holds nothing back.
TEST_F(PtyDevice, PacingGoesOutAndHoldsTypedXonXoffOnlyGoOut)
{
    auto dev = pc::SerialDevice::open(path, {});
    dev->modem_control(true, true);
    auto far_end_reads = [&](const std::string& expected) {
        dev->flush();
        std::string heard;
        char buf[16];
        pollfd p{master, POLLIN, 0};
        while (heard.size() < expected.size() && ::poll(&p, 1, 2000) == 1) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            heard.append(buf, static_cast<size_t>(n));
        }
        EXPECT_EQ(heard, expected);
    };
    std::string got;
    send(*dev, "\x13");
    far_end_reads("\x13");
    ASSERT_EQ(::write(master, "typed", 5), 5);
    EXPECT_TRUE(pump(*dev, got, [&] { return got == "typed"; })) << "a typed XOFF holds nothing: " << got;
    dev->pace(true);
    far_end_reads("\x13");
    ASSERT_EQ(::write(master, "paced", 5), 5);
    pump(*dev, got, [&] { return dev->unread() == 5; }, 2000);
    EXPECT_EQ(got, "typed") << "held back from the UART";
    dev->pace(false);
    far_end_reads("\x11");
    EXPECT_TRUE(pump(*dev, got, [&] { return got == "typedpaced"; })) << got;
}

TEST_F(PtyDevice, OriginalSettingsComeBackWhenClosed)
{
    const termios2 before = settings();
    {
        auto dev = pc::SerialDevice::open(path, {});
        dev->line_settings({12, 7, 'O', 2, false});
    }
    const termios2 after = settings();
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_ospeed, before.c_ospeed);
}

TEST_F(PtyDevice, WhatWasSentGoesOutBeforeTheSettingsComeBack)
{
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
        send(*dev, std::string(1 << 20, 'x'));
    }
    const termios2 after = settings();
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_ospeed, before.c_ospeed);
}

TEST_F(PtyDevice, DeviceHeldByAnotherProgramIsRefused)
{
    const int other = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    try {
        pc::SerialDevice::open(path, {});
        ADD_FAILURE() << "opened a locked device";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "in use by another program (the device is locked)");
    }
    ::close(other);
    EXPECT_NO_THROW(pc::SerialDevice::open(path, {}));
}

TEST_F(PtyDevice, HangUpMakesTheLineQuiet)
{
    auto dev = pc::SerialDevice::open(path, {});
    dev->modem_control(true, true);
    ::close(keep);
    keep = -1;
    ::close(master);  // the adapter pulled out
    master = -1;
    std::string got;
    EXPECT_TRUE(pump(*dev, got, [&] { return dev->quiet(); }));
    EXPECT_EQ(dev->fd(), -1) << "the device is let go at once";
    EXPECT_EQ(dev->end_note().rfind("device ", 0), 0u) << dev->end_note();
    send(*dev, "x");  // dropped, nothing breaks
    EXPECT_FALSE(dev->has_byte());
    // Still gone when the port is opened again: the line says so.
    dev->modem_control(true, true);
    EXPECT_TRUE(dev->quiet());
    EXPECT_EQ(dev->end_note().rfind("device lost; " + path + ": cannot open: ", 0), 0u) << dev->end_note();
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
        pc::SerialDevice::open("/dev/null", {});
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "not a serial device: Inappropriate ioctl for device");
    }
}

using Listener = support::Loopback;

TEST(Tcp, RawBytesBothWaysAndQuietWhenClosed)
{
    Listener l;
    auto line = pc::TcpLine::connect("127.0.0.1", l.port);
    line->modem_control(true, true);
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

// A peer that vanished while what was sent to it is unacknowledged: the
// kernel's retransmissions alone would go on for a quarter of an hour.
TEST(Tcp, APeerThatVanishedWithDataUnacknowledgedIsGivenUpWithinTwoMinutes)
{
    Listener l;
    auto line = pc::TcpLine::connect("127.0.0.1", l.port);
    const int peer = ::accept(l.fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    int timeout = 0;
    socklen_t len = sizeof timeout;
    ASSERT_EQ(::getsockopt(line->fd(), IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, &len), 0);
    EXPECT_EQ(timeout, 120000);
    ::close(peer);
}

// A server whose listen queue is full takes no new connection: its SYNs
// go unanswered, as from a host that is not there.
TEST(Tcp, AServerThatDoesNotAnswerIsWaitedForWhileTheLineIsSilent)
{
    Listener l(0);
    const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(std::stoi(l.port)));
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << "the queue's one place taken";

    const auto before = Clock::now();
    auto line = pc::TcpLine::connect("127.0.0.1", l.port);
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(2)) << "not waited for";
    line->modem_control(true, true);
    EXPECT_EQ(line->end_note(), "connecting to 127.0.0.1:" + l.port);
    EXPECT_FALSE(line->quiet());
    EXPECT_FALSE(line->wants_input());
    EXPECT_TRUE(line->wants_output()) << "watched for the connection";
    EXPECT_EQ(line->modem_status() & pc::MODEM_DCD, 0) << "no carrier yet";
    int timeout = 0;
    socklen_t len = sizeof timeout;
    ASSERT_EQ(::getsockopt(line->fd(), IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, &len), 0);
    EXPECT_EQ(timeout, pc::TcpLine::kConnectTimeoutMs) << "the tries to connect are bounded";
    send(*line, "typed early");
    line->flush();

    // The queue has room again: the next try gets through, and what was
    // typed meanwhile goes out.
    ::close(::accept(l.fd, nullptr, nullptr));
    std::string got;
    EXPECT_TRUE(pump(*line, got, [&] { return line->end_note().empty(); }));
    EXPECT_NE(line->modem_status() & pc::MODEM_DCD, 0);
    const int peer = ::accept(l.fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    pump(*line, got, [&] { return !line->wants_output(); });
    char buf[16] = {};
    EXPECT_EQ(::read(peer, buf, sizeof buf), 11);
    EXPECT_STREQ(buf, "typed early");
    ASSERT_EQ(::getsockopt(line->fd(), IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, &len), 0);
    EXPECT_EQ(timeout, pc::TcpLine::kUserTimeoutMs);
    ::close(peer);
    ::close(filler);
}

// Reads what the peer sent until it holds `want` or 5 s have passed.
std::string read_until(int fd, const std::string& want)
{
    return support::read_until(fd, [&want](const std::string& got) { return contains(got, want); });
}

std::string bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int c : b)
        s.push_back(static_cast<char>(c));
    return s;
}

enum { IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240 };
enum { BINARY = 0, ECHO_ = 1, SGA = 3, TTYPE = 24, NAWS = 31, LINEMODE = 34, NEW_ENVIRON = 39, COMPRESS2 = 86 };

TEST(Telnet, NegotiatesOnlyWhatATerminalNeedsAndEscapesIacBothWays)
{
    Listener l;
    auto line = pc::TelnetLine::connect("127.0.0.1", l.port);
    const int peer = ::accept(l.fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    std::string got;
    pump(*line, got, [] { return false; }, 50);
    // koltra asks for suppress-go-ahead and binary transmission first.
    const std::string opening = read_until(peer, bytes({IAC, WILL, BINARY}));
    for (const std::string& ask : {bytes({IAC, DO, SGA}), bytes({IAC, WILL, SGA}), bytes({IAC, DO, BINARY}),
                                   bytes({IAC, WILL, BINARY})})
        EXPECT_TRUE(contains(opening, ask)) << "asked for at once";

    // The server: what it asks for and the answer a terminal gives.
    const struct {
        std::string asked, answer;
    } cases[] = {
        {bytes({IAC, DO, NAWS}), bytes({IAC, WILL, NAWS, IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE})},
        {bytes({IAC, DO, TTYPE}), bytes({IAC, WONT, TTYPE})},
        {bytes({IAC, DO, NEW_ENVIRON}), bytes({IAC, WONT, NEW_ENVIRON})},
        {bytes({IAC, DO, LINEMODE}), bytes({IAC, WONT, LINEMODE})},
        {bytes({IAC, WILL, TTYPE}), bytes({IAC, DONT, TTYPE})},
        {bytes({IAC, WILL, ECHO_}), bytes({IAC, DO, ECHO_})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.asked));
        ASSERT_EQ(::write(peer, c.asked.data(), c.asked.size()), static_cast<ssize_t>(c.asked.size()));
        pump(*line, got, [&] { line->flush(); return false; }, 50);
        line->flush();
        EXPECT_EQ(read_until(peer, c.answer), c.answer);
    }
    EXPECT_EQ(got, "") << "negotiation is no data";
    EXPECT_FALSE(line->binary_out());

    // Data with an escaped IAC, held until the port is opened.
    const std::string data = "a" + bytes({IAC, IAC}) + "b";
    ASSERT_EQ(::write(peer, data.data(), data.size()), 4);
    pump(*line, got, [] { return false; }, 50);
    EXPECT_EQ(got, "");
    line->modem_control(true, true);
    EXPECT_TRUE(pump(*line, got, [&] { return got.size() >= 3; }));
    EXPECT_EQ(got, "a\xff" "b");

    // Before binary is agreed a CR goes out as CR NUL; after, as it is.
    send(*line, "x\xff\r");
    line->flush();
    EXPECT_EQ(read_until(peer, bytes({'\r', 0})), bytes({'x', IAC, IAC, '\r', 0}));
    const std::string agree = bytes({IAC, DO, BINARY});
    ASSERT_EQ(::write(peer, agree.data(), agree.size()), 3);
    EXPECT_TRUE(pump(*line, got, [&] { return line->binary_out(); }));
    send(*line, "\ry\xff");
    line->flush();
    EXPECT_EQ(read_until(peer, bytes({'y', IAC, IAC})), bytes({'\r', 'y', IAC, IAC}));
    ::close(peer);
    EXPECT_TRUE(pump(*line, got, [&] { return line->quiet(); }));
}

// A non-blocking accept: the next connection, or -1 when none is waiting.
int accept_now(int listener)
{
    pollfd p{listener, POLLIN, 0};
    return ::poll(&p, 1, 200) == 1 ? ::accept(listener, nullptr, nullptr) : -1;
}

TEST(LineEnd, ATcpLineClosedByItsServerIsClosedAtOnceAndReconnectedByDtr)
{
    Listener l;
    auto line = pc::TcpLine::connect("127.0.0.1", l.port);
    line->modem_control(true, true);
    const int first = accept_now(l.fd);
    ASSERT_GE(first, 0);
    // The server says it is done but still listens: koltra closes its side
    // at once, as the server sees.
    ::shutdown(first, SHUT_WR);
    std::string got;
    ASSERT_TRUE(pump(*line, got, [&] { return line->quiet(); }));
    EXPECT_EQ(line->end_note(), "the server closed the connection");
    char c;
    pollfd p{first, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    EXPECT_EQ(::read(first, &c, 1), 0) << "no socket left in CLOSE-WAIT";
    ::close(first);

    line->modem_control(true, true);  // the port opened again
    EXPECT_FALSE(line->quiet());
    EXPECT_EQ(line->end_note(), "");
    const int second = accept_now(l.fd);
    ASSERT_GE(second, 0) << "connected again";
    ASSERT_EQ(::write(second, "again", 5), 5);
    EXPECT_TRUE(pump(*line, got, [&] { return got == "again"; })) << got;

    // A live line is left as it is: no new connection, the old one goes on.
    line->modem_control(true, true);
    EXPECT_LT(accept_now(l.fd), 0);
    send(*line, "k");
    line->flush();
    EXPECT_EQ(::read(second, &c, 1), 1);
    EXPECT_EQ(c, 'k');
    ::close(second);
    ASSERT_TRUE(pump(*line, got, [&] { return line->quiet(); }));

    // Nobody listening any more: the line stays ended and says why.
    const std::string port = l.port;
    ::close(l.fd);
    l.fd = -1;
    line->modem_control(true, true);
    EXPECT_TRUE(line->quiet());
    EXPECT_EQ(line->end_note(), "connection ended; cannot connect: Connection refused");
}

TEST(LineEnd, ATelnetLineReconnectedNegotiatesAfresh)
{
    Listener l;
    auto line = pc::TelnetLine::connect("127.0.0.1", l.port);
    line->modem_control(true, true);
    const int first = accept_now(l.fd);
    ASSERT_GE(first, 0);
    const std::string agree = bytes({IAC, DO, BINARY});
    ASSERT_EQ(::write(first, agree.data(), agree.size()), 3);
    std::string got;
    ASSERT_TRUE(pump(*line, got, [&] { return line->binary_out(); }));
    ::close(first);
    ASSERT_TRUE(pump(*line, got, [&] { return line->quiet(); }));
    line->modem_control(true, true);
    const int second = accept_now(l.fd);
    ASSERT_GE(second, 0);
    EXPECT_FALSE(line->binary_out()) << "nothing agreed on the new connection yet";
    line->flush();
    EXPECT_TRUE(contains(read_until(second, bytes({IAC, WILL, BINARY})), bytes({IAC, DO, SGA})));
    ::close(second);
}

TEST(TelnetFilter, TakesOutSubnegotiationsAsTheParserReadsThemAndStopsAtCompression)
{
    enum { GA = 249, COMPRESS2 = 86 };
    const struct {
        const char* what;
        std::vector<std::string> reads;
        std::string passed;
        bool compressing;
    } cases[] = {
        {"data and commands", {"ab" + bytes({IAC, IAC}) + bytes({IAC, GA, IAC, DO, NAWS})},
         "ab" + bytes({IAC, IAC, IAC, GA, IAC, DO, NAWS}), false},
        {"a subnegotiation", {"a" + bytes({IAC, SB, TTYPE, 1, IAC, SE}) + "b"}, "ab", false},
        {"an escaped 0xFF inside one", {bytes({IAC, SB, TTYPE, IAC, IAC, SE, IAC, SE}) + "b"}, "b", false},
        {"one ended by another command", {bytes({IAC, SB, TTYPE, 1, IAC, GA}) + "b"}, bytes({IAC, GA}) + "b", false},
        {"one ended by the next", {bytes({IAC, SB, TTYPE, IAC, SB, NAWS, 0, IAC, SE}) + "b"}, "b", false},
        {"0xFF as a negotiation's option", {bytes({IAC, WILL, IAC, SB, 'x'})}, bytes({IAC, WILL, IAC, SB, 'x'}), false},
        {"an IAC at the end of a read", {"a" + bytes({IAC}), bytes({SB, TTYPE, IAC, SE}) + "b", bytes({IAC}), bytes({IAC})},
         "ab" + bytes({IAC, IAC}), false},
        {"compression", {"x" + bytes({IAC, SB, COMPRESS2, IAC, SE}) + "y", "z"}, "x", true},
        {"compression across reads", {"x" + bytes({IAC, SB}), bytes({COMPRESS2})}, "x", true},
        {"its option inside another", {bytes({IAC, SB, TTYPE, COMPRESS2, IAC, SE}) + "y"}, "y", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pc::TelnetFilter f;
        std::string passed;
        for (const std::string& r : c.reads) {
            std::vector<uint8_t> out(r.size() + 1);
            const size_t n = f.strip(reinterpret_cast<const uint8_t*>(r.data()), r.size(), out.data());
            ASSERT_LE(n, r.size() + 1);
            passed.append(reinterpret_cast<const char*>(out.data()), n);
        }
        EXPECT_EQ(passed, c.passed);
        EXPECT_EQ(f.compressing(), c.compressing);
    }
}

// A telnet line with its port open, and the server's end of the connection.
struct TelnetServer {
    Listener l;
    std::unique_ptr<pc::TelnetLine> line = pc::TelnetLine::connect("127.0.0.1", l.port);
    int peer = -1;
    TelnetServer()
    {
        line->modem_control(true, true);
        peer = accept_now(l.fd);
    }
    ~TelnetServer()
    {
        if (peer >= 0)
            ::close(peer);
    }
};

TEST(Telnet, AServerThatCompressesWhatWasNotAgreedEndsTheLineWithoutOverrunningIt)
{
    // MCCP: IAC SB COMPRESS2 IAC SE, then a zlib stream. koltra never agrees
    // to it, and the parser would inflate the stream to many times the read
    // that brought it.
    TelnetServer server;
    auto& line = server.line;
    ASSERT_GE(server.peer, 0);
    const std::string plain(1 << 20, 'A');
    std::string packed(::compressBound(plain.size()), '\0');
    uLongf packed_size = packed.size();
    ASSERT_EQ(::compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                          reinterpret_cast<const Bytef*>(plain.data()), plain.size(), 9),
              Z_OK);
    packed.resize(packed_size);
    const std::string stream = "login: " + bytes({IAC, SB, COMPRESS2, IAC, SE}) + packed;
    ASSERT_EQ(::write(server.peer, stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));

    std::string got;
    ASSERT_TRUE(pump(*line, got, [&] { return line->quiet(); }));
    while (line->has_byte())
        got.push_back(static_cast<char>(line->take_byte()));
    EXPECT_EQ(got, "login: ") << "the data before the compressed stream, and nothing of it";
    EXPECT_EQ(line->end_note(), "connection lost: Protocol error");
}

TEST(Telnet, AServerThatAsksWithoutReadingTheAnswersIsNotReadUntilItDoes)
{
    // Each DO NAWS, DONT NAWS pair asks for 15 bytes of answers. The server
    // sends 3 MB of them and reads nothing back until the test says so.
    TelnetServer server;
    auto& line = server.line;
    const int peer = server.peer;
    ASSERT_GE(peer, 0);
    std::string asks;
    for (int i = 0; i < 500000; ++i)
        asks += bytes({IAC, DO, NAWS, IAC, DONT, NAWS});
    asks += "end";
    std::thread asking([&] {
        for (size_t at = 0; at < asks.size();) {
            const ssize_t n = ::send(peer, asks.data() + at, asks.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            at += static_cast<size_t>(n);
        }
    });
    std::string got;
    size_t most = 0;
    pump(*line, got, [&] { most = std::max(most, line->unsent()); return false; }, 1000);
    EXPECT_LT(most, pc::TelnetLine::kAnswerLimit + 3 * pc::FdLine::kReadSize) << "at most what one read asks for beyond the limit";
    EXPECT_EQ(got, "");

    std::atomic<bool> reading{true};
    std::thread reader([&] {
        char buf[65536];
        while (reading) {
            pollfd p{peer, POLLIN, 0};
            if (::poll(&p, 1, 20) == 1 && ::read(peer, buf, sizeof buf) <= 0)
                return;
        }
    });
    EXPECT_TRUE(pump(*line, got, [&] { line->flush(); return got == "end"; }, 20000)) << got;
    reading = false;
    reader.join();
    ::shutdown(peer, SHUT_RDWR);
    asking.join();
}

// What the user typed is no answer: a paste waiting for a server that
// pauses does not stop the line reading the server (it did once more than
// 64 KiB waited), and reaches it whole once it reads again.
TEST(Telnet, APasteWaitingForAPausingServerHoldsNothingAndArrivesWhole)
{
    TelnetServer server;
    auto& line = server.line;
    const int peer = server.peer;
    ASSERT_GE(peer, 0);
    // A small socket buffer, so that most of the paste waits in the line.
    const int small = 4096;
    ::setsockopt(line->fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    std::string paste(1 << 20, 'p');
    for (size_t i = 0; i < paste.size(); i += 79)
        paste[i] = static_cast<char>('a' + i % 26);
    send(*line, paste);
    std::string got;
    pump(*line, got, [&] { line->flush(); return false; }, 300);
    ASSERT_GT(line->unsent(), pc::TelnetLine::kAnswerLimit) << "the paste waits for the server";
    ASSERT_EQ(::send(peer, "still here", 10, MSG_NOSIGNAL), 10);
    EXPECT_TRUE(pump(*line, got, [&] { line->flush(); return contains(got, "still here"); }, 2000)) << got;
    std::string heard;
    char buf[65536];
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (heard.size() < paste.size() && Clock::now() < until) {
        line->flush();
        pollfd p{peer, POLLIN, 0};
        if (::poll(&p, 1, 10) == 1) {
            const ssize_t n = ::read(peer, buf, sizeof buf);
            if (n <= 0)
                break;
            heard.append(buf, static_cast<size_t>(n));
        }
    }
    ASSERT_GE(heard.size(), paste.size()) << line->unsent() << " unsent, quiet " << line->quiet();
    EXPECT_TRUE(heard.compare(heard.size() - paste.size(), paste.size(), paste) == 0) << "after the negotiation";
}

TEST(LineEnd, AHostThatEndedSaysHowAndIsStartedAgainByDtr)
{
    const struct {
        const char* command;
        std::string note;
    } cases[] = {
        {"echo run; exit 0", "host ended, status 0"},
        {"echo run; exit 3", "host ended, status 3"},
        {"echo run; kill -KILL $$", "host ended by SIGKILL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto line = pc::PtyLine::host(c.command);
        line->modem_control(true, true);
        std::string got;
        ASSERT_TRUE(pump(*line, got, [&] { return line->quiet(); }));
        const pid_t first = line->host_pid();
        for (int i = 0; i < 200 && line->end_note() != c.note; ++i) {
            ::usleep(5000);
            line->reap();
        }
        EXPECT_EQ(line->end_note(), c.note);
        EXPECT_EQ(line->fd(), -1);
        line->modem_control(true, true);
        EXPECT_FALSE(line->quiet());
        EXPECT_NE(line->host_pid(), first) << "a new host";
        ASSERT_TRUE(pump(*line, got, [&] { return line->quiet(); }));
        EXPECT_EQ(got, "run\r\nrun\r\n");
    }
}

// A pseudo-terminal pair for the tests below: the master and the slave's path.
struct Pty : support::PtyPair {
    Pty() : PtyPair(Slave::Free) {}
};

TEST(SerialDeviceOpen, KoltrasOwnTerminalIsRefused)
{
    // In a child of its own: a new session whose controlling terminal is
    // one pseudo-terminal, with another on standard input.
    Pty controlling, on_stdin, other;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        const int ctty = ::open(controlling.path.c_str(), O_RDWR);  // becomes the controlling terminal
        const int in = ::open(on_stdin.path.c_str(), O_RDWR | O_NOCTTY);
        ::dup2(in, 0);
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
        std::fflush(nullptr);
        ::_exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
