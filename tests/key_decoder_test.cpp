// The bytes a terminal sends for a key become the keyboard BIOS's code.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "world/key_decoder.h"
#include "world/key_table.h"

namespace {

// One row of the table: the bytes a terminal sends and the code they must give.
struct Case {
    // Ends at the first zero byte, so a row cannot contain one.
    const char* bytes;
    // The scan code is in the high byte and the character in the low byte: 0x1E61 is scan code
    // 0x1E with 'a' (0x61). Keys without a character, such as F1, have 0 in the low byte.
    uint16_t code;
    // Used only to label a failure.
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
    {"\x1b[15;5~", 0x6200, "Ctrl+F5"},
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
    {"\x1bOM", 0x1C0D, "keypad Enter"},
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
    {"\x1b" "a", 0x1E00, "Alt+A"},
    {"\x1b" "x", 0x2D00, "Alt+X"},
    {"\x1b" "1", 0x7800, "Alt+1"},
    {"\x1b" "0", 0x8100, "Alt+0"},
    {"\x1b[1;3A", 0x9800, "Alt+Up"},
    {"\xc3\xa9", 0x0082, "é types its code page 437 byte"},
    {"\xc2\xa3", 0x009C, "£"},
};

// Decodes one key with a fresh decoder, so no state passes from one table row to the next. Gives 0
// when no key came out.
uint16_t decode(const std::string& bytes)
{
    pc::KeyDecoder d("xterm-256color");
    d.push(bytes.data(), bytes.size());
    // Bytes that could still begin a longer sequence are held back; flushing settles them at once,
    // with no real waiting.
    if (d.waiting())
        d.flush();
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions returning void.
    EXPECT_EQ(d.size(), 1u) << "one key";
    return d.empty() ? 0 : d.front();
}

TEST(KeyDecoder, TerminalKeysGiveBiosCodes)
{
    for (const Case& c : kKeys) {
        SCOPED_TRACE(c.key);
        // The message is built only on failure, so the second decode() normally does not run.
        EXPECT_EQ(decode(c.bytes), c.code) << std::hex << "got 0x" << decode(c.bytes);
    }
}

// A lone ESC may be a key or the start of a sequence, so nothing may come out until the wait is
// cut short by flush().
TEST(KeyDecoder, LoneEscapeWaitsThenIsTheEscapeKey)
{
    pc::KeyDecoder d("xterm-256color");
    d.push("\x1b", 1);
    EXPECT_TRUE(d.empty());
    EXPECT_TRUE(d.waiting());
    // While input is held back, there must be a positive time to wait for the rest.
    EXPECT_GT(d.wait_ms(), 0);
    d.flush();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d.front(), 0x011B);
}

TEST(KeyDecoder, TypedTextIsOneCodePerKeyInOrder)
{
    pc::KeyDecoder d("xterm-256color");
    // Eleven bytes make seven keys, since the last five are the single sequence for F10. That
    // sequence is complete at its '~', so no flush is needed.
    const std::string text = "ls -l\r\x1b[21~";
    d.push(text.data(), text.size());
    const uint16_t expected[] = {0x266C, 0x1F73, 0x3920, 0x0C2D, 0x266C, 0x1C0D, 0x4400};
    for (uint16_t e : expected) {
        // Stops the test before front() is called on an empty decoder.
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
            // Skips the leading control byte, which would garble the terminal if the label were
            // printed.
            SCOPED_TRACE(std::string(term) + " " + (bytes + 1));
            // Made outside the chunk loop, so the second pass reuses a decoder that has already
            // dropped the sequence, and any state left behind would show.
            pc::KeyDecoder d(term);
            // One byte at a time splits the sequence at every position; 64 is longer than any of
            // these strings, so it delivers the whole in one push.
            for (size_t chunk : {size_t{1}, size_t{64}}) {
                const std::string s = std::string(bytes) + "\x1b[A";
                for (size_t i = 0; i < s.size(); i += chunk)
                    d.push(s.data() + i, std::min(chunk, s.size() - i));
                if (d.waiting())
                    d.flush();
                // Exactly one key proves both halves: the odd sequence gave nothing, and the Up
                // after it was not swallowed.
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
    // An Escape, then a CSI sequence with a control byte inside it, then the plain text "[*A". The
    // literal is split because "\x01A" would be read as one longer hex escape.
    const std::string s = "\x1b\x1b[\x01" "A[*A";
    d.push(s.data(), s.size());
    if (d.waiting())
        d.flush();
    // The text's codes are taken from a second decoder that never saw an ESC, so the test compares
    // behaviour without spelling the codes out. The expected result is the Escape key followed by
    // those.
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
    // The low byte 0x42 is 'B'. The check for an empty decoder after the pop shows that the
    // sequence added no key behind it.
    EXPECT_EQ(d.front(), 0x3042);  // only the B
    d.pop();
    EXPECT_TRUE(d.empty());
}

// Four bytes stop in the middle of the parameters. The test fixes only that they are held until
// the flush and then give at least one key, not which codes come out.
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
        // insert() reports false for a character already in the set, which catches duplicates; the
        // loop below catches gaps.
        EXPECT_TRUE(seen.insert(k.ch).second) << "twice: " << k.ch;
        EXPECT_NE(k.scan, 0) << k.ch;
    }
    // Covers the space up to '~' (0x7E), 95 characters. 0x7F is a control character and is left
    // out.
    for (char c = 0x20; c < 0x7F; ++c)
        EXPECT_EQ(seen.count(c), 1u) << "missing: " << c;
}

TEST(KeyTable, FunctionKeysRunInScanCodeOrder)
{
    // F1 to F10 plain, Shift, Ctrl and Alt are four runs of ten scan codes.
    for (const pc::FunctionKey& k : pc::function_keys()) {
        // F11 and F12 lie outside the runs: the formula would give 0x4500 for a plain F11, while
        // its code in the table above is 0x8500.
        if (k.number > 10)
            continue;
        SCOPED_TRACE(k.number);
        // For F10 this is 0x3B00 + 9 * 0x100 = 0x4400. The shifted run ends at 0x5D00, just before
        // the Ctrl run starts at 0x5E00.
        EXPECT_EQ(k.plain, 0x3B00 + (k.number - 1) * 0x100);
        EXPECT_EQ(k.shift, 0x5400 + (k.number - 1) * 0x100);
        EXPECT_EQ(k.ctrl, 0x5E00 + (k.number - 1) * 0x100);
        EXPECT_EQ(k.alt, 0x6800 + (k.number - 1) * 0x100);
    }
}

}  // namespace
