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
#include "keyboard/keyio.h"
#include "screen/vidio.h"
#include "serial/comio.h"
#include "settings/fileio.h"

namespace {

using harness::Rig;

// Checks compare this with all the host has received, so a second answer or a stray byte fails the
// case as surely as a missing one.
const std::string kId = "\x1b[?1;2c";  // the identification answer

// Runs the program's own start-up, initialisation before ttopen. A setup file meant to take effect
// has to be on the disk before this call.
void start()
{
    koltra::KOLTRAInit();
    koltra::ttopen();
}

// Walks the string by its length, so NUL bytes inside a stream reach the interpreter like any
// others.
void feed(const std::string& bytes)
{
    // Plain char may be signed. Without the cast at the call, a byte such as 0xFF could arrive as
    // -1 instead of 255.
    for (char c : bytes)
        koltra::ConOut(static_cast<unsigned char>(c));
}

// The modes in force, by name, in a fixed order.
std::string modes()
{
    // Builds a space-separated list straight from the program's globals; an empty result means
    // that none of the listed modes is on. The order of the add calls is the order expected
    // strings must use: "insert newline" matches, "newline insert" never does.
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
    add(koltra::screenwid == 132, "132");
    return s;
}

// One stream and what it should leave behind. An optional field left unset is not checked, but
// host always is: its empty default demands that nothing was sent.
struct Case {
    const char* what;
    std::string bytes;
    // Only as many cells as the string has are compared. A trailing space therefore matters: "b "
    // also requires the cell after b to be blank, which catches a sequence byte drawn by mistake.
    std::optional<std::string> text = {};  // the start of terminal row 1
    std::string host = "";                 // everything sent to the host
    std::optional<std::string> modes = {};
    std::optional<std::pair<int, int>> colours = {};  // forecolor, backcolor
    // True asks for exactly one ring, false for no tone at all.
    std::optional<bool> bell = {};
};

// Compares only what the case names, plus the host bytes. It reads the program's globals as well
// as the snapshot, so it has to run in the same process that was fed.
void check(const Case& c, const Rig& rig)
{
    const harness::Snapshot s = rig.snapshot();
    if (c.text) {
        EXPECT_EQ(s.text(1, 0, static_cast<int>(c.text->size())), *c.text);
    }
    EXPECT_EQ(s.host[0], c.host);
    if (c.modes) {
        EXPECT_EQ(modes(), *c.modes);
    }
    if (c.colours) {
        EXPECT_EQ((std::pair<int, int>{koltra::forecolor, koltra::backcolor}), *c.colours);
    }
    if (c.bell) {
        // The expected ring is 880 followed by 0, 125 ms later. Its start is copied from the first
        // recorded tone, so pitch and length are tested but not the moment. With no tones recorded
        // the start falls back to 0, which avoids indexing an empty list, and the comparison then
        // fails on size.
        const std::vector<pc::Tone> ring = {{s.tones.empty() ? 0 : s.tones[0].at_ms, 880},
                                            {s.tones.empty() ? 0 : s.tones[0].at_ms + 125, 0}};
        if (*c.bell) {
            EXPECT_EQ(s.tones, ring);
        } else {
            EXPECT_TRUE(s.tones.empty());
        }
    }
}

void run(const Case& c)
{
    // Puts the case's description into the failure messages, since all the cases of a table share
    // the same check lines.
    SCOPED_TRACE(c.what);
    harness::isolated({}, [&](Rig& rig) {
        start();
        feed(c.bytes);
        check(c, rig);
    });
}

TEST(Interpreter, NormalState)
{
    // A hex escape takes every hex digit that follows, so "\xff" "b" is split to keep the b a
    // separate byte. The stream containing NUL is given its length, 9, because a plain literal
    // would end at the NUL.
    const Case cases[] = {
        {.what = "DEL is drawn, 0x80 to 0xFF are not",
         .bytes = "a\x7f\x80\xc1\xff" "b", .text = "a\x7f" "b  "},
        {.what = "controls without an action do nothing",
         .bytes = std::string("a\x00\x01\x05\x10\x18\x1a\x1c\x1f", 9) + "b", .text = "ab  "},
        {.what = "BEL rings for 125 ms", .bytes = "\x07", .bell = true},
        {.what = "SO and SI keep ASCII while G1 is ASCII", .bytes = "\x0eq\x0fq", .text = "qq"},
    };
    for (const Case& c : cases)
        run(c);
}

TEST(Interpreter, AfterEscape)
{
    // After ESC, bit 7 counts: 0xDB is '[' with bit 7 set, yet it is dropped as an unknown final.
    // Had it opened a control sequence, the following c would have sent the identification instead
    // of being drawn.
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

TEST(Interpreter, ControlSequences)
{
    // Worked numbers: 65556 - 65536 = 20, so newline is set, and 260 - 256 = 4, so insert is set.
    // Nine semicolons separate ten parameters; a tenth drops the whole sequence, including the 4
    // already read, and the rest, "20h", is drawn as text. With bit 7 cleared, 0xB4 0xE8 reads as
    // "4h", 0xE3 as c and 0xBF as '?'.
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

TEST(Interpreter, Colours)
{
    // The colour is not simply the parameter less 30 or 40: 31 gives 4, 34 gives 1, 33 gives 14
    // and 37 gives 15. The starting pair is 7, 0, so a stream that sets one half must leave the
    // other at that value.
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
        {.what = "38, 48, 3 and 39 change nothing", .bytes = "\x1b[38;48;3;39;49;90m",
         .colours = std::pair{7, 0}},
        {.what = "a colour in a private sequence changes nothing", .bytes = "\x1b[?31m",
         .colours = std::pair{7, 0}},
    };
    for (const Case& c : cases)
        run(c);
}

// A setup file with the default settings; `emulation` is put over the
// emulation record (origin, insert, autowrap, newline, cursor visible,
// reverse background, width: 16 bits each, little-endian; then the log).
std::string setupfile(const std::string& emulation)
{
    // Bytes not written below stay zero.
    std::string img(512, '\0');
    const char com[13] = {0x01, 0x00, 0x60, 0x09, 'N', 'O', 'N', 'E', 0x00, 0x08, 0x00, 0x01, 0x00};
    // The length is passed because the record contains zero bytes.
    img.replace(0, 13, com, 13);
    img[129] = 0x07;
    // Replaces as many bytes as it inserts, so the image stays 512 bytes long as long as the
    // record fits in the 128 bytes from offset 384.
    img.replace(384, emulation.size(), emulation);
    return img;
}

// Seven 16-bit values and the log byte make 15 bytes. Here cursor visible is 1, the width is 0x50
// = 80 and the last byte turns logging on.
const std::string kLogOn = std::string("\0\0\0\0\0\0\0\0\1\0\0\0\x50\0\1", 15);
// Autowrap is the third value, so its low byte is at offset 4; the log byte is 0.
const std::string kAutowrapOn = std::string("\0\0\0\0\1\0\0\0\1\0\0\0\x50\0\0", 15);

TEST(Interpreter, ResetTakesTheSetupFileAgain)
{
    harness::Setup setup;
    setup.files = {{"KOLTRA.SET", setupfile(kAutowrapOn), false}};
    harness::isolated(setup, [](Rig&) {
        start();
        // Shows that start-up took the file, without which the last expectation would prove
        // little.
        EXPECT_EQ(modes(), "autowrap");
        // Moves two modes away from the file's values in opposite directions, so the reset must
        // both set autowrap again and clear insert.
        feed("\x1b[?7l\x1b[4h");
        EXPECT_EQ(modes(), "insert");
        feed("\x1b" "c");
        EXPECT_EQ(modes(), "autowrap");
    });
}

TEST(Interpreter, EveryByteIsLoggedAsReceived)
{
    harness::Setup setup;
    setup.files = {{"KOLTRA.SET", setupfile(kLogOn), false}};
    harness::isolated(setup, [](Rig& rig) {
        start();
        std::string all;
        // The counter is an int because an unsigned char could never reach 256 and the loop would
        // not end.
        for (int b = 0; b < 256; ++b)
            all.push_back(static_cast<char>(b));
        // Mixes text, sequences, every byte value and two resets. The setup file has logging on,
        // so the log must carry on across each ESC c.
        const std::string bytes = "a\x1b[1;31mb\x1b[?7h\r\n\x1b" "c" + all + "\x1b" "c";
        feed(bytes);
        // Closed before the file is read back, so the comparison sees the finished log.
        koltra::CloseLogFile();
        EXPECT_EQ(harness::read_files(rig.machine.disk.dir()).at("KOLTRA.LOG"), bytes);
    });
}

// Without a setup file the reset turns logging off: the 'c' that asked for
// it is the first byte not logged.
TEST(Interpreter, ResetWithoutSetupFileStopsTheLog)
{
    harness::isolated({}, [](Rig& rig) {
        start();
        // With no setup file to ask for it, logging is switched on by hand once start-up is over.
        koltra::log = 1;
        koltra::OpenLogFile();
        // The d and e come after the reset, so they must be missing from the file too, while the
        // ESC before the c is still logged.
        feed("ab\x1b" "cde");
        koltra::CloseLogFile();
        EXPECT_EQ(harness::read_files(rig.machine.disk.dir()).at("KOLTRA.LOG"), "ab\x1b");
    });
}

}  // namespace
