// The whole terminal as its user meets it: the built koltra runs in an 80x25
// tmux pane (the user's terminal), hosts on exec: lines, and the test reads
// what the pane shows and what the host received.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/keys.h"
#include "support/loopback.h"
#include "support/pty_pair.h"
#include "support/ser2net.h"
#include "support/temp_dir.h"
#include "support/tmux_pane.h"

namespace {

using support::read_file;
using support::Cell;
using support::Env;
using support::Rows;
using support::TmuxPane;

using namespace support::keys;

// The IBM text display's sixteen colours.
constexpr int kPalette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                              0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
int pc(int colour) { return Cell::kRgb | kPalette[colour]; }

bool have_tmux()
{
    return support::have_program("tmux");
}

#define REQUIRE_TMUX()                                                                      \
    if (!have_tmux())                                                                       \
    GTEST_SKIP() << "tmux is not installed (scripts/install-deps.sh installs it)"

// A directory for a run, removed afterwards when the run made it.
struct RunDir {
    explicit RunDir(const std::string& given) : path(given.empty() ? support::temp_dir() : given), own(given.empty()) {}
    ~RunDir()
    {
        if (own)
            support::remove_tree(path);
    }
    std::string path;
    bool own;
};

// koltra in its own directory, in an 80x25 pane; the pane ends before the
// directory goes.
class Koltra {
public:
    explicit Koltra(const Env& env, const std::string& dir = "", const std::string& errors = "")
        : dir_(dir), pane_(support::koltra_in_pane(env, errors), 80, 25, dir_.path)
    {
    }
    const TmuxPane& pane() const { return pane_; }
    const std::string& dir() const { return dir_.path; }
    bool started() const { return pane_.wait_for(kWholeModeLine); }
    std::string row(size_t r) const
    {
        const Rows rows = pane_.rows();
        return r < rows.size() ? rows[r] : "";
    }
    // Shows a page with its hot key, presses `toggles` there and returns the
    // page as it then shows (once it shows `until`), once ESC has left it.
    Rows visit(const std::string& key, const std::string& title, const std::vector<std::string>& toggles = {},
               const std::string& until = "") const
    {
        pane_.keys({key});
        if (!pane_.wait_for(title + " Setup Mode"))
            return {};
        for (const auto& t : toggles)
            pane_.keys({t});
        if (!until.empty())
            pane_.wait_for(until);
        const Rows page = pane_.settled();
        pane_.keys({"Escape"});
        pane_.wait_until([&] { return row(0) == kWholeModeLine; });
        return page;
    }
    // F10 in terminal mode: true when koltra ended with status 0.
    bool end() const
    {
        pane_.keys({"F10"});
        return pane_.wait_for("koltra ended with 0");
    }

private:
    RunDir dir_;
    TmuxPane pane_;
};

TEST(WholeTerminal, StartsWithTheModeLineAndABlankTerminalAndF10PutsTheTerminalBack)
{
    REQUIRE_TMUX();
    Koltra k(Env{{"KOLTRA_COM1", "none"}});
    ASSERT_TRUE(k.started()) << k.pane().dump();
    const auto cells = k.pane().cells();
    ASSERT_EQ(cells.size(), 25u);
    EXPECT_EQ(k.row(0), kWholeModeLine);
    for (size_t r = 1; r < 25; ++r)
        EXPECT_EQ(k.row(r), "") << "row " << r;
    // The mode line in reverse video across the row: black on light grey;
    // the terminal light grey on black.
    ASSERT_EQ(cells[0].size(), 80u);
    EXPECT_EQ(cells[0][0].fg, pc(0));
    EXPECT_EQ(cells[0][0].bg, pc(7));
    EXPECT_EQ(cells[0][79].bg, pc(7));
    EXPECT_EQ(cells[12][40].fg, pc(7));
    EXPECT_EQ(cells[12][40].bg, pc(0));
    EXPECT_TRUE(k.pane().wait_until(
        [&] { return k.pane().format("#{cursor_x},#{cursor_y},#{cursor_flag},#{alternate_on}") == "0,1,1,1"; }))
        << k.pane().format("#{cursor_x},#{cursor_y},#{cursor_flag},#{alternate_on}");

    ASSERT_TRUE(k.end()) << k.pane().dump();
    // Back on the main screen with the modes the terminal had, and the line
    // settings of a shell.
    EXPECT_EQ(k.pane().format("#{alternate_on},#{keypad_flag},#{keypad_cursor_flag},#{cursor_flag},#{wrap_flag}"),
              "0,0,0,1,1");
    EXPECT_TRUE(k.pane().wait_for("opost icanon echo")) << k.pane().dump();
}

// Host text as the user sees it: glyphs and colours of the cells it wrote.
TEST(WholeTerminal, HostTextColoursAndLineDrawingAreDrawnAsTheirGlyphsAndColours)
{
    REQUIRE_TMUX();
    struct Case {
        const char* what;
        std::string host;  // printf format the host writes at the top left
        std::string text;  // what row 1 then shows
        size_t column;     // a cell of it
        int fg, bg;
        bool blink;
        const char* video = "vga";
        bool underline = false;
    };
    const Case cases[] = {
        {"plain", "plain", "plain", 0, pc(7), pc(0), false},
        {"bold is the bright colour", "\\033[1mbold", "bold", 0, pc(15), pc(0), false},
        {"reverse", "\\033[7mrev", "rev", 0, pc(0), pc(7), false},
        {"underline on a colour display is reverse", "\\033[4munder", "under", 0, pc(0), pc(7), false},
        {"blink", "\\033[5mblink", "blink", 0, pc(7), pc(0), true},
        {"colour parameters", "\\033[31;44mred-on-blue", "red-on-blue", 0, pc(4), pc(1), false},
        {"yellow is bright, dimmed by the next normal intensity", "\\033[33my\\033[22mb", "yb", 1, pc(6), pc(0),
         false},
        {"SGR 0 brings back the chosen colours", "\\033[33;44my\\033[0mb", "yb", 1, pc(7), pc(0), false},
        {"line drawing", "\\033(0lqwk\\033(B", "┌─┬┐", 1, pc(7), pc(0), false},
        {"line drawing, lower half", "\\033)0\\016tnux\\017\\033(0mvj", "├┼┤│└┴┘", 4, pc(7), pc(0), false},
        {"UK set", "\\033(A#\\033(B#", "£#", 0, pc(7), pc(0), false},
        {"special graphics beyond lines", "_\\033(0_~`a\\033(B_", "_ •♦░_", 3, pc(7), pc(0), false},
        // The monochrome display underlines.
        {"monochrome underline", "\\033[4munder", "under", 0, pc(7), pc(0), false, "mda", true},
        {"monochrome bold underline", "\\033[1;4mbu", "bu", 0, pc(15), pc(0), false, "mda", true},
        {"monochrome reverse", "\\033[7mrev", "rev", 0, pc(0), pc(7), false, "mda", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Koltra k(Env{{"KOLTRA_VIDEO", c.video}, {"KOLTRA_COM1", "exec:printf '" + c.host + "'; sleep 60"}});
        ASSERT_TRUE(k.pane().wait_until([&] { return k.row(1) == c.text; })) << k.pane().dump();
        const auto cells = k.pane().cells();
        ASSERT_GT(cells[1].size(), c.column);
        const Cell& cell = cells[1][c.column];
        EXPECT_EQ(cell.fg, c.fg) << std::hex << (cell.fg & 0xFFFFFF);
        EXPECT_EQ(cell.bg, c.bg) << std::hex << (cell.bg & 0xFFFFFF);
        EXPECT_EQ(cell.blink, c.blink);
        EXPECT_EQ(cell.underline, c.underline);
        EXPECT_TRUE(k.end());
    }
}

// Each page is drawn over the terminal and leaves it as it was.
TEST(WholeTerminal, EachSetupPageIsDrawnAndLeft)
{
    REQUIRE_TMUX();
    struct Page {
        const char* key;
        const char* title;
        size_t row;
        const char* item;
        const char* leave;
    };
    const Page pages[] = {
        {"F5", "Communications", 5, "   F1)  COM port  =     1", "Escape"},
        {"F6", "Video", 7, "   F2)  Foreground Color =    LIGHTGRAY", "F10"},
        {"F7", "KeyBoard", 9, "   F3)  Key Pad is set to NUMERIC", "Escape"},
        {"F8", "Emulation", 19, "   F7)  Logical Screen width is  80 columns", "F10"},
        {"F9", "File", 7, "   F2)  Logging of incoming characters is OFF", "Escape"},
    };
    Koltra k(Env{{"KOLTRA_COM1", "exec:printf 'host text\\r\\n\\033[1mbright'; sleep 60"}});
    ASSERT_TRUE(k.pane().wait_for("bright")) << k.pane().dump();
    const Rows terminal = k.pane().settled();
    const auto terminal_cells = k.pane().cells();
    const std::string cursor = k.pane().format("#{cursor_x},#{cursor_y}");
    for (const Page& p : pages) {
        SCOPED_TRACE(p.title);
        k.pane().keys({p.key});
        const std::string top = std::string(p.title) + " Setup Mode,   Use the function keys to toggle settings";
        const std::string bottom = std::string("  ESC) or F10)   Exit ") + p.title + " Setup";
        // Polled: the terminal may take the page in more than one frame.
        Rows shown;
        EXPECT_TRUE(k.pane().wait_until([&] {
            shown = k.pane().rows();
            return shown.size() == 25 && shown[0] == top && shown[p.row] == p.item && shown[24] == bottom &&
                   shown[1].empty() && k.pane().format("#{cursor_flag}") == "0";
        })) << k.pane().dump() << "(the title, the item, the leave hint, the terminal covered, no cursor)";
        // A key of no item changes nothing; the leave key brings the terminal
        // back with its colours and its cursor.
        k.pane().keys({"F8"});
        k.pane().keys({p.leave});
        EXPECT_TRUE(k.pane().wait_until([&] {
            return k.pane().rows() == terminal && k.pane().cells() == terminal_cells &&
                   k.pane().format("#{cursor_x},#{cursor_y},#{cursor_flag}") == cursor + ",1";
        })) << support::row_diff(k.pane().rows(), terminal) << k.pane().dump();
    }
    EXPECT_TRUE(k.end());
}

// Settings changed on the pages, saved on the File page, are those of the
// next start; logging switched on there writes the log at F10.
TEST(WholeTerminal, SettingsSavedOnTheFilePageAreReadAtTheNextStartAndTheLogIsWrittenAtF10)
{
    REQUIRE_TMUX();
    const RunDir run_dir("");
    const std::string& dir = run_dir.path;
    const std::string host = "exec:stty raw -echo; printf 'ready\\r\\n'; head -c 2 >got; printf 'logged text\\r\\n'; sleep 60";
    {
        Koltra k(Env{{"KOLTRA_COM1", host}}, dir);
        ASSERT_TRUE(k.pane().wait_for("ready")) << k.pane().dump();
        k.visit("F5", "Communications", {"F2", "F3"});  // 4800 bit/s, even parity
        k.visit("F6", "Video", {"F3"});                  // background blue
        k.visit("F7", "KeyBoard", {"F1"});               // Backspace sends BS
        k.visit("F8", "Emulation", {"F3"});              // auto wrap on
        const Rows file = k.visit("F9", "File", {"F2", "F1"}, "*DONE*");  // logging on, saved
        ASSERT_EQ(file.size(), 25u) << k.pane().dump();
        EXPECT_EQ(file[5], "   F1)  Save Setup to 'KOLTRA.SET'  *DONE*");
        EXPECT_EQ(file[7], "   F2)  Logging incoming characters to 'KOLTRA.LOG'");
        ASSERT_EQ(k.row(0), kWholeModeLine) << k.pane().dump();
        k.pane().keys({"BSpace", "x"});
        ASSERT_TRUE(k.pane().wait_for("logged text")) << k.pane().dump();
        EXPECT_EQ(read_file(dir + "/got"), "\bx");
        EXPECT_TRUE(k.end());
        EXPECT_EQ(read_file(dir + "/KOLTRA.LOG"), "logged text\r\n") << "what came after logging began";
    }
    struct stat st{};
    ASSERT_EQ(::stat((dir + "/KOLTRA.SET").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 512);
    {
        Koltra k(Env{{"KOLTRA_COM1", "exec:printf 'second run'; sleep 60"}}, dir);
        ASSERT_TRUE(k.pane().wait_for("second run")) << k.pane().dump();
        const auto cells = k.pane().cells();
        EXPECT_EQ(cells[1][0].bg, pc(1)) << "blue background";
        const struct {
            const char* key;
            const char* title;
            size_t row;
            const char* line;
        } shown[] = {
            {"F5", "Communications", 7, "   F2)  Baud rate =  4800"},
            {"F5", "Communications", 9, "   F3)  Parity =     EVEN"},
            {"F6", "Video", 9, "   F3)  Background Color =         BLUE"},
            {"F7", "KeyBoard", 5, "   F1)  BackSpace Interpretation = BACKSPACE"},
            {"F8", "Emulation", 11, "   F3)  Auto Wrap mode is ON"},
            {"F9", "File", 7, "   F2)  Logging incoming characters to 'KOLTRA.LOG'"},
        };
        for (const auto& s : shown) {
            const Rows page = k.visit(s.key, s.title, {}, s.line);
            ASSERT_EQ(page.size(), 25u) << k.pane().dump();
            EXPECT_EQ(page[s.row], s.line);
        }
        EXPECT_TRUE(k.end());
        EXPECT_EQ(read_file(dir + "/KOLTRA.LOG"), "logged text\r\nsecond run") << "logging from the start, appended";
    }
}

// The host asks the terminal who it is: a VT100 with the advanced video option.
TEST(WholeTerminal, IdentificationAnswerReachesTheHost)
{
    REQUIRE_TMUX();
    for (const char* ask : {"\\033[c", "\\033[0c", "\\033Z"}) {
        SCOPED_TRACE(ask);
        Koltra k(Env{{"KOLTRA_COM1", std::string("exec:stty raw -echo; printf '") + ask +
                                         "'; head -c 7 >answer; printf 'answered'; sleep 60"}});
        ASSERT_TRUE(k.pane().wait_for("answered")) << k.pane().dump();
        EXPECT_EQ(read_file(k.dir() + "/answer"), "\x1b[?1;2c");
        EXPECT_TRUE(k.end());
    }
}

// Keys typed in the user's terminal reach the host as a VT100 sends them,
// in the modes the host set. Keys are named as tmux names them, so that a
// real terminal makes their bytes; the bytes of other terminal types'
// entries are Session's table.
TEST(WholeTerminal, KeysReachTheHostAsVt100Bytes)
{
    REQUIRE_TMUX();
    struct Key {
        const char* name;
        std::string numeric, application;
    };
    const Key keys[] = {
        {"Up", "\x1b[A", "\x1bOA"},     {"Down", "\x1b[B", "\x1bOB"},    {"Right", "\x1b[C", "\x1bOC"},
        {"Left", "\x1b[D", "\x1bOD"},   {"F1", "\x1bOP", "\x1bOP"},      {"F2", "\x1bOQ", "\x1bOQ"},
        {"F3", "\x1bOR", "\x1bOR"},     {"F4", "\x1bOS", "\x1bOS"},      {"BSpace", "\x7f", "\x7f"},
        {"KP0", "0", "\x1bOp"},         {"KP1", "1", "\x1bOq"},          {"KP5", "5", "\x1bOu"},
        {"KP9", "9", "\x1bOy"},         {"KP.", ".", "\x1bOn"},          {"KP*", "-", "\x1bOm"},
        {"KP-", ",", "\x1bOl"},         {"KP+", "\r", "\x1bOM"},         {"KPEnter", "\r", "\x1bOM"},
        // Keys a VT100 does not have send nothing (no NUL), and a character
        // whose UTF-8 holds 0x9B is no CSI: the keys after them arrive as
        // they are.
        {"Home", "", ""},               {"End", "", ""},                 {"PPage", "", ""},
        {"NPage", "", ""},              {"IC", "", ""},                  {"DC", "", ""},
        {"BTab", "", ""},               {"C-Up", "", ""},                {"M-Left", "", ""},
        {"F11", "", ""},                {"F12", "", ""},                 {"S-F2", "", ""},
        {"C-Space", std::string(1, '\0'), std::string(1, '\0')},
        {"\u011b", "", ""},              {"\u255b", "\xbe", "\xbe"},
        {"Enter", "\r", "\r"},          {"a", "a", "a"},
    };
    // The host sets the modes (cursor keys and keypad) before it listens, or
    // the Keyboard page sets the keypad's.
    const struct {
        const char* what;
        std::string host_modes;
        bool keypad_page;
        bool cursor_application, keypad_application;
    } phases[] = {
        {"numeric modes", "\\033[?1l\\033>", false, false, false},
        {"application modes from the host", "\\033[?1h\\033=", false, true, true},
        {"application keypad from the Keyboard page", "", true, false, true},
    };
    for (const auto& phase : phases) {
        SCOPED_TRACE(phase.what);
        Koltra k(Env{{"KOLTRA_COM1", "exec:stty raw -echo; printf '" + phase.host_modes + "ready'; exec cat >got"}});
        ASSERT_TRUE(k.pane().wait_for("ready")) << k.pane().dump();
        if (phase.keypad_page) {
            const Rows page = k.visit("F7", "KeyBoard", {"F3"}, "APPLICATION");
            ASSERT_EQ(page.size(), 25u) << k.pane().dump();
            EXPECT_EQ(page[9], "   F3)  Key Pad is set to APPLICATION");
        }
        std::string expected;
        for (const Key& key : keys) {
            SCOPED_TRACE(key.name);
            // F12 is the machine key: twice, the machine's prompt is opened
            // and left, and nothing reaches the host.
            if (std::string(key.name) == "F12")
                k.pane().keys({key.name, key.name});
            else
                k.pane().keys({key.name});
            const bool cursor_key = std::string(key.numeric).compare(0, 2, "\x1b[") == 0;
            const bool application = cursor_key ? phase.cursor_application : phase.keypad_application;
            expected += application ? key.application : key.numeric;
            k.pane().wait_until([&] { return read_file(k.dir() + "/got").size() >= expected.size(); }, 2000);
            ASSERT_EQ(read_file(k.dir() + "/got"), expected);
        }
        // Esc typed just before a cursor key (vi's way out of insert mode and on).
        k.pane().keys({"Escape", "Up"});
        expected += phase.cursor_application ? "\x1b\x1bOA" : "\x1b\x1b[A";
        k.pane().wait_until([&] { return read_file(k.dir() + "/got").size() >= expected.size(); }, 2000);
        EXPECT_EQ(read_file(k.dir() + "/got"), expected);
        EXPECT_TRUE(k.end());
    }
}

// The line koltra talks on is the port chosen on the Communications page:
// F1 there and ESC switch between COM1 and COM2, each with its own wiring.
// `com2` is what COM2's host received; `talk` makes it write `text`.
struct Com2Host {
    std::function<std::string()> received;
    std::function<void(const std::string&)> talk;
};

void expect_ports_switch(Koltra& k, const Com2Host& com2)
{
    const std::string com1_got = k.dir() + "/com1";
    ASSERT_TRUE(k.pane().wait_for("com1-host")) << k.pane().dump();
    com2.talk("com2-host");  // waits on COM2's line until the port is opened
    k.pane().type("a");
    ASSERT_TRUE(k.pane().wait_until([&] { return read_file(com1_got) == "a"; })) << read_file(com1_got);
    EXPECT_FALSE(k.pane().wait_for("com2-host", 200)) << "COM2's line is not read before it is chosen";

    const Rows page = k.visit("F5", "Communications", {"F1"}, "COM port  =     2");
    ASSERT_EQ(page.size(), 25u) << k.pane().dump();
    EXPECT_EQ(page[5], "   F1)  COM port  =     2");
    EXPECT_TRUE(k.pane().wait_for("com2-host")) << k.pane().dump();
    k.pane().type("bc");
    EXPECT_TRUE(k.pane().wait_until([&] { return com2.received() == "bc"; })) << com2.received();
    EXPECT_EQ(read_file(com1_got), "a") << "COM1's host hears nothing";

    k.visit("F5", "Communications", {"F1"}, "COM port  =     1");
    k.pane().type("d");
    EXPECT_TRUE(k.pane().wait_until([&] { return read_file(com1_got) == "ad"; })) << read_file(com1_got);
    EXPECT_EQ(com2.received(), "bc");
    EXPECT_TRUE(k.end()) << k.pane().dump();
}

const char* const kCom1Host = "exec:stty raw -echo; printf 'com1-host'; exec cat >com1";

// COM2 wired to a new pseudo-terminal, another program on its other end.
TEST(WholeTerminal, Com2OnAPtyDrivenByAnotherProgramTalksOnceChosen)
{
    REQUIRE_TMUX();
    const RunDir run_dir("");
    const std::string& dir = run_dir.path;
    const std::string errors = dir + "/errors";
    Koltra k(Env{{"KOLTRA_COM1", kCom1Host}, {"KOLTRA_COM2", "pty"}}, dir, errors);
    ASSERT_TRUE(k.started()) << k.pane().dump();
    const std::string prefix = "koltra: COM2 is on ";
    const std::string said = read_file(errors);
    ASSERT_EQ(said.compare(0, prefix.size(), prefix), 0) << said;
    const std::string path = said.substr(prefix.size(), said.find('\n') - prefix.size());
    // The other program: a shell on the pty's other end, which writes what it
    // is told to (through a fifo) and keeps what it reads.
    const std::string fifo = dir + "/say";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const pid_t other = ::fork();
    if (other == 0) {
        const std::string script = "exec 2>/dev/null; stty raw -echo; cat " + support::shell_quoted(fifo) + " & exec cat >" +
                                   support::shell_quoted(dir + "/com2");
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
        ::dup2(fd, 0);
        ::dup2(fd, 1);
        ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const int say = ::open(fifo.c_str(), O_WRONLY);
    expect_ports_switch(k, {[&] { return read_file(dir + "/com2"); },
                            [&](const std::string& text) {
                                [[maybe_unused]] ssize_t n = ::write(say, text.data(), text.size());
                            }});
    ::close(say);
    ::kill(other, SIGTERM);
    ::waitpid(other, nullptr, 0);
}

// COM2 wired to a terminal server on TCP.
TEST(WholeTerminal, Com2OnTcpTalksToTheServerOnceChosen)
{
    REQUIRE_TMUX();
    support::Loopback server;
    ASSERT_TRUE(server.ok);
    Koltra k(Env{{"KOLTRA_COM1", kCom1Host}, {"KOLTRA_COM2", server.wiring()}});
    const int peer = ::accept(server.fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ::fcntl(peer, F_SETFL, O_NONBLOCK);
    std::string got;
    expect_ports_switch(k, {[&] {
                                char buf[64];
                                ssize_t n;
                                while ((n = ::read(peer, buf, sizeof buf)) > 0)
                                    got.append(buf, static_cast<size_t>(n));
                                return got;
                            },
                            [&](const std::string& text) {
                                [[maybe_unused]] ssize_t n = ::write(peer, text.data(), text.size());
                            }});
    ::close(peer);
}

// The line format chosen on the Communications page is the serial device's
// once the page is left.
TEST(WholeTerminal, LineSettingsFromTheCommunicationsPageReachASerialDevice)
{
    REQUIRE_TMUX();
    const support::PtyPair device;  // its slave kept: the device stays while koltra reopens it
    ASSERT_GE(device.master, 0);
    const int master = device.master;
    const std::string& path = device.path;
    Koltra k(Env{{"KOLTRA_COM1", path}});
    ASSERT_TRUE(k.started()) << k.pane().dump();
    const auto line = [&] {
        termios t{};
        ::tcgetattr(master, &t);
        return t;
    };
    const auto speed = [&] {
        const termios t = line();
        return ::cfgetospeed(&t);
    };
    ASSERT_TRUE(k.pane().wait_until([&] { return speed() == B2400; }));
    // 9600 bit/s, 2 stop bits (a pseudo-terminal keeps 8 data bits and no
    // parity whatever it is told).
    k.visit("F5", "Communications", {"F2", "F2", "F5"}, "Stop bits =    2");
    EXPECT_TRUE(k.pane().wait_until([&] { return speed() == B9600; }));
    EXPECT_TRUE(line().c_cflag & CSTOPB);
    ASSERT_EQ(::write(master, "from-the-device", 15), 15);
    EXPECT_TRUE(k.pane().wait_for("from-the-device")) << k.pane().dump();
    EXPECT_TRUE(k.end());
}

// A terminal server's port that follows the line: the rate chosen on the
// Communications page reaches ser2net's serial port through RFC 2217.
TEST(WholeTerminal, LineSettingsFromTheCommunicationsPageReachATerminalServersPort)
{
    REQUIRE_TMUX();
    const support::Ser2net server;
    if (!server.ok)
        GTEST_SKIP() << server.why;
    const auto speed = [&] { return server.rate(); };
    Koltra k(Env{{"KOLTRA_COM1", server.wiring()}});
    ASSERT_TRUE(k.started()) << k.pane().dump();
    // ser2net's own 9600 until the program's 2400 arrives.
    ASSERT_TRUE(k.pane().wait_until([&] { return speed() == 2400; })) << speed();
    k.visit("F5", "Communications", {"F2", "F2", "F5"}, "Stop bits =    2");
    EXPECT_TRUE(k.pane().wait_until([&] { return speed() == 9600; })) << speed();
    EXPECT_TRUE(server.two_stop_bits());
    ASSERT_EQ(::write(server.master, "from-the-port", 13), 13);
    EXPECT_TRUE(k.pane().wait_for("from-the-port")) << k.pane().dump();
    EXPECT_TRUE(k.end());
}

}  // namespace
