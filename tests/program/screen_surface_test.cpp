// The display surface: adapter and colour detection at start-up, the
// retrace wait and the blanking of a batch, the multitasker's shadow
// buffer, the look-ahead that writes a burst of host text in one block,
// the hardware cursor, the saved display and formatted text.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "harness/rig.h"
#include "screen/vidio.h"
#include "support/screen_rig.h"

namespace {

using harness::Rig;
using PcSetup = harness::Setup;
using pc::Adapter;
using namespace screenrig;

PcSetup on(Adapter a)
{
    PcSetup s;
    s.video.adapter = a;
    return s;
}

TEST(ScreenStart, RetraceWaitAndColoursFollowTheAdapterAndTheSetupFile)
{
    struct Case {
        const char* name;
        Adapter adapter;
        const char* stored;  // retrace wait in the setup file: "on", "off", or none
        bool ega_inactive;  // an EGA that answers but drives the other display
        uint8_t retrace;
        uint8_t scbattr, att_reverse;
    };
    // Without a setup file the colours are those under the DOS cursor (0x1E);
    // the file stores white on blue (0x1F).
    const Case cases[] = {
        {"vga", Adapter::Vga, nullptr, false, 0, 0x1E, 0x69},
        {"mcga", Adapter::Mcga, nullptr, false, 0, 0x1E, 0x69},
        {"ega", Adapter::Ega, nullptr, false, 0, 0x1E, 0x69},
        {"ega not the active display", Adapter::Ega, nullptr, true, 1, 0x1E, 0x69},
        {"cga", Adapter::Cga, nullptr, false, 1, 0x1E, 0x69},
        {"mda", Adapter::Mda, nullptr, false, 0, 0x1E, 0x69},
        {"vga stored on", Adapter::Vga, "on", false, 1, 0x1F, 0x79},
        {"cga stored off", Adapter::Cga, "off", false, 0, 0x1F, 0x79},
        {"mda stored on", Adapter::Mda, "on", false, 0, 0x1F, 0x79},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PcSetup setup = on(c.adapter);
        setup.video.initial_attr = 0x1E;
        if (c.stored)
            setup.files.push_back({"KOLTRA.SET", setupfile(std::strcmp(c.stored, "on") == 0, 0x0F, 0x01)});
        harness::isolated(setup, [&](Rig& rig) {
            if (c.ega_inactive)
                *MK_FP(0x0040, 0x0087) |= 0x08;  // BIOS data: the EGA is not active
            koltra::FileInit();
            koltra::VidInit();
            EXPECT_EQ(koltra::retracemode, c.retrace);
            EXPECT_EQ(koltra::scbattr, c.scbattr);
            EXPECT_EQ(koltra::att_normal, c.scbattr);
            EXPECT_EQ(koltra::att_reverse, c.att_reverse);
            EXPECT_EQ(koltra::forecolor, c.scbattr & 0x0F);
            EXPECT_EQ(koltra::backcolor, c.scbattr >> 4);
            // The display is blanked in the screen's colours, the mode line
            // drawn in reverse with a reverse blank in the 80th cell.
            EXPECT_EQ(text(rig, 0, 0, 79),
                      "F5-Communications  F6-Video  F7-Keyboard  F8-VT emulation  F9-File     F10-Exit");
            EXPECT_EQ(ch(rig, 0, 79), ' ');
            EXPECT_EQ(attr(rig, 0, 79), c.att_reverse);
            EXPECT_EQ(attr(rig, 0, 0), c.att_reverse);
            EXPECT_EQ(attr(rig, 12, 40), c.scbattr);
            EXPECT_EQ(text(rig, 24, 0, 80), std::string(80, ' '));
        });
    }
}

// What one batch does at the CGA registers: status reads and mode-select
// writes, in order.
std::string registers(const Rig& rig, size_t from)
{
    std::string s;
    const auto& t = rig.machine.trace();
    for (size_t i = from; i < t.size(); ++i)
        if (t[i].compare(0, 6, "in 3DA") == 0 || t[i].compare(0, 7, "out 3D8") == 0)
            s += t[i] + ";";
    return s;
}

TEST(ScreenBatch, RetraceWaitBlanksTheBatchAndWaitsForEachCell)
{
    struct Case {
        const char* name;
        Adapter adapter;
        int mode;
        uint8_t retrace;
        bool waits, blanks;
    };
    const Case cases[] = {
        {"cga waits and blanks", Adapter::Cga, 3, 1, true, true},
        {"cga with the wait off", Adapter::Cga, 3, 0, false, false},
        {"vga with the wait off", Adapter::Vga, 3, 0, false, false},
        // A mode beyond the mode-select table is never blanked: nothing
        // could switch the signal on again.
        {"mode 0x13 waits, never blanks", Adapter::Cga, 0x13, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PcSetup setup = on(c.adapter);
        setup.video.mode = c.mode;
        harness::isolated(setup, [&](Rig& rig) {
            koltra::VidInit();
            koltra::retracemode = c.retrace;
            size_t from = mark(rig);
            koltra::vtprintf(3, 0, 0, "batch");
            const std::string batch = registers(rig, from);
            EXPECT_EQ(count(rig, "in 3DA", from) >= 2, c.waits) << batch;
            if (c.blanks) {
                // Wait for the start of a vertical retrace: bit 3 read as
                // set, then clear, then set; then blank and unblank.
                EXPECT_NE(batch.find("in 3DA F9;"), std::string::npos) << batch;
                EXPECT_NE(batch.find("in 3DA F0;"), std::string::npos) << batch;
                EXPECT_EQ(batch.substr(batch.size() - 22), "out 3D8 25;out 3D8 29;") << batch;
            } else {
                EXPECT_EQ(count(rig, "out 3D8", from), 0) << batch;
            }
            EXPECT_TRUE(rig.machine.display.video_enabled());
            EXPECT_EQ(text(rig, 3, 0, 5), "batch");

            // A single cell outside a vertical retrace waits for a
            // horizontal one and never blanks.
            from = mark(rig);
            koltra::WriteOneChar('Z', 4, 0);
            EXPECT_EQ(ch(rig, 4, 0), 'Z');
            EXPECT_EQ(count(rig, "in 3DA", from) > 0, c.waits);
            EXPECT_EQ(count(rig, "out 3D8", from), 0);
        });
    }
}

TEST(ScreenBatch, MultitaskerGetsEachBatchThroughItsShadowBuffer)
{
    PcSetup setup = on(Adapter::Cga);
    setup.video.multitasker = true;
    harness::isolated(setup, [](Rig& rig) {
        koltra::VidInit();
        koltra::retracemode = 1;
        const unsigned before = rig.machine.display.shadow_updates();
        const size_t from = mark(rig);
        koltra::vtprintf(2, 10, 0, "shadow");
        koltra::WriteOneChar('Q', 2, 20);
        // No retrace wait and no blanking: the multitasker draws.
        EXPECT_EQ(count(rig, "in 3DA", from), 0);
        EXPECT_EQ(count(rig, "out 3D8", from), 0);
        EXPECT_EQ(rig.machine.display.shadow_updates(), before + 2);
        EXPECT_EQ(text(rig, 2, 10, 6), "shadow");
        EXPECT_EQ(ch(rig, 2, 20), 'Q');
    });
}

TEST(ScreenBatch, WritePositionIsTheCellInTheDisplayOrTheShadowBuffer)
{
    struct Case {
        const char* name;
        Adapter adapter;
        bool multitasker;
        uint16_t segment;
    };
    const Case cases[] = {
        {"colour", Adapter::Cga, false, 0xB800},
        {"monochrome", Adapter::Mda, false, 0xB000},
        {"multitasker", Adapter::Cga, true, pc::Display::kShadowSeg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PcSetup setup = on(c.adapter);
        setup.video.multitasker = c.multitasker;
        harness::isolated(setup, [&](Rig&) {
            koltra::VidInit();
            koltra::StartScreen(2, 10);
            // The same far address, whichever segment names it.
            EXPECT_EQ(FP_SEG(koltra::screen) * 16u + FP_OFF(koltra::screen), c.segment * 16u + (2 * 80 + 10) * 2);
            koltra::EndScreen();
        });
    }
}

// Runs of host text: how many writes reach the display memory (one per
// StartScreen or WriteOneChar, each asking for the video buffer) and where
// the hardware cursor was put.
TEST(ScreenRun, BurstIsOneWriteAndALoneCharacterIsDrawnAtOnce)
{
    harness::isolated(PcSetup{}, [](Rig& rig) {
        start();
        size_t from = mark(rig);
        host(rig, "hello, world\r\n");
        EXPECT_EQ(text(rig, 1, 0, 12), "hello, world");
        EXPECT_EQ(count(rig, "int10 FE00", from), 1);
        EXPECT_EQ(attr(rig, 1, 0), koltra::curattr);

        // An empty ring: each character is drawn at once, the cursor follows.
        for (const char c : std::string("abc")) {
            from = mark(rig);
            host(rig, std::string(1, c));
            EXPECT_EQ(count(rig, "int10 FE00", from), 1);
            EXPECT_EQ(rig.machine.display.cursor_col(), koltra::cursx - 1);
        }
        EXPECT_EQ(text(rig, 2, 0, 3), "abc");
        EXPECT_EQ(rig.machine.display.cursor_row(), 2);
        EXPECT_EQ(rig.machine.display.cursor_col(), 3);
    });
}

TEST(ScreenRun, BytesThatAreNotPrintableEndARun)
{
    for (const char after : {'\x7f', '\x1b', '\x07', '\r', '\x85', '\0'}) {
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(after)));
        harness::isolated(PcSetup{}, [&](Rig& rig) {
            start();
            rig.line[0].send(std::string("run") + after);
            rig.machine.service_point();
            const size_t from = mark(rig);
            for (int i = 0; i < 3; ++i)
                koltra::ChrWrite(static_cast<unsigned char>(koltra::ttinc()));
            EXPECT_EQ(text(rig, 1, 0, 3), "run");
            EXPECT_EQ(count(rig, "int10 FE00", from), 1);
            EXPECT_EQ(rig.machine.display.cursor_col(), 3);
        });
    }
}

TEST(ScreenRun, TheLastDisplayColumnEndsARun)
{
    harness::isolated(PcSetup{}, [](Rig& rig) {
        start();
        const size_t from = mark(rig);
        host(rig, std::string(80, 'x') + "yz");  // auto-wrap off
        // 79 held, the 80th writes them out; y and z overwrite column 80.
        EXPECT_EQ(text(rig, 1, 0, 80), std::string(79, 'x') + "z");
        EXPECT_EQ(count(rig, "int10 FE00", from), 3);
        EXPECT_EQ(koltra::cursx, 81);
        EXPECT_EQ(rig.machine.display.cursor_col(), 79);
    });
}

TEST(ScreenRun, RunAtAMarginNarrowerThanTheDisplayStaysInItsCells)
{
    // A line width below the display's: the margin ends the run, so that a
    // character written at the margin again does not become a cell after it.
    harness::isolated(PcSetup{}, [](Rig& rig) {
        start();
        koltra::screenwid = 40;
        host(rig, std::string(39, 'a') + "bcdefgh\r\n");
        EXPECT_EQ(text(rig, 1, 0, 41), std::string(39, 'a') + "h ");
        EXPECT_EQ(koltra::cursy, 2);
    });
}

TEST(ScreenRun, PendingRunIsInTheSavedDisplay)
{
    harness::isolated(PcSetup{}, [](Rig& rig) {
        start();
        rig.line[0].send("ab");
        rig.machine.service_point();
        koltra::ChrWrite(static_cast<unsigned char>(koltra::ttinc()));  // held: b waits
        EXPECT_EQ(ch(rig, 1, 0), ' ');
        koltra::SaveScreen();
        koltra::ClearScreen();
        koltra::RestoreScreen();
        EXPECT_EQ(ch(rig, 1, 0), 'a');
        host(rig, "");
        EXPECT_EQ(text(rig, 1, 0, 2), "ab");
    });
}

// A character for a cell other than the one after the pending run writes
// the run out where it began before it is drawn or held itself: it never
// joins the run in the wrong cell.
TEST(ScreenRun, ACharacterThatDoesNotContinueTheRunWritesItOutFirst)
{
    for (const bool more_after : {true, false}) {
        SCOPED_TRACE(more_after ? "held itself" : "written at once");
        harness::isolated(PcSetup{}, [&](Rig& rig) {
            start();
            rig.line[0].send(more_after ? "zz" : "z");
            rig.machine.service_point();
            koltra::cursy = 2;
            koltra::cursx = 1;
            koltra::DisplayChar('a', 2, 0);  // held: a printable byte waits
            EXPECT_EQ(ch(rig, 2, 0), ' ');
            if (!more_after)
                koltra::ttinc();
            koltra::cursy = 6;
            koltra::cursx = 11;
            koltra::DisplayChar('b', 6, 10);
            EXPECT_EQ(ch(rig, 2, 0), 'a');
            EXPECT_EQ(ch(rig, 2, 1), ' ');
            if (more_after) {
                rig.line[0].send("");
                koltra::ttinc();
                koltra::ttinc();
                koltra::DisplayChar('c', 6, 11);
            }
            EXPECT_EQ(ch(rig, 6, 10), 'b');
        });
    }
}

TEST(ScreenCursor, HardwareCursorFollowsTheCursorCell)
{
    struct Case {
        int width, x, y;
        int row, col;  // where the hardware cursor is
    };
    const Case cases[] = {
        {80, 1, 1, 1, 0},
        {80, 80, 24, 24, 79},
        {80, 81, 5, 5, 79},   // pending wrap: shown in the last column
        {132, 81, 5, 5, 79},  // beyond the display
        {132, 133, 7, 7, 79},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        harness::isolated(PcSetup{}, [&](Rig& rig) {
            start();
            koltra::SetScreenWidth(c.width);
            koltra::cursx = c.x;
            koltra::cursy = c.y;
            koltra::PosCurs();
            EXPECT_EQ(rig.machine.display.cursor_row(), c.row);
            EXPECT_EQ(rig.machine.display.cursor_col(), c.col);
        });
    }
}

TEST(ScreenSave, RestoreBringsBackEveryCellAndTheCursor)
{
    for (const bool visible : {true, false}) {
        SCOPED_TRACE(visible);
        harness::isolated(PcSetup{}, [&](Rig& rig) {
            start();
            koltra::SetCursorVisibility(visible);
            const pc::Display& d = rig.machine.display;
            uint8_t* cells = rig.machine.display.cells();
            for (int i = 0; i < 25 * 80 * 2; ++i)
                cells[i] = static_cast<uint8_t>(i * 7 + 3);
            const std::string before = all_cells(rig);
            koltra::SetCurs(17, 9);
            koltra::SaveScreen();
            EXPECT_FALSE(d.cursor_visible());
            koltra::ClearScreen();
            koltra::vtprintf(0, 0, 1, "%-80s", "a setup page");
            koltra::RestoreScreen();
            EXPECT_EQ(all_cells(rig), before);
            EXPECT_EQ(d.cursor_visible(), visible);
            if (visible) {
                EXPECT_EQ(d.cursor_row(), 9);
                EXPECT_EQ(d.cursor_col(), 16);
            }
        });
    }
}

TEST(ScreenText, VtprintfWritesInTheNormalOrReverseAttributeAndStaysInItsBuffers)
{
    harness::Setup setup;
    setup.video.initial_attr = 0x1E;
    harness::isolated(setup, [](Rig& rig) {
        koltra::VidInit();
        const int x = koltra::cursx;
        EXPECT_EQ(koltra::vtprintf(5, 2, 0, "Speed = %u", 9600u), 12);
        EXPECT_EQ(text(rig, 5, 2, 12), "Speed = 9600");
        EXPECT_EQ(attr(rig, 5, 2), 0x1E);
        EXPECT_EQ(koltra::vtprintf(6, 0, 1, "X"), 1);
        EXPECT_EQ(attr(rig, 6, 0), 0x69);
        // Past the end of the row it goes on at the start of the next one.
        koltra::vtprintf(7, 75, 0, "0123456789");
        EXPECT_EQ(text(rig, 7, 75, 5), "01234");
        EXPECT_EQ(text(rig, 8, 0, 5), "56789");
        // Longer text is cut to 131 characters.
        EXPECT_EQ(koltra::vtprintf(10, 0, 0, "%s", std::string(300, 'L').c_str()), 131);
        EXPECT_EQ(text(rig, 11, 0, 52), std::string(51, 'L') + " ");
        // Text is never written past the display's last cell.
        EXPECT_EQ(koltra::vtprintf(24, 70, 0, "%s", std::string(40, 'E').c_str()), 10);
        EXPECT_EQ(text(rig, 24, 70, 10), std::string(10, 'E'));
        EXPECT_EQ(*(rig.machine.display.cells() + 4000), 0);
        EXPECT_EQ(koltra::cursx, x);  // the cursor is not touched
    });
}

// The far address of the program's own data: a block in the PC's data
// segment copies by its far address; a pointer outside the PC has none.
TEST(FarAddress, ProgramDataCopiesByItsFarAddress)
{
    harness::isolated(PcSetup{}, [](Rig& rig) {
        farptr block = data_segment(8);
        std::memcpy(block, "A\x07" "B\x07" "C\x70" "D\x70", 8);
        movedata(FP_SEG(block), FP_OFF(block), 0xB800, 160, 8);
        EXPECT_EQ(text(rig, 1, 0, 4), "ABCD");
        EXPECT_EQ(attr(rig, 1, 3), 0x70);
        EXPECT_NE(data_segment(16), block);
    });
}

TEST(FarAddressDeathTest, PointerOutsideThePcHasNoFarAddress)
{
    static uint8_t module_array[16];
    harness::isolated(PcSetup{}, [](Rig&) {
        EXPECT_DEATH(FP_SEG(module_array), "far address was asked for memory outside the PC");
        EXPECT_DEATH(FP_OFF(module_array), "outside the PC");
    });
}

}  // namespace
