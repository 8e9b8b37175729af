// Drawing the PC display in the user's terminal: code page 437 glyphs as
// UTF-8, attributes as SGR, only what changed, and never a raw byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "world/cp437.h"
#include "world/screen_renderer.h"

namespace {

// A terminal that understands exactly what the renderer may send: CUP, SGR,
// ED 2, cursor show/hide, and UTF-8 text. Anything else fails the test.
struct Viewer {
    // The sgr is the one in force when the glyph was written, so a test can check a cell's colours
    // as well as its character.
    struct Cell {
        std::string glyph = " ";
        std::string sgr;
    };
    std::vector<Cell> cells = std::vector<Cell>(25 * 80);
    int row = 0, col = 0;
    bool cursor = true;
    std::string sgr;
    int glyphs = 0;  // written by the last feed

    // Row, column, attributes and cursor state carry over from one feed to the next, as in a real
    // terminal; only the glyph count starts again. A failed ASSERT returns from this function
    // alone, and the calling test goes on.
    void feed(const std::string& s)
    {
        glyphs = 0;
        for (size_t i = 0; i < s.size();) {
            const unsigned char b = static_cast<unsigned char>(s[i]);
            if (b == 0x1B) {
                ASSERT_LT(i + 1, s.size());
                ASSERT_EQ(s[i + 1], '[') << "only CSI sequences are sent";
                size_t j = i + 2;
                while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == ';' || s[j] == '?'))
                    ++j;
                ASSERT_LT(j, s.size());
                const std::string params = s.substr(i + 2, j - i - 2);
                switch (s[j]) {
                case 'H':
                    row = std::atoi(params.c_str()) - 1;
                    col = std::atoi(params.substr(params.find(';') + 1).c_str()) - 1;
                    break;
                // Each SGR replaces the last one whole instead of adding to it, so the tests
                // expect complete sequences that begin with the reset, 0.
                case 'm': sgr = params; break;
                case 'J': ASSERT_EQ(params, "2"); break;
                case 'h': ASSERT_EQ(params, "?25"); cursor = true; break;
                case 'l': ASSERT_EQ(params, "?25"); cursor = false; break;
                default: FAIL() << "unexpected sequence " << params << s[j];
                }
                i = j + 1;
                continue;
            }
            ASSERT_GE(b, 0x20) << "a C0 control reached the terminal";
            ASSERT_NE(b, 0x7F) << "DEL reached the terminal";
            // The lead byte gives the length of the UTF-8 character: 0xC3 starts two bytes, 0xE2
            // three.
            size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            const std::string glyph = s.substr(i, len);
            if (len == 2) {
                // C1 controls take two bytes in UTF-8, so the checks on single bytes miss them: C2
                // 9B decodes to (2 << 6) | 0x1B = 0x9B, which a terminal may take as CSI.
                const unsigned cp = (b & 0x1Fu) << 6 | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
                ASSERT_FALSE(cp >= 0x80 && cp < 0xA0) << "a C1 control reached the terminal";
            }
            // There is no wrapping here: after the glyph in column 79, col is 80 and the renderer
            // must move the cursor before it writes again.
            ASSERT_LT(col, 80);
            cells[row * 80 + col] = {glyph, sgr};
            ++col;
            ++glyphs;
            i += len;
        }
    }
    // Here n counts cells, not bytes, since one glyph may be several bytes long.
    std::string text(int r, int c, int n) const
    {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += cells[r * 80 + c + i].glyph;
        return s;
    }
};

// Display memory as the PC lays it out, a character byte and then its attribute for each cell. The
// frame points into the vector's storage, so the vector must not be resized.
struct Screen {
    std::vector<uint8_t> cells = std::vector<uint8_t>(25 * 80 * 2);
    pc::Frame frame;
    Screen()
    {
        for (size_t i = 0; i < cells.size(); i += 2) {
            cells[i] = ' ';
            cells[i + 1] = 0x07;
        }
        frame.cells = cells.data();
    }
    void put(int row, int col, const std::string& bytes, uint8_t attr = 0x07)
    {
        for (size_t i = 0; i < bytes.size(); ++i) {
            cells[(row * 80 + col + i) * 2] = static_cast<uint8_t>(bytes[i]);
            cells[(row * 80 + col + i) * 2 + 1] = attr;
        }
    }
};

TEST(ScreenRenderer, KnownScreenIsDrawnInCodePage437Glyphs)
{
    Screen s;
    s.put(0, 0, "\xDA\xC4\xC4\xBF", 0x1E);  // a box top in yellow on blue
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the 5 would become part of \x9C.
    s.put(1, 0, "\xB3\x9C" "5\x04\xB3");
    s.put(2, 0, "\xC0\xC4\xC4\xD9");
    s.put(3, 10, "\x01\x02\x7F\x1B\x07\x9B\xE1\xFF");
    s.put(24, 70, "caf\x82");
    pc::ScreenRenderer r;
    Viewer v;
    v.feed(r.draw(s.frame));
    EXPECT_EQ(v.text(0, 0, 4), "┌──┐");
    EXPECT_EQ(v.text(1, 0, 5), "│£5♦│");
    EXPECT_EQ(v.text(2, 0, 4), "└──┘");
    EXPECT_EQ(v.text(3, 10, 8), "☺☻⌂←•¢ß\u00A0");
    EXPECT_EQ(v.text(24, 70, 4), "café");
    EXPECT_EQ(v.cells[0].sgr, "0;93;44");
    EXPECT_EQ(v.cells[80].sgr, "0;37;40");
}

TEST(ScreenRenderer, NoByteOfTheDisplayReachesTheTerminalRaw)
{
    Screen s;
    for (int i = 0; i < 256; ++i) {
        s.cells[i * 2] = static_cast<uint8_t>(i);
        s.cells[i * 2 + 1] = static_cast<uint8_t>(i);  // every attribute too
    }
    pc::ScreenRenderer r;
    Viewer v;
    v.feed(r.draw(s.frame));  // the viewer fails on any control
    for (int i = 0; i < 256; ++i) {
        std::string expected;
        // The expected glyph comes from the renderer's own table, so this checks the encoding and
        // placing of all 256 codes; the literals in the test above check some of the table's
        // entries.
        pc::append_utf8(expected, pc::kCp437[i]);
        EXPECT_EQ(v.cells[i].glyph, expected) << "byte " << i;
    }
}

TEST(ScreenRenderer, OnlyChangedCellsAreRedrawn)
{
    Screen s;
    pc::ScreenRenderer r;
    Viewer v;
    v.feed(r.draw(s.frame));
    // With nothing drawn before, every cell counts as changed.
    EXPECT_EQ(v.glyphs, 25 * 80);
    EXPECT_FALSE(r.changed(s.frame));
    EXPECT_EQ(r.draw(s.frame), "");
    s.put(5, 40, "AB");
    s.put(20, 3, "\xC4");
    v.feed(r.draw(s.frame));
    EXPECT_EQ(v.glyphs, 3);
    EXPECT_EQ(v.text(5, 40, 2), "AB");
    EXPECT_EQ(v.text(20, 3, 1), "─");
    // After this the renderer no longer relies on what it drew, so an unchanged frame is written
    // in full again.
    r.invalidate();
    v.feed(r.draw(s.frame));
    EXPECT_EQ(v.glyphs, 25 * 80);
}

TEST(ScreenRenderer, CursorIsShownWhereTheBiosPutItAndHiddenWhenParked)
{
    Screen s;
    pc::ScreenRenderer r;
    Viewer v;
    s.frame.cursor_row = 7;
    s.frame.cursor_col = 12;
    v.feed(r.draw(s.frame));
    EXPECT_TRUE(v.cursor);
    // The viewer's position is where the output left it, so the move to the cursor's cell must
    // come after the last glyph. The frame counts from 0 and CUP from 1: "8;13" is row 7, column
    // 12.
    EXPECT_EQ(v.row, 7);
    EXPECT_EQ(v.col, 12);
    s.frame.cursor_row = 25;  // parked below the last row
    s.frame.cursor_visible = false;
    // No cell differs, so the cursor alone must count as a change, and the draw then sends no
    // glyphs.
    EXPECT_TRUE(r.changed(s.frame));
    v.feed(r.draw(s.frame));
    EXPECT_FALSE(v.cursor);
    EXPECT_EQ(v.glyphs, 0);
}

TEST(ScreenRenderer, AttributesBecomeColoursBlinkAndUnderline)
{
    // The low four bits are the foreground, the next three the background, and the top bit blinks.
    // The PC has blue as 1 and red as 4, SGR the other way round: 0x9C is light red (91) on blue
    // (44), blinking (5).
    struct {
        uint8_t attr;
        bool mono;
        const char* sgr;
        const char* what;
    } const cases[] = {
        {0x07, false, "\x1b[0;37;40m", "light grey on black"},
        {0x1E, false, "\x1b[0;93;44m", "yellow on blue"},
        {0x4F, false, "\x1b[0;97;41m", "white on red"},
        {0x62, false, "\x1b[0;32;43m", "green on brown"},
        {0x35, false, "\x1b[0;35;46m", "magenta on cyan"},
        {0x08, false, "\x1b[0;90;40m", "dark grey"},
        {0x9C, false, "\x1b[0;91;44;5m", "blinking light red on blue"},
        {0x01, false, "\x1b[0;34;40m", "blue: no underline on colour adapters"},
        {0x07, true, "\x1b[0;37;40m", "mono normal"},
        {0x0F, true, "\x1b[0;97;40m", "mono bright"},
        {0x01, true, "\x1b[0;37;40;4m", "mono underline"},
        {0x09, true, "\x1b[0;97;40;4m", "mono bright underline"},
        {0x70, true, "\x1b[0;30;47m", "mono reverse"},
        {0x00, true, "\x1b[0;30;40m", "mono invisible"},
        {0x87, true, "\x1b[0;37;40;5m", "mono blink"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pc::attribute_sgr(c.attr, c.mono), c.sgr);
    }
}

}  // namespace
