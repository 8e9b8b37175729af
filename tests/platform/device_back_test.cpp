// A serial device that is lost and comes back: reached through a link of a
// known name (as /dev/serial/by-id/... names an adapter), its pseudo-terminal
// pair closed (the adapter pulled out, its reads fail) and a new pair made
// under the same link (plugged in again). The line looks for it on its own,
// on the clock it is given, and takes it back with the program's line.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asm/termbits.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "ends/serial_device.h"
#include "ends/tcp_line.h"
#include "support/adapter.h"
#include "support/line_loop.h"
#include "support/loopback.h"
#include "support/temp_dir.h"

namespace {

// Runs the line as the world's poll loop does until `done` holds.
bool pump(pc::FdLine& line, std::string& got, const std::function<bool()>& done)
{
    return support::run_line(line, [&got](uint8_t b) { got.push_back(static_cast<char>(b)); }, done, 5000);
}

std::string read_some(int fd)
{
    std::string got;
    char buf[256];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 200) == 1) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

// An adapter at a link in a directory of the test's own.
struct DeviceLink : testing::Test, support::TempDir, support::Adapter {
    DeviceLink() : Adapter(path + "/board") {}
    void SetUp() override
    {
        struct stat st;
        ASSERT_EQ(::lstat(link.c_str(), &st), 0) << "plugged in at " << link;
    }
    void plug_in() { ASSERT_TRUE(Adapter::plug_in()); }
};

TEST_F(DeviceLink, ALostDeviceIsTakenBackByItselfWithTheProgramsLineAndLocks)
{
    using pc::FdLine;
    auto dev = pc::SerialDevice::open(link, {});
    dev->modem_control(true, true);
    dev->line_settings({6, 8, 'N', 2, false});  // 19200 bit/s, 8N2
    uint64_t now = 1000;
    EXPECT_EQ(dev->look_again_in(now), -1) << "a live line waits for nothing";

    pull_out();
    std::string got;
    ASSERT_TRUE(pump(*dev, got, [&] { return dev->quiet(); }));
    const std::string& note = dev->end_note();
    EXPECT_EQ(note.rfind("device ", 0), 0u) << note;  // lost (a read failed) or hung up
    EXPECT_TRUE(note.ends_with(", waiting for it to come back")) << note;
    EXPECT_EQ(dev->turns(), 1u);
    EXPECT_EQ(dev->look_again_in(now), static_cast<int>(FdLine::kLookAgainMs));
    now += FdLine::kLookAgainMs;
    dev->look_again(now);
    EXPECT_TRUE(dev->quiet()) << "nothing at the path yet";
    EXPECT_EQ(dev->look_again_in(now), static_cast<int>(FdLine::kLookAgainMs));

    plug_in();
    dev->look_again(now + FdLine::kLookAgainMs - 1);
    EXPECT_TRUE(dev->quiet()) << "looked for before its time";
    now += FdLine::kLookAgainMs;
    dev->look_again(now);
    ASSERT_FALSE(dev->quiet()) << dev->end_note();
    EXPECT_EQ(dev->end_note(), link + " is back");
    EXPECT_EQ(dev->turns(), 2u);

    const termios2 t = settings();
    EXPECT_EQ(t.c_ospeed, 19200u);
    // A pseudo-terminal keeps 8 bits without parity whatever it is told;
    // the stop bits show that the format was applied.
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_FALSE(t.c_lflag & ICANON) << "raw again";
    // Held as at the first open: for exclusive use, and flocked.
    const int other = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (other >= 0) {  // root may open it all the same
        int excl = 0;
        ::ioctl(other, TIOCGEXCL, &excl);
        EXPECT_EQ(excl, 1);
        EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
        ::close(other);
    } else {
        EXPECT_EQ(errno, EBUSY);
    }

    // And its UUCP lock, under the name of the device itself.
    const std::string lock = "/run/lock/LCK..pts_" + slave.substr(slave.rfind('/') + 1);
    if (std::filesystem::is_directory("/run/lock")) {
        std::ifstream in(lock);
        std::string owner;
        in >> owner;
        EXPECT_EQ(owner, std::to_string(::getpid())) << lock;
    }

    // Bytes both ways.
    ASSERT_EQ(::write(master, "from board", 10), 10);
    ASSERT_TRUE(pump(*dev, got, [&] { return got == "from board"; })) << got;
    for (char c : std::string("to board"))
        dev->transmit(static_cast<uint8_t>(c));
    ASSERT_TRUE(pump(*dev, got, [&] { return dev->unsent() == 0; }));
    EXPECT_EQ(read_some(master), "to board");

    // The note that it came back goes after a while.
    EXPECT_EQ(dev->look_again_in(now), static_cast<int>(FdLine::kBackNoteMs));
    dev->look_again(now + FdLine::kBackNoteMs);
    EXPECT_EQ(dev->end_note(), "");
    EXPECT_EQ(dev->look_again_in(now + FdLine::kBackNoteMs), -1);
}

// A connection that ended is not dialled again by itself: it reconnects
// only when the program opens its port again.
TEST(LineThatEnded, ATcpConnectionIsNotLookedForAgain)
{
    support::Loopback l;
    auto line = pc::TcpLine::connect("127.0.0.1", l.port);
    line->modem_control(true, true);
    const int peer = ::accept(l.fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    std::string got;
    ASSERT_TRUE(pump(*line, got, [&] { return line->end_note().empty(); }));
    ::close(peer);
    ASSERT_TRUE(pump(*line, got, [&] { return line->quiet(); }));
    EXPECT_EQ(line->look_again_in(1000), -1);
    line->look_again(1000 + pc::FdLine::kLookAgainMs);
    EXPECT_TRUE(line->quiet());
    EXPECT_EQ(line->turns(), 0u);
}

}  // namespace
