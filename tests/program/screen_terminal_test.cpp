// The terminal screen on the display: cursor addressing and the scrolling
// region, index and reverse index, erasing, the saved cursor, visibility and
// the line width; then character writing with the character sets, insert
// mode and the right margin, and the tab stops.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "emulation/vttio.h"
#include "harness/rig.h"
#include "screen/vidio.h"
#include "support/screen_rig.h"

namespace {

using harness::Rig;
using namespace screenrig;

// A cursor position as the program counts it, from 1. Column 81 at width 80 is the pending wrap:
// the last column has been written and the next character has not yet come.
struct Pos {
    int x, y;
    bool operator==(const Pos&) const = default;
};

// Lets a failed EXPECT_EQ print the two positions as (x,y) instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Pos& p) { return os << "(" << p.x << "," << p.y << ")"; }

Pos cursor() { return {koltra::cursx, koltra::cursy}; }

// Stores the position directly, without the checks in SetCurs, so a test can begin in the pending
// wrap or outside the region. The hardware cursor stays where it was until PosCurs or another
// cursor operation moves it.
void place(Pos p)
{
    koltra::cursx = p.x;
    koltra::cursy = p.y;
}

// Hands the characters straight to ChrWrite. Nothing waits in the receive ring, so no character is
// held back for a run and the cells can be read as soon as this returns.
void write(const std::string& s)
{
    for (const char c : s)
        koltra::ChrWrite(static_cast<unsigned char>(c));
}

// Marks row r with its letter in column 1, so that scrolling can be read.
void letter_rows()
{
    // Call this before setting a region with origin mode on, because SetCurs would then count rows
    // from the region's top. Row 1 gets 'a' and row 24 gets 'x'.
    for (int r = 1; r <= 24; ++r) {
        koltra::SetCurs(1, r);
        koltra::ChrWrite(static_cast<unsigned char>('a' + r - 1));
    }
}

// Screen row r is display row r, since the mode line takes display row 0; only the column changes
// from 1-based to 0-based.
std::string column1(const Rig& rig, int from, int to)
{
    std::string s;
    for (int r = from; r <= to; ++r)
        s.push_back(static_cast<char>(ch(rig, r, 0)));
    return s;
}

// --- Cursor addressing -----------------------------------------------------

TEST(ScreenCursor, AbsoluteAndRelativeRequestsOutsideAreIgnoredAsAWhole)
{
    // Starting state, one request and the position expected after it. For 'A' a col or row of 0
    // keeps that coordinate; for 'R' both are signed distances.
    struct Case {
        const char* name;
        int origin, top, bottom, width;
        Pos from;
        char kind;  // 'A' SetCurs, 'R' SetRelCurs
        int col, row;
        Pos to;
    };
    // In origin mode rows count from the region's top: with region 5-20, row 1 is 5, and row 17
    // would be 5 + 17 - 1 = 21, so the request is refused. A kept coordinate is checked too:
    // asking for row 3 while column 81 is kept fails at width 80, and the row does not change
    // either. The relative move 75,21 from {5, 3} just fits, at {80, 24}.
    const Case cases[] = {
        {"keep both", 0, 1, 24, 80, {7, 9}, 'A', 0, 0, {7, 9}},
        {"column beyond the width", 0, 1, 24, 80, {7, 9}, 'A', 81, 5, {7, 9}},
        {"row below the screen", 0, 1, 24, 80, {7, 9}, 'A', 1, 25, {7, 9}},
        {"column 132 at width 132", 0, 1, 24, 132, {7, 9}, 'A', 132, 2, {132, 2}},
        {"origin home", 1, 5, 20, 80, {7, 9}, 'A', 1, 1, {1, 5}},
        {"origin row beyond the region", 1, 5, 20, 80, {7, 9}, 'A', 1, 17, {7, 9}},
        {"origin, cursor outside: carriage return", 1, 5, 20, 80, {7, 2}, 'A', 1, 0, {7, 2}},
        {"pending wrap keeps the column", 0, 1, 24, 80, {81, 4}, 'A', 0, 3, {81, 4}},
        {"pending wrap, carriage return", 0, 1, 24, 80, {81, 4}, 'A', 1, 0, {1, 4}},
        {"up past the top", 0, 1, 24, 80, {5, 3}, 'R', 0, -10, {5, 3}},
        {"left past the margin", 0, 1, 24, 80, {5, 3}, 'R', -5, 0, {5, 3}},
        {"right and down", 0, 1, 24, 80, {5, 3}, 'R', 75, 21, {80, 24}},
        {"region does not limit outside origin", 0, 5, 20, 80, {5, 10}, 'R', 0, 12, {5, 22}},
        {"origin: out of the region", 1, 5, 20, 80, {5, 10}, 'R', 0, 11, {5, 10}},
        {"pending wrap, vertical", 0, 1, 24, 80, {81, 4}, 'R', 0, 1, {81, 4}},
        {"pending wrap, one left", 0, 1, 24, 80, {81, 4}, 'R', -1, 0, {80, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::isolated(harness::Setup{}, [&](Rig& rig) {
            start();
            // The order matters. SetScreenWidth resets the region, origin mode and cursor, and
            // SetScroll homes the cursor, so the origin flag and the starting position are stored
            // last.
            koltra::SetScreenWidth(c.width);
            koltra::SetScroll(c.top, c.bottom);
            koltra::originmode = static_cast<uint16_t>(c.origin);
            place(c.from);
            // Brings the hardware cursor to the starting cell before the mark, so that the calls
            // counted below belong to the request alone.
            koltra::PosCurs();
            const size_t from = mark(rig);
            if (c.kind == 'A')
                koltra::SetCurs(c.col, c.row);
            else
                koltra::SetRelCurs(c.col, c.row);
            EXPECT_EQ(cursor(), c.to);
            // An absolute 0,0 is accepted although it ends where it began, so it may set the
            // hardware cursor; its position is checked instead of the absence of a call. Function
            // 2 of INT 10h is the BIOS call that sets the cursor position.
            if (c.to == c.from && !(c.kind == 'A' && c.col == 0 && c.row == 0)) {
                EXPECT_EQ(count(rig, "int10 0200", from), 0) << "an ignored request does nothing";
            } else {
                EXPECT_EQ(rig.machine.display.cursor_row(), c.to.y);
                // The display has 80 columns whatever the line width, so column 132 shows the
                // hardware cursor in cell 79.
                EXPECT_EQ(rig.machine.display.cursor_col(), std::min(c.to.x, 80) - 1);
            }
        });
    }
}

TEST(ScreenRegion, SettingTheRegionChecksItAndHomesTheCursor)
{
    // The region asked for and the region and cursor that result. A refused request shows as 3-22
    // with the cursor still at {9, 9}.
    struct Case {
        int origin, top, bottom;
        int scrolltop, scrollbot;  // afterwards; from 3-22
        Pos cursor;
    };
    // A 0 stands for the screen's edge: 0,0 gives 1-24 and 7,0 gives 7-24. A top below the bottom,
    // or a bottom of 25, is refused as a whole. Home is {1, 1}, or the region's top row in origin
    // mode, {1, 10} for region 10-12.
    const Case cases[] = {
        {0, 10, 10, 10, 10, {1, 1}},  // one row
        {0, 20, 10, 3, 22, {9, 9}},
        {0, 1, 25, 3, 22, {9, 9}},
        {0, 0, 0, 1, 24, {1, 1}},
        {0, 7, 0, 7, 24, {1, 1}},
        {1, 10, 12, 10, 12, {1, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.top) + "-" + std::to_string(c.bottom));
        harness::isolated(harness::Setup{}, [&](Rig&) {
            start();
            // Neither the full screen nor one of the regions in the table, so a refused request
            // can be told from one that reset the region.
            koltra::SetScroll(3, 22);
            koltra::originmode = static_cast<uint16_t>(c.origin);
            place({9, 9});
            koltra::SetScroll(c.top, c.bottom);
            EXPECT_EQ(koltra::scrolltop, c.scrolltop);
            EXPECT_EQ(koltra::scrollbot, c.scrollbot);
            EXPECT_EQ(cursor(), c.cursor);
        });
    }
}

TEST(ScreenRegion, IndexAndReverseIndexScrollOnlyTheRegion)
{
    // The operation starts in column 3 of the given row. The 24 letters in rows show which line
    // was lost, which moved and where the blank came in.
    struct Case {
        const char* name;
        int top, bottom, row;
        char op;  // 'U' ScrollUp (line feed), 'D' ScrollDown (reverse index)
        const char* rows;  // column 1 of rows 1 to 24 afterwards
        int cursy;
    };
    // With region 5-20 a line feed on row 20 loses 'e', moves 'f' to 't' up one row and blanks row
    // 20, while 'u' to 'x' stay. Reverse index on row 5 loses 't' instead and blanks row 5. Below
    // or above the region at the screen's edge, neither text nor cursor moves.
    const Case cases[] = {
        {"line feed on the region's bottom", 5, 20, 20, 'U', "abcdfghijklmnopqrst uvwx", 20},
        {"line feed below the region", 5, 20, 24, 'U', "abcdefghijklmnopqrstuvwx", 24},
        {"line feed inside", 5, 20, 10, 'U', "abcdefghijklmnopqrstuvwx", 11},
        {"line feed on the screen's bottom", 1, 24, 24, 'U', "bcdefghijklmnopqrstuvwx ", 24},
        {"reverse index on the region's top", 5, 20, 5, 'D', "abcd efghijklmnopqrsuvwx", 5},
        {"reverse index above the region", 5, 20, 1, 'D', "abcdefghijklmnopqrstuvwx", 1},
        {"one-row region", 10, 10, 10, 'U', "abcdefghi klmnopqrstuvwx", 10},
        {"one-row region, reverse", 10, 10, 10, 'D', "abcdefghi klmnopqrstuvwx", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::isolated(harness::Setup{}, [&](Rig& rig) {
            start();
            letter_rows();
            koltra::SetVattr(0x70);  // scrolled-in cells take scbattr
            koltra::SetScroll(c.top, c.bottom);
            place({3, c.row});
            if (c.op == 'U')
                koltra::ScrollUp();
            else
                koltra::ScrollDown();
            std::string want = c.rows;
            // Pads with blanks to 24 rows, so a table entry may leave off blank rows at its end.
            want.resize(24, ' ');
            EXPECT_EQ(column1(rig, 1, 24), want);
            EXPECT_EQ(koltra::cursy, c.cursy);
            EXPECT_EQ(koltra::cursx, 3);
            EXPECT_EQ(ch(rig, 0, 0), 'F');  // the mode line never moves
            // letter_rows wrote nothing in this column, so a 0x70 here could only have come from
            // the scroll filling a row with the current attribute.
            for (int r = 1; r <= 24; ++r)
                EXPECT_EQ(attr(rig, r, 40), koltra::scbattr) << r;
        });
    }
}

// --- Erasing -------------------------------------------------------------------

TEST(ScreenErase, EraseFunctionsReachTheDisplayCellsOnly)
{
    // The erased range is given in display coordinates, rows and columns from 0 with both ends
    // included. A first_row of -1 means that no cell changes.
    struct Case {
        const char* name;
        int width;
        Pos at;
        void (*erase)();
        int first_row, first_col, last_row, last_col;  // the erased cells, display
    };
    // The cursor's own cell belongs to both halves: from column 40, EOL clears cells 39 to 79 and
    // BOL clears 0 to 39. With the cursor in the pending wrap or beyond the display, EOL has no
    // cell left to clear, and BOL stops at cell 79.
    const Case cases[] = {
        {"EOL from column 1", 80, {1, 7}, koltra::ClearEOL, 7, 0, 7, 79},
        {"EOL from column 40", 80, {40, 7}, koltra::ClearEOL, 7, 39, 7, 79},
        {"BOL at column 40", 80, {40, 7}, koltra::ClearBOL, 7, 0, 7, 39},
        {"BOL in the pending wrap", 80, {81, 7}, koltra::ClearBOL, 7, 0, 7, 79},
        {"EOL in the pending wrap", 80, {81, 7}, koltra::ClearEOL, -1, 0, -1, 0},
        {"EOL beyond the display", 132, {100, 7}, koltra::ClearEOL, -1, 0, -1, 0},
        {"BOL beyond the display", 132, {100, 7}, koltra::ClearBOL, 7, 0, 7, 79},
        {"EOS", 80, {40, 7}, koltra::ClearEOS, 7, 39, 24, 79},
        {"BOS", 80, {40, 7}, koltra::ClearBOS, 1, 0, 7, 39},
        {"EOS on the last row", 80, {80, 24}, koltra::ClearEOS, 24, 79, 24, 79},
        {"BOS on the first row", 80, {1, 1}, koltra::ClearBOS, 1, 0, 1, 0},
        {"screen", 80, {40, 7}, koltra::ClearScreen, 1, 0, 24, 79},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::isolated(harness::Setup{}, [&](Rig& rig) {
            start();
            koltra::SetScreenWidth(c.width);
            // Makes the current attribute differ from scbattr, so the check below can tell which
            // of the two filled the erased cells.
            koltra::SetVattr(0x70);
            uint8_t* cells = rig.machine.display.cells();
            // Cells 80 to 1999 are rows 1 to 24. The mode line in cells 0 to 79 is left alone, so
            // that its 'F' can be checked at the end.
            for (int i = 80; i < 2000; ++i) {
                cells[i * 2] = '#';
                cells[i * 2 + 1] = 0x4E;
            }
            place(c.at);
            c.erase();
            EXPECT_EQ(cursor(), c.at);
            for (int r = 1; r <= 24; ++r) {
                for (int col = 0; col < 80; ++col) {
                    // Numbering the cells in reading order turns a range over several rows into
                    // one comparison: EOS from column 40 of row 7 runs from 7 * 80 + 39 = 599 to
                    // 24 * 80 + 79 = 1999.
                    const int k = r * 80 + col;
                    const bool erased = c.first_row >= 0 && k >= c.first_row * 80 + c.first_col &&
                                        k <= c.last_row * 80 + c.last_col;
                    // ASSERT leaves the lambda at the first wrong cell, instead of reporting up to
                    // 1920 of them.
                    ASSERT_EQ(ch(rig, r, col), erased ? ' ' : '#') << r << "," << col;
                    ASSERT_EQ(attr(rig, r, col), erased ? koltra::scbattr : 0x4E) << r << "," << col;
                }
            }
            EXPECT_EQ(ch(rig, 0, 0), 'F');
        });
    }
}

// --- Saved cursor, visibility, width -------------------------------------------

TEST(ScreenSaveCursor, RestoreWithoutASaveAndAfterOne)
{
    harness::isolated(harness::Setup{}, [](Rig&) {
        // Load-time state: no reset, nothing saved.
        koltra::VidInit();
        // start() is not used here, so the width is set by hand, and every value that the restore
        // should bring to its default is first moved away from it.
        koltra::screenwid = 80;
        koltra::cursx = 30;
        koltra::cursy = 12;
        koltra::originmode = 1;
        koltra::SetCharSet(0, '0');
        koltra::MapCharSet(1);
        koltra::RestoreCursor();
        EXPECT_EQ(cursor(), (Pos{1, 1}));
        // GL points at the slot in use and does not hold a copy of its set. That is why a slot can
        // be designated anew while in use and take effect at once.
        EXPECT_EQ(koltra::GL, &koltra::G0);
        EXPECT_EQ(koltra::G0, 0);
        EXPECT_EQ(koltra::G1, 0);
        EXPECT_EQ(koltra::originmode, 0);

        koltra::SetCharSet(1, 'A');
        koltra::MapCharSet(1);
        koltra::SetScroll(4, 20);
        koltra::originmode = 1;
        // Origin mode is on with the region at 4-20, so row 3 means 4 + 3 - 1 = 6, and {6, 6} is
        // what is saved.
        koltra::SetCurs(6, 3);
        koltra::SaveCursor();
        // Changes the set in G1 as well as the slot in use, so the restore has to bring back the
        // contents of the slot and not just the choice of slot.
        koltra::SetCharSet(1, 'B');
        koltra::MapCharSet(0);
        koltra::originmode = 0;
        // Row 22 lies outside the region and is accepted because origin mode was switched off just
        // before.
        koltra::SetCurs(70, 22);
        koltra::RestoreCursor();
        EXPECT_EQ(cursor(), (Pos{6, 6}));
        EXPECT_EQ(koltra::GL, &koltra::G1);
        EXPECT_EQ(koltra::G1, 1);
        EXPECT_EQ(koltra::originmode, 1);
    });
}

TEST(ScreenSaveCursor, RestoredPositionIsKeptInsideTheCurrentLineAndRegion)
{
    // The cursor is saved at width 132 with the full-screen region, then restored under the width
    // and region given here.
    struct Case {
        const char* name;
        Pos saved;
        int saved_origin;
        int width, top, bottom;  // when restoring
        Pos restored;
    };
    // Column 100 is brought back to 80 at width 80, but 81 is kept, being that width's pending
    // wrap. The row is moved into the region only when origin mode was saved: with region 10-20,
    // row 3 becomes 10 and row 22 becomes 20, while the absolute row 3 stays.
    const Case cases[] = {
        {"same geometry", {100, 9}, 0, 132, 1, 24, {100, 9}},
        {"pending wrap kept", {81, 9}, 0, 80, 1, 24, {81, 9}},
        {"narrower line", {100, 9}, 0, 80, 1, 24, {80, 9}},
        {"region moved below, origin", {5, 3}, 1, 80, 10, 20, {5, 10}},
        {"region moved above, origin", {5, 22}, 1, 80, 10, 20, {5, 20}},
        {"region moved, absolute", {5, 3}, 0, 80, 10, 20, {5, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::isolated(harness::Setup{}, [&](Rig&) {
            start();
            koltra::SetScreenWidth(132);
            place(c.saved);
            koltra::originmode = static_cast<uint16_t>(c.saved_origin);
            koltra::SaveCursor();
            // The width comes first, because it puts the region back to 1-24. Both calls also home
            // the cursor, so the expected position can come only from the saved one.
            koltra::SetScreenWidth(c.width);
            koltra::SetScroll(c.top, c.bottom);
            koltra::RestoreCursor();
            EXPECT_EQ(cursor(), c.restored);
            // Carriage return works from the restored position.
            koltra::SetCurs(1, 0);
            EXPECT_EQ(koltra::cursx, 1);
        });
    }
}

TEST(ScreenCursorVisibility, HiddenCursorStaysParkedUntilShown)
{
    harness::isolated(harness::Setup{}, [](Rig& rig) {
        start();
        const pc::Display& d = rig.machine.display;
        koltra::SetCurs(10, 5);
        koltra::SetCursorVisibility(0);
        EXPECT_FALSE(d.cursor_visible());
        // The logical cursor goes on moving while hidden: three characters take column 20 to 23,
        // and the line feed takes row 6 to 7. Showing the cursor must then use that position, not
        // the {10, 5} where it was hidden.
        koltra::SetCurs(20, 6);
        write("abc");
        koltra::ScrollUp();
        EXPECT_FALSE(d.cursor_visible());
        EXPECT_EQ(cursor(), (Pos{23, 7}));
        koltra::SetCursorVisibility(1);
        EXPECT_TRUE(d.cursor_visible());
        EXPECT_EQ(d.cursor_row(), 7);
        EXPECT_EQ(d.cursor_col(), 22);

        // Shown in the pending-wrap state: parked until the cursor moves.
        koltra::SetCursorVisibility(0);
        // Writing in column 80 leaves the cursor in column 81. Showing it there has no visible
        // effect until the carriage return, which keeps row 8, puts it back on the display.
        koltra::SetCurs(80, 8);
        write("z");
        koltra::SetCursorVisibility(1);
        EXPECT_FALSE(d.cursor_visible());
        koltra::SetCurs(1, 0);
        EXPECT_TRUE(d.cursor_visible());
        EXPECT_EQ(d.cursor_row(), 8);
        EXPECT_EQ(d.cursor_col(), 0);
    });
}

TEST(ScreenWidth, EveryRequestResetsTheScreenAndOnlyTwoWidthsAreTaken)
{
    // The widths 100 and 0 are not taken, so the line stays at the 132 set beforehand, yet the
    // region, origin mode and cursor are reset as for a valid width.
    for (const int width : {80, 132, 100, 0}) {
        SCOPED_TRACE(width);
        harness::isolated(harness::Setup{}, [&](Rig& rig) {
            start();
            koltra::SetScreenWidth(132);
            koltra::SetScroll(5, 10);
            koltra::originmode = 1;
            // SetScroll has just homed the cursor, so the stop goes into column 1, which has none
            // by default. A 1 in tabs[0] afterwards therefore shows that the table survived the
            // width request.
            koltra::SetTabStop();
            write("text");
            koltra::SetScreenWidth(width);
            EXPECT_EQ(koltra::screenwid, width == 80 ? 80 : 132);
            EXPECT_EQ(text(rig, 5, 0, 4), "    ");
            EXPECT_EQ(koltra::originmode, 0);
            EXPECT_EQ(koltra::scrolltop, 1);
            EXPECT_EQ(koltra::scrollbot, 24);
            EXPECT_EQ(cursor(), (Pos{1, 1}));
            EXPECT_EQ(koltra::tabs[0], 1) << "tab stops are kept";
        });
    }
}

// --- Character sets --------------------------------------------------------------

TEST(ScreenCharSets, EachSetDrawsItsGlyphs)
{
    // gset is the slot that SetCharSet designates and use is the slot that MapCharSet then
    // invokes; they differ where a designation must have no effect on the text.
    struct Case {
        const char* name;
        int gset;
        char final;
        int use;
        std::string in, drawn;
    };
    // One byte for each code from 0x5F to 0x7E in ascending order, 0x7E - 0x5F + 1 = 32 in all.
    // The loop below builds its input in the same order, so the two strings match position by
    // position.
    const std::string all_special(
        "\x20\x04\xB0\x09\x0C\x0D\x0A\xF8\xF1\x12\x0B\xD9\xBF\xDA\xC0\xC5"
        "\xC4\xC4\xC4\xC4\xC4\xC3\xB4\xC1\xC2\xB3\xF3\xF2\xE3\xD8\x9C\x07",
        32);
    std::string walk;
    for (int c = 0x5F; c <= 0x7E; ++c)
        walk.push_back(static_cast<char>(c));
    // Codes that a set does not replace are drawn as they came. An unknown final or slot leaves
    // the earlier state in force, so invoking slot 2 after G1 was designated still draws from G0.
    const Case cases[] = {
        {"special graphics, whole table", 0, '0', 0, walk, all_special},
        {"special graphics leaves the rest", 0, '0', 0, "A#^\x7f", "A#^\x7f"},
        {"United Kingdom pound", 0, 'A', 0, "#$}\x7f", "\x9C$}\x7f"},
        {"ASCII", 0, 'B', 0, "#q}\x7f", "#q}\x7f"},
        {"G1 special graphics", 1, '0', 1, "lqk", "\xDA\xC4\xBF"},
        {"G1 designated, G0 in use", 1, '0', 0, "lqk", "lqk"},
        {"unknown final", 0, 'C', 0, "#q", "#q"},
        {"unknown slot", 2, 'A', 0, "#q", "#q"},
        {"unknown slot invoked", 1, '0', 2, "q", "q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::isolated(harness::Setup{}, [&](Rig& rig) {
            start();
            koltra::SetCharSet(c.gset, static_cast<unsigned char>(c.final));
            koltra::MapCharSet(c.use);
            write(c.in);
            EXPECT_EQ(text(rig, 1, 0, static_cast<int>(c.drawn.size())), c.drawn);
        });
    }
}

TEST(ScreenCharSets, DesignatingIntoTheSlotInUseChangesTheSetAtOnce)
{
    harness::isolated(harness::Setup{}, [](Rig& rig) {
        start();
        // The first q is drawn as a line. After 'A' goes into the same slot, q is plain and #
        // becomes the pound sign without another MapCharSet. Back in G0, # is plain again. Cells
        // already drawn keep their glyphs.
        koltra::SetCharSet(1, '0');
        koltra::MapCharSet(1);
        write("q");
        koltra::SetCharSet(1, 'A');
        write("q#");
        koltra::MapCharSet(0);
        write("q#");
        EXPECT_EQ(text(rig, 1, 0, 5), "\xC4q\x9Cq#");
    });
}

// --- Character writing -------------------------------------------------------------

TEST(ScreenWrite, RightMarginWithAndWithoutAutoWrap)
{
    // Width, wrap and region, the row written from column 1, and then the cursor and the row where
    // the first 80 characters are found.
    struct Case {
        const char* name;
        int width, wrap, top, bottom, row;
        int count;       // characters 'a', 'b', ... written from column 1
        int lastrow;     // where the cursor ends
        int lastx;
        int linerow;     // where the first 80 characters are afterwards
    };
    // With region 5-20 the 81st character on row 20 scrolls the region: the full line moves up to
    // row 19, and the new character stands in row 20 with the cursor at column 2. At width 132,
    // 132 characters stop in the pending wrap at column 133, and one more wraps.
    const Case cases[] = {
        {"no wrap, 100 characters", 80, 0, 1, 24, 3, 100, 3, 81, 3},
        {"wrap to the next row", 80, 1, 1, 24, 3, 81, 4, 2, 3},
        {"wrap on the region's bottom scrolls it", 80, 1, 5, 20, 20, 81, 20, 2, 19},
        // Nothing scrolls: the 81st overwrites the first.
        {"wrap on row 24 below the region", 80, 1, 5, 20, 24, 81, 24, 2, 24},
        {"132 columns: 132 characters", 132, 1, 1, 24, 3, 132, 3, 133, 3},
        {"132 columns: the 133rd wraps", 132, 1, 1, 24, 3, 133, 4, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::isolated(harness::Setup{}, [&](Rig& rig) {
            start();
            koltra::SetScreenWidth(c.width);
            koltra::autowrap = static_cast<uint16_t>(c.wrap);
            // The letters go in before SetScroll, and SetCurs comes after it because SetScroll
            // homes the cursor.
            letter_rows();
            koltra::SetScroll(c.top, c.bottom);
            koltra::SetCurs(1, c.row);
            std::string s;
            // Runs from '!' to 'z' and starts again after 90 characters, so the character in a
            // cell tells its place in the line: the 81st is 'q', unlike the first.
            for (int i = 0; i < c.count; ++i)
                s.push_back(static_cast<char>('!' + i % 90));
            write(s);
            EXPECT_EQ(cursor(), (Pos{c.lastx, c.lastrow}));
            const pc::Display& d = rig.machine.display;
            EXPECT_EQ(d.cursor_row(), c.lastrow);
            EXPECT_EQ(d.cursor_col(), std::min(c.lastx, 80) - 1);
            // Without wrap, each character after the 80th is drawn over the last column, so the
            // first 79 stay and cell 79 holds the last one sent. The return ends this case's
            // lambda, not the loop over the cases.
            if (c.wrap == 0) {
                EXPECT_EQ(text(rig, c.row, 0, 79), s.substr(0, 79));
                EXPECT_EQ(ch(rig, c.row, 79), static_cast<uint8_t>(s.back()));
                return;
            }
            // The first cell is left out because on row 24 the wrapped character has replaced it;
            // the branches below check that cell.
            EXPECT_EQ(text(rig, c.linerow, 1, 79), s.substr(1, 79));
            if (c.count > c.width) {  // the last character starts the next line
                EXPECT_EQ(ch(rig, c.lastrow, 0), static_cast<uint8_t>(s.back()));
            } else {
                EXPECT_EQ(ch(rig, c.linerow, 0), static_cast<uint8_t>(s[0]));
            }
            if (c.linerow != c.row) {  // the region scrolled, the rows above it did not
                // Only the case that scrolls region 5-20 gets here: 'e' has left row 5 and 'f' has
                // moved up into it, while rows 1 to 4 are as they were.
                EXPECT_EQ(column1(rig, 1, 5), "abcdf");
            }
        });
    }
}

// Origin mode switched on with the cursor below the region refuses the wrap's
// carriage return, so the cursor runs on to the right with each character.
// It stops at the last 16-bit column instead of running round into the
// screen, and nothing is drawn.
TEST(ScreenWrite, CursorThatCannotWrapStopsAtTheLastColumnInsteadOfRunningRound)
{
    harness::isolated(harness::Setup{}, [](Rig& rig) {
        start();
        koltra::autowrap = 1;
        koltra::SetScroll(5, 20);
        // Must come before origin mode is switched on, since row 24 is outside region 5-20 and
        // would then be refused.
        koltra::SetCurs(1, 24);
        koltra::originmode = 1;
        const std::string before = all_cells(rig);
        // Two of the six characters take the cursor to INT16_MAX; the other four must leave it
        // there.
        koltra::cursx = INT16_MAX - 2;
        write("abcdef");
        EXPECT_EQ(cursor(), (Pos{INT16_MAX, 24}));
        EXPECT_EQ(all_cells(rig), before);
    });
}

TEST(ScreenWrite, InsertModeOpensACellAtTheCursor)
{
    struct Case {
        const char* name;
        Pos at;
        std::string row;  // columns 1 to 80 afterwards
    };
    // Exactly 80 characters, 8 + 71 + 1. The Z in the last column shows what an insert pushes off
    // the line.
    const std::string base = "ABCDEFGH" + std::string(71, '.') + "Z";
    // In column 5 the X moves EFGH and the dots one cell right, and Z is lost. In the last column
    // there is nothing to move, so X simply replaces Z.
    const Case cases[] = {
        {"column 5", {5, 2}, "ABCDXEFGH" + std::string(71, '.')},
        {"last column", {80, 2}, base.substr(0, 79) + "X"},
        {"column 1", {1, 2}, "XABCDEFGH" + std::string(71, '.')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::isolated(harness::Setup{}, [&](Rig& rig) {
            start();
            koltra::SetCurs(1, 2);
            // Written before insert mode is switched on, so the row is filled without shifts.
            write(base);
            koltra::insertmode = 1;
            place(c.at);
            write("X");
            EXPECT_EQ(text(rig, 2, 0, 80), c.row);
            EXPECT_EQ(koltra::cursx, c.at.x + 1);
        });
    }
}

TEST(ScreenWrite, InsertModeBeyondTheDisplayAndAtTheWrap)
{
    harness::isolated(harness::Setup{}, [](Rig& rig) {
        start();
        koltra::insertmode = 1;
        // Beyond the display in the 132-column width nothing moves.
        koltra::SetScreenWidth(132);
        koltra::SetCurs(1, 3);
        // Fills the visible part of the line. The six characters after it move the cursor from 81
        // to 87 and must not push a cell of the row along.
        write(std::string(80, 'r'));
        write("beyond");
        EXPECT_EQ(text(rig, 3, 0, 80), std::string(80, 'r'));
        EXPECT_EQ(koltra::cursx, 87);
        // The character that wraps is drawn over the new row's first cell
        // without a shift.
        koltra::SetScreenWidth(80);
        koltra::autowrap = 1;
        koltra::SetCurs(1, 5);
        write("nextrow");
        koltra::SetCurs(80, 4);
        // The x fills column 80 and the y wraps onto the n of "nextrow". A shift there would have
        // given "ynextro" instead of "yextrow".
        write("xy");
        EXPECT_EQ(text(rig, 5, 0, 7), "yextrow");
        EXPECT_EQ(ch(rig, 4, 79), 'x');
    });
}

// --- Tab stops ------------------------------------------------------------------

TEST(ScreenTabs, DefaultStopsAtBothWidths)
{
    struct Case {
        int width;
        int from;
        int extra;  // a stop set in this column, or 0
        int to;
    };
    // The default stops are eight columns apart, from 9 on. From 73 the next one is 81, which
    // width 80 does not reach, so the cursor stays; width 132 does reach it. An added stop counts
    // up to the last column, so 132 can be reached from 129.
    const Case cases[] = {
        {80, 1, 0, 9},   {80, 9, 0, 17},    {80, 72, 0, 73},    {80, 73, 0, 73},
        {80, 81, 0, 81}, {132, 73, 0, 81},  {132, 128, 0, 129}, {132, 129, 0, 129},
        {132, 129, 131, 131}, {132, 129, 132, 132}, {80, 10, 12, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " from " + std::to_string(c.from));
        harness::isolated(harness::Setup{}, [&](Rig&) {
            start();
            koltra::SetScreenWidth(c.width);
            if (c.extra != 0) {
                // SetTabStop uses the cursor's column, so the cursor is put there first and then
                // moved to the column where the tab begins.
                place({c.extra, 1});
                koltra::SetTabStop();
            }
            place({c.from, 6});
            koltra::DoTab();
            EXPECT_EQ(cursor(), (Pos{c.to, 6}));
        });
    }
}

TEST(ScreenTabs, TableHoldsSixteenStopsAndIsNeverReachedPastColumn132)
{
    harness::isolated(harness::Setup{}, [](Rig&) {
        start();
        // Column k is held in tabs[k - 1]. The stops run from 9 to 9 + 15 * 8 = 129, sixteen in
        // all.
        std::string stops;
        for (int k = 1; k <= 132; ++k)
            if (koltra::tabs[k - 1] != 0)
                stops += std::to_string(k) + " ";
        EXPECT_EQ(stops, "9 17 25 33 41 49 57 65 73 81 89 97 105 113 121 129 ");

        // Setting or clearing in the pending wrap of the 132-column width is
        // ignored.
        koltra::SetScreenWidth(132);
        // Column 133 would be tabs[132], one past the entry for column 132, so both calls must
        // leave the table alone.
        place({133, 1});
        koltra::SetTabStop();
        koltra::ClearTabStop();
        // A width beyond the table: DoTab looks no further than 132.
        koltra::screenwid = 300;
        // Past the last default stop, 129, so a search that ends at column 132 finds nothing and
        // the cursor does not move.
        place({130, 1});
        koltra::DoTab();
        EXPECT_EQ(cursor(), (Pos{130, 1}));

        // Origin mode keeps the row.
        koltra::screenwid = 80;
        koltra::SetScroll(5, 20);
        koltra::originmode = 1;
        // Row 10 is an absolute row inside region 5-20. Taken as a row within the region it would
        // become 5 + 10 - 1 = 14, which the check below would show.
        place({1, 10});
        koltra::DoTab();
        EXPECT_EQ(cursor(), (Pos{9, 10}));

        // With the table empty a tab finds no stop, and the cursor stays in column 9 instead of
        // going to the margin.
        koltra::ClearAllTabs();
        koltra::DoTab();
        EXPECT_EQ(cursor(), (Pos{9, 10}));
    });
}

}  // namespace
