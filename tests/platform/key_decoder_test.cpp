// The bytes a terminal sends for a key become the keyboard BIOS's code.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "harness/rig.h"
#include "keyboard/keyio.h"
#include "serial/comio.h"
#include "world/key_decoder.h"
#include "world/key_table.h"

namespace {

struct Case {
    const char* bytes;
    uint16_t code;
    const char* key;
};

// xterm's sequences, with the keypad in application mode.
const Case kKeys[] = {
    {"\x1bOP", 0x3B00, "F1"},
    {"\x1bOQ", 0x3C00, "F2"},
    {"\x1bOR", 0x3D00, "F3"},
    {"\x1bOS", 0x3E00, "F4"},
    {"\x1b[15~", 0x3F00, "F5"},
    {"\x1b[17~", 0x4000, "F6"},
    {"\x1b[18~", 0x4100, "F7"},
    {"\x1b[19~", 0x4200, "F8"},
    {"\x1b[20~", 0x4300, "F9"},
    {"\x1b[21~", 0x4400, "F10"},
    {"\x1b[23~", 0x8500, "F11"},
    {"\x1b[24~", 0x8600, "F12"},
    {"\x1b[1;2P", 0x5400, "Shift+F1"},
    {"\x1b[21;2~", 0x5D00, "Shift+F10"},
    {"\x1b[15;2~", 0x5800, "Shift+F5"},
    {"\x1b[15;6~", 0x6200, "Ctrl+Shift+F5 as Ctrl+F5"},
    {"\x1b[1;3S", 0x6B00, "Alt+F4"},
    {"\x1b[A", 0x4800, "Up"},
    {"\x1b[B", 0x5000, "Down"},
    {"\x1b[C", 0x4D00, "Right"},
    {"\x1b[D", 0x4B00, "Left"},
    {"\x1bOA", 0x4800, "Up, cursor keys in application mode"},
    {"\x1b[1;5D", 0x7300, "Ctrl+Left"},
    {"\x1b[1;5C", 0x7400, "Ctrl+Right"},
    {"\x1b[1;2A", 0x4800, "Shift+Up"},
    {"\x1b[H", 0x4700, "Home"},
    {"\x1b[F", 0x4F00, "End"},
    {"\x1b[5~", 0x4900, "PgUp"},
    {"\x1b[6~", 0x5100, "PgDn"},
    {"\x1b[2~", 0x5200, "Ins"},
    {"\x1b[3~", 0x5300, "Del"},
    {"\x7f", 0x0E08, "Backspace"},
    {"\x08", 0x2308, "Ctrl+H is not Backspace"},
    {"\r", 0x1C0D, "Enter"},
    {"\t", 0x0F09, "Tab"},
    {"\x1b[Z", 0x0F00, "Shift+Tab"},
    {" ", 0x3920, "Space"},
    {"\x1bOw", 0x4737, "keypad 7"},
    {"\x1bOx", 0x4838, "keypad 8"},
    {"\x1bOy", 0x4939, "keypad 9"},
    {"\x1bOj", 0x372A, "keypad *"},
    {"\x1bOt", 0x4B34, "keypad 4"},
    {"\x1bOu", 0x4C35, "keypad 5"},
    {"\x1bOv", 0x4D36, "keypad 6"},
    {"\x1bOm", 0x4A2D, "keypad -"},
    {"\x1bOq", 0x4F31, "keypad 1"},
    {"\x1bOr", 0x5032, "keypad 2"},
    {"\x1bOs", 0x5133, "keypad 3"},
    {"\x1bOp", 0x5230, "keypad 0"},
    {"\x1bOn", 0x532E, "keypad ."},
    {"\x1bOk", 0x4E2B, "keypad +"},
    {"\x1bOM", 0x4E2B, "keypad Enter is the VT100's Enter, the PC's keypad +"},
    {"\x1bOl", 0x4A2D, "keypad comma is the VT100's comma, the PC's keypad -"},
    {"\x1bOo", 0x352F, "keypad /"},
    {"\x1bOE", 0x4C00, "keypad 5 without NumLock"},
    {"a", 0x1E61, "a"},
    {"A", 0x1E41, "Shift+A"},
    {"z", 0x2C7A, "z"},
    {"q", 0x1071, "q"},
    {"m", 0x326D, "m"},
    {"1", 0x0231, "1"},
    {"!", 0x0221, "Shift+1"},
    {"0", 0x0B30, "0"},
    {"-", 0x0C2D, "minus on the main block"},
    {"/", 0x352F, "slash"},
    {"~", 0x297E, "tilde"},
    {"\x01", 0x1E01, "Ctrl+A"},
    {"\x03", 0x2E03, "Ctrl+C"},
    {"\x1a", 0x2C1A, "Ctrl+Z"},
    {"\x1c", 0x2B1C, "Ctrl+\\"},
    {"\x1d", 0x1B1D, "Ctrl+]"},
    {"\x1e", 0x071E, "Ctrl+^"},
    {"\x1f", 0x0C1F, "Ctrl+_"},
    {"\x1b[2;5~", 0x9200, "Ctrl+Ins"},
    {"\x1b[1~", 0x4700, "Home as Find"},
    {"\x1b[4~", 0x4F00, "End as Select"},
    {"\x1b[1;3A", 0x9800, "Alt+Up"},
    {"\xc3\xa9", 0x0082, "é types its code page 437 byte"},
    {"\xc2\xa3", 0x009C, "£"},
};

// Every code the bytes decode to, a pending sequence taken as it stands.
std::vector<uint16_t> decode_all(const std::string& bytes, const char* term = "xterm-256color")
{
    pc::KeyDecoder d(term);
    d.push(bytes.data(), bytes.size());
    if (d.waiting())
        d.flush();
    std::vector<uint16_t> codes;
    for (; !d.empty(); d.pop())
        codes.push_back(d.front());
    return codes;
}

uint16_t decode(const std::string& bytes, const char* term = "xterm-256color")
{
    const std::vector<uint16_t> codes = decode_all(bytes, term);
    EXPECT_EQ(codes.size(), 1u) << "one key";
    return codes.empty() ? 0 : codes.front();
}

TEST(KeyDecoder, TerminalKeysGiveBiosCodes)
{
    for (const Case& c : kKeys) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(decode(c.bytes), c.code) << std::hex << "got 0x" << decode(c.bytes);
    }
    // Terminals send NUL for Ctrl+Space, Ctrl+2 and Ctrl+@ alike.
    EXPECT_EQ(decode(std::string(1, '\0')), 0x0300) << "Ctrl+2, the PC key that types NUL";
}

// Other terminals, with the keypad in application mode as koltra sets it.
struct TermCase {
    const char* term;
    const char* bytes;
    uint16_t code;
    const char* key;
};

const TermCase kTerminals[] = {
    // The Linux console.
    {"linux", "\x1b[[A", 0x3B00, "F1"},
    {"linux", "\x1b[[D", 0x3E00, "F4"},
    {"linux", "\x1b[[E", 0x3F00, "F5"},
    {"linux", "\x1b[17~", 0x4000, "F6"},
    {"linux", "\x1b[21~", 0x4400, "F10"},
    {"linux", "\x1b[1~", 0x4700, "Home"},
    {"linux", "\x1b[4~", 0x4F00, "End"},
    {"linux", "\x1b[A", 0x4800, "Up"},
    {"linux", "\x1bOp", 0x5230, "keypad 0"},
    {"linux", "\x1bOw", 0x4737, "keypad 7"},
    {"linux", "\x1bOn", 0x532E, "keypad ."},
    {"linux", "\x1bOM", 0x4E2B, "keypad Enter: the VT100's Enter"},
    {"linux", "\x1bOl", 0x4A2D, "keypad +: the VT100's comma, as the console lays it out"},
    {"linux", "\x1bOP", 0x3B00, "NumLock: PF1"},
    {"linux", "\x1bOQ", 0x3C00, "keypad /: PF2"},
    {"linux", "\x1bOR", 0x3D00, "keypad *: PF3"},
    {"linux", "\x1bOS", 0x3E00, "keypad -: PF4"},
    {"linux", "\x7f", 0x0E08, "Backspace"},
    // tmux and screen, which send the keypad in xterm's form to a pane in
    // application keypad mode.
    {"tmux-256color", "\x1bOP", 0x3B00, "F1"},
    {"tmux-256color", "\x1b[15~", 0x3F00, "F5"},
    {"tmux-256color", "\x1b[21~", 0x4400, "F10"},
    {"tmux-256color", "\x1b[15;3~", 0x6C00, "Alt+F5"},
    {"tmux-256color", "\x1b[1~", 0x4700, "Home"},
    {"tmux-256color", "\x1bOA", 0x4800, "Up"},
    {"tmux-256color", "\x1bOw", 0x4737, "keypad 7"},
    {"tmux-256color", "\x1bOm", 0x4A2D, "keypad -"},
    {"tmux-256color", "\x1bOj", 0x372A, "keypad *"},
    {"tmux-256color", "\x1bOk", 0x4E2B, "keypad +"},
    {"tmux-256color", "\x1bOM", 0x4E2B, "keypad Enter"},
    {"tmux-256color", "\x1bOn", 0x532E, "keypad ."},
    {"screen", "\x1bOS", 0x3E00, "F4"},
    {"screen", "\x1bOu", 0x4C35, "keypad 5"},
    {"screen", "\x1c", 0x2B1C, "Ctrl+\\"},
    // GNOME Terminal and other VTE terminals (TERM=xterm-256color): the
    // keypad with NumLock off in application mode.
    {"xterm-256color", "\x1bOq", 0x4F31, "keypad 1"},
    {"xterm-256color", "\x1bOp", 0x5230, "keypad 0"},
};

TEST(KeyDecoder, EveryTerminalsKeysGiveBiosCodes)
{
    for (const TermCase& c : kTerminals) {
        SCOPED_TRACE(testing::Message() << c.term << ": " << c.key);
        const uint16_t got = decode(c.bytes, c.term);
        EXPECT_EQ(got, c.code) << std::hex << "got 0x" << got;
    }
}

// Terminals send Alt with a key as ESC and the key, which is also what
// Escape typed just before a key gives; neither the Escape nor the key may
// be lost.
TEST(KeyDecoder, EscapeTypedJustBeforeAKeyIsNotLost)
{
    struct {
        const char* bytes;
        std::vector<uint16_t> codes;
        const char* key;
    } const cases[] = {
        {"\x1b:", {0x011B, 0x273A}, "Esc then : (vi)"},
        {"\x1bx", {0x011B, 0x2D78}, "Alt+X"},
        {"\x1b.", {0x011B, 0x342E}, "Alt+."},
        {"\x1b" "1", {0x011B, 0x0231}, "Alt+1"},
        {"\x1bX", {0x011B, 0x2D58}, "Alt+Shift+X"},
        {"\x1b\x18", {0x011B, 0x2D18}, "Alt+Ctrl+X"},
        {"\x1b\x1b", {0x011B, 0x011B}, "Esc twice"},
        {"\x1b\r", {0x011B, 0x1C0D}, "Alt+Enter"},
        {"\x1b\x7f", {0x011B, 0x0E08}, "Alt+Backspace"},
        {"\x1b\t", {0x011B, 0x0F09}, "Alt+Tab"},
        {"\x1b ", {0x011B, 0x3920}, "Alt+Space"},
        {"\x1b\xc3\xa9", {0x011B, 0x0082}, "Alt+é"},
        {"\x94", {0x011B, 0x1414}, "Alt+Ctrl+T from a terminal that sends Alt as the eighth bit"},
        {"\x1b[1;3A", {0x9800}, "Alt+Up is a key of its own"},
        {"\x1b[1;3S", {0x6B00}, "Alt+F4 likewise"},
        {"\x1b\x1b[A", {0x011B, 0x4800}, "Esc then Up (vi)"},
        {"\x1b\x1bOA", {0x011B, 0x4800}, "Esc then Up, cursor keys in application mode"},
        {"\x1b\x1bOP", {0x011B, 0x3B00}, "Esc then F1"},
        {"\x1b\x1b[17~", {0x011B, 0x4000}, "Esc then F6"},
        {"\x1b\x1bOp", {0x011B, 0x5230}, "Esc then keypad 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(decode_all(c.bytes), c.codes);
    }
}

// Regression: Esc typed just before a cursor or function key was read as
// that key with Alt, which the PC keyboard sends as a NUL; both keys were
// lost. The ESC may come in a read of its own, before the key's sequence.
TEST(KeyDecoder, EscapeBeforeACursorKeyInAReadOfItsOwnIsNotLost)
{
    pc::KeyDecoder d("xterm-256color");
    d.push("\x1b", 1);
    EXPECT_TRUE(d.waiting());
    d.push("\x1b[A", 3);
    const std::vector<uint16_t> expected{0x011B, 0x4800};
    std::vector<uint16_t> codes;
    for (; !d.empty(); d.pop())
        codes.push_back(d.front());
    EXPECT_EQ(codes, expected);
    EXPECT_FALSE(d.waiting());
}

// From the user's terminal to the host: the byte a terminal sends for a key
// of its own reaches the host as that byte, for every byte a key can send.
TEST(KeyDecoder, TerminalBytesReachTheHostUnchanged)
{
    harness::isolated({}, [](harness::Rig& rig) {
        koltra::TTInit();
        koltra::KeyInit();
        ASSERT_EQ(koltra::ttopen(), 0);
        const auto send = [&](const std::string& bytes) {
            const size_t before = rig.line[0].received().size();
            for (uint16_t code : decode_all(bytes)) {
                rig.machine.keyboard.push(code);
                if (koltra::ConChk() == 1)
                    koltra::DoKey();
            }
            return rig.line[0].received().substr(before);
        };
        for (int b = 0x00; b < 0x80; ++b) {
            const std::string one(1, static_cast<char>(b));
            SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << b);
            EXPECT_EQ(send(one), one);
            if (b != 0x1B) {
                EXPECT_EQ(send("\x1b" + one), "\x1b" + one) << "Esc typed just before it";
            }
        }
        // The keypad reaches the host as the VT100 keypad.
        koltra::SetKeyPad(1);
        EXPECT_EQ(send("\x1bOp\x1bOy\x1bOn\x1bOl\x1bOM\x1bOm"), "\x1bOp\x1bOy\x1bOn\x1bOl\x1bOM\x1bOl");
        EXPECT_EQ(send("\x1bOj\x1bOk"), "\x1bOm\x1bOM");
        koltra::SetKeyPad(0);
        EXPECT_EQ(send("\x1bOp\x1bOy\x1bOn\x1bOl\x1bOM\x1bOm\x1bOj\x1bOk"), "09.,\r,-\r");
        EXPECT_EQ(send("\x1bOP\x1b[A"), "\x1bOP\x1b[A");
    });
}

// Without a keypad, Ctrl and Shift with the function keys stand for it.
TEST(KeyDecoder, FunctionKeysStandInForAMissingKeypad)
{
    const Case cases[] = {
        {"\x1b[1;5P", 0x4F31, "Ctrl+F1: keypad 1"},
        {"\x1b[1;5S", 0x4B34, "Ctrl+F4: keypad 4"},
        {"\x1b[15;5~", 0x4C35, "Ctrl+F5: keypad 5"},
        {"\x1b[20;5~", 0x4939, "Ctrl+F9: keypad 9"},
        {"\x1b[21;5~", 0x5230, "Ctrl+F10: keypad 0"},
        {"\x1b[23;5~", 0x372A, "Ctrl+F11: the VT100 keypad's -"},
        {"\x1b[24;5~", 0x4A2D, "Ctrl+F12: the VT100 keypad's comma"},
        {"\x1b[23;2~", 0x532E, "Shift+F11: keypad ."},
        {"\x1b[24;2~", 0x4E2B, "Shift+F12: the VT100 keypad's Enter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(decode(c.bytes), c.code) << std::hex << "got 0x" << decode(c.bytes);
        EXPECT_EQ(decode(c.bytes, "tmux-256color"), c.code);
    }
}

// Regression: a character whose UTF-8 holds 0x9B was read as the 8-bit CSI
// and swallowed the key after it: ě and then hello reached the host as
// "ello", ╛ and then Up as ESC [ and junk.
TEST(KeyDecoder, CharacterHoldingByte9BIsNoCsi)
{
    constexpr uint16_t a = 0x1E61;
    const std::vector<uint16_t> hello = {0x2368, 0x1265, 0x266C, 0x266C, 0x186F};
    struct {
        const char* bytes;
        std::vector<uint16_t> codes;
        const char* what;
    } const cases[] = {
        {"\xc4\x9bhello", hello, "ě (no PC key), then hello"},
        {"\xc5\x9b" "a", {a}, "ś"},
        {"\xc8\x9b" "a", {a}, "ț"},
        {"\xd0\x9b" "a", {a}, "Л"},
        {"\xc3\x9b" "a", {a}, "Û"},
        {"\xe2\x95\x9b" "a", {0x00BE, a}, "╛ types its code page 437 byte"},
        {"\xf0\x9f\x98\x9b" "a", {a}, "an emoji ending in 0x9B"},
        {"\xe2\x95\x9b\x1b[A", {0x00BE, 0x4800}, "╛, then Up"},
        {"\xc4\x9b\x1b[1;5C", {0x7400}, "ě, then Ctrl+Right"},
        {"\x1b\xc4\x9b" "a", {0x011B, a}, "Alt+ě"},
        {"\x9b" "A" "a", {0x4800, a}, "the 8-bit CSI where a key starts"},
    };
    for (const auto& c : cases) {
        const std::string bytes = c.bytes;
        for (size_t chunk : {size_t{1}, size_t{64}}) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << chunk << " byte(s) a read");
            pc::KeyDecoder d("xterm-256color");
            for (size_t i = 0; i < bytes.size(); i += chunk)
                d.push(bytes.data() + i, std::min(chunk, bytes.size() - i));
            if (d.waiting())
                d.flush();
            std::vector<uint16_t> codes;
            for (; !d.empty(); d.pop())
                codes.push_back(d.front());
            EXPECT_EQ(codes, c.codes);
        }
    }
}

TEST(KeyDecoder, LoneEscapeWaitsThenIsTheEscapeKey)
{
    pc::KeyDecoder d("xterm-256color");
    d.push("\x1b", 1);
    EXPECT_TRUE(d.empty());
    EXPECT_TRUE(d.waiting());
    EXPECT_GT(d.wait_ms(), 0);
    d.flush();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d.front(), 0x011B);
}

TEST(KeyDecoder, TypedTextIsOneCodePerKeyInOrder)
{
    pc::KeyDecoder d("xterm-256color");
    const std::string text = "ls -l\r\x1b[21~";
    d.push(text.data(), text.size());
    const uint16_t expected[] = {0x266C, 0x1F73, 0x3920, 0x0C2D, 0x266C, 0x1C0D, 0x4400};
    for (uint16_t e : expected) {
        ASSERT_FALSE(d.empty());
        EXPECT_EQ(d.front(), e);
        d.pop();
    }
    EXPECT_TRUE(d.empty());
}

// libtermkey read past its tables and crashed on these (found by fuzzing):
// CSI sequences with a private marker or an intermediate byte before a key
// letter. They are no key; the key typed after them still arrives.
TEST(KeyDecoder, CsiWithMarkerOrIntermediateIsDroppedNotACrash)
{
    const char* const odd[] = {
        "\x1b[)C", "\x1b[?5A", "\x1b[=1;5H", "\x1b[>1Z", "\x1b[1;5 P", "\x1b[0;)1?5C",
        "\x1b[<0;1;1M", "\x1b[1\x1b$S", "\x1b[1;5\x01\x7f", "\x1b[1;5\xc3)R", "\x9b'2A", "\x1b[8785555555555555555555555u", "\x1b[1;5555555555555555555555C",
    };
    for (const char* term : {"xterm-256color", "screen", "vt100"}) {
        for (const char* bytes : odd) {
            SCOPED_TRACE(std::string(term) + " " + (bytes + 1));
            pc::KeyDecoder d(term);
            for (size_t chunk : {size_t{1}, size_t{64}}) {
                const std::string s = std::string(bytes) + "\x1b[A";
                for (size_t i = 0; i < s.size(); i += chunk)
                    d.push(s.data() + i, std::min(chunk, s.size() - i));
                if (d.waiting())
                    d.flush();
                ASSERT_EQ(d.size(), 1u);
                EXPECT_EQ(d.front(), 0x4800);  // Up
                d.pop();
            }
        }
    }
}

TEST(KeyDecoder, EscapeBeforeADroppedCsiDoesNotJoinTheTextAfterIt)
{
    // The first ESC once ran on, inside libtermkey, into the '[' after the
    // dropped sequence, making a CSI sequence of its own that crashed it.
    pc::KeyDecoder d("");
    const std::string s = "\x1b\x1b[\x01" "A[*A";
    d.push(s.data(), s.size());
    if (d.waiting())
        d.flush();
    pc::KeyDecoder plain("");
    plain.push("[*A", 3);
    std::vector<uint16_t> got, expected = {0x011B};
    for (; !d.empty(); d.pop())
        got.push_back(d.front());
    for (; !plain.empty(); plain.pop())
        expected.push_back(plain.front());
    EXPECT_EQ(got, expected);
}

TEST(KeyDecoder, CsiUWithoutACodeIsNoKey)
{
    // libtermkey leaves the key symbol of ESC [ ; u unset; it was read as
    // whatever libtermkey's stack held.
    pc::KeyDecoder d("screen");
    d.push("\x1b[;uB", 5);
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d.front(), 0x3042);  // only the B
    d.pop();
    EXPECT_TRUE(d.empty());
}

// Likewise for xterm's CSI 27 ; mod ; code ~ with the code left out: the
// symbol libtermkey hands back is whatever its memory held, and reading it
// as the enumeration was undefined.
TEST(KeyDecoder, CsiTwentySevenWithoutACodeIsNoKey)
{
    for (const char* term : {"xterm-256color", "xterm", "screen"}) {
        SCOPED_TRACE(term);
        pc::KeyDecoder d(term);
        d.push("\x1b[27;5;;~B", 10);
        std::vector<uint16_t> codes;
        for (; !d.empty(); d.pop())
            codes.push_back(d.front());
        EXPECT_EQ(codes, std::vector<uint16_t>{0x3042});  // only the B after it
    }
}

TEST(KeyDecoder, UnfinishedCsiIsTakenAsTypedAfterTheWait)
{
    pc::KeyDecoder d("xterm-256color");
    d.push("\x1b[1;", 4);
    EXPECT_TRUE(d.waiting());
    EXPECT_TRUE(d.empty());
    d.flush();
    EXPECT_FALSE(d.waiting());
    EXPECT_FALSE(d.empty());
}

TEST(KeyTable, EveryPrintableCharacterHasOneKey)
{
    std::set<char> seen;
    for (const pc::CharKey& k : pc::char_keys()) {
        EXPECT_TRUE(seen.insert(k.ch).second) << "twice: " << k.ch;
        EXPECT_NE(k.scan, 0) << k.ch;
    }
    for (char c = 0x20; c < 0x7F; ++c)
        EXPECT_EQ(seen.count(c), 1u) << "missing: " << c;
}

TEST(KeyTable, FunctionKeysRunInScanCodeOrder)
{
    // F1 to F10 plain, Shift, Ctrl and Alt are four runs of ten scan codes.
    for (const pc::FunctionKey& k : pc::function_keys()) {
        if (k.number > 10)
            continue;
        SCOPED_TRACE(k.number);
        EXPECT_EQ(k.plain, 0x3B00 + (k.number - 1) * 0x100);
        EXPECT_EQ(k.shift, 0x5400 + (k.number - 1) * 0x100);
        EXPECT_EQ(k.ctrl, 0x5E00 + (k.number - 1) * 0x100);
        EXPECT_EQ(k.alt, 0x6800 + (k.number - 1) * 0x100);
    }
}

}  // namespace
