// Whole runs through faults of the real world: a line that disappears
// while bytes flow, the user's terminal resized, stopped or closed while the
// host goes on talking, ending signals at awkward moments, and host bytes of
// every kind that must never reach the user's terminal except as drawing.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lines/fd_line.h"
#include "support/drawn_screen.h"
#include "support/files.h"
#include "support/keys.h"
#include "support/terminal_checks.h"
#include "support/loopback.h"
#include "support/pty_pair.h"
#include "support/temp_dir.h"
#include "support/screen_wait.h"
#include "support/terminal_run.h"
#include "world/cp437.h"
#include "world/screen_renderer.h"
#include "world/terminfo.h"

namespace {

using support::Env;
using support::eventually;
using support::expect_restored;
using support::read_file;
using support::TempDir;
using support::write_file;
using support::TerminalRun;

using namespace support::keys;

using support::shows;

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A serial device the test holds the far side of: a pseudo-terminal pair
// whose slave koltra opens as the device. Closing the master unplugs it.
// Its slave is held open, so that the kernel does not reset the device's
// settings when koltra closes it: what koltra put back is still there to see.
struct Device : support::PtyPair {
    Device() { nonblocking(); }
    // Writes all of `s`, waiting while the device's buffer is full.
    void send(const std::string& s)
    {
        size_t done = 0;
        while (done < s.size()) {
            const ssize_t n = ::write(master, s.data() + done, s.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else {
                pollfd p{master, POLLOUT, 0};
                ::poll(&p, 1, 100);
            }
        }
    }
};

// A terminal server on the loopback interface that takes one connection.
struct TcpServer {
    // A small window, so that a peer that reads nothing fills soon.
    TcpServer() : server(1, 4096), wiring(server.wiring()) {}
    ~TcpServer() { reset(); }
    int accept()
    {
        peer = ::accept(server.fd, nullptr, nullptr);
        ::fcntl(peer, F_SETFL, ::fcntl(peer, F_GETFL) | O_NONBLOCK);
        return peer;
    }
    // Closes with a reset (SO_LINGER 0) instead of an orderly end.
    void reset()
    {
        if (peer < 0)
            return;
        const linger l{1, 0};
        ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(peer);
        peer = -1;
    }
    support::Loopback server;
    std::string wiring;
    int peer = -1;
};

// Writes `s` to a non-blocking descriptor for `ms`, again and again, as far
// as it takes it; the bytes written.
size_t flood(int fd, const std::string& s, int ms)
{
    size_t sent = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        const ssize_t n = ::write(fd, s.data(), s.size());
        if (n > 0)
            sent += static_cast<size_t>(n);
        else
            pause_ms(1);
    }
    return sent;
}

// After a fault the run still answers: a setup page opens and closes (which
// opens the port again), and F10 ends it the orderly way.
void expect_still_running_and_ending_in_order(TerminalRun& run)
{
    EXPECT_EQ(run.wait_exit(300), -1) << "ended by the fault";
    run.type("typed after the fault");
    const size_t mark = run.output().size();
    run.type(kF5);
    EXPECT_TRUE(shows(run, "Communications Setup Mode", mark)) << "the setup page";
    const size_t back = run.output().size();
    run.type(kEsc);
    EXPECT_TRUE(shows(run, kModeLine, back)) << "the terminal screen again";
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
    expect_restored(run);
    EXPECT_EQ(run.errors(), "");
}

// A line disappears while the host floods koltra, or while koltra is held
// up sending to a host that reads nothing.
enum class Line { ExecHost, Tcp, Device };
enum class Traffic { Receiving, Sending };
struct LostLine {
    const char* name;
    Line line;
    Traffic traffic;
};

void PrintTo(const LostLine& c, std::ostream* os) { *os << c.name; }

class LineThatDisappears : public ::testing::TestWithParam<LostLine> {};

TEST_P(LineThatDisappears, LeavesTheTerminalRunningUntilF10)
{
    const LostLine& c = GetParam();
    const bool receiving = c.traffic == Traffic::Receiving;
    Device device;
    TcpServer server;
    Env env;
    switch (c.line) {
    case Line::ExecHost:
        env.set.push_back({"KOLTRA_COM1", receiving ? "exec:echo host-up; sleep 0.3; exec yes flood-line"
                                                    : "exec:stty raw -echo; echo host-up; exec sleep 100"});
        break;
    case Line::Tcp: env.set.push_back({"KOLTRA_COM1", server.wiring}); break;
    case Line::Device: env.set.push_back({"KOLTRA_COM1", device.path}); break;
    }
    TerminalRun run(env);
    ASSERT_TRUE(run.wait_for(kModeLine)) << run.output();
    if (c.line == Line::Tcp) {
        ASSERT_GE(server.accept(), 0);
    }
    const int far_side = c.line == Line::Tcp ? server.peer : device.master;
    if (c.line != Line::ExecHost) {
        ASSERT_EQ(::write(far_side, "host-up\r\n", 9), 9);
    }
    ASSERT_TRUE(run.wait_for("host-up")) << run.output();
    if (receiving) {
        if (c.line != Line::ExecHost)
            flood(far_side, std::string(4096, 'f'), 400);
        else
            pause_ms(400);
    } else {
        // More than the kernel's buffers (a TCP socket's grows to some MiB)
        // and koltra's own queue hold.
        const std::string paste(pc::FdLine::kSendLimit + (c.line == Line::Tcp ? 8 : 1) * 1024 * 1024, 'p');
        ASSERT_LT(run.type_all(paste, 300), paste.size()) << "the line never filled";
    }
    switch (c.line) {
    case Line::ExecHost: {
        const auto hosts = support::children_of(run.pid());
        ASSERT_EQ(hosts.size(), 1u);
        ::kill(hosts.front(), SIGKILL);
        break;
    }
    case Line::Tcp: server.reset(); break;
    case Line::Device: device.unplug(); break;
    }
    expect_still_running_and_ending_in_order(run);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LineThatDisappears,
    ::testing::Values(LostLine{"HostKilledWhileFlooding", Line::ExecHost, Traffic::Receiving},
                      LostLine{"HostKilledWhileFull", Line::ExecHost, Traffic::Sending},
                      LostLine{"TcpResetWhileFlooding", Line::Tcp, Traffic::Receiving},
                      LostLine{"TcpResetWhileFull", Line::Tcp, Traffic::Sending},
                      LostLine{"DeviceUnpluggedWhileFlooding", Line::Device, Traffic::Receiving},
                      LostLine{"DeviceUnpluggedWhileFull", Line::Device, Traffic::Sending}),
    [](const auto& info) { return std::string(info.param.name); });

// The user's terminal goes away for a while (too small, stopped) while the
// host goes on: what it sent meanwhile is drawn afterwards, with the whole
// screen.
struct Absence {
    const char* name;
    std::function<void(TerminalRun&)> fault, undo;
    bool as_job;
};

void PrintTo(const Absence& c, std::ostream* os) { *os << c.name; }

class TerminalAway : public ::testing::TestWithParam<Absence> {};

TEST_P(TerminalAway, HostTextSentMeanwhileIsDrawnWithTheWholeScreen)
{
    const Absence& c = GetParam();
    Device device;
    Env env{{"KOLTRA_COM1", device.path}};
    env.as_job = c.as_job;
    TerminalRun run(env);
    ASSERT_TRUE(run.wait_for(kModeLine)) << run.output();
    device.send("before-the-fault\r\n");
    ASSERT_TRUE(run.wait_for("before-the-fault"));
    c.fault(run);
    pause_ms(200);
    for (int i = 0; i < 10; ++i)
        device.send("meanwhile-" + std::to_string(i) + "\r\n");
    pause_ms(300);
    const size_t mark = run.output().size();
    c.undo(run);
    for (const std::string& text : {std::string("meanwhile-9"), std::string("before-the-fault"), kModeLine})
        EXPECT_TRUE(shows(run, text, mark)) << text << " not drawn again";
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(shows(run, "meanwhile-" + std::to_string(i), mark, 0)) << i;
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
    expect_restored(run);
}

const auto kResize = [](int columns, int rows) { return [=](TerminalRun& run) { run.resize(columns, rows); }; };
const auto kSignal = [](int signo) {
    return [=](TerminalRun& run) {
        run.signal(signo);
        if (signo != SIGCONT)
            eventually([&] { return support::process_state(run.pid()) == 'T'; });
    };
};

INSTANTIATE_TEST_SUITE_P(
    Faults, TerminalAway,
    ::testing::Values(Absence{"ResizedBelow80x24AndBack", kResize(60, 20), kResize(100, 30), false},
                      Absence{"ResizedOneRowShortAndBack", kResize(100, 24), kResize(100, 30), false},
                      Absence{"ResizedNarrowerAndBack", kResize(79, 30), kResize(100, 30), false},
                      Absence{"StoppedBySigtstpAndContinued", kSignal(SIGTSTP), kSignal(SIGCONT), true},
                      Absence{"StoppedBySigstopAndContinued", kSignal(SIGSTOP), kSignal(SIGCONT), true},
                      Absence{"ResizedTo1x1AndBack", kResize(1, 1), kResize(100, 30), false},
                      Absence{"StoppedResizedAndContinued",
                              [](TerminalRun& run) {
                                  kSignal(SIGTSTP)(run);
                                  run.resize(60, 20);
                              },
                              [](TerminalRun& run) {
                                  run.signal(SIGCONT);
                                  run.wait_for("80x24", 3000, run.output().size());
                                  run.resize(100, 30);
                              },
                              true}),
    [](const auto& info) { return std::string(info.param.name); });

// The setup files a run with F9 leaves: the defaults saved, then the same
// with logging on. Made once.
struct SetupImages {
    std::string log_off, log_on;
};

const SetupImages& setup_images()
{
    static const SetupImages images = [] {
        SetupImages im;
        TempDir dir;
        TerminalRun run(Env{{"KOLTRA_COM1", "none"}}, 100, 30, dir.path);
        run.wait_for(kModeLine);
        run.type(kF9);
        shows(run, "Logging of incoming characters is OFF");
        run.type(kF1);
        shows(run, "*DONE*");
        im.log_off = read_file(dir / "KOLTRA.SET");
        run.type(kF2 + kF1);
        eventually([&] { return read_file(dir / "KOLTRA.SET") != im.log_off; });
        im.log_on = read_file(dir / "KOLTRA.SET");
        run.type(kF10 + kF10);
        run.wait_exit();
        return im;
    }();
    return images;
}

// An ending signal at an awkward moment: the log holds what was received
// and is closed, the setup file is one whole image, the terminal is put back.
enum class Moment { SetupPage, TooSmall, Stopped, Flood, Save };
struct Ending {
    const char* name;
    int signo;
    Moment moment;
};

void PrintTo(const Ending& c, std::ostream* os) { *os << c.name; }

class EndingSignal : public ::testing::TestWithParam<Ending> {};

TEST_P(EndingSignal, LeavesTheLogAndTheSetupFileWhole)
{
    const Ending& c = GetParam();
    const SetupImages& images = setup_images();
    ASSERT_FALSE(images.log_off.empty());
    ASSERT_NE(images.log_on, images.log_off);
    TempDir dir;
    const auto set = dir / "KOLTRA.SET";
    const auto log = dir / "KOLTRA.LOG";
    Env env;
    switch (c.moment) {
    case Moment::SetupPage:
    case Moment::TooSmall:
    case Moment::Stopped:
        write_file(set, images.log_on);
        env.set.push_back({"KOLTRA_COM1", "exec:echo logged-before-the-page; sleep 100"});
        break;
    case Moment::Flood:
        write_file(set, images.log_on);
        env.set.push_back({"KOLTRA_COM1", "exec:echo flood-begins; sleep 0.3; exec yes flood-line"});
        break;
    case Moment::Save: env.set.push_back({"KOLTRA_COM1", "none"}); break;
    }
    env.as_job = c.moment == Moment::Stopped;
    TerminalRun run(env, 100, 30, dir.path);
    ASSERT_TRUE(run.wait_for(kModeLine)) << run.output();
    switch (c.moment) {
    case Moment::SetupPage:
        ASSERT_TRUE(run.wait_for("logged-before-the-page"));
        run.type(kF9);
        ASSERT_TRUE(shows(run, "Logging incoming characters to"));
        break;
    case Moment::TooSmall:
        ASSERT_TRUE(run.wait_for("logged-before-the-page"));
        run.resize(60, 20);
        ASSERT_TRUE(run.wait_for("80x24"));
        break;
    case Moment::Stopped:
        ASSERT_TRUE(run.wait_for("logged-before-the-page"));
        run.signal(SIGTSTP);
        ASSERT_TRUE(eventually([&] { return support::process_state(run.pid()) == 'T'; }));
        break;
    case Moment::Flood:
        ASSERT_TRUE(run.wait_for("flood-begins"));
        pause_ms(600);
        break;
    case Moment::Save: {
        run.type(kF9);
        ASSERT_TRUE(shows(run, "Logging of incoming characters is OFF"));
        std::string saves;
        for (int i = 0; i < 500; ++i)
            saves += kF2 + kF1;  // logging on and off, each saved
        run.type(saves);
        pause_ms(5);  // the saves under way
        break;
    }
    }
    run.signal(c.signo);
    if (c.moment == Moment::Stopped)
        run.signal(SIGCONT);  // as a shell's kill does for a stopped job
    EXPECT_EQ(run.wait_exit(), 0);
    expect_restored(run);
    EXPECT_EQ(run.errors(), "");
    const std::string saved = read_file(set);
    EXPECT_TRUE(saved == images.log_on || saved == images.log_off) << "a setup file of " << saved.size() << " bytes";
    EXPECT_FALSE(std::filesystem::exists(dir / "KOLTRA.NEW"));
    const std::string logged = read_file(log);
    switch (c.moment) {
    case Moment::SetupPage:
    case Moment::TooSmall:
    case Moment::Stopped: EXPECT_EQ(logged, "logged-before-the-page\r\n"); break;
    case Moment::Flood: {
        const std::string head = "flood-begins\r\n";
        ASSERT_EQ(logged.compare(0, head.size(), head), 0) << logged.substr(0, 40);
        // Whole lines as received, the last one perhaps cut where the run ended.
        std::istringstream lines(logged.substr(head.size()));
        size_t count = 0;
        for (std::string l; std::getline(lines, l); ++count)
            if (!lines.eof()) {
                ASSERT_EQ(l, "flood-line\r") << "line " << count;
            }
        EXPECT_GT(count, 1000u) << "the flood was not logged";
        break;
    }
    case Moment::Save: break;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, EndingSignal,
                         ::testing::Values(Ending{"SigtermOnASetupPage", SIGTERM, Moment::SetupPage},
                                           Ending{"SighupOnASetupPage", SIGHUP, Moment::SetupPage},
                                           Ending{"SigintOnASetupPage", SIGINT, Moment::SetupPage},
                                           Ending{"SigtermWhileTooSmall", SIGTERM, Moment::TooSmall},
                                           Ending{"SighupWhileTooSmall", SIGHUP, Moment::TooSmall},
                                           Ending{"SigtermWhileStopped", SIGTERM, Moment::Stopped},
                                           Ending{"SighupWhileStopped", SIGHUP, Moment::Stopped},
                                           Ending{"SigtermDuringAFlood", SIGTERM, Moment::Flood},
                                           Ending{"SighupDuringAFlood", SIGHUP, Moment::Flood},
                                           Ending{"SigintDuringAFlood", SIGINT, Moment::Flood},
                                           Ending{"SigtermDuringSaves", SIGTERM, Moment::Save},
                                           Ending{"SighupDuringSaves", SIGHUP, Moment::Save},
                                           Ending{"SigintDuringSaves", SIGINT, Moment::Save}),
                         [](const auto& info) { return std::string(info.param.name); });

// The user's terminal closed, in the middle of whatever it was doing: the
// run ends the orderly way, the log holding what arrived, the device's own
// settings back.
struct Closing {
    const char* name;
    bool as_job;
    std::function<void(TerminalRun&)> before;
};

void PrintTo(const Closing& c, std::ostream* os) { *os << c.name; }

class TerminalClosed : public ::testing::TestWithParam<Closing> {};

TEST_P(TerminalClosed, EndsWithTheLogWrittenAndTheDeviceRestored)
{
    const Closing& c = GetParam();
    TempDir dir;
    write_file(dir / "KOLTRA.SET", setup_images().log_on);
    Device device;
    Env env{{"KOLTRA_COM1", device.path}};
    env.as_job = c.as_job;
    TerminalRun run(env, 100, 30, dir.path);
    ASSERT_TRUE(run.wait_for(kModeLine)) << run.output();
    device.send("logged-before-the-hang-up\r\n");
    ASSERT_TRUE(run.wait_for("logged-before-the-hang-up"));
    c.before(run);
    const pid_t program = run.pid();
    run.hang_up();
    if (c.as_job) {
        // The stand-in shell is hung up too; the program's status is its own.
        EXPECT_TRUE(eventually([&] { const char s = support::process_state(program); return s == 0 || s == 'Z'; }, 5000))
            << "still running";
    } else {
        EXPECT_EQ(run.wait_exit(), 0);
    }
    EXPECT_EQ(read_file(dir / "KOLTRA.LOG"), "logged-before-the-hang-up\r\n");
    termios t{};
    ASSERT_EQ(::tcgetattr(device.master, &t), 0);
    EXPECT_TRUE(t.c_lflag & ICANON) << "the device's own settings are back";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TerminalClosed,
    ::testing::Values(Closing{"OnTheTerminalScreen", false, [](TerminalRun&) {}},
                      Closing{"OnASetupPage", false,
                              [](TerminalRun& run) {
                                  run.type(kF9);
                                  shows(run, "Logging incoming characters to");
                              }},
                      Closing{"WhileTooSmall", false,
                              [](TerminalRun& run) {
                                  run.resize(60, 20);
                                  run.wait_for("80x24");
                              }},
                      Closing{"WhileStopped", true,
                              [](TerminalRun& run) {
                                  run.signal(SIGTSTP);
                                  eventually([&] { return support::process_state(run.pid()) == 'T'; });
                              }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The escape sequences koltra's renderer makes for the terminal `term`,
// each one alone: those of taking the terminal over and putting it back,
// the bell, the attributes of both adapters, the notices; cursor positions
// are told apart by their form.
std::set<std::string> own_sequences(const char* term, bool truecolor)
{
    const pc::Terminfo ti(term);
    const pc::ScreenRenderer r(ti, truecolor);
    std::vector<std::string> made{r.enter(), r.leave(), r.bell(), r.notice({})};
    for (int mono = 0; mono < 2; ++mono)
        for (int a = 0; a < 256; ++a)
            made.push_back(r.attribute(static_cast<uint8_t>(a), mono != 0));
    std::set<std::string> own;
    for (const std::string& s : made)
        for (size_t i = 0; i < s.size();) {
            const size_t n = support::token_length(s, i);
            own.insert(s.substr(i, n));
            i += n;
        }
    return own;
}

bool is_cursor_position(const std::string& t)
{
    static const std::regex cup("\x1b\\[[1-9][0-9]{0,2};[1-9][0-9]{0,2}H");
    return std::regex_match(t, cup);
}

char32_t decode_utf8(const std::string& t)
{
    const auto b = [&](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(t[i])); };
    switch (t.size()) {
    case 1: return b(0) < 0x80 ? b(0) : 0xFFFD;
    case 2: return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    case 3: return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    default: return (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
    }
}

// Where `out` holds something koltra's drawing does not make: a sequence
// of its renderer's, or the glyph of a display character (encoded as
// UTF-8, shortest form); npos when all of it is its own.
size_t first_foreign(const std::string& out, const std::set<std::string>& own)
{
    static const std::set<char32_t> glyphs(pc::kCp437.begin(), pc::kCp437.end());
    for (size_t i = 0; i < out.size();) {
        const size_t n = support::token_length(out, i);
        const std::string t = out.substr(i, n);
        if (t[0] == 0x1b || static_cast<unsigned char>(t[0]) < 0x20 || t[0] == 0x7f) {
            if (!own.count(t) && !is_cursor_position(t))
                return i;
        } else {
            std::string again;
            const char32_t c = decode_utf8(t);
            pc::append_utf8(again, c);
            if (again != t || !glyphs.count(c) || c < 0x20)
                return i;
        }
        i += n;
    }
    return std::string::npos;
}

// Every byte value alone and after each prefix of the sequences the
// interpreter knows (and some it does not), in VT100 and in VT52 mode, and
// parameters far too long; each case is cancelled before the next. In
// pieces, each sent a frame apart from the next, so that the screen each
// leaves is drawn.
std::vector<std::string> every_byte_after_every_prefix()
{
    std::vector<std::string> pieces;
    const auto after = [&](const std::string& prefix) {
        for (int b = 0; b < 256; ++b) {
            if (b % 64 == 0)
                pieces.emplace_back();
            pieces.back() += prefix + static_cast<char>(b) + "z\x18";
        }
    };
    for (const char* p : {"", "\x1b", "\x1b[", "\x1b[?", "\x1b[1;", "\x1b[?1;", "\x1b[65;", "\x1b[ ", "\x1b[1$",
                          "\x1b(", "\x1b)", "\x1b#", "\x1b(0", "\x1b)0\x0e"})
        after(p);
    pieces.back() += "\x0f\x1b(B\x1b[?2l";  // VT52 mode
    for (const char* p : {"", "\x1b", "\x1bY", "\x1bY "})
        after(p);
    pieces.back() += "\x1b<";  // VT100 mode again
    pieces.push_back("\x1b[" + std::string(300, '9') + "m\x1b[" + std::string(100, ';') + "H\x1b[?" +
                     std::string(200, '1') + "h");
    // Back to a plain screen for the closing text.
    pieces.push_back("\x18\x1b<\x1b" "c");
    return pieces;
}

// The kinds of terminal and display whose drawing differs.
struct Drawing {
    const char* name;
    const char* term;
    bool truecolor;
    const char* video;
};

void PrintTo(const Drawing& c, std::ostream* os) { *os << c.name; }

class HostBytes : public ::testing::TestWithParam<Drawing> {};

TEST_P(HostBytes, NeverReachTheUsersTerminalUndrawn)
{
    const Drawing& c = GetParam();
    TempDir dir;
    const std::vector<std::string> pieces = every_byte_after_every_prefix();
    size_t fed = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "piece.%03zu", i);
        write_file(dir / name, pieces[i]);
        fed += pieces[i].size();
    }
    const std::string host = "exec:stty raw -echo; for f in " + dir.path +
                             "/piece.*; do cat $f; sleep 0.02; done; printf end-of-the-feed; sleep 100";
    Env env{{"KOLTRA_COM1", host}, {"TERM", c.term}, {"KOLTRA_VIDEO", c.video}};
    if (c.truecolor)
        env.set.push_back({"COLORTERM", "truecolor"});
    TerminalRun run(env, 140, 30, dir.path);
    ASSERT_TRUE(shows(run, kModeLine)) << run.output();
    EXPECT_TRUE(shows(run, "end-of-the-feed", 0, 20000)) << support::drawn_from(run.output()).text();
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
    support::expect_cooked(run);
    const std::string& out = run.output();
    const pc::ScreenRenderer renderer(pc::Terminfo(c.term), c.truecolor);
    EXPECT_GT(out.rfind(renderer.leave()), out.rfind(renderer.enter())) << "the terminal put back last";
    const size_t at = first_foreign(out, own_sequences(c.term, c.truecolor));
    EXPECT_EQ(at, std::string::npos) << "fed " << fed << " bytes; foreign output at " << at << ": "
                                     << ::testing::PrintToString(out.substr(at == std::string::npos ? 0 : at, 24))
                                     << " after " << ::testing::PrintToString(out.substr(at > 60 ? at - 60 : 0, 60));
}

INSTANTIATE_TEST_SUITE_P(Faults, HostBytes,
                         ::testing::Values(Drawing{"Xterm256", "xterm-256color", false, "vga"},
                                           Drawing{"XtermTruecolor", "xterm-256color", true, "vga"},
                                           Drawing{"XtermMonochrome", "xterm-256color", false, "mda"},
                                           Drawing{"Vt100", "vt100", false, "vga"},
                                           Drawing{"LinuxConsole", "linux", false, "cga"},
                                           Drawing{"Screen", "screen", false, "ega"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The check itself tells a host's bytes from koltra's drawing.
TEST(Faults, CheckOfOwnDrawingFindsHostBytes)
{
    const pc::ScreenRenderer r{pc::Terminfo("xterm-256color")};
    const std::string own = r.enter() + "\x1b[1;1H" + r.attribute(0x1f, false) + "A\xe2\x98\xba" + r.bell() + r.leave();
    const std::set<std::string> sequences = own_sequences("xterm-256color", false);
    EXPECT_EQ(first_foreign(own, sequences), std::string::npos);
    for (const std::string& foreign : {std::string("\r"), std::string("\x1b[1K"), std::string("\x1b]0;x\a"),
                                       std::string("\x9b"), std::string("\xc0\x81"), std::string("\x1b" "c"),
                                       std::string("\xe2\x82\xac"), std::string("\x1b[?1000h")})
        EXPECT_EQ(first_foreign(own + foreign + own, sequences), own.size()) << ::testing::PrintToString(foreign);
}

}  // namespace

namespace {

// A host floods numbered lines while the user's terminal is resized or
// stopped again and again: once the flood is over, the screen shows its
// last lines, each one whole and in order.
struct Storm {
    const char* name;
    bool as_job;
    std::function<void(TerminalRun&, int)> fault;  // the i-th of a series
};

void PrintTo(const Storm& c, std::ostream* os) { *os << c.name; }

class FloodThroughFaults : public ::testing::TestWithParam<Storm> {};

TEST_P(FloodThroughFaults, LosesNothing)
{
    const Storm& c = GetParam();
    constexpr int kLines = 400000;
    Env env{{"KOLTRA_COM1", "exec:echo flood-begins; sleep 0.2; seq 1 " + std::to_string(kLines) +
                                "; echo flood-ended; sleep 100"}};
    env.as_job = c.as_job;
    TerminalRun run(env);
    ASSERT_TRUE(run.wait_for("flood-begins")) << run.output();
    int faults = 0;
    for (; faults < 400 && run.output().find("flood-ended") == std::string::npos; ++faults) {
        c.fault(run, faults);
        run.wait_for("\x01", 30, run.output().size());  // reads the screen meanwhile
    }
    EXPECT_GE(faults, 6) << "the flood was over before the faults";
    ASSERT_TRUE(shows(run, "flood-ended", 0, 10000)) << support::drawn_from(run.output()).text();
    const support::DrawnScreen screen = support::drawn_from(run.output());
    // The host's lines are rows 2 to 25; the last holds the cursor.
    int expected = kLines - 21;
    for (int r = 1; r < 23; ++r, ++expected) {
        std::string row = screen.row(r);
        row.erase(row.find_last_not_of(' ') + 1);
        EXPECT_EQ(row, std::to_string(expected)) << "row " << r + 1 << "\n" << screen.text();
    }
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
    expect_restored(run);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FloodThroughFaults,
    ::testing::Values(
        Storm{"ResizedBelow80x24AndBack", false,
              [](TerminalRun& run, int i) { i % 2 ? run.resize(100, 30) : run.resize(70, 20); }},
        Storm{"ResizedToTheSameSize", false, [](TerminalRun& run, int) { run.resize(100, 30); }},
        Storm{"StoppedAndContinued", true,
              [](TerminalRun& run, int) {
                  run.signal(SIGTSTP);
                  eventually([&] { return support::process_state(run.pid()) == 'T'; }, 1000);
                  run.signal(SIGCONT);
              }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// An ending signal at any moment of a busy run, from the start on: a host
// floods, the log is on. Before koltra has taken the terminal over the
// signal may end it at once; afterwards the terminal is always put back,
// and the files are whole.
class SignalAtAnyMoment : public ::testing::TestWithParam<int> {};

TEST_P(SignalAtAnyMoment, LeavesTheTerminalAndTheFilesWhole)
{
    const int after_ms = GetParam();
    TempDir dir;
    const std::string& image = setup_images().log_on;
    write_file(dir / "KOLTRA.SET", image);
    TerminalRun run(Env{{"KOLTRA_COM1", "exec:exec yes flood-line"}}, 100, 30, dir.path);
    pause_ms(after_ms);
    run.signal(SIGTERM);
    const int status = run.wait_exit();
    support::expect_cooked(run);
    if (run.output().find("\x1b[?1049h") != std::string::npos) {
        EXPECT_EQ(status, 0);
        expect_restored(run);
    } else {
        EXPECT_TRUE(status == 0 || status == 128 + SIGTERM) << status;
    }
    EXPECT_EQ(read_file(dir / "KOLTRA.SET"), image);
    std::istringstream lines(read_file(dir / "KOLTRA.LOG"));
    size_t count = 0;
    for (std::string l; std::getline(lines, l); ++count)
        if (!lines.eof()) {
            ASSERT_EQ(l, "flood-line\r") << "line " << count;
        }
}

INSTANTIATE_TEST_SUITE_P(Faults, SignalAtAnyMoment, ::testing::Values(0, 1, 2, 3, 5, 8, 12, 20, 30, 50, 80, 130, 200),
                         [](const auto& info) { return std::to_string(info.param) + "ms"; });

// The other end of a `pty` line may be closed and opened again by the
// programs that use it: the line stays.
TEST(Faults, PtyPairWhoseOtherEndClosesStaysALine)
{
    TerminalRun run(Env{{"KOLTRA_COM1", "pty"}});
    ASSERT_TRUE(run.wait_for(kModeLine));
    const std::string err = run.first_error_line();
    const std::string prefix = "koltra: COM1 is on ";
    ASSERT_EQ(err.compare(0, prefix.size(), prefix), 0) << err;
    const std::string path = err.substr(prefix.size());
    for (const std::string said : {"first-visit", "second-visit"}) {
        const int other = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(other, 0) << path;
        ASSERT_EQ(::write(other, said.data(), said.size()), static_cast<ssize_t>(said.size()));
        EXPECT_TRUE(run.wait_for(said)) << said;
        ::close(other);
    }
    expect_still_running_and_ending_in_order(run);
}

}  // namespace

namespace {

// A signal while the run closes its lines, after F10 (what a device has
// not taken yet may take up to 2 s to go out, and the user's ^C is a
// signal again by then), does not cut short the putting back of the
// device's own settings.
class SignalWhileTheLinesClose : public ::testing::TestWithParam<int> {};

TEST_P(SignalWhileTheLinesClose, StillPutsTheDeviceBack)
{
    Device device;
    TerminalRun run(Env{{"KOLTRA_COM1", device.path}});
    ASSERT_TRUE(run.wait_for(kModeLine)) << run.output();
    // More than the device takes, less than holds the program up: the rest
    // waits in koltra when F10 comes.
    run.type_all(std::string(32 * 1024, 'p'), 300);
    run.type(kF10);
    // The keys before F10 are all handled first; under a sanitizer on a busy
    // machine that takes longer than the usual wait.
    ASSERT_TRUE(run.wait_for("\x1b[?1049l", 30000)) << "the terminal is put back first";
    pause_ms(100);
    ASSERT_EQ(run.wait_exit(0), -1) << "the device's output was not waited for";
    run.signal(GetParam());
    EXPECT_EQ(run.wait_exit(5000), 0);
    termios t{};
    ASSERT_EQ(::tcgetattr(device.master, &t), 0);
    EXPECT_TRUE(t.c_lflag & ICANON) << "the device's own settings are back";
}

INSTANTIATE_TEST_SUITE_P(Faults, SignalWhileTheLinesClose, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return std::string(::sigabbrev_np(info.param)); });

}  // namespace

namespace {

// The terminal stopped or resized while the program waits on a line that
// takes nothing, or while a setup page is shown: the screen it was on is
// drawn whole again, and the run still ends the orderly way.
struct Waiting {
    const char* name;
    bool full_line;  // else a setup page is shown
    bool stop;       // else a resize below 80x24 and back
};

void PrintTo(const Waiting& c, std::ostream* os) { *os << c.name; }

class RedrawnWhole : public ::testing::TestWithParam<Waiting> {};

TEST_P(RedrawnWhole, AfterAStopOrAResize)
{
    const Waiting& c = GetParam();
    Env env{{"KOLTRA_COM1", "exec:stty raw -echo; echo host-up; exec sleep 100"}};
    env.as_job = c.stop;
    TerminalRun run(env);
    ASSERT_TRUE(run.wait_for("host-up")) << run.output();
    std::string expected = kModeLine;
    if (c.full_line) {
        const std::string paste(pc::FdLine::kSendLimit + 1024 * 1024, 'p');
        ASSERT_LT(run.type_all(paste, 300), paste.size()) << "the line never filled";
    } else {
        run.type(kF9);
        expected = "Logging of incoming characters is OFF";
        ASSERT_TRUE(shows(run, expected));
    }
    if (c.stop) {
        run.signal(SIGTSTP);
        ASSERT_TRUE(eventually([&] { return support::process_state(run.pid()) == 'T'; }));
    } else {
        run.resize(60, 20);
        ASSERT_TRUE(run.wait_for("80x24"));
    }
    const size_t mark = run.output().size();
    if (c.stop)
        run.signal(SIGCONT);
    else
        run.resize(100, 30);
    EXPECT_TRUE(shows(run, expected, mark)) << support::drawn_from(run.output(), mark).text();
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait_exit(), 0);
    expect_restored(run);
}

INSTANTIATE_TEST_SUITE_P(Faults, RedrawnWhole,
                         ::testing::Values(Waiting{"StoppedWhileTheLineIsFull", true, true},
                                           Waiting{"ResizedWhileTheLineIsFull", true, false},
                                           Waiting{"StoppedOnASetupPage", false, true},
                                           Waiting{"ResizedOnASetupPage", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
