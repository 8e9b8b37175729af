// Real programs as hosts: vim, less, man, dialog, bash and tput run with
// TERM=vt100 inside koltra (an 80x25 tmux pane, the program on COM1, auto
// wrap on as the vt100 entry expects) and, as the reference, in an 80x24
// tmux pane of their own; random streams of screen operations go the same
// way. After every step of a session both get the same keys, and koltra's
// 24 terminal rows must come to show what the reference shows: the text,
// where the cursor is, and which cells are reversed or bold.
#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/tmux_pane.h"

namespace {

using support::Cell;
using support::Env;
using support::Rows;
using support::TmuxPane;

// A fixed file with short, long (wrapped) and empty lines, and words to search for.
void write_text_file(const std::string& path)
{
    std::ofstream out(path);
    const char* words[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"};
    for (int i = 1; i <= 160; ++i) {
        out << "line " << i << ":";
        for (int w = 0; w < (i * 7) % 23; ++w)
            out << ' ' << words[(i + w) % 8];
        if (i % 17 == 0)
            out << " needle";
        out << "\n";
        if (i % 29 == 0)
            out << "\n";
    }
}

// The setup file of a terminal set up as the vt100 entry describes it: the
// defaults (COM1, 2400 bit/s, 8N1, light grey on black) with auto wrap on,
// or with it off as without a setup file.
void write_setup_file(const std::string& path, bool auto_wrap)
{
    std::string f(512, '\0');
    const unsigned char com[] = {1, 0, 0x60, 0x09, 'N', 'O', 'N', 'E', 0, 8, 0, 1, 0};
    f.replace(0, sizeof com, reinterpret_cast<const char*>(com), sizeof com);
    f[129] = 7;        // light grey
    f[384 + 4] = auto_wrap ? 1 : 0;
    f[384 + 8] = 1;    // cursor visible
    f[384 + 12] = 80;  // 80 columns
    std::ofstream(path, std::ios::binary) << f;
}

// A line of each row: '.' plain, 'r' reversed (or underlined), 'b' bold, 'R' both.
// koltra's colours are the PC's: reversed text is on light grey, bold text
// is in a bright colour.
std::string renditions(const std::vector<Cell>& row, bool pc_colours)
{
    constexpr int kLightGrey = Cell::kRgb | 0xAAAAAA;
    std::string s;
    for (const Cell& c : row) {
        bool reversed, bold;
        if (pc_colours) {
            reversed = c.bg == kLightGrey;
            const int rgb = c.fg & 0xFFFFFF;
            bold = rgb == 0xFFFFFF || rgb == 0x555555;
        } else {
            reversed = c.reverse || c.underline;
            bold = c.bold;
        }
        s += reversed && bold ? 'R' : reversed ? 'r' : bold ? 'b' : '.';
    }
    while (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

// What a screen shows of the 24 terminal rows, starting at pane row `top`.
struct Shown {
    Rows text, renditions;
    std::string cursor;
    bool operator==(const Shown&) const = default;
};

Shown shown(const TmuxPane& pane, size_t top, bool pc_colours)
{
    Shown s;
    const auto cells = pane.cells();
    const Rows text = pane.rows();
    for (size_t r = top; r < top + 24; ++r) {
        s.text.push_back(r < text.size() ? text[r] : "");
        s.renditions.push_back(r < cells.size() ? renditions(cells[r], pc_colours) : "");
    }
    const std::string xy = pane.format("#{cursor_x},#{cursor_y}");
    const size_t comma = xy.find(',');
    // Past the last column (a character written there, the wrap pending)
    // tmux counts one more; the cursor is shown on that column.
    const int x = std::min(std::stoi(xy.substr(0, comma)), 79);
    s.cursor = std::to_string(x) + "," + std::to_string(std::stoi(xy.substr(comma + 1)) - static_cast<int>(top));
    return s;
}

std::string differences(const Shown& koltra, const Shown& reference)
{
    std::string d = support::row_diff(koltra.text, reference.text);
    for (size_t r = 0; r < 24; ++r)
        if (koltra.renditions[r] != reference.renditions[r])
            d += "renditions of row " + std::to_string(r + 1) + "\n  koltra:    |" + koltra.renditions[r] +
                 "|\n  reference: |" + reference.renditions[r] + "|\n  text:      |" + reference.text[r] + "|\n";
    if (koltra.cursor != reference.cursor)
        d += "cursor: koltra " + koltra.cursor + ", reference " + reference.cursor + "\n";
    return d;
}

struct Step {
    std::vector<std::string> keys;  // tmux key names, or text typed as it stands
    const char* what;
    std::string until = "";  // text the reference shows once the step is done
};

struct Session {
    const char* name;
    std::string program;  // run under /bin/sh in the directory of the file
    std::vector<Step> steps;
    std::vector<std::pair<std::string, std::string>> files = {};  // more files there: name, content
    // Auto wrap off: the host in koltra gets koltra's own TERM, the
    // reference the vt100 entry without automatic margins.
    bool auto_wrap = true;
};

void run_steps(const Session& s, const TmuxPane& reference, const TmuxPane& koltra)
{
    reference.wait_until([&] {
        for (const auto& r : reference.rows())
            if (!r.empty())
                return true;
        return false;
    });
    for (const Step& step : s.steps) {
        SCOPED_TRACE(step.what);
        for (const auto& k : step.keys) {
            reference.keys({k});
            koltra.keys({k});
        }
        if (!step.until.empty())
            reference.wait_for(step.until);
        // A loaded machine may hold the reference back longer than it takes
        // to look settled: when koltra does not come to match, the reference
        // is read again, up to three times while it still changes.
        Shown want, got;
        for (int attempt = 0; attempt < 3; ++attempt) {
            reference.settled();
            const Shown now = shown(reference, 0, false);
            if (attempt > 0 && now == want)
                break;
            want = now;
            if (koltra.wait_until(
                    [&] {
                        got = shown(koltra, 1, true);
                        return got == want;
                    },
                    3000))
                break;
        }
        if (got != want) {
            ADD_FAILURE() << differences(got, want) << "koltra shows:\n" << koltra.dump();
            break;
        }
    }
}

void expect_same_screens(const Session& s)
{
    SCOPED_TRACE(s.name);
    const support::TempDir temp;
    const std::string& dir = temp.path;
    write_text_file(dir + "/text.txt");
    write_setup_file(dir + "/KOLTRA.SET", s.auto_wrap);
    for (const auto& [name, content] : s.files)
        std::ofstream(dir + "/" + name, std::ios::binary) << content;
    // The same surroundings for both: no start-up files, no history, the C locale.
    const std::string program = "unset LESS LESSOPEN LESSCLOSE DIALOGRC VIMINIT; export HOME=" + dir +
                                " LESSHISTFILE=- LC_ALL=C LANG=C";
    const std::string term = s.auto_wrap ? " TERM=vt100; " : "; ";
    {
        TmuxPane reference(program + (s.auto_wrap ? " TERM=vt100; " : " TERM=vt100-nam; ") + s.program +
                               "; exec sleep 600",
                           80, 24, dir);
        TmuxPane koltra(support::koltra_in_pane(Env{{"KOLTRA_COM1", "exec:" + program + term + s.program +
                                                                       "; exec sleep 600"}}),
                        80, 25, dir);
        run_steps(s, reference, koltra);
    }
}

#define REQUIRE_PROGRAMS(...)                                                                                \
    for (const char* p : {"tmux", __VA_ARGS__})                                                              \
        if (!support::have_program(p))                                                                       \
    GTEST_SKIP() << p << " is not installed (scripts/install-deps.sh installs it)"

TEST(RealHosts, VimEditsScrollsAndSearchesAsInAVt100)
{
    REQUIRE_PROGRAMS("vim");
    // vim draws its status line bold and then reverse, in two sequences; in
    // koltra a sequence that begins with a rendition replaces those in
    // effect, so that line would be reverse only. The session asks for
    // reverse alone.
    expect_same_screens({"vim", "vim -u NONE -i NONE -n -N -c 'hi StatusLine term=reverse' text.txt",
                         {
                             {{}, "the file shown"},
                             {{"C-f"}, "a page forward"},
                             {{"C-f", "C-b"}, "forward and back"},
                             {{"/needle", "Enter"}, "a search"},
                             {{"n", "n", "n"}, "the next ones, past the bottom"},
                             {{"30j"}, "down past the bottom: scrolling"},
                             {{"Down", "Down", "Down", "Right", "Right", "Up"}, "the cursor keys, in vim's keypad mode"},
                             {{"i", "inserted", "Escape", "Up", "Up"}, "out of insert mode and straight up"},
                             {{"C-e", "C-e", "C-y"}, "line by line both ways"},
                             {{"O", "a new line pushes the rest down", "Escape"}, "a line opened above"},
                             {{"dd", "3dd"}, "lines deleted"},
                             // The undo's message says how many seconds ago, which
                             // the two panes may see differently: cleared.
                             {{"u", ":echo", "Enter"}, "undone"},
                             {{":set number", "Enter"}, "line numbers"},
                             {{":split", "Enter"}, "two windows"},
                             {{"10j", "C-e", "C-e"}, "scrolling in the upper window"},
                             {{"C-w", "j", "G"}, "the lower window at the end"},
                             {{"gg", "?alpha", "Enter"}, "a search backwards, wrapping"},
                             {{":s/alpha/ALPHA/g", "Enter"}, "a substitution"},
                             {{":only", "Enter", "50%"}, "one window again, in the middle"},
                             {{"xxxp", "A", " appended", "Escape"}, "editing on the line"},
                             {{"o", "a long line typed in insert mode that runs past the right margin and wraps"
                                    " onto the next row of the screen", "Escape"}, "typing past the margin"},
                             {{"5J"}, "lines joined"},
                             {{"V", "4j"}, "a visual selection"},
                             {{">"}, "shifted"},
                             {{":set nowrap", "Enter", "$"}, "long lines cut, the view scrolled sideways"},
                             {{"0", ":set wrap", "Enter"}, "wrapped again"},
                             {{"G", "O", "Escape", "C-y", "C-y"}, "the end, scrolled back"},
                             {{"H", "10dd"}, "lines deleted at the top"},
                             {{":help", "Enter"}, "a help window"},
                             {{"C-d", "C-d"}, "half pages in it"},
                             {{":q", "Enter"}, "the help window closed"},
                             {{":q!", "Enter"}, "vim ended"},
                         }});
}

TEST(RealHosts, LessPagesScrollsAndSearchesAsInAVt100)
{
    REQUIRE_PROGRAMS("less");
    expect_same_screens({"less", "less text.txt",
                         {
                             {{}, "the first page"},
                             {{"Space"}, "a page forward"},
                             {{"j", "j", "j"}, "line by line forward"},
                             {{"k", "k"}, "line by line backward: reverse index"},
                             {{"b"}, "a page back"},
                             {{"/needle", "Enter"}, "a search, matches highlighted"},
                             {{"n", "n"}, "the next matches"},
                             {{"G"}, "the end"},
                             {{"g"}, "the start"},
                             {{"-N", "Enter"}, "line numbers"},
                             {{"q"}, "less ended"},
                         }});
}

TEST(RealHosts, DialogDrawsItsBoxesAsInAVt100)
{
    REQUIRE_PROGRAMS("dialog");
    expect_same_screens({"dialog",
                         "dialog --title 'A menu' --checklist 'Pick some fruit' 15 50 5 a Apple on b Banana off c Cherry "
                         "off d Date on; dialog --textbox text.txt 20 70; dialog --yesno 'Done?' 7 30;"
                         " dialog --menu 'Choose' 12 40 4 1 one 2 two 3 three 4 four 5 five 6 six 7 seven 8 eight"
                         " 9 nine; dialog --inputbox 'Name' 8 40",
                         {
                             {{}, "a checklist"},
                             {{"Down", "Down", "Space"}, "an item picked"},
                             {{"Tab"}, "the buttons"},
                             {{"Enter"}, "a text box"},
                             {{"Down", "Down", "Down"}, "scrolling line by line"},
                             {{"Up"}, "and back"},
                             {{"Enter"}, "a question"},
                             {{"Right"}, "the other button"},
                             {{"Enter"}, "a long menu"},
                             {{"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down"}, "the menu scrolled"},
                             {{"Up", "Up"}, "and back a little"},
                             {{"Enter"}, "an input box"},
                             {{"some text", "BSpace", "BSpace"}, "text typed and rubbed out"},
                             {{"Enter"}, "dialog ended"},
                         }});
}

// A manual page through man and less: bold and underlined words.
TEST(RealHosts, ManPageAsInAVt100)
{
    REQUIRE_PROGRAMS("man", "less");
    expect_same_screens({"man", std::string("MANPAGER=less MANWIDTH=80 man -l ") + KOLTRA_SOURCE_DIR + "/koltra.1",
                         {
                             {{}, "the first page", "SYNOPSIS"},
                             {{"Space"}, "the next page"},
                             {{"/F10", "Enter"}, "a search"},
                             {{"G"}, "the end"},
                             {{"q"}, "man ended"},
                         }});
}

// Line editing in bash across the right margin: the cursor moved back over
// the wrap, text inserted in the middle, the history.
TEST(RealHosts, BashLineEditingAsInAVt100)
{
    REQUIRE_PROGRAMS("bash");
    const std::string long_command = "echo a command long enough to run past the right margin of the screen and on "
                                     "into the next row, and then some more words";
    expect_same_screens({"bash", "PS1='$ ' bash --norc --noprofile",
                         {
                             {{}, "the prompt", "$"},
                             {{long_command}, "a line past the margin"},
                             {{"C-a", "Right", "Right", "Right", "Right", "Right"}, "back over the wrap"},
                             {{"-n ", "C-e"}, "inserted in the first row, then to the end"},
                             {{"Left", "Left", "Left", "Left", "Left", "Left", "Left", "Left"}, "left"},
                             {{"Enter"}, "run"},
                             {{"Up"}, "the history"},
                             {{"C-u", "for i in 1 2 3; do echo $i; done", "Enter"}, "a loop"},
                             {{"clear", "Enter"}, "cleared"},
                             {{"seq 40", "Enter"}, "scrolled"},
                         }});
}

// The same with auto wrap off, as koltra starts without a setup file: bash,
// told by TERM that the terminal does not wrap, keeps off the last column
// and moves to the next row itself.
TEST(RealHosts, BashLineEditingPastTheMarginWithAutoWrapOff)
{
    REQUIRE_PROGRAMS("bash");
    const std::string long_command = "echo done # a command long enough to run past the right margin of the screen "
                                     "and on into the next row, and then some more words to go";
    Session s{"bash without auto wrap", "PS1='$ ' bash --norc --noprofile",
              {
                  {{}, "the prompt", "$"},
                  {{long_command}, "a line past the margin"},
                  {{"C-a", "Right", "Right", "Right", "Right", "Right"}, "back over the wrap"},
                  {{"all ", "C-e"}, "inserted in the first row, then to the end"},
                  {{"BSpace", "BSpace", "BSpace", "BSpace", "BSpace"}, "rubbed out at the end"},
                  {{"Enter"}, "run"},
                  {{"Up"}, "the history"},
              }};
    s.auto_wrap = false;
    expect_same_screens(s);
}

// A shell script that moves the cursor and scrolls through terminfo's own
// strings for the vt100: regions, scrolling both ways, erasing, renditions,
// tab stops, saved cursor, line drawing.
TEST(RealHosts, TputScriptDrawsAsInAVt100)
{
    REQUIRE_PROGRAMS("tput");
    expect_same_screens({"tput",
                         "clear; i=1; while [ $i -le 30 ]; do echo \"row $i of the screen\"; i=$((i+1)); done;"
                         " tput csr 4 12; tput cup 12 0; echo one; echo two; echo three;"
                         " tput cup 4 0; tput ri; tput ri; echo back;"
                         " tput csr 0 23; tput cup 2 10; tput el; tput cup 3 10; tput el1;"
                         " tput cup 14 5; tput ed; tput cup 14 0; tput bold; printf bold; tput sgr0;"
                         " tput rev; printf rev; tput sgr0; tput smul; printf under; tput sgr0;"
                         " tput blink; printf blink; tput sgr0; printf '\\tT\\tT';"
                         " tput enacs; tput cup 16 0; tput smacs; printf 'lqqwqqk'; tput rmacs;"
                         " tput cup 17 0; tput smacs; printf 'tqqnqqu'; tput rmacs;"
                         " tput cup 18 0; tput smacs; printf 'mqqvqqj'; tput rmacs;"
                         " tput sc; tput cup 20 40; printf there; tput rc; printf here;"
                         " tput cup 23 0; printf 'the last row, the last column fille'; tput cup 23 79; printf d;"
                         " sleep 600",
                         {
                             {{}, "drawn", "the last column fille"},
                         }});
}

}  // namespace

namespace {

// A stream of VT100 control functions whose effect a VT100 and koltra agree
// on: every operation that depends on the cursor starts with an absolute
// move inside the screen, relative moves stay inside the scrolling region
// (a VT100 stops them at its margins, koltra leaves the cursor where it was
// instead), text stays left of the right margin, renditions are set from
// normal. Origin mode (the moves then inside the region) and insert mode
// come and go. What it tests is how they add up: regions, scrolling at their
// margins, erasing around text of several renditions, saved cursors, tab
// stops set and cleared.
class Stream {
public:
    // With `wrap`, auto wrap is on and text runs past the right margin.
    explicit Stream(uint32_t seed, bool wrap = false) : state_(seed), wrap_(wrap) {}

    std::string make(int operations)
    {
        std::string s = wrap_ ? "\033[?7h" : "\033[?7l";
        for (int i = 0; i < operations; ++i)
            s += operation();
        // The end, in a row of its own.
        return s + "\033[?6l\033[4l\033[r\033[0m\033[24;1H\033[2KEND-OF-STREAM";
    }

private:
    uint32_t next(uint32_t n)
    {
        state_ = state_ * 1103515245u + 12345u;
        return (state_ >> 16) % n;
    }
    // An absolute move to a row of the screen (in origin mode, of the region).
    std::string at(int row, int col)
    {
        return "\033[" + std::to_string(origin_ ? row - top_ + 1 : row) + ";" + std::to_string(col) + "H";
    }
    int any_row()
    {
        if (origin_)
            return top_ + static_cast<int>(next(static_cast<uint32_t>(bottom_ - top_ + 1)));
        return 1 + static_cast<int>(next(24));
    }
    std::string somewhere() { return at(any_row(), 1 + static_cast<int>(next(80))); }
    std::string text(int room)
    {
        static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;:-+=*#_`{|}~";
        std::string t;
        const int n = 1 + static_cast<int>(next(static_cast<uint32_t>(room)));
        for (int i = 0; i < n; ++i)
            t += letters[next(sizeof letters - 1)];
        return t;
    }
    std::string operation()
    {
        const int row = any_row();
        const int col = 1 + static_cast<int>(next(70));
        switch (next(20)) {
        case 18:
            stops_[static_cast<size_t>(col)] = true;
            return at(row, col) + "\033H";
        case 19:
            if (next(8) == 0) {
                stops_.fill(false);
                return at(row, col) + "\033[3g";
            }
            stops_[static_cast<size_t>(col)] = false;
            return at(row, col) + (next(2) == 0 ? "\033[g" : "\033[0g");
        case 16:
            origin_ = next(2) == 0;
            return origin_ ? "\033[?6h" : "\033[?6l";
        case 17:
            return next(2) == 0 ? "\033[4h" : "\033[4l";
        case 0:
        case 1:
        case 2:
            return at(row, col) + text(wrap_ ? 200 : 80 - col);
        case 3: {
            static const char* const renditions[] = {"0", "0;1", "0;4", "0;7", "0;1;7", "0;4;7", "0;1;4", "0;5", ""};
            return std::string("\033[") + renditions[next(9)] + "m";
        }
        case 4: {
            top_ = 1 + static_cast<int>(next(20));
            bottom_ = top_ + 1 + static_cast<int>(next(static_cast<uint32_t>(24 - top_)));
            return "\033[" + std::to_string(top_) + ";" + std::to_string(bottom_) + "r";
        }
        case 5:
            top_ = 1;
            bottom_ = 24;
            return "\033[r";
        case 6: {
            // Line feeds, indexes and next lines, the bottom margin among them.
            std::string s = at(row, col);
            static const char* const downs[] = {"\n", "\033D", "\033E", "\r\n"};
            for (uint32_t n = next(30); n > 0; --n)
                s += downs[next(4)];
            return s + text(20);
        }
        case 7: {
            std::string s = at(row, col);
            for (uint32_t n = next(30); n > 0; --n)
                s += "\033M";
            return s + text(20);
        }
        case 8: {
            static const char* const erasures[] = {"\033[K", "\033[0K", "\033[1K", "\033[2K",
                                                   "\033[J", "\033[0J", "\033[1J"};
            return at(row, col) + erasures[next(7)];
        }
        case 9:
            return at(row, col) + "\0337" + somewhere() + text(5) + "\0338" + text(5);
        case 10: {
            // Relative moves that stay inside the screen and the region, then text.
            const int up = inside(row) ? static_cast<int>(next(static_cast<uint32_t>(row - top_ + 1))) : 0;
            const int right = static_cast<int>(next(static_cast<uint32_t>(80 - col)));
            return at(row, col) + move(up, 'A') + move(right, 'C') + "\b\b" + text(5);
        }
        case 11: {
            // Only towards a stop: past the last one a VT100 goes to the
            // margin, koltra stays.
            bool stop_after = false;
            for (int c = col + 1; c <= 80; ++c)
                stop_after = stop_after || stops_[static_cast<size_t>(c)];
            return at(row, col) + (stop_after ? "\t" : "") + text(5);
        }
        case 12: {
            // The UK set is left out: the reference does not have it.
            static const char* const sets[] = {"\033(0", "\033(B", "\033)0\016", "\017", "\033)B"};
            return sets[next(5)];
        }
        case 13:
            return at(row, 1) + "\r" + text(30) + "\r" + text(10);
        case 14: {
            const int down = inside(row) ? static_cast<int>(next(static_cast<uint32_t>(bottom_ - row + 1))) : 0;
            return at(row, col) + move(down, 'B') + text(5);
        }
        default:
            return at(row, col) + move(static_cast<int>(next(static_cast<uint32_t>(col))), 'D') + text(5);
        }
    }
    // A relative move by n (none for 0, which a VT100 takes as 1); a move
    // by 1 without its parameter now and then.
    std::string move(int n, char final)
    {
        if (n == 0)
            return "";
        return "\033[" + (n == 1 && next(2) == 0 ? std::string() : std::to_string(n)) + final;
    }
    bool inside(int row) const { return row >= top_ && row <= bottom_; }
    uint32_t state_;
    bool wrap_;
    bool origin_ = false;
    std::array<bool, 81> stops_ = default_stops();  // by column, from 1
    static std::array<bool, 81> default_stops()
    {
        std::array<bool, 81> s{};
        for (int c = 9; c <= 80; c += 8)
            s[static_cast<size_t>(c)] = true;
        return s;
    }
    int top_ = 1, bottom_ = 24;  // the scrolling region
};

}  // namespace

void expect_streams_as_in_a_vt100(bool wrap)
{
    REQUIRE_PROGRAMS();
    for (const uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        expect_same_screens({"stream", "cat stream",
                             {
                                 {{}, "the stream drawn", "END-OF-STREAM"},
                             },
                             {{"stream", Stream(seed, wrap).make(400)}}});
    }
}

TEST(RealHosts, StreamsOfScreenOperationsAsInAVt100) { expect_streams_as_in_a_vt100(false); }

TEST(RealHosts, StreamsOfScreenOperationsWithAutoWrapAsInAVt100) { expect_streams_as_in_a_vt100(true); }
