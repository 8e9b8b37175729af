// Terminals smaller than the PC's 25 rows: an 80x24 terminal (xterm's
// default) shows the terminal's 24 rows whole and the setup pages from
// their top, and any terminal too small for that shows a message at which
// keys never reach the host unseen.
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "keyboard/keyio.h"
#include "platform/pc.h"
#include "setup/vtsetup.h"
#include "driver/koltra.h"
#include "support/keys.h"
#include "support/session_of.h"
#include "support/terminal_run.h"
#include "world/session.h"

namespace {

using support::Env;
using support::TerminalRun;

using namespace support::keys;

// Writes `text` into the colour display's memory from `row`, `col` (from 0),
// as the program's formatted text does.
void put(int row, int col, const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        farptr p = MK_FP(0xB800, static_cast<uint16_t>((row * 80 + col + static_cast<int>(i)) * 2));
        p[0] = static_cast<uint8_t>(text[i]);
        p[1] = 0x07;
    }
}

// True when the output places `text` at `row`, `col` (from 1), attributes
// between the move and the text allowed.
bool drawn_at(const std::string& out, int row, int col, const std::string& text)
{
    const std::regex at("\x1b\\[" + std::to_string(row) + ";" + std::to_string(col) + "H(\x1b\\[[0-9;]*m|\x1b\\(B|\x0f)*" + text);
    return std::regex_search(out, at);
}

// koltra's session on a terminal one row short of the display, around a
// program that shows "terminal-text" on display row 5, waits for a key, then
// does `then` and waits for a key again.
TerminalRun short_run(void (*then)())
{
    return TerminalRun(
        [then] {
            pc::SessionIo io;
            io.mode_line = koltra::modeline;
            return support::session_of([then] {
                koltra::KOLTRAInit();
                put(5, 2, "terminal-text");
                koltra::GetKey();
                then();
                koltra::GetKey();
                return 0;
            }, "none", io);
        },
        80, 24);
}

TEST(ShortTerminal, TheTerminalsRowsAreShownWholeWithoutTheModeLine)
{
    TerminalRun run(Env{{"KOLTRA_COM1",
                         "exec:i=1; while [ $i -lt 24 ]; do printf 'row-%02d\\r\\n' $i; i=$((i+1)); done; "
                         "printf row-24; sleep 5"}},
                    80, 24);
    ASSERT_TRUE(run.wait_for("row-24")) << run.output();
    EXPECT_TRUE(drawn_at(run.output(), 1, 1, "row-01")) << run.output();
    EXPECT_TRUE(drawn_at(run.output(), 24, 1, "row-24")) << run.output();
    EXPECT_EQ(run.output().find(kModeLine), std::string::npos);
    EXPECT_EQ(run.output().find("needs a terminal"), std::string::npos);
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
}

TEST(ShortTerminal, APageOverTheModeLineIsShownFromItsTop)
{
    TerminalRun run = short_run([] {
        // A page as the setup pages draw one: a title over the mode line,
        // items, the way out on the bottom row.
        put(0, 0, "Page-title Setup Mode" + std::string(59, ' '));
        put(3, 2, "an-item");
        put(24, 2, "ESC) or F10)   Exit Page Setup");
    });
    ASSERT_TRUE(run.wait_for("terminal-text")) << run.output() << run.errors();
    EXPECT_TRUE(drawn_at(run.output(), 5, 3, "terminal-text")) << "display row 5 on the terminal's row 5";
    const size_t mark = run.output().size();
    run.type("a");
    ASSERT_TRUE(run.wait_for("Setup", 5000, mark)) << run.output().substr(mark);
    ASSERT_TRUE(run.wait_for("an-item", 5000, mark)) << run.output().substr(mark);
    const std::string page = run.output().substr(mark);
    EXPECT_TRUE(drawn_at(page, 1, 1, "Page-title")) << page;
    EXPECT_TRUE(drawn_at(page, 4, 3, "an-item")) << page;
    EXPECT_TRUE(drawn_at(page, 6, 3, "terminal-text")) << page;
    // The row left out is a blank one, not the way out on the bottom row.
    EXPECT_TRUE(drawn_at(page, 24, 3, "ESC\\)")) << page;
    EXPECT_TRUE(drawn_at(page, 24, 18, "Exit")) << page;
    run.type("a");
    EXPECT_EQ(run.wait_exit(), 0);
}

// The cursor on the display row that is left out has no cell on the
// terminal: it is hidden there, not shown on the row that took its place.
TEST(ShortTerminal, TheCursorOnTheRowLeftOutIsHidden)
{
    TerminalRun run = short_run([] {
        Regs r;
        r.ax = 0x0200;  // set the cursor position: row 0, column 5
        r.bx = 0;
        r.dx = 0x0005;
        int86(0x10, r);
        put(6, 2, "cursor-moved");
    });
    ASSERT_TRUE(run.wait_for("terminal-text")) << run.output() << run.errors();
    ASSERT_TRUE(run.wait_for("\x1b[?25h")) << "the cursor is shown on the terminal's rows";
    const size_t mark = run.output().size();
    run.type("a");
    ASSERT_TRUE(run.wait_for("cursor-moved", 5000, mark)) << run.output().substr(mark);
    run.wait_for("never shown", 100, mark);
    const std::string moved = run.output().substr(mark);
    EXPECT_NE(moved.find("\x1b[?25l"), std::string::npos) << testing::PrintToString(moved);
    EXPECT_EQ(moved.find("\x1b[?25h"), std::string::npos) << testing::PrintToString(moved);
    run.type("a");
    EXPECT_EQ(run.wait_exit(), 0);
}

TEST(ShortTerminal, TheCommunicationsPageIsShownWithItsTitleAndItsWayOut)
{
    TerminalRun run(Env{{"KOLTRA_COM1", "none"}}, 80, 24);
    ASSERT_TRUE(run.wait_for("\x1b[2J")) << run.output();
    const size_t mark = run.output().size();
    run.type("\x1b[15~");
    ASSERT_TRUE(run.wait_for("Setup", 5000, mark)) << run.output();
    ASSERT_TRUE(run.wait_for("Baud", 5000, mark)) << run.output();
    const std::string page = run.output().substr(mark);
    EXPECT_TRUE(drawn_at(page, 1, 1, "Communications")) << testing::PrintToString(page);
    EXPECT_TRUE(drawn_at(page, 24, 3, "ESC\\)")) << page;
    run.type(kF10);  // leaves the page
    run.type(kF10);  // ends
    EXPECT_EQ(run.wait_exit(), 0);
}

TEST(TooSmallTerminal, KeysAreDroppedWithABellAndF10Ends)
{
    for (bool end_at_message : {false, true}) {
        SCOPED_TRACE(end_at_message ? "F10 at the message" : "resized");
        TerminalRun run(Env{{"KOLTRA_COM1", "exec:stty -echo; echo host-ready; read l; echo got-$l; sleep 5"}}, 79, 30);
        ASSERT_TRUE(run.wait_for("press F10 to end koltra.")) << run.output();
        size_t mark = run.output().size();
        run.type("rm -rf x\r");
        EXPECT_TRUE(run.wait_for("\a", 5000, mark)) << "a bell for the dropped keys";
        if (end_at_message) {
            run.type(kF10);
            EXPECT_EQ(run.wait_exit(), 0);
            continue;
        }
        mark = run.output().size();
        run.resize(80, 24);
        ASSERT_TRUE(run.wait_for("host-ready", 5000, mark)) << run.output();
        run.type("typed-after\r");
        ASSERT_TRUE(run.wait_for("got-", 5000, mark));
        EXPECT_TRUE(run.wait_for("got-typed-after", 5000, mark)) << "nothing of what was typed at the message";
        run.type(kF10);
        EXPECT_EQ(run.wait_exit(), 0);
    }
}

}  // namespace
