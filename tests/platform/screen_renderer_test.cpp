// Drawing the PC display in the user's terminal: code page 437 glyphs as
// UTF-8, attributes through the terminal's terminfo entry, only what
// changed, and never a raw byte.
#include <gtest/gtest.h>

#include <iconv.h>

#include <array>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "world/screen_renderer.h"
#include "world/terminfo.h"

namespace {

// A terminal that understands exactly what the renderer sends with its
// built-in sequences: CUP, SGR, ED 2, cursor show/hide, and UTF-8 text.
// Anything else fails the test.
struct Viewer {
    // The glyph is a string because one cell may take several UTF-8 bytes. The rendition is the
    // one in force when the glyph was written, so a later colour change does not alter it.
    struct Cell {
        std::string glyph = " ";
        std::string sgr;
    };
    // Cells lie row by row at row * 80 + col, with row and col counted from 0. The cursor, the
    // rendition and the cells persist between feeds, so a test can feed a full frame and then only
    // the differences.
    std::vector<Cell> cells = std::vector<Cell>(25 * 80);
    int row = 0, col = 0;
    bool cursor = true;
    std::string sgr;
    int glyphs = 0;  // written by the last feed

    // The ASSERT macros need a function returning void, and a failed one leaves only this
    // function: the test is marked failed, but the caller goes on with a viewer that has parsed
    // just part of the string.
    void feed(const std::string& s)
    {
        glyphs = 0;
        // The loop header does not advance i. An escape sequence moves it past its final byte, and
        // a glyph moves it by its UTF-8 length.
        for (size_t i = 0; i < s.size();) {
            const unsigned char b = static_cast<unsigned char>(s[i]);
            if (b == 0x1B) {
                ASSERT_LT(i + 1, s.size());
                ASSERT_EQ(s[i + 1], '[') << "only CSI sequences are sent";
                size_t j = i + 2;
                // Parameters are digits, semicolons and the private mark '?'. The first other byte
                // ends the sequence and selects the case below.
                while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == ';' || s[j] == '?'))
                    ++j;
                ASSERT_LT(j, s.size());
                const std::string params = s.substr(i + 2, j - i - 2);
                switch (s[j]) {
                case 'H':
                    // Positions arrive counted from 1 and are stored from 0: "1;3" gives row 0,
                    // column 2. atoi stops at the semicolon, so the row needs no splitting, and
                    // empty parameters mean the top left corner.
                    row = params.empty() ? 0 : std::atoi(params.c_str()) - 1;
                    col = params.empty() ? 0 : std::atoi(params.substr(params.find(';') + 1).c_str()) - 1;
                    break;
                case 'm':  // the rendition, then each colour on its own
                    // A sequence that is empty or starts with 0 resets the rendition, and any
                    // other is appended. Thus "\x1b[0m", "\x1b[93m" and "\x1b[44m" in turn leave
                    // "0;93;44", the form the tests compare with.
                    sgr = params.empty() || params[0] == '0' ? (params.empty() ? "0" : params) : sgr + ";" + params;
                    break;
                // Only a clear of the whole screen is accepted. The stored cells are left as they
                // were, so a full redraw is recognised by its glyph count and not by blanks.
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
            // The lead byte tells the length: 0xE2, which starts the box-drawing glyphs, means
            // three bytes that together fill one cell.
            size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            const std::string glyph = s.substr(i, len);
            if (len == 2) {
                // C1 controls can also travel as valid two-byte UTF-8. C2 9B decodes to 2 << 6 |
                // 0x1B = 0x9B, which is CSI, and must fail; C2 A2 decodes to 0xA2, the cent sign,
                // and passes.
                const unsigned cp = (b & 0x1Fu) << 6 | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
                ASSERT_FALSE(cp >= 0x80 && cp < 0xA0) << "a C1 control reached the terminal";
            }
            // No wrapping is modelled. After column 79 is written col is 80, so the renderer has
            // to send a cursor position before the next row's first glyph.
            ASSERT_LT(col, 80);
            cells[row * 80 + col] = {glyph, sgr};
            ++col;
            ++glyphs;
            i += len;
        }
    }
    // The count n is in cells, so the returned string can be longer in bytes: four box-drawing
    // cells give twelve.
    std::string text(int r, int c, int n) const
    {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += cells[r * 80 + c + i].glyph;
        return s;
    }
};

// Display memory as the adapter lays it out, a character byte followed by its attribute byte, 4000
// bytes for 25 rows of 80. The frame points into this object's own vector, so a copy of a Screen
// would still point at the original's cells.
struct Screen {
    std::vector<uint8_t> cells = std::vector<uint8_t>(25 * 80 * 2);
    pc::Frame frame;
    Screen()
    {
        for (size_t i = 0; i < cells.size(); i += 2) {
            cells[i] = ' ';
            cells[i + 1] = 0x07;
        }
        // The frame sees later writes through this pointer, so put() needs no further step before
        // the next draw. Resizing the vector could leave the pointer dangling.
        frame.cells = cells.data();
    }
    // Row 5, column 40 is cell 440 and so byte 880. Nothing checks the range: text that passes
    // column 79 runs on into the next row, and the caller must keep it inside the 25 rows.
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
    // The literal is split before the 5 because a hex escape takes every hex digit that follows,
    // and "\x9C5" would be read as one escape.
    s.put(1, 0, "\xB3\x9C" "5\x04\xB3");
    s.put(2, 0, "\xC0\xC4\xC4\xD9");
    // Several of these bytes, such as 0x1B and 0x9B, would be controls if sent as they are, yet
    // each has a glyph in the code page. 0xFF is the no-break space.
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
    // Attribute 0x1E has foreground 14 and background 1, which become 93 and 44. Cell 80 is the
    // start of the second row, where the default 0x07 gives 37 on 40.
    EXPECT_EQ(v.cells[0].sgr, "0;93;44");
    EXPECT_EQ(v.cells[80].sgr, "0;37;40");
}

TEST(ScreenRenderer, NoByteOfTheDisplayReachesTheTerminalRaw)
{
    Screen s;
    for (int i = 0; i < 256; ++i) {
        // The 256 values fill the first three rows and sixteen cells of the fourth, so cell i
        // holds byte i and the loop below can look it up directly. Equal halves such as 0x22 set
        // the text in its background's colour, and the glyph is still expected.
        s.cells[i * 2] = static_cast<uint8_t>(i);
        s.cells[i * 2 + 1] = static_cast<uint8_t>(i);  // every attribute too
    }
    pc::ScreenRenderer r;
    Viewer v;
    v.feed(r.draw(s.frame));  // the viewer fails on any control
    // The glyphs of the control bytes as the adapters draw them; the rest
    // as the C library's IBM437 character set has them.
    const char* const kControlGlyphs[32] = {" ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙",
                                            "♂", "♀", "♪", "♫", "☼", "►", "◄", "↕", "‼", "¶", "§",
                                            "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼"};
    // The library converts bytes below 0x20 and 0x7F to the control characters of the same number
    // and not to pictures, which is why those two ranges take their expected glyphs from
    // elsewhere.
    iconv_t cd = ::iconv_open("UTF-8", "IBM437");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (int i = 0; i < 256; ++i) {
        std::string expected;
        if (i < 32) {
            expected = kControlGlyphs[i];
        } else if (i == 0x7F) {
            expected = "⌂";
        } else {
            char in = static_cast<char>(i), out[8];
            // iconv advances both pointers as it converts, so the distance from out to the moved
            // pointer is the length of the glyph in bytes.
            char *from = &in, *to = out;
            size_t in_left = 1, out_left = sizeof out;
            ASSERT_NE(::iconv(cd, &from, &in_left, &to, &out_left), static_cast<size_t>(-1)) << "byte " << i;
            expected.assign(out, static_cast<size_t>(to - out));
        }
        EXPECT_EQ(v.cells[i].glyph, expected) << "byte " << i;
    }
    ::iconv_close(cd);
}

TEST(ScreenRenderer, OnlyChangedCellsAreRedrawn)
{
    Screen s;
    pc::ScreenRenderer r;
    Viewer v;
    v.feed(r.draw(s.frame));
    EXPECT_EQ(v.glyphs, 25 * 80);
    // Drawing records what the terminal now shows. The same frame then counts as unchanged and
    // yields an empty string, without even a cursor movement.
    EXPECT_FALSE(r.changed(s.frame));
    EXPECT_EQ(r.draw(s.frame), "");
    s.put(5, 40, "AB");
    s.put(20, 3, "\xC4");
    v.feed(r.draw(s.frame));
    // Two cells of "AB" and one line glyph make three. Cells between the two places are not sent
    // again.
    EXPECT_EQ(v.glyphs, 3);
    EXPECT_EQ(v.text(5, 40, 2), "AB");
    EXPECT_EQ(v.text(20, 3, 1), "─");
    // After this the renderer no longer relies on what it drew before, so an unchanged frame is
    // sent in full again, all 2000 cells.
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
    EXPECT_EQ(v.row, 7);
    EXPECT_EQ(v.col, 12);
    s.frame.cursor_row = 25;  // parked below the last row
    s.frame.cursor_visible = false;
    // A cursor change alone makes the frame count as changed. The draw then sends the hide
    // sequence and no glyph.
    EXPECT_TRUE(r.changed(s.frame));
    v.feed(r.draw(s.frame));
    EXPECT_FALSE(v.cursor);
    EXPECT_EQ(v.glyphs, 0);
}

// The terminals of the tables below, as the machine's terminfo database has
// them; "koltra-made-up" has no entry and gets the built-in set.
struct Term {
    const char* term;
    bool truecolor;
};

// True colour is passed apart from the entry: the same xterm-256color name appears below with and
// without it, and only the flag decides between palette numbers and RGB values.
pc::ScreenRenderer renderer_for(const Term& t) { return pc::ScreenRenderer(pc::Terminfo(t.term), t.truecolor); }

std::string trace(const Term& t) { return std::string(t.term) + (t.truecolor ? " COLORTERM=truecolor" : ""); }

TEST(ScreenRenderer, EveryKindOfCellIsDrawnWithTheTerminalsOwnSequences)
{
    struct Kind {
        // The same attribute byte reads differently on a monochrome display: 0x01 is underlined
        // text there and blue on black in colour.
        uint8_t attr;
        bool mono;
    };
    // The number of kinds fixes the length of seq in the table below. A new kind needs a sequence
    // at the same position in every row, since a short row still compiles and leaves null pointers
    // at its end.
    constexpr Kind kinds[] = {
        {0x07, false},  // normal
        {0x0F, false},  // bright
        {0x70, false},  // reverse
        {0x87, false},  // blink
        {0x1E, false},  // yellow on blue
        {0x01, true},   // monochrome underline
        {0x70, true},   // monochrome reverse
        {0x78, true},   // monochrome bright reverse, apart from plain reverse
        {0x00, true},   // monochrome invisible
    };
    // On the terminals with 16 colours or more a bright foreground is a colour of its own, so 0x0F
    // changes the colour number. With eight colours it becomes bold plus the plain colour, and
    // 0x1E is bold with 33 on 44.
    struct {
        Term t;
        std::array<const char*, std::size(kinds)> seq;
    } const cases[] = {
        {{"xterm-256color", false},
         {"\x1b(B\x1b[0m\x1b[38;5;248m\x1b[48;5;16m", "\x1b(B\x1b[0m\x1b[38;5;231m\x1b[48;5;16m",
          "\x1b(B\x1b[0m\x1b[38;5;16m\x1b[48;5;248m", "\x1b(B\x1b[0;5m\x1b[38;5;248m\x1b[48;5;16m",
          "\x1b(B\x1b[0m\x1b[38;5;227m\x1b[48;5;19m", "\x1b(B\x1b[0;4m\x1b[38;5;248m\x1b[48;5;16m",
          "\x1b(B\x1b[0m\x1b[38;5;16m\x1b[48;5;248m", "\x1b(B\x1b[0m\x1b[38;5;240m\x1b[48;5;248m",
          "\x1b(B\x1b[0m\x1b[38;5;16m\x1b[48;5;16m"}},
        {{"xterm-256color", true},
         {"\x1b(B\x1b[0m\x1b[38;2;170;170;170m\x1b[48;2;0;0;0m", "\x1b(B\x1b[0m\x1b[38;2;255;255;255m\x1b[48;2;0;0;0m",
          "\x1b(B\x1b[0m\x1b[38;2;0;0;0m\x1b[48;2;170;170;170m", "\x1b(B\x1b[0;5m\x1b[38;2;170;170;170m\x1b[48;2;0;0;0m",
          "\x1b(B\x1b[0m\x1b[38;2;255;255;85m\x1b[48;2;0;0;170m", "\x1b(B\x1b[0;4m\x1b[38;2;170;170;170m\x1b[48;2;0;0;0m",
          "\x1b(B\x1b[0m\x1b[38;2;0;0;0m\x1b[48;2;170;170;170m", "\x1b(B\x1b[0m\x1b[38;2;85;85;85m\x1b[48;2;170;170;170m",
          "\x1b(B\x1b[0m\x1b[38;2;0;0;0m\x1b[48;2;0;0;0m"}},
        // Eight colours: bright as bold; underline does not go with colours.
        {{"linux", false},
         {"\x1b[0;10m\017\x1b[37m\x1b[40m", "\x1b[0;10;1m\017\x1b[37m\x1b[40m", "\x1b[0;10m\017\x1b[30m\x1b[47m",
          "\x1b[0;10;5m\017\x1b[37m\x1b[40m", "\x1b[0;10;1m\017\x1b[33m\x1b[44m", "\x1b[0;10;4m\017",
          "\x1b[0;10m\017\x1b[30m\x1b[47m", "\x1b[0;10;1m\017\x1b[30m\x1b[47m", "\x1b[0;10m\017\x1b[30m\x1b[40m"}},
        {{"screen", false},
         {"\x1b[0m\017\x1b[37m\x1b[40m", "\x1b[0;1m\017\x1b[37m\x1b[40m", "\x1b[0m\017\x1b[30m\x1b[47m",
          "\x1b[0;5m\017\x1b[37m\x1b[40m", "\x1b[0;1m\017\x1b[33m\x1b[44m", "\x1b[0;4m\017\x1b[37m\x1b[40m",
          "\x1b[0m\017\x1b[30m\x1b[47m", "\x1b[0;1m\017\x1b[30m\x1b[47m", "\x1b[0m\017\x1b[30m\x1b[40m"}},
        // No colours: bold, underline, reverse and blink only.
        {{"vt100", false},
         {"\x1b[0m\017", "\x1b[0;1m\017", "\x1b[0;7m\017", "\x1b[0;5m\017", "\x1b[0;1m\017", "\x1b[0;4m\017",
          "\x1b[0;7m\017", "\x1b[0;1;7m\017", "\x1b[0m\017"}},
        {{"koltra-made-up", false},
         {"\x1b[0m\x1b[37m\x1b[40m", "\x1b[0m\x1b[97m\x1b[40m", "\x1b[0m\x1b[30m\x1b[47m", "\x1b[0;5m\x1b[37m\x1b[40m",
          "\x1b[0m\x1b[93m\x1b[44m", "\x1b[0;4m\x1b[37m\x1b[40m", "\x1b[0m\x1b[30m\x1b[47m", "\x1b[0m\x1b[90m\x1b[47m",
          "\x1b[0m\x1b[30m\x1b[40m"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(trace(c.t));
        // The renderer can be const because attribute() builds the sequence from the byte and the
        // terminal alone. Nothing has to be drawn first, and the order of the kinds does not
        // matter.
        const pc::ScreenRenderer r = renderer_for(c.t);
        for (size_t k = 0; k < std::size(kinds); ++k) {
            // The unary plus turns the byte into an int. Without it the stream would print a
            // character where the hex number is wanted.
            SCOPED_TRACE(::testing::Message() << (kinds[k].mono ? "monochrome " : "colour ") << std::hex
                                              << +kinds[k].attr);
            EXPECT_EQ(r.attribute(kinds[k].attr, kinds[k].mono), c.seq[k]);
        }
    }
}

TEST(ScreenRenderer, InvisibleTextIsBlankOnATerminalWithoutColours)
{
    const pc::ScreenRenderer vt100(pc::Terminfo("vt100")), xterm(pc::Terminfo("xterm-256color"));
    // Text is hidden when foreground and background are equal, as in 0x00 and 0x11. Without
    // colours no sequence can express that, so the renderer has to report the cell as blank. In
    // 0x19 the foreground is 9 against background 1, so it stays visible.
    EXPECT_TRUE(vt100.blank(0x00, true));
    EXPECT_TRUE(vt100.blank(0x11, false));
    EXPECT_FALSE(vt100.blank(0x19, false)) << "bright blue on blue shows";
    EXPECT_FALSE(vt100.blank(0x70, true));
    EXPECT_FALSE(xterm.blank(0x00, true)) << "black on black does it with colours";
}

// PC colours count blue as 1 and red as 4, the terminal's the other way round, so PC colour 1
// becomes 34 and colour 4 becomes 31. The 256-colour numbers are the closest palette entries:
// brown, 0xAA5500, goes to 130, which is 16 + 36 * 3 + 6 and stands for 175, 95, 0.
TEST(ScreenRenderer, EachColourIsTheTerminalsNearestToThePcs)
{
    // The foreground of each PC colour on black, as each kind of terminal numbers it.
    struct {
        const char* named;    // 16 colours
        const char* nearest;  // 256 colours
        const char* eight;    // 8 colours, bright as bold
    } const colours[16] = {
        {"30", "16", "30"}, {"34", "19", "34"}, {"32", "34", "32"}, {"36", "37", "36"},          // black blue green cyan
        {"31", "124", "31"}, {"35", "127", "35"}, {"33", "130", "33"}, {"37", "248", "37"},      // red magenta brown grey
        {"90", "240", "1;30"}, {"94", "63", "1;34"}, {"92", "83", "1;32"}, {"96", "87", "1;36"},  // the bright ones
        {"91", "203", "1;31"}, {"95", "207", "1;35"}, {"93", "227", "1;33"}, {"97", "231", "1;37"},
    };
    const pc::ScreenRenderer named(pc::Terminfo("koltra-made-up")), nearest(pc::Terminfo("xterm-256color")),
        eight(pc::Terminfo("screen"));
    for (int c = 0; c < 16; ++c) {
        SCOPED_TRACE(c);
        const uint8_t a = static_cast<uint8_t>(c);
        // In the bright rows the leading "1;" is the bold flag. This terminal sends it together
        // with the reset, so the expectation below cuts it off the colour: colour 9 gives
        // "\x1b[0;1m", then 34.
        const std::string e = colours[c].eight;
        EXPECT_EQ(named.attribute(a, false), std::string("\x1b[0m\x1b[") + colours[c].named + "m\x1b[40m");
        EXPECT_EQ(nearest.attribute(a, false),
                  std::string("\x1b(B\x1b[0m\x1b[38;5;") + colours[c].nearest + "m\x1b[48;5;16m");
        EXPECT_EQ(eight.attribute(a, false), "\x1b[0" + (c >= 8 ? ";1" : std::string()) + "m\017\x1b[" +
                                                 e.substr(c >= 8 ? 2 : 0) + "m\x1b[40m");
        // Only eight backgrounds are tried because the attribute's top bit means blink, as 0x87
        // shows in the test of the kinds above. Shifting by four leaves the foreground at 0,
        // black.
        if (c < 8) {  // the background, on black
            const uint8_t b = static_cast<uint8_t>(c << 4);
            // Background numbers are the foreground ones with the first digit changed from 3 to 4,
            // so 34 becomes 44.
            const std::string fg = std::string(colours[c].named).replace(0, 1, "4");
            EXPECT_EQ(named.attribute(b, false), "\x1b[0m\x1b[30m\x1b[" + fg + "m");
            EXPECT_EQ(nearest.attribute(b, false),
                      std::string("\x1b(B\x1b[0m\x1b[38;5;16m\x1b[48;5;") + colours[c].nearest + "m");
        }
    }
    // Entries are 0xRRGGBB. Colour 6 has its green at 0x55, half of the 0xAA that a regular dark
    // yellow would have.
    EXPECT_EQ(pc::kIbmPalette[6], 0xAA5500u) << "brown, not yellow";
    EXPECT_EQ(pc::kIbmPalette[7], 0xAAAAAAu) << "normal text clearly dimmer than bold";
    EXPECT_EQ(pc::kIbmPalette[15], 0xFFFFFFu);
}

// Entering and leaving are checked as a pair: modes switched on by enter(), such as the alternate
// screen and keypad mode, are switched off by leave(), which also turns autowrap and the cursor
// back on where the terminal can control them.
TEST(ScreenRenderer, FramesTakeOverDrawAndGiveBackEachTerminal)
{
    // A frame of three cells (normal, yellow on blue, reverse) with the
    // cursor shown on the second; then its middle cell changes with the
    // cursor hidden; then only the cursor comes back, on the third.
    struct {
        Term t;
        // These are the outputs of five calls on one renderer, in order. The first draw clears the
        // screen again even after enter(), and the later two hold only differences. Literals like
        // "\x1b" "c" are split because c is a hex digit and would be taken into the escape.
        const char *enter, *first, *second, *third, *leave;
    } const cases[] = {
        {{"xterm-256color", false},
         "\x1b[?1049h\x1b[22;0;0t\x1b[?1h\x1b=\x1b[?7l\x1b[?25l\x1b[3 q\x1b(B\x1b[m\x1b[H\x1b[2J",
         "\x1b(B\x1b[m\x1b[H\x1b[2J\x1b[?25l\x1b[1;1H\x1b(B\x1b[0m\x1b[38;5;248m\x1b[48;5;16mA"
         "\x1b(B\x1b[0m\x1b[38;5;227m\x1b[48;5;19mB\x1b(B\x1b[0m\x1b[38;5;16m\x1b[48;5;248mC"
         "\x1b[1;2H\x1b[?12l\x1b[?25h\x1b[3 q",
         "\x1b[?25l\x1b[1;2H\x1b(B\x1b[0m\x1b[38;5;227m\x1b[48;5;19mX", "\x1b[1;3H\x1b[?12l\x1b[?25h\x1b[3 q",
         "\x1b(B\x1b[m\x1b[H\x1b[2J\x1b[?7h\x1b[?1l\x1b>\x1b[?12l\x1b[?25h\x1b[2 q\x1b[?1049l\x1b[23;0;0t"},
        // No alternate screen, no keypad transmit mode, no cursor style.
        {{"linux", false}, "\x1b[?7l\x1b[?25l\x1b[?1c\x1b[m\017\x1b[H\x1b[J",
         "\x1b[m\017\x1b[H\x1b[J\x1b[?25l\x1b[?1c\x1b[1;1H\x1b[0;10m\017\x1b[37m\x1b[40mA"
         "\x1b[0;10;1m\017\x1b[33m\x1b[44mB\x1b[0;10m\017\x1b[30m\x1b[47mC\x1b[1;2H\x1b[?25h\x1b[?0c",
         "\x1b[?25l\x1b[?1c\x1b[1;2H\x1b[0;10;1m\017\x1b[33m\x1b[44mX", "\x1b[1;3H\x1b[?25h\x1b[?0c",
         "\x1b[m\017\x1b[H\x1b[J\x1b[?7h\x1b[?25h\x1b[?0c"},
        // No autowrap control.
        {{"screen", false}, "\x1b[?1049h\x1b[?1h\x1b=\x1b[?25l\x1b[m\017\x1b[H\x1b[J",
         "\x1b[m\017\x1b[H\x1b[J\x1b[?25l\x1b[1;1H\x1b[0m\017\x1b[37m\x1b[40mA\x1b[0;1m\017\x1b[33m\x1b[44mB"
         "\x1b[0m\017\x1b[30m\x1b[47mC\x1b[1;2H\x1b[34h\x1b[?25h",
         "\x1b[?25l\x1b[1;2H\x1b[0;1m\017\x1b[33m\x1b[44mX", "\x1b[1;3H\x1b[34h\x1b[?25h",
         "\x1b[m\017\x1b[H\x1b[J\x1b[?1l\x1b>\x1b[34h\x1b[?25h\x1b[?1049l"},
        // The cursor cannot be hidden: it is only placed. No padding.
        {{"vt100", false}, "\x1b[?1h\x1b=\x1b[?7l\x1b[m\017\x1b[H\x1b[J",
         "\x1b[m\017\x1b[H\x1b[J\x1b[1;1H\x1b[0m\017A\x1b[0;1m\017B\x1b[0;7m\017C\x1b[1;2H",
         "\x1b[1;2H\x1b[0;1m\017X", "\x1b[1;3H", "\x1b[m\017\x1b[H\x1b[J\x1b[?7h\x1b[?1l\x1b>"},
        // Attributes one by one and off before every move; the last cell
        // is left out, as writing it would scroll the screen.
        {{"mach", false}, "\x1b[0m\x1b" "c", "\x1b[0m\x1b" "c\x1b[1;1H\x1b[0mA\x1b[0m\x1b[1mB\x1b[0m\x1b[1;2H",
         "\x1b[1;2H\x1b[0m\x1b[1mX", "\x1b[0m\x1b[1;3H", "\x1b[0m\x1b" "c"},
        {{"koltra-made-up", false}, "\x1b[?1049h\x1b[?1h\x1b=\x1b[?7l\x1b[?25l\x1b[m\x1b[H\x1b[2J",
         "\x1b[m\x1b[H\x1b[2J\x1b[?25l\x1b[1;1H\x1b[0m\x1b[37m\x1b[40mA\x1b[0m\x1b[93m\x1b[44mB"
         "\x1b[0m\x1b[30m\x1b[47mC\x1b[1;2H\x1b[?25h",
         "\x1b[?25l\x1b[1;2H\x1b[0m\x1b[93m\x1b[44mX", "\x1b[1;3H\x1b[?25h",
         "\x1b[m\x1b[H\x1b[2J\x1b[?7h\x1b[?1l\x1b>\x1b[?25h\x1b[?1049l"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(trace(c.t));
        pc::ScreenRenderer r = renderer_for(c.t);
        uint8_t cells[] = {'A', 0x07, 'B', 0x1E, 'C', 0x70};
        pc::Frame f;
        f.cells = cells;
        // With one row of three columns the third cell is also the last one on the screen, which
        // is why the row for mach expects no C.
        f.rows = 1;
        f.columns = 3;
        // Frame columns count from 0, so column 1 is sent as "\x1b[1;2H".
        f.cursor_col = 1;
        EXPECT_EQ(r.enter(), c.enter);
        EXPECT_EQ(r.draw(f), c.first);
        // Byte 2 is the character of the second cell. Its attribute stays 0x1E, so the cell is
        // redrawn in yellow on blue with the new letter.
        cells[2] = 'X';
        f.cursor_visible = false;
        EXPECT_EQ(r.draw(f), c.second);
        f.cursor_visible = true;
        // No cell differs from the previous draw, so this one only moves the cursor and, where the
        // terminal can, shows it again.
        f.cursor_col = 2;
        EXPECT_EQ(r.draw(f), c.third);
        EXPECT_EQ(r.leave(), c.leave);
        EXPECT_EQ(r.bell(), "\a");
    }
}

TEST(Terminfo, UnknownTerminalsGetTheBuiltInSet)
{
    // An empty name and a null pointer are accepted like an unknown name, so a caller can pass on
    // the result of getenv without testing it.
    for (const char* term : {"koltra-made-up", "", static_cast<const char*>(nullptr)}) {
        const pc::Terminfo ti(term);
        EXPECT_FALSE(ti.found());
        // In the terminfo language %i adds one to both parameters, so the row and column are
        // handed over counted from 0 and reach the terminal counted from 1.
        EXPECT_EQ(ti.str(pc::Terminfo::cup), "\x1b[%i%p1%d;%p2%dH");
        EXPECT_EQ(ti.colors(), 16);
    }
    EXPECT_TRUE(pc::Terminfo("vt100").found());
    EXPECT_EQ(pc::Terminfo("vt100").colors(), 0);
    // Bit value 2 in no_color_video stands for underline. It explains the linux row of the
    // attribute table, where monochrome underline comes without any colour sequence.
    EXPECT_EQ(pc::Terminfo("linux").ncv() & 2, 2) << "underline and colours do not mix on the console";
}

// Padding is a delay request meant for tputs, and sent literally it would appear as text on the
// screen. Each complete "$<...>" goes, wherever it stands and with or without the '*' and '/'
// flags, while a lone dollar sign is ordinary text.
TEST(Terminfo, PaddingIsTakenOut)
{
    struct {
        const char* in;
        const char* out;
    } const cases[] = {
        {"\x1b[%i%p1%d;%p2%dH$<5>", "\x1b[%i%p1%d;%p2%dH"},
        {"\x1b[J$<50>", "\x1b[J"},
        {"$<2*/>\x1b[m$<3>", "\x1b[m"},
        {"cost $5", "cost $5"},
        {"\x1b[m$<2", "\x1b[m$<2"},  // no end: not padding
    };
    for (const auto& c : cases)
        EXPECT_EQ(pc::strip_padding(c.in), c.out) << c.in;
    // The same stripping applies to strings read from an entry: str() returns the cursor movement
    // ready for use, with no padding left at its end.
    EXPECT_EQ(pc::Terminfo("vt100").str(pc::Terminfo::cup), "\x1b[%i%p1%d;%p2%dH");
}

}  // namespace

namespace {

// An escape byte inside the title is replaced by a question mark, since a raw one could end the
// title sequence early and let the rest act as commands. Where the terminal has no way to set a
// title, both calls return an empty string.
TEST(ScreenRenderer, TitleThroughTheStatusLineOrXtermsTitleOrNotAtAll)
{
    const struct {
        const char* term;
        // On xterm only the first title carries the save, "\x1b[22;0t"; a second save would need a
        // second restore. With a status line there is nothing to save, and the title is set to
        // empty at the end.
        std::string first, second, untitle;
    } cases[] = {
        // xterm's title, its own saved on its title stack first.
        {"xterm-256color", "\x1b[22;0t\x1b]0;COM1: a?b\a", "\x1b]0;x\a", "\x1b[23;0t"},
        {"", "\x1b[22;0t\x1b]0;COM1: a?b\a", "\x1b]0;x\a", "\x1b[23;0t"},  // the built-in set
        // The entry's status line.
        {"tmux-256color", "\x1b]0;COM1: a?b\a", "\x1b]0;x\a", "\x1b]0;\a"},
        // No title at all.
        {"linux", "", "", ""},
        {"screen", "", "", ""},
        {"vt100", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term);
        pc::ScreenRenderer r{pc::Terminfo(c.term)};
        EXPECT_EQ(r.untitle(), "") << "nothing to put back before a title";
        EXPECT_EQ(r.title("COM1: a\x1b" "b"), c.first);
        EXPECT_EQ(r.title("x"), c.second);
        EXPECT_EQ(r.untitle(), c.untitle);
        EXPECT_EQ(r.untitle(), "") << "put back once";
        // The save is whatever precedes the title sequence: "\x1b[22;0t" for xterm and nothing for
        // tmux. For terminals without a title find() returns npos on the empty string, and substr
        // then yields an empty string too.
        const std::string save = c.first.substr(0, c.first.find("\x1b]"));
        EXPECT_EQ(r.title("x"), save + c.second) << "the terminal's title saved again";
    }
}

}  // namespace
