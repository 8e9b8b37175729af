// Whole runs in a pseudo-terminal, as a user runs koltra: the wiring forms,
// the refusals before the screen, the screen in the terminal, and the
// terminal put back after F10, a fatal error and SIGTERM.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/koltra.h"
#include "support/files.h"
#include "support/keys.h"
#include "support/session_of.h"
#include "support/setup_file.h"
#include "support/shell.h"
#include "support/terminal_checks.h"
#include "support/loopback.h"
#include "support/pty_pair.h"
#include "support/temp_dir.h"
#include "support/terminal_run.h"
#include "world/session.h"

namespace {

using support::read_file;
using support::Env;
using support::expect_restored;
using support::TerminalRun;

using namespace support::keys;

TEST(Session, F10EndsWithStatus0AndTheTerminalRestored)
{
    TerminalRun run(Env{{"KOLTRA_COM1", "none"}});
    ASSERT_TRUE(run.wait_for(kModeLine)) << run.output();
    EXPECT_NE(run.output().find("\x1b="), std::string::npos) << "application keypad";
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
    expect_restored(run);
    EXPECT_EQ(run.errors(), "");
}

TEST(Session, CommandLineIsIgnored)
{
    Env env{{"KOLTRA_COM1", "none"}};
    env.args = {"-x", "KOLTRA.SET", "/dev/ttyS0", "--help"};
    TerminalRun run(env);
    ASSERT_TRUE(run.wait_for(kModeLine)) << run.output();
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
    expect_restored(run);
    EXPECT_EQ(run.errors(), "");
}

TEST(Session, SigtermAndSighupEndTheOrderlyWay)
{
    for (int signo : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signo);
        TerminalRun run(Env{{"KOLTRA_COM1", "none"}});
        ASSERT_TRUE(run.wait_for(kModeLine));
        run.signal(signo);
        EXPECT_EQ(run.wait_exit(), 0);
        expect_restored(run);
    }
}

TEST(Session, FatalErrorIsPrintedOnStderrAfterTheTerminalIsRestored)
{
    TerminalRun run([] {
        return support::session_of([] {
            koltra::KOLTRAInit();
            koltra::badexit("Error writing setup file");
            return 0;
        });
    });
    EXPECT_EQ(run.wait_exit(10000), 1);
    expect_restored(run);
    EXPECT_EQ(run.errors(), "koltra: Error writing setup file\n");
}

TEST(Session, CrashStillPutsTheTerminalBack)
{
    TerminalRun run([] {
        return support::session_of([] {
            std::abort();
            return 0;
        });
    });
    EXPECT_EQ(run.wait_exit(), 128 + SIGABRT);
    expect_restored(run);
}

TEST(Session, ExecHostTalksThroughCom1)
{
    TerminalRun run(Env{{"KOLTRA_COM1", "exec:stty -echo; echo host-is-$TERM; read l; echo got-$l; sleep 5"}});
    ASSERT_TRUE(run.wait_for("host-is-vt100")) << run.output();
    run.type("abc\r");
    EXPECT_TRUE(run.wait_for("got-abc")) << run.output();
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
}

// A setup file with the default line (COM1, 2400, 8N1) and screen and the
// keypad in application mode.
std::string setup_with_application_keypad()
{
    std::string f(512, '\0');
    f[0] = 1;                                // COM1
    f[2] = static_cast<char>(2400 & 0xFF);   // 2400 bit/s
    f[3] = static_cast<char>(2400 >> 8);
    f.replace(4, 4, "NONE");
    f[9] = 8;                                // data bits
    f[11] = 1;                               // stop bits
    f[128 + 1] = 7;                          // white on black
    f[256 + 2] = 1;                          // application keypad
    f[384 + 8] = 1;                          // cursor visible
    f[384 + 12] = 80;                        // 80 columns
    return f;
}

struct TypedKey {
    std::string typed, sent;
};

// Keys typed in the user's terminal reach a host on COM1 as the VT100 sends
// them, with the keypad in application mode.
void expect_keys_reach_the_host(const std::string& term, const std::vector<TypedKey>& keys)
{
    SCOPED_TRACE(term);
    const support::TempDir dir;
    const std::string got = dir / "got";
    const std::string setup = dir / "KOLTRA.SET";
    std::ofstream(setup, std::ios::binary) << setup_with_application_keypad();
    TerminalRun run(Env{{"TERM", term}, {"KOLTRA_COM1", "exec:stty raw -echo; echo ready; exec cat > " + support::shell_quoted(got)}},
                    100, 30, dir);
    ASSERT_TRUE(run.wait_for("ready")) << run.output();
    std::string expected;
    for (const TypedKey& k : keys) {
        // One key at a time, so that each is read as one key.
        run.type(k.typed);
        expected += k.sent;
        for (int i = 0; i < 200 && read_file(got).size() < expected.size(); ++i)
            ::usleep(10000);
        EXPECT_EQ(read_file(got), expected);
    }
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
}

// The bytes each terminal type's entry gives its keys, typed as they stand
// with the keypad in application mode; the keys of a real terminal, in the
// modes a host or the Keyboard page sets, are WholeTerminal's table.
TEST(Session, KeysReachTheHostAsVt100Bytes)
{
    const std::string nul(1, '\0');
    expect_keys_reach_the_host("xterm-256color", {
        {"ls\r", "ls\r"},
        {"\x7f", "\x7f"},                                        // Backspace: DEL
        {"\x08", "\x08"},                                        // Ctrl+H
        {"\x03\x1c\x1d\x1e\x1f", "\x03\x1c\x1d\x1e\x1f"},  // Ctrl+C \\ ] ^ _
        {nul, nul},                                                // Ctrl+Space
        {"\x1b:", "\x1b:"},                                      // Esc typed just before :
        {"\x1bOP", "\x1bOP"},                                    // F1: PF1
        {"\x1bOS", "\x1bOS"},                                    // F4: PF4
        {"\x1b[A", "\x1b[A"},                                    // Up
        {"\x1bOw", "\x1bOw"},                                    // keypad 7
        {"\x1bOp", "\x1bOp"},                                    // keypad 0
        {"\x1bOn", "\x1bOn"},                                    // keypad .
        {"\x1bOj", "\x1bOm"},                                    // keypad *: VT100 -
        {"\x1bOm", "\x1bOl"},                                    // keypad -: VT100 comma
        {"\x1bOk", "\x1bOM"},                                    // keypad +: VT100 Enter
        {"\x1bOM", "\x1bOM"},                                    // keypad Enter
        {"\x1b[15~", ""},                                         // F5: the page, nothing sent
        {"\x1b[21~", ""},                                         // F10: leaves the page
        // Keys a VT100 does not have send nothing; the text after them shows
        // that no byte came instead.
        {"\x1b[H", ""},                                           // Home
        {"\x1b[F", ""},                                           // End
        {"\x1b[5~", ""},                                          // PgUp
        {"\x1b[6~", ""},                                          // PgDn
        {"\x1b[2~", ""},                                          // Ins
        {"\x1b[3~", ""},                                          // Del
        {"\x1b[Z", ""},                                           // Shift+Tab
        {"\x1b[1;5A", ""},                                        // Ctrl+Up
        {"\x1b[1;3D", ""},                                        // Alt+Left
        {"\x1b[23~", ""},                                         // F11
        {"\x1b[24~\x1b[24~", ""},  // F12 twice: the machine's prompt opened and left
        {"\x1b[1;2P", ""},                                        // Shift+F1
        {"x", "x"},
        // A character whose UTF-8 holds 0x9B is no CSI.
        {"\xc4\x9bhello", "hello"},                               // ě (no PC key), then hello
        {"\xe2\x95\x9b" "a", "\xbe" "a"},                        // ╛: its code page 437 byte
    });
    expect_keys_reach_the_host("linux", {
        {"\x1b[[A", "\x1bOP"},                                   // F1: PF1
        {"\x1bOP", "\x1bOP"},                                    // NumLock: PF1
        {"\x1bOQ", "\x1bOQ"},                                    // keypad /: PF2
        {"\x1bOS", "\x1bOS"},                                    // keypad -: PF4
        {"\x1bOl", "\x1bOl"},                                    // keypad +: VT100 comma
        {"\x1bOM", "\x1bOM"},                                    // keypad Enter
        {"\x1bOu", "\x1bOu"},                                    // keypad 5
        {"\x1b[[E", ""},                                          // F5
        {"\x1b[21~", ""},                                         // F10: leaves the page
        {"\x1b[1~", ""},                                          // Home
        {"\x1b[6~", ""},                                          // PgDn
        {"x", "x"},
    });
    expect_keys_reach_the_host("tmux-256color", {
        {"\x1bOP", "\x1bOP"},                                    // F1: PF1
        {"\x1bOA", "\x1b[A"},                                    // Up
        {"\x1bOy", "\x1bOy"},                                    // keypad 9
        {"\x1bOk", "\x1bOM"},                                    // keypad +: VT100 Enter
        {"\x1b[15;2~", ""},                                       // Shift+F5: no hot key, no key
        {"\x1b[21;5~", "\x1bOp"},                                // Ctrl+F10: keypad 0
    });
}

TEST(Session, BellFromTheHostRingsTheTerminalsBell)
{
    TerminalRun run(Env{{"KOLTRA_COM1", "exec:printf 'ring\\007'; sleep 5"}});
    ASSERT_TRUE(run.wait_for("ring"));
    EXPECT_TRUE(run.wait_for("\a"));
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
}

// A stream of BELs, as in a binary shown with cat, goes by without holding
// the screen, and the terminal rings once for the tone they make together
// (a terminal without a title, so that every BEL written is a ring).
TEST(Session, BellStreamRingsTheTerminalOncePerTone)
{
    const std::string bels(100, '\a');
    TerminalRun run(Env{{"TERM", "linux"}, {"KOLTRA_COM1", "exec:printf 'ring" + bels + "done'; sleep 5"}});
    ASSERT_TRUE(run.wait_for("ring"));
    const size_t from = run.output().find("ring");
    ASSERT_TRUE(run.wait_for("done", 2000, from)) << "100 BELs of 125 ms each held the screen";
    ASSERT_TRUE(run.wait_for("\a", support::kWaitMs, from));
    run.wait_for("never shown", 300);  // the tone is over: no ring can follow
    const std::string after = run.output().substr(from);
    EXPECT_EQ(std::count(after.begin(), after.end(), '\a'), 1);
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
}

// The key click is a tone of 5 ms: the user's terminal does not ring for it
// (a terminal without a title, so that every BEL written is a ring).
TEST(Session, KeyClickDoesNotRingTheTerminal)
{
    TerminalRun run(Env{{"TERM", "linux"}, {"KOLTRA_COM1", "exec:stty raw -echo; printf ready; cat"}});
    ASSERT_TRUE(run.wait_for("ready"));
    run.type("\x1b[18~");  // F7, the Keyboard page
    ASSERT_TRUE(run.wait_for("KeyClick"));
    ASSERT_TRUE(run.wait_for("OFF", support::kWaitMs, run.output().rfind("KeyClick")));
    const size_t off = run.output().size();
    run.type("\x1b[[B");  // F2: only the changed cells are drawn, "N "
    ASSERT_TRUE(run.wait_for("N ", support::kWaitMs, off));
    const size_t from = run.output().size();
    run.type("\x1b");
    ASSERT_TRUE(run.wait_for("ready", support::kWaitMs, from)) << "the terminal screen is back";
    for (const char* key : {"k", "l", "i", "c", "k"}) {
        const size_t mark = run.output().size();
        run.type(key);
        ASSERT_TRUE(run.wait_for(key, support::kWaitMs, mark));
    }
    run.wait_for("never shown", 100);
    const std::string after = run.output().substr(from);
    EXPECT_EQ(std::count(after.begin(), after.end(), '\a'), 0);
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
}

TEST(Session, HostThatEndsLeavesTheTerminalRunningUntilF10)
{
    TerminalRun run(Env{{"KOLTRA_COM1", "exec:echo bye-now"}});
    ASSERT_TRUE(run.wait_for("bye-now"));
    run.type("typed into a quiet line");
    EXPECT_EQ(run.wait_exit(300), -1) << "still running";
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
}

TEST(Session, DefaultCom1IsTheUsersShell)
{
    TerminalRun run(Env{{"SHELL", "/bin/sh"}});
    ASSERT_TRUE(run.wait_for(kModeLine));
    run.type("echo $((6*7))-from-sh\r");
    EXPECT_TRUE(run.wait_for("42-from-sh")) << run.output();
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
}

TEST(Session, PtyWiringNamesItsOtherEndBeforeTheScreen)
{
    TerminalRun run(Env{{"KOLTRA_COM2", "none"}, {"KOLTRA_COM1", "pty"}});
    ASSERT_TRUE(run.wait_for(kModeLine));
    // The name is on stderr; the run is still going, so read it as it comes.
    const std::string err = run.first_error_line();
    const std::string prefix = "koltra: COM1 is on ";
    ASSERT_EQ(err.compare(0, prefix.size(), prefix), 0) << err;
    const std::string path = err.substr(prefix.size());
    const int other = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0) << path;
    ASSERT_EQ(::write(other, "from-the-other-end", 18), 18);
    EXPECT_TRUE(run.wait_for("from-the-other-end"));
    run.type("k");
    char c = 0;
    EXPECT_EQ(::read(other, &c, 1), 1);
    EXPECT_EQ(c, 'k');
    ::close(other);
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
}

TEST(Session, TcpWiringReachesATerminalServer)
{
    support::Loopback server;
    ASSERT_TRUE(server.ok);
    TerminalRun run(Env{{"KOLTRA_COM1", server.wiring()}});
    const int peer = ::accept(server.fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(::write(peer, "router> ", 8), 8);
    EXPECT_TRUE(run.wait_for("router>"));
    run.type("x");
    char c = 0;
    EXPECT_EQ(::read(peer, &c, 1), 1);
    EXPECT_EQ(c, 'x');
    ::close(peer);  // the server hangs up: the line goes quiet, the terminal goes on
    run.type("y");
    EXPECT_EQ(run.wait_exit(200), -1);
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
}

TEST(Session, DeviceWiringReceivesTheDefaultLine)
{
    const support::PtyPair device;
    const int master = device.master;
    TerminalRun run(Env{{"KOLTRA_COM1", device.path}});
    ASSERT_EQ(::write(master, "from-the-device", 15), 15);
    // Shown once the program has opened the port, not lost before it.
    EXPECT_TRUE(run.wait_for("from-the-device"));
    termios t{};
    ASSERT_EQ(::tcgetattr(master, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B2400));
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
    ASSERT_EQ(::tcgetattr(master, &t), 0);
    EXPECT_TRUE(t.c_lflag & ICANON) << "the device's own settings are back";
}

TEST(Session, SmallTerminalGetsAMessageUntilItGrows)
{
    // Auto-wrap is off: a line wider than the terminal would be cut short.
    TerminalRun run(Env{{"KOLTRA_COM1", "none"}}, 60, 20);
    ASSERT_TRUE(run.wait_for("koltra needs a terminal of at least 80x24; this one is\x1b[2;1H60x20. Make it larger, "
                             "or press F10 to end koltra."))
        << run.output();
    EXPECT_EQ(run.output().find(kModeLine), std::string::npos);
    const size_t mark = run.output().size();
    run.resize(80, 25);
    EXPECT_TRUE(run.wait_for(kModeLine, 5000, mark));
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
}

TEST(Session, WiringThatCannotBeOpenedIsRefusedBeforeTheScreen)
{
    const support::PtyPair device;
    const std::string& held = device.path;
    ASSERT_EQ(::flock(device.keep, LOCK_EX | LOCK_NB), 0);
    struct {
        Env env;
        std::string message;
    } const cases[] = {
        {Env{{"KOLTRA_COM1", "COM1"}},
         "koltra: KOLTRA_COM1=COM1: not one of exec:CMD, a device path, tcp:HOST:PORT, telnet:HOST:PORT, pty[:PATH] or none\n"},
        {Env{{"KOLTRA_COM2", "/dev/ttyUSB99"}},
         "koltra: KOLTRA_COM2=/dev/ttyUSB99: cannot open: No such file or directory\n"},
        {Env{{"KOLTRA_COM1", "/dev/null"}},
         "koltra: KOLTRA_COM1=/dev/null: not a serial device: Inappropriate ioctl for device\n"},
        {Env{{"KOLTRA_COM1", held}},
         "koltra: KOLTRA_COM1=" + held + ": in use by another program (the device is locked)\n"},
        {Env{{"KOLTRA_COM1", "/dev/ttyS0,spd_ludicrous"}},
         "koltra: KOLTRA_COM1=/dev/ttyS0,spd_ludicrous: unknown device option 'spd_ludicrous' (known: "
         "spd_normal, spd_hi, spd_vhi, spd_shi, spd_warp, baud_base=N)\n"},
        {Env{{"KOLTRA_COM1", "tcp:127.0.0.1:1"}},
         "koltra: KOLTRA_COM1=tcp:127.0.0.1:1: cannot connect: Connection refused\n"},
        {Env{{"KOLTRA_VIDEO", "hercules"}},
         "koltra: KOLTRA_VIDEO=hercules: not one of vga, mcga, ega, cga or mda\n"},
        {Env{{"KOLTRA_MULTITASKER", "yes"}}, "koltra: KOLTRA_MULTITASKER=yes: expected 1 or 0\n"},
        {Env{{"TERM", "dumb"}}, "koltra: TERM=dumb: the terminal cannot place its cursor\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        TerminalRun run(c.env);
        EXPECT_EQ(run.wait_exit(), 2);
        EXPECT_EQ(run.errors(), c.message);
        EXPECT_EQ(run.output().find("\x1b[?1049h"), std::string::npos) << "no screen was drawn";
    }
}

// Writes in `dir` a KOLTRA.SET that puts the screen in yellow on blue (the
// mode line then in light blue on brown), everything else as without a file.
// Host text in the normal rendition has the colour without its intensity
// (bold adds it), so the host line is brown on blue.
void make_yellow_on_blue(const support::TempDir& dir)
{
    support::SetupFile file;
    file.forecolor = 14;  // yellow
    file.backcolor = 1;   // blue
    std::ofstream(dir / "KOLTRA.SET", std::ios::binary) << file.bytes();
}

// True when `text` is shown in `rendition`: the attribute sequence (which
// begins with `lead`) set last before it is that one.
bool shown_in(const std::string& out, const std::string& text, const std::string& lead, const std::string& rendition)
{
    const size_t at = out.find(text);
    const size_t from = at == std::string::npos ? at : out.rfind(lead, at);
    return from != std::string::npos && out.compare(from, rendition.size(), rendition) == 0;
}

TEST(Session, EachTerminalDrawsTheModeLineAndAColouredHostLineItsOwnWay)
{
    struct {
        Env env;
        const char* lead;  // how its attribute sequences begin
        const char* mode_line;
        const char* host_line;
        std::regex never;  // sequences the terminal does not know
        std::string errors;
    } const cases[] = {
        // Eight colours: the bright foregrounds as bold.
        {Env{{"TERM", "linux"}}, "\x1b[0;10", "\x1b[0;10;1m\017\x1b[34m\x1b[43m", "\x1b[0;10m\017\x1b[33m\x1b[44m",
         std::regex("\x1b\\[(\\?1049h|9[0-7]m|38;)"), ""},
        // No colours: reverse where the background is the lighter.
        {Env{{"TERM", "vt100"}}, "\x1b[0", "\x1b[0;1;7m\017", "\x1b[0m\017",
         std::regex("\x1b\\[(\\?1049h|\\?25l|[349][0-7]m|38;)"), ""},
        {Env{{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}}, "\x1b(B",
         "\x1b(B\x1b[0m\x1b[38;2;85;85;255m\x1b[48;2;170;85;0m", "\x1b(B\x1b[0m\x1b[38;2;170;85;0m\x1b[48;2;0;0;170m",
         std::regex("\x1b\\[38;5;"), ""},
        {Env{{"TERM", "koltra-made-up"}}, "\x1b[0", "\x1b[0m\x1b[94m\x1b[43m", "\x1b[0m\x1b[33m\x1b[44m",
         std::regex("\x1b\\(B"),
         "koltra: TERM=koltra-made-up has no terminfo entry; drawing with xterm's sequences\n"},
    };
    const support::TempDir dir;
    make_yellow_on_blue(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env.set.front().second);
        Env env = c.env;
        env.set.emplace_back("KOLTRA_COM1", "exec:echo HOST-LINE; sleep 5");
        TerminalRun run(env, 100, 30, dir);
        ASSERT_TRUE(run.wait_for("HOST-LINE")) << run.output();
        ASSERT_TRUE(run.wait_for(kModeLine)) << run.output();
        EXPECT_TRUE(shown_in(run.output(), kModeLine, c.lead, c.mode_line)) << run.output();
        EXPECT_TRUE(shown_in(run.output(), "HOST-LINE", c.lead, c.host_line)) << run.output();
        run.type(kF10);
        EXPECT_EQ(run.wait_exit(), 0);
        EXPECT_FALSE(std::regex_search(run.output(), c.never));
        EXPECT_EQ(run.errors(), c.errors);
    }
}

}  // namespace

