// The VT100 interpreter: byte streams from the host and what they leave
// behind: characters on the terminal's first row, the cursor, the modes,
// the colours, the bell and the bytes sent back to the host.
//
// Each stream is fed straight to ConOut after the program's start-up, in a
// fresh child process, so every case starts from a terminal just reset.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "driver/koltra.h"
#include "emulation/vttio.h"
#include "harness/rig.h"
#include "harness/scenario.h"
#include "keyboard/keyio.h"
#include "screen/vidio.h"
#include "serial/comio.h"
#include "settings/fileio.h"
#include "support/setup_file.h"

namespace {

using harness::Rig;
using support::with_file;

// The host output is compared as a whole with this string, so a case that expects it also proves
// that the answer went out once and that nothing else was sent.
const std::string kId = "\x1b[?1;2c";  // the identification answer

// It is called inside the child process, before the first byte is fed, because the modes, colours
// and screen that the cases look at are set here.
void start()
{
    koltra::KOLTRAInit();
    koltra::ttopen();
}

// The bytes go straight to ConOut without the serial line or the main loop, so nothing that the
// main loop would do, such as ending a tone, happens during a feed. The loop runs over the
// string's length, so a 0x00 in the middle is delivered like the other bytes.
void feed(const std::string& bytes)
{
    // A plain char may be signed: without the cast, 0xE3 could reach ConOut as -29 instead of 227.
    for (char c : bytes)
        koltra::ConOut(static_cast<unsigned char>(c));
}

// The modes in force, by name, in a fixed order.
std::string modes()
{
    // The names are joined by single spaces in the order of the calls below, so an expected string
    // must list them in that order: "insert newline" matches, "newline insert" does not. With no
    // mode in force the result is the empty string.
    std::string s;
    auto add = [&](bool on, const char* name) {
        if (on)
            s += s.empty() ? name : std::string(" ") + name;
    };
    add(koltra::insertmode != 0, "insert");
    add(koltra::newline != 0, "newline");
    add(koltra::autowrap != 0, "autowrap");
    add(koltra::originmode != 0, "origin");
    add(koltra::applkeypad != 0, "keypad");
    // 80 columns has no name, so a case that returns to 80 expects an empty string. The next line
    // is inverted for the same reason: only the hidden cursor, not the usual visible one, is
    // named.
    add(koltra::screenwid == 132, "132");
    add(koltra::cursorvisible == 0, "hidden");
    return s;
}

// An optional field left out is not checked. The host field is no optional: its default "" makes a
// case that doesn't name it assert that nothing was sent. The cases use designated initializers,
// which must follow the order of the declarations, so moving a field here breaks the tables below.
struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::string> text = {};  // the start of terminal row 1
    std::string host = "";                 // everything sent to the host
    std::optional<std::string> modes = {};
    // The terminal screen's colours, foreground and background; the chosen
    // ones stay light grey on black whatever the host sends.
    std::optional<std::pair<int, int>> colours = {};
    std::optional<bool> bell = {};  // the bell's tone began
    std::optional<std::pair<int, int>> cursor = {};  // terminal row, column
    std::optional<int> attr = {};  // the attribute of the first cell of row 1
};

// The screen, host bytes and tones come from the snapshot, but the modes and colours are read from
// the program's own variables. It must therefore run in the same process as the feed, before the
// child ends.
void check(const Case& c, const Rig& rig)
{
    const harness::Snapshot s = rig.snapshot();
    if (c.text) {
        // As many cells are compared as the expected text has characters. Trailing blanks in a
        // case count: "ab " also demands that the cell after the b is empty, which shows that an
        // ignored byte left nothing there.
        EXPECT_EQ(s.text(1, 0, static_cast<int>(c.text->size())), *c.text);
    }
    EXPECT_EQ(s.host[0], c.host);
    if (c.modes) {
        EXPECT_EQ(modes(), *c.modes);
    }
    if (c.colours) {
        EXPECT_EQ((std::pair<int, int>{koltra::screenforecolor, koltra::screenbackcolor}), *c.colours);
        EXPECT_EQ((std::pair<int, int>{koltra::forecolor, koltra::backcolor}), (std::pair<int, int>{7, 0}));
    }
    if (c.cursor) {
        // Row 0 of the snapshot is the mode line, so its row number is already the terminal's,
        // counted from 1. The column is counted from 0 and needs the 1 added: home is row 1,
        // column 0 in the snapshot and {1, 1} in a case.
        EXPECT_EQ((std::pair<int, int>{s.cursor_row, s.cursor_col + 1}), *c.cursor);
    }
    if (c.attr) {
        EXPECT_EQ(s.attr(1, 0), *c.attr);
    }
    if (c.bell) {
        // Without the main loop nothing ends the tone (Bell below).
        if (*c.bell) {
            // ASSERT leaves the function when the count is wrong, so the next line never reads an
            // element that isn't there. The count of one also holds for several BELs in a stream,
            // since those that arrive during the tone start no other.
            ASSERT_EQ(s.tones.size(), 1u);
            EXPECT_EQ(s.tones[0].hz, 880u);
        } else {
            EXPECT_TRUE(s.tones.empty());
        }
    }
}

// The trace puts the case's description on a failure reported while it is in scope, which tells
// the entries of a table apart.
void run(const Case& c)
{
    SCOPED_TRACE(c.what);
    harness::isolated({}, [&](Rig& rig) {
        start();
        feed(c.bytes);
        check(c, rig);
    });
}

TEST(Interpreter, NormalState)
{
    // String literals are split after a \x escape when the next character is a hexadecimal digit:
    // "\xff" "b" is two bytes, while "\xffb" would be read as one oversized escape. The stream
    // with the 0x00 needs its length, 9, because a string built from the bare literal would stop
    // after the a.
    const Case cases[] = {
        {.what = "DEL is drawn, 0x80 to 0xFF are not",
         .bytes = "a\x7f\x80\xc1\xff" "b", .text = "a\x7f" "b  "},
        {.what = "controls without an action do nothing",
         .bytes = std::string("a\x00\x01\x05\x10\x18\x1a\x1c\x1f", 9) + "b", .text = "ab  "},
        {.what = "BEL rings", .bytes = "\x07", .bell = true},
        {.what = "BELs while the tone sounds are part of it", .bytes = "\x07" "a\x07\x07" "b", .text = "ab ",
         .bell = true},
        {.what = "SO and SI keep ASCII while G1 is ASCII", .bytes = "\x0eq\x0fq", .text = "qq"},
    };
    for (const Case& c : cases)
        run(c);
}

// What follows ESC is one byte for most finals and two for ESC ( and ESC #. The cases put a letter
// after the sequence: if it shows in the first column, the sequence ended exactly where expected
// and swallowed neither too much nor too little.
TEST(Interpreter, AfterEscape)
{
    // In "an unknown final", 0xDB is '[' with bit 7 set. Right after ESC that bit is not cleared,
    // so the byte ends the sequence and the c is text; taken as '[' it would make ESC [ c, and the
    // identification would show up in the host bytes.
    const Case cases[] = {
        {.what = "ESC ESC drops the second ESC", .bytes = "\x1b\x1b[A", .text = "[A "},
        {.what = "CAN and SUB end the sequence", .bytes = "\x1b\x18" "a\x1b\x1a" "b", .text = "ab "},
        {.what = "ESC *, <, P and \\ end at once", .bytes = "\x1b*a\x1b<b\x1bPc\x1b\\d", .text = "abcd "},
        {.what = "an unknown final is dropped", .bytes = "\x1b" "Ab\x1b\xdb" "c", .text = "bc "},
        {.what = "a control after ESC is not performed", .bytes = "\x1b\x07", .bell = false},
        {.what = "ESC ( x consumes x", .bytes = "\x1b(xq", .text = "q "},
        {.what = "ESC # 8 consumes the 8", .bytes = "\x1b#8a", .text = "a "},
        {.what = "ESC Z identifies", .bytes = "\x1bZz", .text = "z ", .host = kId},
        {.what = "ESC = and ESC > switch the keypad", .bytes = "\x1b=", .modes = "keypad"},
        {.what = "ESC > puts the keypad back", .bytes = "\x1b=\x1b>", .modes = ""},
        {.what = "ESC c resets the modes but not the keypad",
         .bytes = "\x1b[4;20h\x1b[?7h\x1b=\x1b" "c", .modes = "keypad"},
    };
    for (const Case& c : cases)
        run(c);
}

// Two number rules meet here. Parameters wrap at 16 bits, so 65556 is 20 and, in a private
// sequence, 65561 is 25. ANSI modes are then compared on the low byte, so 260 (256 + 4) is mode 4;
// private modes are compared whole, so 263 (256 + 7) is not mode 7.
TEST(Interpreter, ControlSequences)
{
    // Ten parameters fit, parted by nine ';'. The tenth ';' abandons the sequence without
    // performing it: in the case ending in 4;20h, insert stays off and "20h" is written as text.
    // Bit 7 is cleared after ESC [, so 0xB4 0xE8 reads as "4h" and 0xBF as '?', but no longer
    // after ESC [ ?, where 0xB7 abandons and leaves the h as text.
    const Case cases[] = {
        {.what = "ESC [ c identifies", .bytes = "\x1b[c", .host = kId},
        {.what = "ESC [ 0 c identifies and the next byte is text",
         .bytes = "\x1b[0cA", .text = "A ", .host = kId},
        {.what = "parameters do not matter to DA", .bytes = "\x1b[5;9c", .host = kId},
        {.what = "unknown finals send nothing",
         .bytes = "\x1b[6n\x1b[5n\x1b[0x\x1b[q\x1b[i\x1b[y\x1b[@", .text = "  "},
        {.what = "ESC [ 4 h and 20 h", .bytes = "\x1b[4;20h", .modes = "insert newline"},
        {.what = "ESC [ l resets what it names", .bytes = "\x1b[4;20h\x1b[4l", .modes = "newline"},
        {.what = "modes are compared on their low 8 bits", .bytes = "\x1b[260h", .modes = "insert"},
        {.what = "parameters wrap modulo 65536", .bytes = "\x1b[65556h", .modes = "newline"},
        {.what = "DEC modes of the ANSI set mean nothing", .bytes = "\x1b[7;6h", .modes = ""},
        {.what = "ESC [ ? 1 ; 7 h", .bytes = "\x1b[?1;7h", .modes = "autowrap"},
        {.what = "ESC [ ? 6 h", .bytes = "\x1b[?6h", .modes = "origin"},
        {.what = "ESC [ ? 6 l", .bytes = "\x1b[?6;7h\x1b[?6l", .modes = "autowrap"},
        {.what = "ANSI modes in a private sequence mean nothing", .bytes = "\x1b[?4;20h", .modes = ""},
        {.what = "ESC [ ? 25 l hides the cursor", .bytes = "\x1b[?25l", .modes = "hidden"},
        {.what = "leaving xterm's alternate screen leaves the cursor visible", .bytes = "\x1b[?1049h\x1b[?1049l",
         .modes = ""},
        {.what = "private modes of 256 or more are no mode", .bytes = "\x1b[?263;262;281h\x1b[?281l",
         .modes = ""},
        {.what = "and leave the others of the sequence performed", .bytes = "\x1b[?1049;7h", .modes = "autowrap"},
        {.what = "private parameters wrap modulo 65536 first", .bytes = "\x1b[?25l\x1b[?65561h", .modes = ""},
        {.what = "ESC [ 1 ? h writes the h", .bytes = "\x1b[1?h", .text = "h ", .modes = ""},
        {.what = "ESC [ ? ? h writes the h", .bytes = "\x1b[??h", .text = "h ", .modes = ""},
        {.what = "ten parameters are performed",
         .bytes = "\x1b[0;0;0;0;0;0;0;0;0;4h", .text = " ", .modes = "insert"},
        {.what = "the tenth ';' abandons",
         .bytes = "\x1b[0;0;0;0;0;0;0;0;0;4;20h", .text = "20h ", .modes = ""},
        {.what = "the tenth ';' abandons a private sequence",
         .bytes = "\x1b[?0;0;0;0;0;0;0;0;0;7;7h", .text = "7h ", .modes = ""},
        {.what = "CAN abandons", .bytes = "\x1b[4\x18h", .text = "h ", .modes = ""},
        {.what = "SUB abandons a private sequence", .bytes = "\x1b[?7\x1ah", .text = "h ", .modes = ""},
        {.what = "BEL inside a sequence is not performed", .bytes = "\x1b[2\x07", .bell = false},
        {.what = "ESC inside a sequence abandons without starting another",
         .bytes = "\x1b[2\x1bZ", .text = "Z "},
        {.what = "bytes with bit 7 set count as 7-bit ones", .bytes = "\x1b[\xb4\xe8", .modes = "insert"},
        {.what = "0xE3 after ESC [ identifies", .bytes = "\x1b[\xe3", .host = kId},
        {.what = "bit 7 is not cleared after ESC [ ?",
         .bytes = "\x1b[?\xb7h", .text = "h ", .modes = ""},
        {.what = "0xBF right after ESC [ begins a private sequence", .bytes = "\x1b[\xbf" "7h",
         .modes = "autowrap"},
    };
    for (const Case& c : cases)
        run(c);
}

// An attribute is the background times 16 plus the foreground, so {4, 1} is 0x14 and {7, 1} is
// 0x17. The x at the end of some streams is needed because the attribute is read from the first
// cell, which has to be written in the new colours.
TEST(Interpreter, Colours)
{
    // The host numbers its colours in another order than the display: 31 is red, 4 on the display,
    // and 34 is blue, 1. 33 and 37 give the bright 14 and 15, so 37 is not the same as 39, which
    // brings back the chosen light grey, 7.
    const Case cases[] = {
        {.what = "foreground red", .bytes = "\x1b[31m", .colours = std::pair{4, 0}},
        {.what = "background blue", .bytes = "\x1b[44m", .colours = std::pair{7, 1}},
        {.what = "black",
         .bytes = "\x1b[30m", .colours = std::pair{0, 0}},
        {.what = "yellow on white", .bytes = "\x1b[33;47m", .colours = std::pair{14, 15}},
        {.what = "green on cyan", .bytes = "\x1b[32;46m", .colours = std::pair{2, 3}},
        {.what = "magenta on black", .bytes = "\x1b[1;35;40m", .colours = std::pair{5, 0}},
        {.what = "blue on red", .bytes = "\x1b[34;41m", .colours = std::pair{1, 4}},
        {.what = "white on green", .bytes = "\x1b[37;42m", .colours = std::pair{15, 2}},
        {.what = "38, 48, 3 and 90 change nothing, nor 39 and 49 in the chosen colours",
         .bytes = "\x1b[38;48;3;39;49;90m", .colours = std::pair{7, 0}},
        {.what = "0 brings back the chosen colours", .bytes = "\x1b[31;44m\x1b[0mx", .colours = std::pair{7, 0},
         .attr = 0x07},
        {.what = "so does ESC [ m", .bytes = "\x1b[31;44m\x1b[mx", .colours = std::pair{7, 0}, .attr = 0x07},
        {.what = "so does a 0 after other parameters", .bytes = "\x1b[31;44;0mx", .colours = std::pair{7, 0},
         .attr = 0x07},
        {.what = "a colour after the 0 is the host's again", .bytes = "\x1b[31;44m\x1b[0;32mx",
         .colours = std::pair{2, 0}, .attr = 0x02},
        {.what = "39 brings back the chosen foreground", .bytes = "\x1b[31;44m\x1b[39mx",
         .colours = std::pair{7, 1}, .attr = 0x17},
        {.what = "49 brings back the chosen background", .bytes = "\x1b[31;44m\x1b[49mx",
         .colours = std::pair{4, 0}, .attr = 0x04},
        {.what = "22 keeps the host's colours", .bytes = "\x1b[31;44m\x1b[22mx", .colours = std::pair{4, 1},
         .attr = 0x14},
        {.what = "a colour in a private sequence changes nothing", .bytes = "\x1b[?31m",
         .colours = std::pair{7, 0}},
    };
    for (const Case& c : cases)
        run(c);
}

TEST(Interpreter, Reset)
{
    // The region case needs the line feed: with rows 5 to 10 still in force, a line feed on row 10
    // would scroll and leave the cursor there, so row 11 shows that the region is gone. The tab
    // case first clears all stops, so reaching column 9 shows that the reset set them again.
    const Case cases[] = {
        {.what = "ESC c clears and homes", .bytes = "abc\x1b[5;5H\x1b" "c", .text = "   ",
         .cursor = std::pair{1, 1}},
        {.what = "ESC c drops the renditions", .bytes = "\x1b[1;7m\x1b" "cx", .attr = 0x07},
        {.what = "ESC c brings back the chosen colours", .bytes = "\x1b[31;44m\x1b" "cx",
         .colours = std::pair{7, 0}, .attr = 0x07},
        {.what = "ESC c sets the default tab stops", .bytes = "\x1b[3g\x1b" "c\t", .cursor = std::pair{1, 9}},
        {.what = "ESC c resets the region", .bytes = "\x1b[5;10r\x1b" "c\x1b[10H\n", .cursor = std::pair{11, 1}},
        {.what = "ESC c goes back to 80 columns", .bytes = "\x1b[?3h\x1b" "c", .modes = ""},
    };
    for (const Case& c : cases)
        run(c);
}

TEST(Interpreter, ResetTakesTheSetupFileAgain)
{
    // The host leaves both modes opposite to the state after start-up: autowrap off, insert on.
    // The reset has to turn one on and the other off, which a reset to fixed values with autowrap
    // off would fail.
    harness::isolated(with_file({.autowrap = 1}), [](Rig&) {
        start();
        EXPECT_EQ(modes(), "autowrap");
        feed("\x1b[?7l\x1b[4h");
        EXPECT_EQ(modes(), "insert");
        feed("\x1b" "c");
        EXPECT_EQ(modes(), "autowrap");
    });
}

// The width is set after the setup record is taken, and setting it turns
// origin mode off: the reset never leaves origin mode on, and the cursor it
// saves has it off.
TEST(Interpreter, ResetLeavesOriginModeOffWhateverTheSetupFileHolds)
{
    harness::isolated(with_file({.originmode = 1, .autowrap = 1}), [](Rig& rig) {
        start();
        EXPECT_EQ(modes(), "autowrap");
        feed("\x1b[5;20r\x1b[?6h\x1b" "c");
        EXPECT_EQ(modes(), "autowrap");
        // ESC 8 restores the cursor state that the reset saved, with origin mode off, so row 3 is
        // counted from the top of the screen. Were origin mode still on, the row would count from
        // the region's first row, 5, and the cursor would land on row 7.
        feed("\x1b[5;20r\x1b[?6h\x1b" "8\x1b[3;4H");
        EXPECT_EQ(modes(), "autowrap");
        const harness::Snapshot s = rig.snapshot();
        EXPECT_EQ((std::pair<int, int>{s.cursor_row, s.cursor_col + 1}), (std::pair<int, int>{3, 4}));
    });
}

TEST(Interpreter, EveryByteIsLoggedAsReceived)
{
    harness::isolated(with_file({.log = 1}), [](Rig& rig) {
        start();
        std::string all;
        // The 256 values come after an ESC c and are followed by another, so the comparison also
        // shows that logging goes on across a reset, and that bytes the screen ignores or a
        // sequence swallows are still logged.
        for (int b = 0; b < 256; ++b)
            all.push_back(static_cast<char>(b));
        const std::string bytes = "a\x1b[1;31mb\x1b[?7h\r\n\x1b" "c" + all + "\x1b" "c";
        feed(bytes);
        // The log is closed before the directory is read, so that the comparison is made on the
        // finished file.
        koltra::CloseLogFile();
        EXPECT_EQ(harness::read_files(rig.machine.disk.dir()).at("KOLTRA.LOG"), bytes);
    });
}

// The bell's tone sounds for 125 ms while the main loop goes on. The
// virtual clock only moves while the program waits, so a stream that holds
// the loop shows in the time spent.

// The tones counted from the first one's start.
std::vector<pc::Tone> from_first(std::vector<pc::Tone> tones)
{
    // The start is kept in a variable because the loop's first step sets tones[0].at_ms to 0;
    // subtracting the element itself would leave the later ones unshifted. Entries at 1 and 126
    // become 0 and 125. An empty list has no first element and is returned as it is. The list is
    // passed by value, so the caller's stays untouched.
    const uint64_t start = tones.empty() ? 0 : tones[0].at_ms;
    for (pc::Tone& t : tones)
        t.at_ms -= start;
    return tones;
}

TEST(Bell, StreamOfBelsDoesNotHoldTheMainLoop)
{
    // 300 BELs among 300 letters, in lines of 26.
    std::string stream;
    // 300 letters make 11 full lines of 26, which is 286, and 14 more on the twelfth line, a to n.
    // That is what the check of row 12 below expects, with a blank after the n.
    for (int i = 0; i < 300; ++i)
        stream += "\x07" + std::string(1, static_cast<char>('a' + i % 26)) + (i % 26 == 25 ? "\r\n" : "");
    const harness::Outcome out = harness::Scenario().host(stream).run();
    EXPECT_EQ(from_first(out.last.tones), (std::vector<pc::Tone>{{0, 880}, {125, 0}})) << "one tone for them all";
    // If each BEL held the loop for its own tone, the clock would stand at over 300 times 125 ms,
    // or 37,500 ms.
    EXPECT_EQ(out.last.now_ms, 1u + 125u) << "the start-up's first delay and the tone, nothing more";
    EXPECT_EQ(out.last.text(12, 0, 15), "abcdefghijklmn ");
}

TEST(Bell, ToneEndsAfter125msAndTheNextBelRingsAgain)
{
    // A second BEL after 100 ms falls within the 125 ms and doesn't prolong the tone, which still
    // ends at 125 and not at 225. After 200 ms the first tone is over, so the second runs from 200
    // to 325. An entry with 0 Hz is the end of a tone.
    const struct {
        const char* what;
        unsigned apart;  // ms between two BELs
        std::vector<pc::Tone> tones;
    } cases[] = {
        {"a BEL while the tone sounds is part of it", 100, {{0, 880}, {125, 0}}},
        {"a BEL after it is a tone of its own", 200, {{0, 880}, {125, 0}, {200, 880}, {325, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const harness::Outcome out = harness::Scenario().host("\x07").wait(c.apart).host("\x07").run();
        EXPECT_EQ(from_first(out.last.tones), c.tones);
    }
}

// The key click would cut the bell's tone short: it gives way to it. A
// setup page stops the main loop that ends the tone: the page ends it.
TEST(Bell, KeyClickAndSetupPageDuringTheTone)
{
    using harness::kEsc;
    using harness::kF5;
    // The low byte is the character, 0x61 or 'a', which is what the host is expected to receive;
    // the high byte is the key's scan code.
    constexpr uint16_t kA = 0x1E61;
    const harness::Setup clicking = with_file({.keyclick = 1});
    // The page case has three entries at 0 ms because the virtual clock stands still while the
    // program doesn't wait: the bell starts, the page silences it, and the ESC that leaves the
    // page starts a 250 Hz click that ends 5 ms later. In the other case the click is switched on
    // too, yet no 250 Hz entry may appear.
    const struct {
        const char* what;
        uint16_t key;
        std::vector<pc::Tone> tones;
        std::string host;
    } cases[] = {
        {"no click during the tone", kA, {{0, 880}, {125, 0}}, "a"},
        {"the page ends the tone, the page's ESC clicks", kF5, {{0, 880}, {0, 0}, {0, 250}, {5, 0}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        harness::Scenario run;
        // A Scenario takes its files one by one, so those of the prepared setup are copied over.
        // The variable hides the function run() above inside this loop.
        for (const auto& f : clicking.files)
            run.file(f.name, f.bytes);
        const harness::Outcome out = run.host("\x07").key(c.key).settle().key(kEsc).run();
        EXPECT_EQ(from_first(out.last.tones), c.tones);
        // Only the first byte is compared, so what follows the 'a' is left open. For the page case
        // the expected "" still demands that nothing at all was sent, since the first character of
        // a string is empty only when the string is.
        EXPECT_EQ(out.last.host[0].substr(0, 1), c.host);
    }
}

// Logging is the user's record: the host's reset (ESC c, as `tput reset`
// sends it) leaves it as the user has it, with or without a setup file,
// whatever the file says.
TEST(Interpreter, ResetNeverSwitchesTheLog)
{
    using harness::kEsc;
    using harness::kF2;
    using harness::kF9;
    using harness::kF10;
    // The literal is split because c, a and f are all hexadecimal digits and would be read as part
    // of the \x1b escape. Text stands on both sides of the reset, so a log switched on or off by
    // ESC c would show as a missing or an unexpected part.
    const std::string received = "before\r\n\x1b" "cafter";
    // An empty string and nullptr differ in the last field: "" means that the log file exists with
    // nothing in it, as when the setup file opened it and the user turned logging off before the
    // host wrote; nullptr means that no log file was made.
    const struct {
        const char* what;
        std::optional<uint8_t> file_log;  // the setup file's setting, or no file
        bool toggle;                      // F2 on the File page before the host writes
        const char* logged;               // KOLTRA.LOG afterwards, or nullptr: none
    } cases[] = {
        {"turned on without a setup file", std::nullopt, true, "before\r\n\x1b" "cafter"},
        {"turned on against the setup file", 0, true, "before\r\n\x1b" "cafter"},
        {"on from the setup file", 1, false, "before\r\n\x1b" "cafter"},
        {"turned off against the setup file", 1, true, ""},
        {"off without a setup file", std::nullopt, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        harness::Scenario run;
        if (c.file_log)
            run.file("KOLTRA.SET", support::SetupFile{.log = *c.file_log}.bytes());
        // F9 opens the File page, F2 toggles the log and ESC leaves the page. The settle() that
        // follows lets these keys take effect before the host's bytes arrive; otherwise part of
        // the stream could fall on the wrong side of the switch.
        if (c.toggle)
            run.keys({kF9, kF2, kEsc});
        const harness::Outcome out = run.settle().host(received).settle().key(kF10).run();
        // The files are looked at only after F10 has ended the program, so a run that didn't end
        // must stop the test here.
        ASSERT_TRUE(out.ended);
        const auto log = out.files.find("KOLTRA.LOG");
        if (c.logged) {
            // The iterator is dereferenced on the next line, so a missing file has to leave the
            // test first.
            ASSERT_NE(log, out.files.end());
            EXPECT_EQ(log->second, c.logged);
        } else {
            EXPECT_EQ(log, out.files.end());
        }
    }
}

// Cursor, characters and attributes: the interpreter driving the screen.
TEST(Interpreter, Cursor)
{
    // Most streams begin away from home, so that the possible outcomes differ: a refused command
    // leaves {10, 10}, while one that homes the cursor gives {1, 1}.
    const std::string at = "\x1b[10;10H";
    // A move that would leave the screen is refused whole, not cut short: up 10 from row 10 stays
    // on row 10. 65537 wraps to 1, so that move is one row down. In origin mode with the region
    // from row 5, row 2 is 5 + 2 - 1 = 6. Hiding the cursor parks it on row 25, under the 24
    // terminal rows, and showing it returns it to where it was.
    const Case cases[] = {
        {.what = "CUP", .bytes = "\x1b[5;12H", .cursor = std::pair{5, 12}},
        {.what = "HVP", .bytes = "\x1b[5;12f", .cursor = std::pair{5, 12}},
        {.what = "CUP without parameters homes", .bytes = at + "\x1b[H", .cursor = std::pair{1, 1}},
        {.what = "CUP with empty parameters homes", .bytes = at + "\x1b[;H", .cursor = std::pair{1, 1}},
        {.what = "CUP with the row only", .bytes = at + "\x1b[5H", .cursor = std::pair{5, 1}},
        {.what = "CUP with the column only", .bytes = at + "\x1b[;7H", .cursor = std::pair{1, 7}},
        {.what = "CUP beyond the screen is refused", .bytes = at + "\x1b[25;1H", .cursor = std::pair{10, 10}},
        {.what = "CUU", .bytes = at + "\x1b[A", .cursor = std::pair{9, 10}},
        {.what = "CUU 0 moves one row", .bytes = at + "\x1b[0A", .cursor = std::pair{9, 10}},
        {.what = "CUU 5", .bytes = at + "\x1b[5A", .cursor = std::pair{5, 10}},
        {.what = "CUU past the top is refused", .bytes = at + "\x1b[10A", .cursor = std::pair{10, 10}},
        {.what = "CUD with a wrapped count", .bytes = at + "\x1b[65537B", .cursor = std::pair{11, 10}},
        {.what = "CUF", .bytes = at + "\x1b[3C", .cursor = std::pair{10, 13}},
        {.what = "CUB", .bytes = at + "\x1b[3D", .cursor = std::pair{10, 7}},
        {.what = "0xC1 after ESC [ is CUU", .bytes = at + "\x1b[\xc1", .cursor = std::pair{9, 10}},
        {.what = "0xC1 after ESC [ ? abandons", .bytes = at + "\x1b[?\xc1", .cursor = std::pair{10, 10}},
        {.what = "CR", .bytes = at + "\r", .cursor = std::pair{10, 1}},
        {.what = "BS", .bytes = at + "\b", .cursor = std::pair{10, 9}},
        {.what = "BS stops at column 1", .bytes = "\b", .cursor = std::pair{1, 1}},
        {.what = "LF", .bytes = at + "\n", .cursor = std::pair{11, 10}},
        {.what = "LF in newline mode", .bytes = "\x1b[20h" + at + "\n", .cursor = std::pair{11, 1}},
        {.what = "VT ignores newline mode", .bytes = "\x1b[20h" + at + "\x0b", .cursor = std::pair{11, 10}},
        {.what = "FF ignores newline mode", .bytes = "\x1b[20h" + at + "\x0c", .cursor = std::pair{11, 10}},
        {.what = "IND", .bytes = at + "\x1b" "D", .cursor = std::pair{11, 10}},
        {.what = "NEL", .bytes = at + "\x1b" "E", .cursor = std::pair{11, 1}},
        {.what = "RI", .bytes = at + "\x1b" "M", .cursor = std::pair{9, 10}},
        {.what = "ESC CR abandons without the CR", .bytes = at + "\x1b\r", .cursor = std::pair{10, 10}},
        {.what = "ESC [ CR abandons without the CR", .bytes = at + "\x1b[\r", .cursor = std::pair{10, 10}},
        {.what = "ESC [ LF abandons without the LF", .bytes = at + "\x1b[3\n", .cursor = std::pair{10, 10}},
        {.what = "HT", .bytes = "\t", .cursor = std::pair{1, 9}},
        {.what = "HTS", .bytes = "\x1b[1;4H\x1bH\r\t", .cursor = std::pair{1, 4}},
        {.what = "TBC at the cursor", .bytes = "\x1b[1;9H\x1b[g\r\t", .cursor = std::pair{1, 17}},
        {.what = "TBC of all stops", .bytes = "\x1b[3g\t", .cursor = std::pair{1, 1}},
        {.what = "TBC 2 does nothing", .bytes = "\x1b[2g\t", .cursor = std::pair{1, 9}},
        {.what = "DECSC and DECRC", .bytes = "\x1b[5;5H\x1b" "7" + at + "\x1b" "8", .cursor = std::pair{5, 5}},
        {.what = "DECRC without DECSC comes home", .bytes = at + "\x1b" "8", .cursor = std::pair{1, 1}},
        {.what = "DECSTBM homes the cursor", .bytes = at + "\x1b[5;20r", .cursor = std::pair{1, 1}},
        {.what = "DECSTBM upside down is refused", .bytes = at + "\x1b[20;5r", .cursor = std::pair{10, 10}},
        {.what = "DECOM does not move the cursor", .bytes = at + "\x1b[?6h", .modes = "origin",
         .cursor = std::pair{10, 10}},
        {.what = "in origin mode rows count from the region",
         .bytes = "\x1b[5;20r\x1b[?6h\x1b[2;3H", .cursor = std::pair{6, 3}},
        {.what = "ESC c leaves origin mode", .bytes = "\x1b[?6h\x1b" "c", .modes = "", .cursor = std::pair{1, 1}},
        {.what = "DECCOLM", .bytes = "abc" + at + "\x1b[?3h", .text = "   ", .modes = "132",
         .cursor = std::pair{1, 1}},
        {.what = "DECCOLM back to 80", .bytes = "\x1b[?3h\x1b[?3l", .modes = ""},
        {.what = "DECTCEM hides the cursor below the display", .bytes = at + "\x1b[?25l",
         .cursor = std::pair{25, 1}},
        {.what = "DECTCEM shows it again", .bytes = at + "\x1b[?25l\x1b[?25h", .cursor = std::pair{10, 10}},
    };
    for (const Case& c : cases)
        run(c);
}

TEST(Interpreter, Characters)
{
    // In the line-drawing set q and x become 0xC4 and 0xB3, the horizontal and vertical lines of
    // the PC character set. For ESC 8 without ESC 7 two letters are needed: the first q shows that
    // G0 is in use again, the second, after SO, that G1 itself went back to ASCII. The erase cases
    // with parameter 1 clear up to and including the cursor's cell, so only the c remains.
    const Case cases[] = {
        {.what = "ESC ( 0 draws lines", .bytes = "\x1b(0qx\x1b(Bq", .text = "\xc4\xb3q"},
        {.what = "ESC ( x leaves G0 as it was", .bytes = "\x1b(0\x1b(xq", .text = "\xc4"},
        {.what = "SO and SI", .bytes = "\x1b)0\x0eq\x0fq", .text = "\xc4q"},
        {.what = "DECRC without DECSC gives ASCII back", .bytes = "\x1b(0\x1b" "8q", .text = "q"},
        {.what = "DECRC without DECSC gives G0 to GL and ASCII to G1",
         .bytes = "\x1b)0\x0e\x1b" "8q\x0eq", .text = "qq"},
        {.what = "ESC c gives ASCII back", .bytes = "\x1b(0\x1b" "cq", .text = "q"},
        {.what = "EL", .bytes = "abc\x1b[1;2H\x1b[K", .text = "a  ", .cursor = std::pair{1, 2}},
        {.what = "EL 1", .bytes = "abc\x1b[1;2H\x1b[1K", .text = "  c"},
        {.what = "EL 2", .bytes = "abc\x1b[1;2H\x1b[2K", .text = "   "},
        {.what = "EL 5 does nothing", .bytes = "abc\x1b[1;2H\x1b[5K", .text = "abc"},
        {.what = "ED", .bytes = "abc\x1b[1;2H\x1b[J", .text = "a  "},
        {.what = "ED 1", .bytes = "abc\x1b[1;2H\x1b[1J", .text = "  c"},
        {.what = "ED 2", .bytes = "abc\x1b[1;2H\x1b[2J", .text = "   ", .cursor = std::pair{1, 2}},
        {.what = "ED 3 does nothing", .bytes = "abc\x1b[1;2H\x1b[3J", .text = "abc"},
        {.what = "IRM", .bytes = "abc\x1b[4h\rx", .text = "xabc"},
        {.what = "VT102 line and character editing is not performed",
         .bytes = "abc\x1b[H\x1b[L\x1b[M\x1b[P\x1b[2@\x1b[X", .text = "abc", .cursor = std::pair{1, 1}},
        {.what = "ESC # 8 fills nothing", .bytes = "\x1b#8", .text = "   "},
    };
    for (const Case& c : cases)
        run(c);
}

// A 0 or 1 in the first position starts afresh, while later in the sequence it acts on what is
// set: after reverse, ESC [ 1 m gives 0x0F and not a bold reverse. A later 0 keeps bold in the
// chosen colours but drops it once the host has set a colour, which is why 1;0 is expected to give
// 0x0F in one case and 0x07 in another.
TEST(Interpreter, Renditions)
{
    // Bold adds 0x08 and blink 0x80 to the attribute: 0x07 becomes 0x0F or 0x87, and red, 0x04,
    // becomes 0x0C. Reverse swaps the two colours, 0x07 to 0x70, and underline does the same, so
    // bold with underline is 0x78. Yellow is itself a bright colour, so 22 takes the 0x08 from
    // 0x1E and leaves 0x16.
    const Case cases[] = {
        {.what = "normal", .bytes = "\x1b[1m\x1b[mx", .attr = 0x07},
        {.what = "0 in the first position", .bytes = "\x1b[1m\x1b[0mx", .attr = 0x07},
        {.what = "bold", .bytes = "\x1b[1mx", .attr = 0x0F},
        {.what = "blink", .bytes = "\x1b[5mx", .attr = 0x87},
        {.what = "reverse", .bytes = "\x1b[7mx", .attr = 0x70},
        {.what = "underline shows as reverse", .bytes = "\x1b[4mx", .attr = 0x70},
        {.what = "a later 0 keeps bold", .bytes = "\x1b[1;0mx", .attr = 0x0F},
        {.what = "a later 22 keeps bold", .bytes = "\x1b[1;22mx", .attr = 0x0F},
        {.what = "bold then 0 ; 1", .bytes = "\x1b[7m\x1b[0;1mx", .attr = 0x0F},
        {.what = "bold and underline", .bytes = "\x1b[1;4mx", .attr = 0x78},
        {.what = "a first 1 replaces reverse", .bytes = "\x1b[7m\x1b[1mx", .attr = 0x0F},
        {.what = "2 removes bold", .bytes = "\x1b[1;5;2mx", .attr = 0x87},
        {.what = "25 removes blink", .bytes = "\x1b[1;5;25mx", .attr = 0x0F},
        {.what = "27 removes reverse", .bytes = "\x1b[1;7;27mx", .attr = 0x0F},
        {.what = "24 removes underline", .bytes = "\x1b[4;24mx", .attr = 0x07},
        {.what = "a colour drops bold", .bytes = "\x1b[1;31mx", .colours = std::pair{4, 0}, .attr = 0x04},
        {.what = "bold after a colour", .bytes = "\x1b[31;1mx", .attr = 0x0C},
        {.what = "yellow on blue", .bytes = "\x1b[33;44mx", .attr = 0x1E},
        {.what = "22 after yellow dims it", .bytes = "\x1b[33;44m\x1b[22mx", .attr = 0x16},
        {.what = "0 after yellow brings back the chosen colours", .bytes = "\x1b[33;44m\x1b[mx", .attr = 0x07},
        {.what = "a later 0 drops bold with a host's colour", .bytes = "\x1b[31m\x1b[1;0mx", .attr = 0x07},
        {.what = "a later 0 keeps reverse", .bytes = "\x1b[7;0mx", .attr = 0x70},
        {.what = "unknown renditions change nothing", .bytes = "\x1b[1m\x1b[38;48;3mx", .attr = 0x0F},
    };
    for (const Case& c : cases)
        run(c);
}

// A reversed background reverses every cell of the display, the mode line
// included; the reset brings the screen to what the setting says.
TEST(Interpreter, Background)
{
    // Both row limits are included, and all columns are compared, blank cells too, since the
    // background shows in them as well.
    auto every = [](const harness::Snapshot& s, int from, int to, int attr) {
        for (int r = from; r <= to; ++r)
            for (int c = 0; c < s.columns; ++c)
                if (s.attr(r, c) != attr)
                    return false;
        return true;
    };
    // The case that sends ESC [ ? 5 h twice shows that the mode is set and not toggled: a second
    // swap of the cells would bring the normal screen back while the mode says reversed.
    struct {
        const char* what;
        bool setup;  // a setup file with the reversed setting, or none
        std::string bytes;
        bool reverse;
    } cases[] = {
        {"a reversed setting starts reversed", true, "", true},
        {"ESC c keeps a reversed setting", true, "\x1b" "c", true},
        {"ESC [ ? 5 l puts it back", true, "\x1b[?5l", false},
        {"ESC c after ESC [ ? 5 l reverses again", true, "\x1b[?5l\x1b" "c", true},
        {"ESC [ ? 5 h", false, "\x1b[?5h", true},
        {"ESC [ ? 5 h twice", false, "\x1b[?5h\x1b[?5h", true},
        {"ESC c without a setup file puts it back", false, "\x1b[?5h\x1b" "c", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        harness::isolated(c.setup ? with_file({.reversebackground = 1}) : harness::Setup{}, [&](Rig& rig) {
            start();
            feed(c.bytes);
            const harness::Snapshot s = rig.snapshot();
            // The mode line is in the opposite video to the terminal rows, so its two values are
            // those of the next line exchanged.
            EXPECT_TRUE(every(s, 0, 0, c.reverse ? 0x07 : 0x70));
            EXPECT_TRUE(every(s, 1, 24, c.reverse ? 0x70 : 0x07));
            EXPECT_EQ(koltra::reversebackground, c.reverse ? 1 : 0);
        });
    }
}

// The cursor-key mode is the keyboard's: the up arrow tells it.
TEST(Interpreter, CursorKeyMode)
{
    // The mode counts in any position of a private sequence, hence ?7;1. Without the '?' the 1 is
    // an ANSI mode and the arrow keeps its ESC [ form.
    const std::pair<std::string, std::string> cases[] = {
        {"", "\x1b[A"},
        {"\x1b[?1h", "\x1bOA"},
        {"\x1b[?7;1h", "\x1bOA"},
        {"\x1b[?1h\x1b[?1l", "\x1b[A"},
        {"\x1b[1h", "\x1b[A"},
    };
    for (const auto& [bytes, sent] : cases) {
        SCOPED_TRACE(bytes);
        harness::isolated({}, [&](Rig& rig) {
            start();
            feed(bytes);
            rig.machine.keyboard.push(0x4800);  // up arrow
            // No main loop runs here, so the test polls for the key and handles it itself. If the
            // key isn't seen, ASSERT leaves the lambda and DoKey is not called.
            ASSERT_NE(koltra::ConChk(), 0);
            koltra::DoKey();
            EXPECT_EQ(rig.snapshot().host[0], sent);
        });
    }
}

// A full-screen application's screen, received over the line by the whole
// program: a box in line drawing with a reversed title, a status line kept
// out of the scrolling region, lines scrolled in the region, the cursor
// saved and restored around a write elsewhere.
TEST(Interpreter, ApplicationScreenOverTheLine)
{
    // The box is drawn on rows 5 to 7. Three line feeds on row 23, the bottom of the region, then
    // scroll it up to rows 2 to 4, while the status line on row 24 stays put. From column 12 the
    // tab goes to the stop at column 17, and ESC 8 returns to row 23, column 1, for the X.
    const std::string bytes =
        "\x1b[H\x1b[2J"
        "\x1b[5;20H\x1b(0lqqqqqqqqqqk\x1b(B"
        "\x1b[6;20H\x1b(0x\x1b(B\x1b[7m Title    \x1b[m\x1b(0x\x1b(B"
        "\x1b[7;20H\x1b(0mqqqqqqqqqqj\x1b(B"
        "\x1b[24;1Hstatus line"
        "\x1b[1;23r\x1b[23;1H\n\n\n"
        "\x1b" "7\x1b[12;12H\ttab\x1b" "8X";
    const auto out = harness::Scenario().host(bytes).snapshot().run();
    ASSERT_EQ(out.snapshots.size(), 1u);
    const harness::Snapshot& s = out.snapshots[0];
    const std::string rows[] = {
        "",
        "                   \xda\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xbf",
        "                   \xb3 Title    \xb3",
        "                   \xc0\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xd9",
        "", "", "", "", "", "", "",
        "                tab",
        "", "", "", "", "", "", "", "", "", "",
        "X",
        "status line",
    };
    for (int r = 1; r <= 24; ++r) {
        std::string expected = rows[r - 1];
        // Padding to the full width makes the comparison cover the blanks to the right of the
        // text, so stray characters there are caught as well.
        expected.resize(80, ' ');
        EXPECT_EQ(s.row(r), expected) << "row " << r;
    }
    // Columns count from 0 here: 19 and 30 are the box's sides, and 20 to 29 hold the ten
    // characters of the title, its blanks included. Only those ten may be reversed, which shows
    // that ESC [ m took effect before the right side was drawn.
    EXPECT_EQ(s.attr(3, 19), 0x07);
    EXPECT_EQ(s.text(3, 20, 10), " Title    ");
    for (int c = 20; c < 30; ++c)
        EXPECT_EQ(s.attr(3, c), 0x70) << "column " << c + 1;
    EXPECT_EQ(s.attr(3, 30), 0x07);
    EXPECT_EQ((std::pair<int, int>{s.cursor_row, s.cursor_col}), (std::pair<int, int>{23, 1}));
}

}  // namespace
