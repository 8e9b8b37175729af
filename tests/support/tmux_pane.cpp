/*
 * Shows a program's screen as tmux understood it, by running one short tmux client per question.
 * The constructor starts a detached server on a private socket and the destructor kills it; the
 * socket's path is the object's whole state, so the methods in between stay const. cells() turns a
 * capture with escape sequences into glyphs and renditions through parse_row and apply_sgr, and
 * rows(), wait_for(), settled() and dump() build on it. koltra_in_pane makes the command line for
 * such a pane, and row_diff compares two screens as text.
 */
#include "support/tmux_pane.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

extern char** environ;

namespace support {

namespace {

// The pane's own server is spoken to in UTF-8, whatever the test's locale.
std::vector<std::string> tmux_environment()
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("LC_ALL=", 0) == 0 || v.rfind("TMUX=", 0) == 0 || v.rfind("TMUX_PANE=", 0) == 0)
            continue;
        env.push_back(v);
    }
    env.emplace_back("LC_ALL=C.UTF-8");
    return env;
}

// Runs a program with `args` (no shell) and returns its standard output.
std::string run(const std::vector<std::string>& args)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return "";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    static const std::vector<std::string> env_strings = tmux_environment();
    std::vector<char*> envp;
    for (const auto& e : env_strings)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    std::string s;
    // A non-zero result means that nothing was started, so there is nothing to read or reap. The
    // output is read before waitpid, as a child facing a full pipe would not end.
    if (rc == 0) {
        char buf[8192];
        ssize_t n;
        while ((n = ::read(out[0], buf, sizeof buf)) > 0)
            s.append(buf, static_cast<size_t>(n));
        ::waitpid(pid, nullptr, 0);
    }
    ::close(out[0]);
    return s;
}

// The VT100's special graphics (0x5F to 0x7E) as the glyphs a PC's text
// display has for them.
const char* special_graphic(char c)
{
    static const char* const table[] = {
        " ", "♦", "░", "○", "♀", "♪", "◙", "°", "±", "↕", "♂", "┘", "┐", "┌", "└", "┼", "─",
        "─", "─", "─", "─", "├", "┤", "┴", "┬", "│", "≤", "≥", "π", "╪", "£", "•",
    };
    // The table has one entry for each code from '_' on: 'x', 0x78, is 0x78 - 0x5F = 25, the
    // vertical line.
    return c >= '_' && c <= '~' ? table[c - '_'] : nullptr;
}

// Reads the colour that follows a 38 or 48 at p[i] and leaves i on its last number, so that the
// caller's loop does not take that number for a rendition. 38;2;255;128;0 moves i by 4 and gives
// 0xFF8000 with kRgb set, which keeps it apart from a palette index. An incomplete form gives -1,
// the default colour, and leaves i where it was.
int colour_after(const std::vector<int>& p, size_t& i)
{
    // 38;5;N or 38;2;R;G;B
    if (i + 2 < p.size() && p[i + 1] == 5) {
        i += 2;
        return p[i];
    }
    if (i + 4 < p.size() && p[i + 1] == 2) {
        const int rgb = (p[i + 2] << 16) | (p[i + 3] << 8) | p[i + 4];
        i += 4;
        return Cell::kRgb | rgb;
    }
    return -1;
}

// The renditions SGR turns on and off: a parameter, the flag, its value.
struct Rendition {
    int param;
    bool Cell::*flag;
    bool on;
};
constexpr Rendition kRenditions[] = {
    {1, &Cell::bold, true},       {4, &Cell::underline, true},   {5, &Cell::blink, true},
    {7, &Cell::reverse, true},    {22, &Cell::bold, false},      {24, &Cell::underline, false},
    {25, &Cell::blink, false},    {27, &Cell::reverse, false},
};

void apply_sgr(Cell& pen, const std::vector<int>& p)
{
    for (size_t i = 0; i < p.size(); ++i) {
        const int c = p[i];
        // A reset puts back the default cell, and the numbers after it go on from there: 0;1;94
        // ends as bold in colour 94 - 90 + 8 = 12.
        if (c == 0)
            pen = Cell{};
        for (const Rendition& r : kRenditions)
            if (c == r.param)
                pen.*r.flag = r.on;
        if (c >= 30 && c <= 37)
            pen.fg = c - 30;
        else if (c >= 90 && c <= 97)
            pen.fg = c - 90 + 8;
        else if (c >= 40 && c <= 47)
            pen.bg = c - 40;
        else if (c >= 100 && c <= 107)
            pen.bg = c - 100 + 8;
        else if (c == 38)
            pen.fg = colour_after(p, i);
        else if (c == 48)
            pen.bg = colour_after(p, i);
        else if (c == 39)
            pen.fg = -1;
        else if (c == 49)
            pen.bg = -1;
    }
}

// One row of `capture-pane -e` as cells. tmux gives each change of
// rendition from the last cell before, the previous row's included, so the
// pen and the character set carry over from row to row.
std::vector<Cell> parse_row(const std::string& line, Cell& pen, bool& graphics)
{
    std::vector<Cell> row;
    for (size_t i = 0; i < line.size();) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c == 0x1b && i + 1 < line.size() && line[i + 1] == '[') {
            size_t j = i + 2;
            // Starts with one 0 so that a bare ESC [ m counts as a reset. Digits build up the last
            // number and a semicolon opens the next: 1;31 gives 1 and 31.
            std::vector<int> params{0};
            while (j < line.size() && (std::isdigit(static_cast<unsigned char>(line[j])) || line[j] == ';')) {
                if (line[j] == ';')
                    params.push_back(0);
                else
                    params.back() = params.back() * 10 + (line[j] - '0');
                ++j;
            }
            if (j < line.size() && line[j] == 'm')
                apply_sgr(pen, params);
            i = j + 1;
        } else if (c == 0x1b) {
            i += 2;
        } else if (c == 0x0e || c == 0x0f) {
            graphics = c == 0x0e;
            ++i;
        } else {
            // The lead byte tells the length of a UTF-8 character: 0xE2 begins one of three bytes,
            // which becomes a single cell.
            size_t n = 1;
            if (c >= 0xf0)
                n = 4;
            else if (c >= 0xe0)
                n = 3;
            else if (c >= 0xc0)
                n = 2;
            Cell cell = pen;
            cell.glyph = line.substr(i, n);
            if (graphics && n == 1)
                if (const char* g = special_graphic(line[i]))
                    cell.glyph = g;
            row.push_back(cell);
            i += n;
        }
    }
    return row;
}

}  // namespace

TmuxPane::TmuxPane(const std::string& command, int columns, int rows, const std::string& dir)
{
    // A socket of its own, removed at the end (tmux leaves it behind).
    static int serial = 0;
    // The process number keeps test programs running side by side apart, the counter the panes
    // within one.
    socket_ = "/tmp/koltra-tmux-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    // -f /dev/null leaves out the user's configuration, and -d needs no terminal, so -x and -y
    // give the size. The call does not wait for the command to draw; callers use wait_for or
    // settled.
    run({"tmux", "-u", "-S", socket_, "-f", "/dev/null", "new-session", "-d", "-s", "k", "-x", std::to_string(columns),
         "-y", std::to_string(rows), "-c", dir, command});
}

TmuxPane::~TmuxPane()
{
    run({"tmux", "-S", socket_, "kill-server"});
    ::unlink(socket_.c_str());
}

std::vector<std::vector<Cell>> TmuxPane::cells() const
{
    // -e adds the escape sequences, and -N keeps trailing spaces, without which blanks at a row's
    // end would lose their colours.
    const std::string all = run({"tmux", "-u", "-S", socket_, "capture-pane", "-p", "-e", "-N", "-t", "k"});
    std::vector<std::vector<Cell>> out;
    std::istringstream in(all);
    std::string line;
    Cell pen;
    bool graphics = false;
    while (std::getline(in, line))
        out.push_back(parse_row(line, pen, graphics));
    return out;
}

Rows TmuxPane::rows() const
{
    Rows out;
    for (const auto& row : cells()) {
        std::string s;
        for (const Cell& c : row)
            s += c.glyph;
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        out.push_back(s);
    }
    return out;
}

std::string TmuxPane::format(const std::string& f) const
{
    std::string s = run({"tmux", "-u", "-S", socket_, "display-message", "-p", "-t", "k", f});
    if (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

void TmuxPane::keys(const std::vector<std::string>& names) const
{
    // The -- ends the options, so a key name that starts with a dash is still sent as a key.
    std::vector<std::string> args{"tmux", "-u", "-S", socket_, "send-keys", "-t", "k", "--"};
    args.insert(args.end(), names.begin(), names.end());
    run(args);
}

// -l sends the text literally: "Up" types two letters instead of the arrow key.
void TmuxPane::type(const std::string& text) const { run({"tmux", "-u", "-S", socket_, "send-keys", "-t", "k", "-l", "--", text}); }

bool TmuxPane::wait_until(const std::function<bool()>& done, int timeout_ms) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

bool TmuxPane::wait_for(const std::string& text, int timeout_ms) const
{
    return wait_until(
        [&] {
            for (const auto& r : rows())
                if (r.find(text) != std::string::npos)
                    return true;
            return false;
        },
        timeout_ms);
}

Rows TmuxPane::settled(int timeout_ms) const
{
    Rows last = rows();
    wait_until(
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            Rows now = rows();
            // Compared before the move, which empties now. Each read is held against the one
            // before it, and on a timeout the newest is returned even if the screen still changes.
            const bool same = now == last;
            last = std::move(now);
            return same;
        },
        timeout_ms);
    return last;
}

std::string TmuxPane::dump() const
{
    std::string s;
    int n = 0;
    for (const auto& r : rows()) {
        if (n < 10)
            s += ' ';
        s += std::to_string(n) + "|" + r + "\n";
        ++n;
    }
    return s + "cursor " + format("#{cursor_x},#{cursor_y}") + "\n";
}

std::string koltra_in_pane(const Env& env, const std::string& errors)
{
    std::string cmd = "env -u KOLTRA_COM1 -u KOLTRA_COM2 -u KOLTRA_VIDEO -u KOLTRA_MULTITASKER"
                      " TERM=tmux-256color COLORTERM=truecolor SHELL=/bin/sh";
    // Follows the fixed assignments, so a TERM set by the test wins. The name goes in unquoted and
    // has to be a plain variable name.
    for (const auto& [k, v] : env.set)
        cmd += " " + k + "=" + shell_quoted(v);
    cmd += " " + std::string(koltra_binary());
    for (const auto& a : env.args)
        cmd += " " + shell_quoted(a);
    if (!errors.empty())
        cmd += " 2>" + shell_quoted(errors);
    // $? must be the first thing read, as the next command replaces it. The stty words come out
    // with a dash in front when off, such as -echo. The sleep keeps the pane open, since tmux
    // closes it when its command ends.
    return cmd +
           "; echo \"koltra ended with $?\";"
           " stty -a | tr ' ' '\\n' | grep -E '^-?(icanon|echo|opost)$' | tr '\\n' ' '; echo; exec sleep 600";
}

bool have_program(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream in(path ? path : "/usr/bin:/bin");
    std::string d;
    while (std::getline(in, d, ':'))
        if (::access((d + "/" + name).c_str(), X_OK) == 0)
            return true;
    return false;
}

std::string row_diff(const Rows& got, const Rows& want)
{
    std::string s;
    const size_t n = std::max(got.size(), want.size());
    for (size_t i = 0; i < n; ++i) {
        // Rows past the end of the shorter screen still count as differences. Equal screens give
        // an empty string.
        const std::string g = i < got.size() ? got[i] : "<none>";
        const std::string w = i < want.size() ? want[i] : "<none>";
        if (g != w)
            s += "row " + std::to_string(i + 1) + "\n  koltra:    |" + g + "|\n  reference: |" + w + "|\n";
    }
    return s;
}

}  // namespace support
