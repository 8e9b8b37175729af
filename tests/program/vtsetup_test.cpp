// The setup pages run inside the whole program: the frames and item lines
// on the drawn display and the screen given back after each page, the value
// lists and their cursors, the port reopened on leaving the Communications
// page (on memory lines, on a line with nothing wired, on a serial device's
// termios), the colour cycles, the settings that act at once and those
// applied on leaving, the File page's save and log with their fatal
// messages, and the bytes that wait in the ring while a page is shown.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <asm/termbits.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/koltra.h"
#include "emulation/vttio.h"
#include "ends/serial_device.h"
#include "harness/rig.h"
#include "harness/scenario.h"
#include "keyboard/keyio.h"
#include "screen/vidio.h"
#include "serial/comio.h"
#include "settings/fileio.h"
#include "support/files.h"
#include "support/pty_device.h"
#include "support/shell.h"
#include "support/temp_dir.h"
#include "support/keys.h"
#include "support/setup_file.h"
#include "support/temp_dir.h"
#include "support/terminal_run.h"

namespace {

using harness::kEsc;
using harness::kF1;
using harness::kF10;
using harness::kF2;
using harness::kF3;
using harness::kF4;
using harness::kF5;
using harness::kF6;
using harness::kF7;
using harness::kF8;
using harness::kF9;
using harness::Rig;
using harness::Step;
using support::SetupFile;
using support::with_file;

using Steps = std::vector<Step>;

// The code is a BIOS keyboard word, with the scan code in the high byte and the character in the
// low one: 0x1E61 is the letter a. The 1 fills the port field, which a key step has no use for.
Step key(uint16_t code) { return {Step::Key, 1, {}, code, {}}; }
// A step names its line by COM number counted from 1, while the arrays the tests read back, such
// as the snapshot's host and the rig's line, count from 0. Bytes sent with com 2 therefore belong
// to index 1.
Step host(std::string bytes, int com = 1) { return {Step::Host, com, std::move(bytes), 0, {}}; }
Step settle() { return {Step::Settle, 1, {}, 0, {}}; }
Step call(std::function<void(pc::Machine&)> f) { return {Step::Call, 1, {}, 0, std::move(f)}; }

Steps keys(std::initializer_list<uint16_t> codes)
{
    Steps s;
    for (uint16_t c : codes)
        s.push_back(key(c));
    return s;
}

// The left operand is taken by value, so a chain of sums extends a copy and leaves the named lists
// of a case table untouched. Steps is an alias of a std::vector, so argument-dependent lookup
// would not find this operator; it is found because its callers stand in the same namespace.
Steps operator+(Steps a, const Steps& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The parentheses pick the vector's count-and-value constructor. A count of 0 gives an empty list,
// but a negative one would turn into a huge size.
Steps repeat(uint16_t code, int n) { return Steps(static_cast<size_t>(n), key(code)); }

// Runs the whole program on `rig` through `steps`; the status it ended
// with, or -1 when the steps ran out first.
int run(Rig& rig, const Steps& steps)
{
    // The steps are loaded before the program starts, since koltra_main does not return between
    // them. What a test wants to see in the middle of a run has to be taken by a Call step.
    rig.world.load(steps);
    try {
        return koltra_main();
    } catch (const harness::RunStopped&) {
        // Many runs end here on purpose: their steps stop while a page is still shown or the
        // terminal is waiting, and the test then reads the koltra variables and the rig as the
        // program left them.
        return -1;
    } catch (const pc::ProgramExit& e) {
        // An exit from deep inside the program arrives as an exception, so its status is handed
        // back just like a plain return.
        return e.status;
    }
}

// A missing file gives the marker text and not an empty string, so that a file which exists with
// no bytes in it can be told from one that was not created.
std::string file_of(const Rig& rig, const std::string& name)
{
    const auto files = harness::read_files(rig.machine.disk.dir());
    const auto it = files.find(name);
    return it == files.end() ? std::string("(none)") : it->second;
}

// The 80 characters of a display row holding `text` from column `col`.
std::string row80(const std::string& text = "", int col = 0)
{
    std::string r(80, ' ');
    // Exactly as many blanks are replaced as the text is long, so the row stays 80 wide while col
    // plus the length is at most 80. A longer text makes the string grow, and the comparison with
    // a display row then fails.
    r.replace(static_cast<size_t>(col), text.size(), text);
    return r;
}

// The frame and item lines of a page as they stand on the display.
struct Frame {
    uint16_t hot_key;
    const char* title;
    // Trailing blanks in these texts compare the same as the padding of row80. They show how far
    // the program's own line reaches; a letter left over from a longer value would still make the
    // row differ.
    std::vector<std::pair<int, const char*>> items;  // row, text from column 2
};

// The values are those of a start without a setup file, and they hold for both adapters the frame
// test uses. On a CGA the retrace line would differ, because the wait starts switched on there.
const Frame kFrames[] = {
    {kF5, "Communications",
     {{5, " F1)  COM port  =     1"},
      {7, " F2)  Baud rate =  2400"},
      {9, " F3)  Parity =     NONE"},
      {11, " F4)  Data bits =    8"},
      {13, " F5)  Stop bits =    1"}}},
    {kF6, "Video",
     {{5, " F1)  Video Snow Retrace Wait = OFF"},
      {7, " F2)  Foreground Color =    LIGHTGRAY"},
      {9, " F3)  Background Color =        BLACK"}}},
    {kF7, "KeyBoard",
     {{5, " F1)  BackSpace Interpretation = DELETE   "},
      {7, " F2)  KeyClick is OFF"},
      {9, " F3)  Key Pad is set to NUMERIC    "}}},
    {kF8, "Emulation",
     {{7, " F1)  Origin Mode is ABSOLUTE"},
      {9, " F2)  Insert/Replace mode is set to REPLACE"},
      {11, " F3)  Auto Wrap mode is OFF"},
      {13, " F4)  New Line mode is OFF"},
      {15, " F5)  Cursor is VISIBLE"},
      {17, " F6)  Background is NORMAL  "},
      {19, " F7)  Logical Screen width is  80 columns"}}},
    {kF9, "File",
     {{5, " F1)  Save Setup to 'KOLTRA.SET'  "},
      {7, " F2)  Logging of incoming characters is OFF            "}}},
};

// Snapshots taken inside a run, at the points the steps say.
struct Shots {
    std::vector<harness::Snapshot> taken;
    Step shot(Rig& rig)
    {
        // The lambda keeps references to this object and to the rig, so both must outlive the run.
        // The snapshot is taken when the step is played and not when the list is built, and the
        // order in taken is the order of the shots in the steps.
        return call([this, &rig](pc::Machine&) { taken.push_back(rig.snapshot()); });
    }
};

TEST(SetupPages, FrameAndItemLines)
{
    for (const pc::Adapter adapter : {pc::Adapter::Vga, pc::Adapter::Mda}) {
        for (const Frame& f : kFrames) {
            SCOPED_TRACE(std::string(f.title) + (adapter == pc::Adapter::Mda ? " on a monochrome adapter" : ""));
            harness::Setup setup;
            setup.video.adapter = adapter;
            harness::isolated(setup, [&](Rig& rig) {
                Shots shots;
                // Text is put on the terminal first, so that a page which failed to clear what
                // lies under it would show on row 1. The first shot also supplies the two
                // attributes that the page is compared with.
                run(rig, Steps{settle(), host("text under the page\r\n"), settle(), shots.shot(rig), key(f.hot_key),
                               settle(), shots.shot(rig)});
                // Both indexes below need this. An ASSERT inside the lambda leaves the lambda
                // alone, so the loops go on with the next page and adapter.
                ASSERT_EQ(shots.taken.size(), 2u);
                const harness::Snapshot& before = shots.taken[0];
                const harness::Snapshot& page = shots.taken[1];
                // Every row starts out blank and just the title, the exit line and the items are
                // filled in, so the rows between the items are checked to be empty too.
                std::vector<std::string> rows(25, row80());
                rows[0] = row80(std::string(f.title) + " Setup Mode,   Use the function keys to toggle settings");
                rows[24] = row80(std::string("ESC) or F10)   Exit ") + f.title + " Setup", 2);
                for (const auto& [row, text] : f.items)
                    rows[static_cast<size_t>(row)] = row80(text, 2);
                for (int r = 0; r < 25; ++r)
                    EXPECT_EQ(page.row(r), rows[static_cast<size_t>(r)]) << "row " << r;
                // The title row in the mode line's reverse video; the rest, item
                // lines included, in the normal attribute.
                const uint8_t reverse = before.attr(0, 0);
                // Row 0 is the mode line and row 1 holds the text, which ends with a line feed;
                // row 2 is thus an unwritten terminal row and carries the normal attribute.
                const uint8_t normal = before.attr(2, 0);
                // Were the two attributes equal, the cell loop below could not tell the title row
                // from the others.
                EXPECT_NE(reverse, normal);
                for (int r = 0; r < 25; ++r)
                    for (int c = 0; c < 80; ++c)
                        ASSERT_EQ(page.attr(r, c), r == 0 ? reverse : normal) << "row " << r << " column " << c;
                // A hidden cursor is one placed off the display, with its row past 24 or its
                // column past the last. The same test is used wherever this file asks whether the
                // cursor can be seen.
                EXPECT_FALSE(page.cursor_row < 25 && page.cursor_col < page.columns) << "the cursor is hidden";
            });
        }
    }
}

TEST(SetupPages, LeavingRestoresTheScreenExactly)
{
    // Keys that change nothing the page applies on leaving.
    const Steps visits[] = {
        keys({kF5, kF8, kEsc}),           keys({kF6, kF1, kF10}), keys({kF7, kF1, kF3, kEsc}),
        keys({kF8, kF1, kF2, kF3, kF4, kEsc}), keys({kF9, kF1, kF2, kEsc}),
    };
    for (const Steps& visit : visits) {
        // The first key of a visit opens the page, so its code tells in a failure report which
        // page was being visited.
        SCOPED_TRACE(visit[0].key);
        harness::isolated({}, [&](Rig& rig) {
            Shots shots;
            // The text leaves a reversed line, a plain line and an unfinished one, so the
            // comparison covers differing attributes as well as characters, and a cursor that does
            // not stand at the start of a row.
            run(rig, Steps{settle(), host("\x1b[7mreverse\x1b[m\r\nplain\r\nhalf"), settle(), shots.shot(rig)} +
                         visit + Steps{settle(), shots.shot(rig)});
            ASSERT_EQ(shots.taken.size(), 2u);
            EXPECT_EQ(shots.taken[1].cells, shots.taken[0].cells);
            // The three lines fill rows 1 to 3 under the mode line, and the four letters of "half"
            // leave the cursor in column 4 of the third.
            EXPECT_EQ(shots.taken[1].cursor_row, 3);
            EXPECT_EQ(shots.taken[1].cursor_col, 4);
            // The first shot is shown to contain the mode line. As the cells of both shots are
            // equal, the mode line must have come back over the page's title.
            EXPECT_EQ(shots.taken[0].text(0, 0, 18), "F5-Communications ");
        });
    }
}

TEST(SetupPages, OnA40ColumnModeAPageStaysOnTheDisplay)
{
    // The pages are laid out for 80 columns; on a narrower mode their lines
    // run on into the row below, and nothing is written past the display.
    harness::Setup setup;
    // Mode 1 is a colour text mode of 40 columns by 25 rows.
    setup.video.mode = 1;
    harness::isolated(setup, [](Rig& rig) {
        Shots shots;
        run(rig, Steps{settle(), host("forty"), settle(), shots.shot(rig)} + keys({kF8}) +
                     Steps{settle(), shots.shot(rig)} + keys({kEsc}) + Steps{settle(), shots.shot(rig)});
        ASSERT_EQ(shots.taken.size(), 3u);
        ASSERT_EQ(shots.taken[1].columns, 40);
        // The title is 64 characters long: the first 40 end exactly after "function", and the
        // other 24 run on into row 1, which the next check reads.
        EXPECT_EQ(shots.taken[1].row(0), "Emulation Setup Mode,   Use the function");
        EXPECT_EQ(shots.taken[1].row(1), row80(" keys to toggle settings").substr(0, 40));
        // The exit line starts in column 2 and is 35 characters long, so it ends in column 36 and
        // fits the narrow row; the last three blanks are padding.
        EXPECT_EQ(shots.taken[1].row(24), "  ESC) or F10)   Exit Emulation Setup   ");
        EXPECT_EQ(shots.taken[2].cells, shots.taken[0].cells);
        // After the visit the cursor stands behind the five letters of "forty" on the first
        // terminal row.
        EXPECT_EQ(shots.taken[2].cursor_row, 1);
        EXPECT_EQ(shots.taken[2].cursor_col, 5);
    });
}

// Each case drives the program from terminal mode onto a page and compares one row. The baud rate
// cases walk the list from 2400 through 4800, 9600, 19200 and 38400 and then round to 50, while
// the data bits case gives 6 because that list starts from 5 and not from the 8 in force.
TEST(SetupPages, ItemLinesAfterToggles)
{
    struct Case {
        Steps steps;  // from terminal mode, ending on the page
        // For the ignored keys this is the row where a further item would stand: 11 follows the
        // Video page's last item on row 9, and 9 follows the File page's on row 7.
        int row;
        const char* text;
    };
    const Case cases[] = {
        {keys({kF5, kF1}), 5, " F1)  COM port  =     2"},
        {keys({kF5, kF2}), 7, " F2)  Baud rate =  4800"},
        {keys({kF5}) + repeat(kF2, 5), 7, " F2)  Baud rate =    50"},
        {keys({kF5, kF2, kF2, kF2, kF2}), 7, " F2)  Baud rate = 38400"},
        {keys({kF5, kF3, kF3}), 9, " F3)  Parity =      ODD"},
        {keys({kF5, kF4}), 11, " F4)  Data bits =    6"},
        {keys({kF5, kF5}), 13, " F5)  Stop bits =    2"},
        {keys({kF6, kF1}), 5, " F1)  Video Snow Retrace Wait = ON "},
        {keys({kF6, kF2}), 7, " F2)  Foreground Color =     DARKGRAY"},
        {keys({kF6}) + repeat(kF2, 6), 7, " F2)  Foreground Color = LIGHTMAGENTA"},
        {keys({kF6, kF3}), 9, " F3)  Background Color =         BLUE"},
        {keys({kF7, kF1}), 5, " F1)  BackSpace Interpretation = BACKSPACE"},
        {keys({kF7, kF2}), 7, " F2)  KeyClick is ON "},
        {keys({kF7, kF3}), 9, " F3)  Key Pad is set to APPLICATION"},
        {keys({kF7, kF3, kF3}), 9, " F3)  Key Pad is set to NUMERIC    "},
        {keys({kF8, kF1}), 7, " F1)  Origin Mode is RELATIVE"},
        {keys({kF8, kF2}), 9, " F2)  Insert/Replace mode is set to INSERT  "},
        {keys({kF8, kF2, kF2}), 9, " F2)  Insert/Replace mode is set to REPLACE"},
        {keys({kF8, kF3}), 11, " F3)  Auto Wrap mode is ON "},
        {keys({kF8, kF4}), 13, " F4)  New Line mode is ON "},
        {keys({kF8, kF5}), 15, " F5)  Cursor is HIDDEN "},
        {keys({kF8, kF6}), 17, " F6)  Background is REVERSED"},
        {keys({kF8, kF6, kF6}), 17, " F6)  Background is NORMAL  "},
        {keys({kF8, kF7}), 19, " F7)  Logical Screen width is 132 columns"},
        {keys({kF9, kF1}), 5, " F1)  Save Setup to 'KOLTRA.SET'  *DONE*"},
        {keys({kF9, kF1, kEsc, kF9}), 5, " F1)  Save Setup to 'KOLTRA.SET'  "},  // this visit only
        {keys({kF9, kF2}), 7, " F2)  Logging incoming characters to 'KOLTRA.LOG'"},
        {keys({kF9, kF2, kF2}), 7, " F2)  Logging of incoming characters is OFF            "},
        // Ignored keys draw nothing.
        {keys({kF6, kF4, kF5, kF7, kF8, kF9}), 11, ""},
        {keys({kF9, kF3, kF4, kF5, kF6, kF7}), 9, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        harness::isolated({}, [&](Rig& rig) {
            Shots shots;
            // No key leaves the page here, so the run stops with the page still drawn and its last
            // toggle visible.
            run(rig, c.steps + Steps{settle(), shots.shot(rig)});
            ASSERT_EQ(shots.taken.size(), 1u);
            // The whole row is compared, not just the value, so a shorter value drawn over a
            // longer one must also have wiped the rest.
            EXPECT_EQ(shots.taken[0].row(c.row), row80(c.text, c.text[0] != '\0' ? 2 : 0));
        });
    }
}

TEST(VideoPage, AColourNumberPast15ShowsTheColourOfItsLowFourBits)
{
    harness::isolated({}, [](Rig& rig) {
        Shots shots;
        // The numbers are set once the terminal is waiting, because the start chooses the colours
        // itself. The steps then take one shot of the page as opened and one after a single F2 and
        // F3.
        run(rig, Steps{settle(), call([](pc::Machine&) {
                           koltra::forecolor = 0x1C;
                           koltra::backcolor = 0xF9;
                       })} +
                     keys({kF6}) + Steps{settle(), shots.shot(rig)} + keys({kF2, kF3}) +
                     Steps{settle(), shots.shot(rig)});
        ASSERT_EQ(shots.taken.size(), 2u);
        // The low four bits of 0x1C are 12, which is LIGHTRED, and those of 0xF9 are 9, LIGHTBLUE.
        EXPECT_EQ(shots.taken[0].row(7), row80(" F2)  Foreground Color =     LIGHTRED", 2));
        EXPECT_EQ(shots.taken[0].row(9), row80(" F3)  Background Color =    LIGHTBLUE", 2));
        // The next colour is worked out from the full number and not from the name shown: past the
        // end of the list both go to 0. Stepping from the low bits would have given 13 for the
        // foreground.
        EXPECT_EQ(shots.taken[1].row(7), row80(" F2)  Foreground Color =        BLACK", 2));
        EXPECT_EQ(shots.taken[1].row(9), row80(" F3)  Background Color =        BLACK", 2));
    });
}

TEST(VideoPage, NewColoursTakeEffectOnlyForWhatIsWrittenAfterwards)
{
    struct Case {
        const char* what;
        Steps on_page;
        // The background is the high half of the attribute and the foreground the low half: one F3
        // turns 0x07 into 0x17, BLUE being 1. Sixteen and eight presses go once round each cycle
        // and give 0x07 again.
        uint8_t attr;  // of text written after leaving
    };
    const Case cases[] = {
        {"F2 once: DARKGRAY on BLACK", keys({kF2}), 0x08},
        {"F3 once: LIGHTGRAY on BLUE", keys({kF3}), 0x17},
        {"sixteen F2 and eight F3: as before", repeat(kF2, 16) + repeat(kF3, 8), 0x07},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        harness::isolated({}, [&](Rig& rig) {
            Shots shots;
            // "old" has no line end, so "new" lands next to it on row 1: columns 0 to 2 hold the
            // old colours and columns 3 to 5 the new ones, in one snapshot.
            run(rig, Steps{settle(), host("old"), settle(), shots.shot(rig)} + keys({kF6}) + c.on_page +
                         keys({kEsc}) + Steps{settle(), shots.shot(rig), host("new"), settle(), shots.shot(rig)});
            ASSERT_EQ(shots.taken.size(), 3u);
            EXPECT_EQ(shots.taken[1].cells, shots.taken[0].cells) << "the screen keeps its colours";
            EXPECT_EQ(shots.taken[2].text(1, 0, 6), "oldnew");
            EXPECT_EQ(shots.taken[2].attr(1, 0), 0x07);
            EXPECT_EQ(shots.taken[2].attr(1, 3), c.attr);
        });
    }
}

// A host's colours are the terminal screen's only: the Video page shows and
// cycles, and a save keeps, the colours chosen by the user (here in the
// setup file), whatever the host selected since.
TEST(VideoPage, ShowsAndSavesTheChosenColoursNotTheHosts)
{
    const SetupFile chosen{.forecolor = 14, .backcolor = 1};  // YELLOW on BLUE
    // The listing ends with a reset, so no colour of the host is on when the page opens. The other
    // string leaves red on green selected, which is the harder case for telling the two sets of
    // colours apart.
    const std::string ls_color = "\x1b[0m\x1b[01;34mdir\x1b[0m  \x1b[01;32mrun\x1b[0m\r\n";
    const std::string left_red_on_green = "\x1b[31;42m";
    struct Case {
        const char* what;
        std::string host;
        Steps on_page;         // on the Video page, before it is left
        // The name is right-aligned in 12 characters. Behind the 25 of the label that makes the 37
        // which are compared below.
        const char* fore;      // the page shows
        uint8_t saved_fore;    // then the File page saves
        // YELLOW on BLUE is 0x1E; after the host's reset the expected 0x16 is the same pair
        // without the intensity bit. 0x24 is the host's red on green, still on after a visit that
        // changed nothing, and 0x1F is WHITE on BLUE: the one F2 puts both chosen colours back in
        // force, the background included.
        uint8_t attr;          // of text written after leaving the pages
    };
    const Case cases[] = {
        {"after ls --color", ls_color, {}, "      YELLOW", 14, 0x16},
        {"with a host's colours still on", left_red_on_green, {}, "      YELLOW", 14, 0x24},
        {"F2 starts from the chosen colour", left_red_on_green, keys({kF2}), "       WHITE", 15, 0x1F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        harness::isolated(with_file(chosen), [&](Rig& rig) {
            Shots shots;
            // The Video page is left before the File page saves, so the file is written after any
            // colours the page applies. The x is sent last, to show which attribute the terminal
            // writes with from then on.
            run(rig, Steps{settle(), host(c.host), settle()} + keys({kF6}) + c.on_page + Steps{settle(), shots.shot(rig)} +
                         keys({kEsc, kF9, kF1, kEsc}) + Steps{settle(), host("x"), settle(), shots.shot(rig)});
            ASSERT_EQ(shots.taken.size(), 2u);
            EXPECT_EQ(shots.taken[0].text(7, 2, 37), std::string(" F2)  Foreground Color = ") + c.fore);
            EXPECT_EQ(shots.taken[0].text(9, 2, 37), " F3)  Background Color =         BLUE");
            SetupFile saved = chosen;
            saved.forecolor = c.saved_fore;
            // All bytes of the file are compared, and the expected ones differ from the file read
            // at the start in the foreground alone, so a host's colour saved by mistake would show
            // in either field.
            EXPECT_EQ(file_of(rig, "KOLTRA.SET"), saved.bytes());
            const harness::Snapshot& after = shots.taken[1];
            // The cursor stands just behind the x. Going by the cursor spares each case from
            // knowing where its host text ended.
            EXPECT_EQ(after.attr(after.cursor_row, after.cursor_col - 1), c.attr);
        });
    }
}

TEST(EmulationPage, LeaveActions)
{
    struct Case {
        const char* what;
        Steps on_page;
        // F7 sets this off by being pressed and not by the width that results: after two presses
        // the width is 80 again, and the screen is cleared all the same.
        bool cleared;     // terminal area cleared, cursor home, origin mode absolute
        bool reversed;    // every cell's colours swapped
        bool cursor_shown;
        uint16_t width;
    };
    const Case cases[] = {
        {"F7 twice still clears, homes and resets origin mode", keys({kF7, kF7}), true, false, true, 80},
        {"F1 and F7: origin mode ends absolute", keys({kF1, kF7}), true, false, true, 132},
        {"F6 twice leaves the colours untouched", keys({kF6, kF6}), false, false, true, 80},
        {"F6 once reverses the screen", keys({kF6}), false, true, true, 80},
        {"F5 hides the cursor on leaving", keys({kF5}), false, false, false, 80},
        {"F5 twice shows it again", keys({kF5, kF5}), false, false, true, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        harness::isolated({}, [&](Rig& rig) {
            Shots shots;
            // The middle shot is taken on the page before ESC, and shows that the cursor is hidden
            // there even in the cases that show it again on leaving.
            run(rig, Steps{settle(), host("abc\r\ndef"), settle(), shots.shot(rig)} + keys({kF8}) + c.on_page +
                         Steps{settle(), shots.shot(rig), key(kEsc), settle(), shots.shot(rig)});
            ASSERT_EQ(shots.taken.size(), 3u);
            const harness::Snapshot& before = shots.taken[0];
            const harness::Snapshot& page = shots.taken[1];
            const harness::Snapshot& after = shots.taken[2];
            EXPECT_FALSE(page.cursor_row < 25 && page.cursor_col < page.columns) << "hidden while the page is shown";
            EXPECT_EQ(after.row(0), before.row(0)) << "the mode line is back";
            // This holds in every case: F1 is pressed in one of them only, and there the F7 that
            // follows makes leaving the page set the mode back.
            EXPECT_EQ(koltra::originmode, 0);
            if (c.cleared) {
                for (int r = 1; r < 25; ++r)
                    EXPECT_EQ(after.row(r), row80()) << "row " << r;
                EXPECT_EQ(after.cursor_row, 1);
                EXPECT_EQ(after.cursor_col, 0);
                // The width is what tells one F7 from two, since the screen looks the same after
                // either.
                EXPECT_EQ(koltra::screenwid, c.width);
                // A cleared screen shares nothing with the first shot below the mode line, so the
                // comparisons that follow do not apply. The return leaves the lambda, and the next
                // case still runs.
                return;
            }
            for (int r = 0; r < 25; ++r)
                EXPECT_EQ(after.row(r), before.row(r)) << "row " << r;
            const uint8_t a = before.attr(1, 0);
            // The three background bits and the three foreground bits change places, while the
            // blink bit and the intensity bit stay where they are. For 0x07 the first two terms
            // are 0 and 0x07 shifted left by four is 0x70, so light grey on black becomes black on
            // light grey.
            const uint8_t swapped = static_cast<uint8_t>((a & 0x88) | (a >> 4 & 0x07) | (a << 4 & 0x70));
            EXPECT_EQ(after.attr(1, 0), c.reversed ? swapped : a);
            EXPECT_EQ(koltra::reversebackground, c.reversed ? 1 : 0);
            if (c.cursor_shown) {
                // "def" is on the second terminal row and three letters long, so a shown cursor
                // returns to row 2, column 3.
                EXPECT_EQ(after.cursor_row, 2);
                EXPECT_EQ(after.cursor_col, 3);
            } else {
                EXPECT_FALSE(after.cursor_row < 25 && after.cursor_col < after.columns);
            }
        });
    }
}

// What F2, F3 and F4 choose depends on where each list's own cursor stands and not on the setting
// in force. The results are read twice, from the koltra variables and from the registers of COM1,
// so a value that was changed but not applied to the port would fail.
TEST(CommunicationsPage, ValueListsCycleFromTheirOwnCursors)
{
    struct Case {
        const char* what;
        uint16_t file_speed;  // 0: no setup file
        Steps steps;
        uint16_t speed;
        const char* parity;
        uint16_t databits, stopbits;
        // The divisor is 115200 divided by the speed: 4800 gives 24, 2400 gives 48, 9600 gives 12
        // and 50 gives 2304.
        uint16_t divisor;
        // The low two bits are the data bits less 5, 0x04 is the second stop bit, 0x08 switches
        // parity on and 0x10 makes it even. Eight bits with even parity are thus 0x03 + 0x08 +
        // 0x10 = 0x1B.
        uint8_t lcr;
    };
    const Case cases[] = {
        {"the first F2 gives 4800 whatever the file set", 9600, keys({kF5, kF2, kEsc}), 4800, "NONE", 8, 1, 24,
         0x03},
        {"fourteen F2 come back to the cursor's 2400", 9600, keys({kF5}) + repeat(kF2, 14) + keys({kEsc}), 2400,
         "NONE", 8, 1, 48, 0x03},
        {"after 38400 comes 50", 0, keys({kF5}) + repeat(kF2, 5) + keys({kEsc}), 50, "NONE", 8, 1, 2304, 0x03},
        {"the cursors keep their place across visits", 0, keys({kF5, kF2, kEsc, kF5, kF2, kF10}), 9600, "NONE", 8, 1,
         12, 0x03},
        {"parity EVEN first", 0, keys({kF5, kF3, kEsc}), 2400, "EVEN", 8, 1, 48, 0x1B},
        {"then ODD", 0, keys({kF5, kF3, kF3, kEsc}), 2400, "ODD", 8, 1, 48, 0x0B},
        {"then NONE again", 0, keys({kF5, kF3, kF3, kF3, kEsc}), 2400, "NONE", 8, 1, 48, 0x03},
        {"data bits start at 5, so the first F4 gives 6", 0, keys({kF5, kF4, kEsc}), 2400, "NONE", 6, 1, 48, 0x01},
        {"four F4 give 5", 0, keys({kF5}) + repeat(kF4, 4) + keys({kEsc}), 2400, "NONE", 5, 1, 48, 0x00},
        {"F5 on the page toggles the stop bits", 0, keys({kF5, kF5, kEsc}), 2400, "NONE", 8, 2, 48, 0x07},
        {"F6 to F9, letters and Enter are ignored", 0,
         keys({kF5, kF6, kF7, kF8, kF9, 0x1E61, harness::kEnter, 0x4800, kF2, kEsc}), 4800, "NONE", 8, 1, 24, 0x03},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetupFile f;
        f.speed = c.file_speed;
        // With a file_speed of 0 the rig starts without a setup file and f goes unused, so the 0
        // does not reach the program as a speed.
        harness::isolated(c.file_speed != 0 ? with_file(f) : harness::Setup{}, [&](Rig& rig) {
            // The steps must run out while the program still waits for input; any other value
            // would mean that it had ended by itself during the visit.
            EXPECT_EQ(run(rig, c.steps), -1);
            EXPECT_EQ(koltra::speed, c.speed);
            EXPECT_STREQ(koltra::parity, c.parity);
            EXPECT_EQ(koltra::databits, c.databits);
            EXPECT_EQ(koltra::stopbits, c.stopbits);
            EXPECT_EQ(rig.machine.com1.divisor(), c.divisor);
            EXPECT_EQ(rig.machine.com1.lcr(), c.lcr);
        });
    }
}

TEST(CommunicationsPage, LeavingReopensThePortOnlyAfterAToggle)
{
    struct Case {
        const char* what;
        Steps on_page;
        bool reopened;
    };
    const Case cases[] = {
        {"a toggle and its undo still reopen and drop the waiting bytes", keys({kF3, kF3, kF3, kEsc}), true},
        {"any toggle, left with F10", keys({kF1, kF1, kF10}), true},
        {"no toggle leaves the port and its ring untouched", keys({kF8, kEsc}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        harness::isolated({}, [&](Rig& rig) {
            // "kept" arrives while the page is open and so is not yet read by the terminal. The
            // record of register accesses is cleared after that, so what the start did to the port
            // is not mistaken for a reopening.
            const Steps steps = Steps{settle(), key(kF5), settle(), host("kept"), settle(),
                                      call([](pc::Machine& m) { m.com1.clear_accesses(); })} +
                                c.on_page + Steps{settle(), host("next"), settle()};
            run(rig, steps);
            const harness::Snapshot s = rig.snapshot();
            // If the port was reopened the waiting bytes are gone and "next" starts in column 0;
            // otherwise they are shown on leaving and "next" follows them.
            EXPECT_EQ(s.text(1, 0, 8), c.reopened ? "next    " : "keptnext");
            // Reopening programs the divisor latch again; an untouched
            // port sees no register write at all.
            bool latch = false;
            // Setting the divisor latch bit in the line control register comes before any change
            // of the divisor, so one such write on COM1 is enough to prove that the port was
            // programmed again. This works for the two F1 presses too, as they lead back to COM1.
            for (const auto& a : s.writes(1))
                latch = latch || (a.reg == pc::UART_LCR && (a.value & pc::LCR_DLAB));
            EXPECT_EQ(latch, c.reopened);
            if (!c.reopened) {
                EXPECT_TRUE(s.writes(1).empty());
            }
            // None of the cases ends with another speed, so the divisor is that of 2400 whether or
            // not the port was opened again.
            EXPECT_EQ(rig.machine.com1.divisor(), 48);
            // A clear bit in the mask lets an interrupt through. 0xEF clears bit 4, so 0xB8
            // becomes 0xA8 and COM1's IRQ4 is open after a reopening as well.
            EXPECT_EQ(s.pic_mask, 0xB8 & 0xEF);
        });
    }
}

TEST(CommunicationsPage, ThePortToggleMovesTheTerminalToTheOtherLine)
{
    harness::isolated({}, [](Rig& rig) {
        // The letter is typed after the page is left, and both hosts then send: the terminal must
        // give its key to COM2 alone and show just what COM2 sent.
        run(rig, keys({kF5, kF1, kEsc, 0x1E61}) + Steps{settle(), host("one", 1), host("two", 2), settle()});
        const harness::Snapshot s = rig.snapshot();
        EXPECT_EQ(koltra::port, 2);
        EXPECT_EQ(s.host[1], "a");
        EXPECT_EQ(s.host[0], "");
        // The blank after the word matters: if COM1's bytes had been shown as well, more text
        // would stand on the row or in front of it.
        EXPECT_EQ(s.text(1, 0, 4), "two ");
        EXPECT_EQ(s.pic_mask, 0xB8 & 0xF7);  // IRQ3 open, IRQ4 masked again
        EXPECT_EQ(rig.machine.com2.divisor(), 48);
        EXPECT_TRUE(rig.line[1].dtr());
    });
    // And back: the second F1 gives COM1 again.
    harness::isolated({}, [](Rig& rig) {
        run(rig, keys({kF5, kF1, kEsc, kF5, kF1, kEsc, 0x1E61}) + Steps{settle(), host("one", 1), settle()});
        const harness::Snapshot s = rig.snapshot();
        EXPECT_EQ(koltra::port, 1);
        EXPECT_EQ(s.host[0], "a");
        EXPECT_EQ(s.text(1, 0, 4), "one ");
        EXPECT_EQ(s.pic_mask, 0xB8 & 0xEF);
    });
}

TEST(CommunicationsPage, APortWithNothingWiredIsAQuietLine)
{
    // What a user sees on COM2 with nothing wired to it: keys go nowhere,
    // nothing arrives, nothing hangs; toggling back brings COM1 back.
    harness::isolated({}, [](Rig& rig) {
        // COM2 loses its line in the very first step, before the page switches to it. The letters
        // a and b are typed on that empty port, c after the return to COM1, and the closing F10
        // ends the program from terminal mode.
        const int status =
            run(rig, Steps{call([](pc::Machine& m) { m.com2.attach(nullptr); })} +
                         keys({kF5, kF1, kEsc, 0x1E61, 0x3062}) + Steps{settle()} +
                         keys({kF5, kF1, kEsc, 0x2E63}) + Steps{settle(), host("back"), settle()} + keys({kF10}));
        const harness::Snapshot s = rig.snapshot();
        // Status 0 means the program got as far as the last F10. A wait for the missing line would
        // have kept it from reaching the keys behind it.
        EXPECT_EQ(status, 0);
        // Just the c arrives, so the two letters typed on COM2 were dropped and not held back for
        // the next port.
        EXPECT_EQ(s.host[0], "c");
        EXPECT_EQ(s.host[1], "");
        EXPECT_EQ(s.text(1, 0, 4), "back");
    });
}

// A pseudo-terminal's slave stands in for a serial device.
using PtySerialDevice = support::PtyDevice;

TEST_F(PtySerialDevice, NewLineSettingsReachTheDeviceWhenTheCommunicationsPageIsLeft)
{
    // The settings are read through the master end, while the program works on the slave whose
    // path is opened below.
    const int fd = master;
    harness::isolated({}, [&](Rig& rig) {
        auto dev = pc::SerialDevice::open(path, {});
        // The port is given a bare pointer and the lambda keeps the ownership, so dev must stay
        // alive for the whole run and until the port is detached at the end.
        rig.machine.com1.attach(dev.get());
        // The expectations in the middle of the run count for nothing if their step is not
        // reached; this flag proves that it was.
        bool checked = false;
        run(rig, Steps{settle(), call([&](pc::Machine&) {
                           const termios2 t = settings_of(fd);
                           EXPECT_EQ(t.c_ospeed, 2400u);
                           EXPECT_FALSE(t.c_cflag & CSTOPB);
                       })} +
                     keys({kF5, kF2, kF5}) +
                     Steps{settle(), call([&](pc::Machine&) {
                               // Until the page is left the port keeps its settings.
                               EXPECT_EQ(settings_of(fd).c_ospeed, 2400u);
                               EXPECT_FALSE(settings_of(fd).c_cflag & CSTOPB);
                               checked = true;
                           })} +
                     keys({kEsc}) + Steps{settle()});
        EXPECT_TRUE(checked);
        const termios2 t = settings_of(fd);
        // The speed is checked both as the code in the flags and as a number. A speed set as a
        // free number would carry BOTHER in these bits in place of B4800.
        EXPECT_EQ(t.c_cflag & CBAUD, static_cast<tcflag_t>(B4800));
        EXPECT_EQ(t.c_ospeed, 4800u);
        // A pseudo-terminal keeps 8 bits without parity whatever it is told;
        // the stop bits show that the format was applied.
        EXPECT_TRUE(t.c_cflag & CSTOPB);
        // dev is destroyed when the lambda ends, while the rig belongs to the caller and lives
        // longer, so the port must let go of the pointer first.
        rig.machine.com1.attach(nullptr);
    });
}

bool wait_file(const std::string& path, const std::string& content)
{
    // The file is read before each pause of 10 ms, so content that is already there costs no wait,
    // and 500 rounds give up after about five seconds.
    for (int i = 0; i < 500 && support::read_file(path) != content; ++i)
        ::usleep(10000);
    // One more read decides the result, so content that arrives during the last pause still
    // counts.
    return support::read_file(path) == content;
}

TEST(CommunicationsPageRun, ThePortToggleHandsTheTerminalToTheHostOnCom2)
{
    // The real binary with a host program on each port: the COM2 host
    // starts when the port is opened and gets the keys from then on.
    const support::TempDir dir;
    const std::string got[2] = {dir / "got1", dir / "got2"};
    auto host = [](const std::string& name, const std::string& file) {
        // Raw mode comes first, so that a single key reaches cat without waiting for a line end
        // and is not echoed. The ready line is printed after that, so a test that has seen it can
        // type at once. The exec puts cat in the shell's place.
        return "exec:stty raw -echo; echo " + name + "-ready; exec cat > " + support::shell_quoted(file);
    };
    {
        support::TerminalRun run(
            support::Env{{"TERM", "xterm-256color"}, {"KOLTRA_COM1", host("com1", got[0])},
                         {"KOLTRA_COM2", host("com2", got[1])}},
            100, 30, dir);
        ASSERT_TRUE(run.wait_for("com1-ready")) << run.output();
        run.type("a");
        EXPECT_TRUE(wait_file(got[0], "a"));
        // These are the sequences an xterm sends for the keys. The pause after each one keeps them
        // apart in time, so that they arrive as three keys and not as one run of bytes.
        for (const char* key : {"\x1b[15~", "\x1bOP", "\x1b[21~"}) {  // F5, F1, F10 leaves the page
            run.type(key);
            ::usleep(50000);
        }
        // The host prints its line when it starts, which happens on opening COM2, so seeing it
        // shows that leaving the page opened the port. Typing b before that could have lost it.
        EXPECT_TRUE(run.wait_for("com2-ready")) << run.output();
        run.type("b");
        EXPECT_TRUE(wait_file(got[1], "b"));
        // COM1's file still holds the first letter alone, so the b went to one host and not to
        // both.
        EXPECT_EQ(support::read_file(got[0]), "a");
        run.type(support::keys::kF10);
        EXPECT_EQ(run.wait_exit(), 0);
    }
}

TEST(VideoPage, RetraceToggle)
{
    struct Case {
        pc::Adapter adapter;
        int presses;
        uint8_t retrace;
        // On the monochrome adapter the retrace setting stays 0 and each F1 sounds a tone instead.
        // A tone is recorded as two entries, one for its start and one with 0 Hz for its end, so
        // two presses give four.
        size_t tones;  // 324 Hz for 400 ms, on and off, per press
    };
    const Case cases[] = {
        {pc::Adapter::Vga, 1, 1, 0},
        {pc::Adapter::Vga, 2, 0, 0},
        {pc::Adapter::Cga, 1, 0, 0},  // on by default on a CGA
        {pc::Adapter::Mda, 1, 0, 2},
        {pc::Adapter::Mda, 2, 0, 4},
    };
    for (const Case& c : cases) {
        // The adapter and the number of presses are packed into one number for the failure report,
        // with the presses in the last digit.
        SCOPED_TRACE(static_cast<int>(c.adapter) * 10 + c.presses);
        harness::Setup setup;
        setup.video.adapter = c.adapter;
        harness::isolated(setup, [&](Rig& rig) {
            run(rig, keys({kF6}) + repeat(kF1, c.presses) + keys({kEsc}));
            EXPECT_EQ(koltra::retracemode, c.retrace);
            const auto& tones = rig.machine.speaker.tones();
            ASSERT_EQ(tones.size(), c.tones);
            // The entries are taken in pairs, the start and the end of each tone. The condition
            // keeps the second index inside the list, and on the adapters without tones the loop
            // does not run.
            for (size_t i = 0; i + 1 < tones.size(); i += 2) {
                EXPECT_EQ(tones[i].hz, 324u);
                EXPECT_EQ(tones[i + 1].hz, 0u);
                EXPECT_EQ(tones[i + 1].at_ms - tones[i].at_ms, 400u);
            }
        });
    }
}

TEST(VideoPage, ColourCycles)
{
    struct Case {
        const char* what;
        // The low half is the foreground and the high half the background: 0x3C starts with 12 on
        // 3. Sixteen F2 and eight F3 lead back to that pair, while from 0x9E the background 9 lies
        // outside the eight and one F3 sends it to 0.
        uint8_t initial_attr;  // the attribute DOS left: the colours without a setup file
        Steps on_page;
        uint8_t fore, back;
    };
    const Case cases[] = {
        {"sixteen F2 and eight F3 return to the entry colours", 0x3C, repeat(kF2, 16) + repeat(kF3, 8), 0x0C, 0x03},
        {"the foreground runs through all sixteen", 0x0E, repeat(kF2, 1), 0x0F, 0x00},
        {"and from WHITE to BLACK", 0x0F, repeat(kF2, 1), 0x00, 0x00},
        {"the background through the first eight", 0x60, repeat(kF3, 1), 0x00, 0x07},
        {"a background of 8 or more from the adapter goes to 0", 0x9E, repeat(kF3, 1), 0x0E, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        harness::Setup setup;
        setup.video.initial_attr = c.initial_attr;
        harness::isolated(setup, [&](Rig& rig) {
            run(rig, keys({kF6}) + c.on_page + keys({kEsc}));
            EXPECT_EQ(koltra::forecolor, c.fore);
            EXPECT_EQ(koltra::backcolor, c.back);
        });
    }
}

TEST(KeyboardPage, SettingsActAtOnce)
{
    harness::isolated({}, [](Rig& rig) {
        size_t before_click = 0;
        // The first F8 is pressed on purpose while the click is still off: it does nothing on this
        // page, so the count of 0 shows that keys are silent until F2.
        run(rig, keys({kF7, kF1, kF3, kF8}) + Steps{settle(), call([&](pc::Machine& m) {
                                                       before_click = m.speaker.tones().size();
                                                   })} +
                     keys({kF2, kF8, kEsc, harness::kBackspace}) + Steps{settle()});
        EXPECT_EQ(before_click, 0u);
        // With the click switched on, the ignored F8 and the ESC click, and
        // so does the Backspace read in terminal mode.
        const auto& tones = rig.machine.speaker.tones();
        // Three clicks of two entries each, from F8, ESC and Backspace. The F2 that switches the
        // click on adds none of its own.
        EXPECT_EQ(tones.size(), 6u);
        EXPECT_EQ(koltra::keyclick, 1);
        EXPECT_EQ(koltra::backspace, 1);
        EXPECT_EQ(koltra::applkeypad, 1);
        // With the Backspace setting switched over, the key sends a backspace character to the
        // host, which shows that the new setting is used in terminal mode and not merely stored.
        EXPECT_EQ(rig.snapshot().host[0], "\b");
    });
}

TEST(EmulationPage, ModesActAtOnceAndTheBackgroundOnlyOnLeaving)
{
    harness::isolated({}, [](Rig& rig) {
        // The start value 9 is one the setting does not take, so the check for 0 below also fails
        // if the step in the middle was not reached.
        uint16_t during = 9;
        run(rig, keys({kF8, kF1, kF2, kF3, kF4, kF6}) + Steps{settle(), call([&](pc::Machine&) {
                                                                  during = koltra::reversebackground;
                                                              })} +
                     keys({kEsc}) + Steps{settle()});
        // The mode is still on after leaving, because F7 was not pressed; it is the width key that
        // makes leaving the page reset it.
        EXPECT_EQ(koltra::originmode, 1);
        EXPECT_EQ(koltra::insertmode, 1);
        EXPECT_EQ(koltra::autowrap, 1);
        EXPECT_EQ(koltra::newline, 1);
        EXPECT_EQ(during, 0) << "the page toggles its copy";
        EXPECT_EQ(koltra::reversebackground, 1);
    });
}

TEST(FilePage, SaveWritesEverySettingChangedOnThePagesBefore)
{
    harness::isolated({}, [](Rig& rig) {
        // F1 is pressed twice on the File page. The exact comparison below then shows that the
        // second save replaces the first file and does not add to it.
        run(rig, keys({kF5, kF2, kEsc, kF7, kF2, kEsc, kF9, kF1, kF1, kEsc}) + Steps{settle()});
        SetupFile expected;
        expected.speed = 4800;
        expected.keyclick = 1;
        // These three come from the adapter at the start and not from the pages visited, so they
        // are copied from the running program. The test thus makes no claim about their values;
        // the colours are checked by number in the second run.
        expected.retracemode = koltra::retracemode;
        expected.forecolor = koltra::forecolor;
        expected.backcolor = koltra::backcolor;
        EXPECT_EQ(file_of(rig, "KOLTRA.SET"), expected.bytes());
    });
    // Logging switched on before the save is saved on: the next start logs.
    harness::isolated({}, [](Rig& rig) {
        run(rig, keys({kF6, kF2, kF3, kEsc, kF9, kF2, kF1, kEsc}) + Steps{settle()});
        SetupFile expected;
        // One F2 goes from LIGHTGRAY, 7, to DARKGRAY, 8, and one F3 from BLACK, 0, to BLUE, 1.
        expected.forecolor = 8;
        expected.backcolor = 1;
        expected.log = 1;
        EXPECT_EQ(file_of(rig, "KOLTRA.SET"), expected.bytes());
    });
}

TEST(FilePage, F2OpensAndClosesTheLogAtOnce)
{
    harness::isolated({}, [](Rig& rig) {
        // The question marks stand for a step that was not reached. Without them an unreached
        // first step would look like the empty log that is expected.
        std::string while_on = "?", after_off = "?";
        // The log is read while its page is still open, then the page is left and text arrives.
        // The second visit switches logging off, and the last text comes after that and must not
        // be found in the file.
        run(rig, keys({kF9, kF2}) + Steps{settle(), call([&](pc::Machine&) { while_on = file_of(rig, "KOLTRA.LOG"); })} +
                     keys({kEsc}) + Steps{settle(), host("abc\r\n"), settle()} + keys({kF9, kF2}) +
                     Steps{settle(), call([&](pc::Machine&) { after_off = file_of(rig, "KOLTRA.LOG"); })} +
                     keys({kEsc}) + Steps{settle(), host("not logged"), settle()});
        EXPECT_EQ(while_on, "") << "created when logging is switched on";
        EXPECT_EQ(after_off, "abc\r\n") << "written and closed when it is switched off";
        EXPECT_EQ(koltra::log, 0);
        // The log's handle must be given back when logging ends, and no other file may be left
        // open either.
        EXPECT_EQ(rig.machine.disk.open_handles(), 0);
        EXPECT_EQ(file_of(rig, "KOLTRA.LOG"), "abc\r\n");
    });
}

TEST(FilePage, FileErrorsEndTheProgram)
{
    struct Case {
        const char* what;
        std::vector<harness::StartFile> files;
        pc::DiskFaults faults;
        Steps steps;
        const char* message;
    };
    pc::DiskFaults full, unclosable;
    // With 100 bytes free the file can be created but its contents cannot all be written, so the
    // save fails at the count of bytes written and not at the opening.
    full.free_bytes = 100;
    unclosable.close_error = true;
    const Case cases[] = {
        {"the setup file is write-protected", {{"KOLTRA.SET", SetupFile{}.bytes(), true}}, {},
         keys({kF9, kF1}), "IO error Opening setup file for output"},
        {"the disk is full", {}, full, keys({kF9, kF1}), "Number of bytes write error on Setup file"},
        {"the log cannot be created", {{"KOLTRA.LOG", "", true}}, {}, keys({kF9, kF2}),
         "IO error opening log file for output"},
        {"the log cannot be closed", {}, unclosable, keys({kF9, kF2, kF2}), "IO error closing log file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        harness::Scenario scenario;
        for (const auto& f : c.files)
            scenario.file(f.name, f.bytes, f.read_only);
        scenario.faults(c.faults);
        // Only the key code of each step is carried over, so the table may hold nothing but key
        // steps here.
        for (const Step& s : c.steps)
            scenario.key(s.key);
        // ESC and F10 stand ready behind the failing key. If the error did not end the program,
        // these would end it in the ordinary way, and the status would not be 1.
        const auto out = scenario.key(kEsc).key(kF10).run();
        EXPECT_TRUE(out.ended);
        EXPECT_EQ(out.status, 1);
        // The console must hold the message and one bell and nothing more, so a second message
        // would fail the test too.
        EXPECT_EQ(out.last.console, std::string(c.message) + "\a");
    }
}

TEST(SetupPages, BytesArrivingWhileAPageIsShownWaitInTheRing)
{
    // 200 numbered lines, 1000 bytes: more than the 768 after which the
    // host is held back.
    std::string lines;
    // Each line is a three-digit number with a carriage return and a line feed, five bytes, from
    // 100 to 299. The numbers tell later which lines reached the screen.
    for (int i = 0; i < 200; ++i)
        lines += std::to_string(100 + i) + "\r\n";
    ASSERT_EQ(lines.size(), 1000u);
    harness::isolated({}, [&](Rig& rig) {
        run(rig, keys({kF7}) + Steps{settle(), host(lines), settle(), call([&](pc::Machine&) {
                                         // The host is stopped by the XOFF, 0x13, that goes out
                                         // when the count passes 768. So 769 bytes wait in the
                                         // ring and the other 231 of the 1000 stay with the host.
                                         EXPECT_EQ(koltra::ttchk(), 769);
                                         EXPECT_EQ(rig.line[0].received(), "\x13");
                                         EXPECT_EQ(rig.line[0].pending(), 231u);
                                     })} +
                     keys({kEsc}) + Steps{settle()});
        const harness::Snapshot s = rig.snapshot();
        EXPECT_EQ(s.host[0], "\x13\x11") << "XON once the ring drained";
        EXPECT_EQ(s.pending[0], 0u);
        EXPECT_EQ(koltra::ttchk(), 0);
        EXPECT_EQ(s.text(23, 0, 4), "299 ");
        EXPECT_EQ(s.text(1, 0, 4), "277 ");
    });
    // Reopening the port drops the ring and releases the host at once: the
    // 231 bytes it still held come after the XON.
    harness::isolated({}, [&](Rig& rig) {
        // The log holds every byte that was interpreted.
        run(rig, keys({kF9, kF2, kEsc, kF5}) + Steps{settle(), host(lines), settle()} + keys({kF2, kF2, kEsc}) +
                     Steps{settle()} + keys({kF9, kF2, kEsc}));
        const harness::Snapshot s = rig.snapshot();
        EXPECT_EQ(s.host[0], "\x13\x11");
        EXPECT_EQ(s.pending[0], 0u);
        EXPECT_EQ(s.text(23, 0, 4), "299 ");
        EXPECT_EQ(file_of(rig, "KOLTRA.LOG"), lines.substr(769)) << "what waited in the ring is gone";
        // Two presses of F2 lead from 2400 over 4800 to 9600, which shows that the page really had
        // a change to apply when it reopened the port.
        EXPECT_EQ(koltra::speed, 9600);
    });
}

}  // namespace
