// The flow of bytes both ways through the koltra binary, on an `exec:` host
// in raw mode and on a serial device: a typed Ctrl-S and Ctrl-Q are keys
// like any other, the program's own pacing never reaches a raw host, and
// nothing is lost when either side pauses: a host flooding while a setup
// page is shown, a paste into a far end that stops reading for a while, a
// host that floods without reading while a paste waits for it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "lines/fd_line.h"
#include "support/drawn_screen.h"
#include "support/files.h"
#include "support/keys.h"
#include "support/setup_file.h"
#include "support/shell.h"
#include "support/terminal_checks.h"
#include "support/pty_pair.h"
#include "support/temp_dir.h"
#include "support/screen_wait.h"
#include "support/terminal_run.h"

namespace {

using support::Env;
using support::read_file;
using support::TerminalRun;

using namespace support::keys;
const std::string kPage = "Communications Setup Mode";

using Clock = std::chrono::steady_clock;

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

using support::shows;

// A directory of the test's own holding a setup file with logging on, so
// that KOLTRA.LOG shows every byte the program received, in order.
struct LoggingDir : support::TempDir {
    LoggingDir()
    {
        support::SetupFile f;
        f.log = 1;
        std::ofstream(*this / "KOLTRA.SET", std::ios::binary) << f.bytes();
    }
    std::string log() const { return read_file(*this / "KOLTRA.LOG"); }
};

// A serial device whose far end the test holds: the slave of a pseudo-
// terminal pair is the device koltra opens.
struct Device : support::PtyPair {
    Device() { nonblocking(); }
    // What the far end reads within `ms`, until it holds `n` bytes.
    std::string read(size_t n, int ms = 5000)
    {
        std::string got;
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        char buf[65536];
        while (got.size() < n && Clock::now() < until) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 20) != 1)
                continue;
            const ssize_t r = ::read(master, buf, sizeof buf);
            if (r > 0)
                got.append(buf, static_cast<size_t>(r));
        }
        return got;
    }
    // Writes `s` as far as the device takes it within `ms`: the bytes taken.
    size_t write(const std::string& s, int ms)
    {
        size_t at = 0;
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (at < s.size() && Clock::now() < until) {
            const ssize_t n = ::write(master, s.data() + at, s.size() - at);
            if (n > 0)
                at += static_cast<size_t>(n);
            else
                pause_ms(1);
        }
        return at;
    }
};

// `s` as a host whose terminal has output processing on writes it.
std::string with_crlf(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

std::string hex(const std::string& bytes)
{
    std::string s;
    char b[4];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, " %02x", c);
        s += b;
    }
    return s;
}

// Printable bytes in no pattern, as a paste of text is.
std::string paste_of(size_t n)
{
    std::string s(n, ' ');
    uint32_t x = 12345;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(' ' + (x >> 16) % 95);
    }
    return s;
}

enum class Line { ExecRawHost, SerialDevice };

std::string line_name(const testing::TestParamInfo<Line>& info)
{
    return info.param == Line::ExecRawHost ? "ExecRawHost" : "SerialDevice";
}

class TypedXonXoff : public testing::TestWithParam<Line> {};

// Ctrl-S reached an `exec:` host never (the line took it for its own XOFF:
// nano could not save, bash could not search forward) and stopped the
// line's reading on a serial device until Ctrl-Q.
TEST_P(TypedXonXoff, ReachTheHostAndNeverStopTheLine)
{
    const bool exec = GetParam() == Line::ExecRawHost;
    Device device;
    // The host tells what it read, first the Ctrl-S alone.
    TerminalRun run(Env{{"KOLTRA_COM1", exec ? "exec:stty raw -echo -ixon; echo ready; od -An -tx1 -N1; "
                                               "od -An -tx1 -N3; sleep 30"
                                             : device.path}});
    ASSERT_TRUE(shows(run, kModeLine));
    if (exec) {
        ASSERT_TRUE(run.wait_for("ready"));
    }
    run.type("\x13");
    if (exec) {
        EXPECT_TRUE(shows(run, " 13")) << "the Ctrl-S reaches the host, and its answer the screen";
    } else {
        EXPECT_EQ(hex(device.read(1)), " 13");
        ASSERT_EQ(device.write("answer after ctrl-s", 1000), 19u);
        EXPECT_TRUE(shows(run, "answer after ctrl-s")) << "the line reads on after a typed Ctrl-S";
    }
    run.type("a\x11" "b");
    if (exec) {
        EXPECT_TRUE(shows(run, " 61 11 62"));
    } else {
        EXPECT_EQ(hex(device.read(3)), " 61 11 62");
    }
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Flow, TypedXonXoff, testing::Values(Line::ExecRawHost, Line::SerialDevice), line_name);

class FloodWhileAPageIsShown : public testing::TestWithParam<Line> {};

// A host that ignores XOFF writes 2 MiB while a setup page is shown for 3 s:
// its writes all go through while the page is up (koltra no longer stops
// reading it: a kernel's console stalled, and lost messages), everything is
// drawn afterwards in order, and the program's XOFF and XON go out on a
// serial device but never reach a raw host, which would take them for keys.
TEST_P(FloodWhileAPageIsShown, HoldsNothingBackFromTheHostAndLosesNothing)
{
    const bool exec = GetParam() == Line::ExecRawHost;
    constexpr size_t kFlood = 2 * 1024 * 1024;
    LoggingDir dir;
    Device device;
    const std::string written = dir / "written";
    const std::string flood_cmd = "seq 1 400000 | head -c " + std::to_string(kFlood);
    TerminalRun run(Env{{"KOLTRA_COM1", exec ? "exec:stty raw opost -echo -ixon; echo ready; head -c1 >/dev/null; " +
                                                   flood_cmd + "; touch " + written +
                                                   "; echo; echo FLOOD-END; od -An -tx1 -N1; sleep 30"
                                             : device.path}},
                    100, 30, dir.path);
    ASSERT_TRUE(shows(run, kModeLine));
    if (exec) {
        ASSERT_TRUE(run.wait_for("ready"));
        run.type("g");  // the host starts its flood
    }
    run.type(kF5);
    ASSERT_TRUE(shows(run, kPage));
    // What a host with output processing writes.
    const std::string flood = exec ? with_crlf(support::shell(flood_cmd).out) : support::shell(flood_cmd).out;
    if (exec) {
        pause_ms(3000);
        EXPECT_TRUE(std::filesystem::exists(written)) << "the host's writes were held while the page was shown";
    } else {
        EXPECT_EQ(device.write(flood, 3000), kFlood) << "the device's writes were held while the page was shown";
        EXPECT_EQ(hex(device.read(2, 500)), " 13") << "the program's XOFF goes out on the line, once";
        ASSERT_EQ(device.write("\r\nFLOOD-END", 1000), 11u);
    }
    run.type(kEsc);
    EXPECT_TRUE(run.wait_for("FLOOD-END", 20000));
    if (exec) {
        run.type("z");
        EXPECT_TRUE(shows(run, " 7a")) << "the first byte the host read after its flood is the key typed";
    } else {
        // The XON that ends the page's hold, and the pacing of the flood's
        // drawing after it, which leaves the far end going.
        const std::string heard = hex(device.read(1 << 20, 500));
        EXPECT_EQ(heard.substr(0, 3), " 11") << heard;
        EXPECT_EQ(heard.substr(heard.size() - 3), " 11") << heard;
    }
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
    const std::string log = dir.log();
    EXPECT_NE(log.find(flood), std::string::npos) << "the flood is in the log whole and in order (" << log.size()
                                                   << " bytes logged)";
}

INSTANTIATE_TEST_SUITE_P(Flow, FloodWhileAPageIsShown, testing::Values(Line::ExecRawHost, Line::SerialDevice),
                         line_name);

class PasteIntoAPausingFarEnd : public testing::TestWithParam<Line> {};

// A paste of 1 MiB into a far end that stops reading for a while (6 s for
// the host, 3 s for the device's far end) arrives whole and in order: a far
// end that pauses only delays what is sent. It arrived with holes, with no
// word, once the line gave up after 2 s.
TEST_P(PasteIntoAPausingFarEnd, ArrivesWhole)
{
    const bool exec = GetParam() == Line::ExecRawHost;
    const std::string paste = paste_of(1024 * 1024);
    LoggingDir dir;
    Device device;
    const std::string got = dir / "got";
    TerminalRun run(Env{{"KOLTRA_COM1", exec ? "exec:stty raw -echo; echo ready; sleep 6; head -c " +
                                                   std::to_string(paste.size()) + " > " + got +
                                                   "; echo GOT-ALL; sleep 30"
                                             : device.path}});
    ASSERT_TRUE(shows(run, kModeLine));
    if (exec) {
        ASSERT_TRUE(run.wait_for("ready"));
    }
    const auto start = Clock::now();
    EXPECT_EQ(run.type_all(paste), paste.size()) << "koltra takes the whole paste";
    if (exec) {
        EXPECT_TRUE(run.wait_for("GOT-ALL", 20000));
        EXPECT_TRUE(read_file(got) == paste) << "the host read " << read_file(got).size() << " bytes";
    } else {
        std::this_thread::sleep_until(start + std::chrono::seconds(3));
        const std::string heard = device.read(paste.size(), 20000);
        EXPECT_TRUE(heard == paste) << "the far end read " << heard.size() << " bytes";
    }
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Flow, PasteIntoAPausingFarEnd, testing::Values(Line::ExecRawHost, Line::SerialDevice),
                         line_name);

// A host that floods without reading while a paste waits for it: the
// program waited to send and took nothing from the host, which waited for
// the program to take its bytes, until the line gave up and dropped the
// paste. Now the program goes on drawing while the paste waits for the
// host, which reads it whole once its flood is done; SIGTERM ends the run
// the orderly way.
TEST(Flow, AHostFloodingWithoutReadingGetsThePasteOnceItReads)
{
    const std::string paste = paste_of(512 * 1024);
    LoggingDir dir;
    const std::string got = dir / "got";
    const std::string flood_cmd = "seq 1 300000";
    TerminalRun run(Env{{"KOLTRA_COM1", "exec:stty raw opost -echo -ixon; echo ready; head -c1 >/dev/null; sleep 0.5; " +
                                            flood_cmd +
                                            "; echo FLOOD-END; head -c " + std::to_string(paste.size()) + " > " +
                                            got + "; echo GOT-ALL; sleep 30"}},
                    100, 30, dir.path);
    ASSERT_TRUE(run.wait_for("ready"));
    run.type("g");  // the host floods half a second later, the paste typed meanwhile
    EXPECT_EQ(run.type_all(paste), paste.size());
    EXPECT_TRUE(run.wait_for("GOT-ALL", 20000));
    EXPECT_TRUE(read_file(got) == paste) << "the host read " << read_file(got).size() << " bytes";
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait_exit(), 0);
    support::expect_restored(run);
    EXPECT_NE(dir.log().find(with_crlf(support::shell(flood_cmd).out)), std::string::npos) << "the whole flood was drawn";
}

// The deadlock itself: a host that neither reads nor stops, and more typed
// than the line holds for it. The program waits to send; SIGTERM still ends
// the run the orderly way.
TEST(Flow, AHostThatNeitherReadsNorStopsStillEndsWithSigterm)
{
    TerminalRun run(
        Env{{"KOLTRA_COM1", "exec:stty raw opost -echo -ixon; while :; do echo flood-line; sleep 0.01; done"}});
    ASSERT_TRUE(run.wait_for("flood-line"));
    const std::string paste(pc::FdLine::kSendLimit + 1024 * 1024, 'p');
    EXPECT_LT(run.type_all(paste, 300), paste.size()) << "the line never filled";
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait_exit(), 0);
    support::expect_restored(run);
}

}  // namespace
