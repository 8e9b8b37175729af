// The display model and its video BIOS: the adapters answer the detection
// probes as the real ones do, the CGA registers behave, the BIOS scrolls,
// blanks and reads cells, and a multitasker's shadow buffer reaches the
// screen only through its update call.
#include <algorithm>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "harness/rig.h"

namespace {

using pc::Adapter;

Regs bios(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0)
{
    Regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    int86(0x10, r);
    return r;
}

// INT 10h FEh: where the program is to write for display memory at es:di.
Regs video_buffer(uint16_t es, uint16_t di)
{
    Regs r;
    r.ax = 0xFE00;
    r.es = es;
    r.di = di;
    int86(0x10, r);
    return r;
}

TEST(Display, AdaptersAnswerTheDetectionProbes)
{
    struct Case {
        const char* name;
        Adapter adapter;
        uint8_t mode, columns;
        bool dcc;          // AX=1A00h returns AL=1Ah
        bool ega_info;     // AH=12h BL=10h returns CL below 0Ch
        bool ega_active;   // 0040:0087 bit 3 clear
        uint16_t segment;
    };
    const Case cases[] = {
        {"vga", Adapter::Vga, 3, 80, true, true, true, 0xB800},
        {"mcga", Adapter::Mcga, 3, 80, true, false, false, 0xB800},
        {"ega", Adapter::Ega, 3, 80, false, true, true, 0xB800},
        {"cga", Adapter::Cga, 3, 80, false, false, false, 0xB800},
        {"mda", Adapter::Mda, 7, 80, false, false, false, 0xB000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::Setup setup;
        setup.video.adapter = c.adapter;
        harness::isolated(setup, [&](harness::Rig& rig) {
            Regs r = bios(0x0F00);
            EXPECT_EQ(lobyte(r.ax), c.mode);
            EXPECT_EQ(hibyte(r.ax), c.columns);
            EXPECT_EQ(lobyte(bios(0x1A00).ax) == 0x1A, c.dcc);
            EXPECT_EQ(lobyte(bios(0x1200, 0xFF10, 0x000C).cx) < 0x0C, c.ega_info);
            if (c.ega_info) {
                EXPECT_EQ((*MK_FP(0x0040, 0x0087) & 0x08) == 0, c.ega_active);
            }
            EXPECT_EQ(rig.machine.display.segment(), c.segment);
        });
    }
}

TEST(Display, CgaStatusBitsToggleSoRetraceWaitsEnd)
{
    harness::Setup setup;
    setup.video.adapter = Adapter::Cga;
    harness::isolated(setup, [](harness::Rig& rig) {
        // Wait for the start of a vertical retrace, then for a horizontal one.
        int reads = 0;
        while ((inportb(0x3DA) & 0x08) != 0 && ++reads < 100) {
        }
        while ((inportb(0x3DA) & 0x08) == 0 && ++reads < 100) {
        }
        EXPECT_LT(reads, 100);
        bool seen[2] = {false, false};
        for (int i = 0; i < 4; ++i)
            seen[inportb(0x3DA) & 0x01] = true;
        EXPECT_TRUE(seen[0] && seen[1]);
        // 0x25 switches the video signal off, the mode's own value on again.
        outportb(0x3D8, 0x25);
        EXPECT_FALSE(rig.machine.display.video_enabled());
        outportb(0x3D8, 0x29);
        EXPECT_TRUE(rig.machine.display.video_enabled());
    });
}

TEST(Display, MonochromeAdapterDecodesNoCgaPorts)
{
    harness::Setup setup;
    setup.video.adapter = Adapter::Mda;
    harness::isolated(setup, [](harness::Rig& rig) {
        EXPECT_EQ(inportb(0x3DA), 0xFF);
        outportb(0x3D8, 0x25);
        EXPECT_TRUE(rig.machine.display.video_enabled());
    });
}

TEST(Display, BiosScrollsBlanksAndReadsCells)
{
    harness::Setup setup;
    setup.video.initial_attr = 0x1E;
    harness::isolated(setup, [](harness::Rig& rig) {
        const pc::Display& d = rig.machine.display;
        // The attribute DOS left under the cursor.
        EXPECT_EQ(hibyte(bios(0x0800).ax), 0x1E);
        for (int row = 0; row < 25; ++row)
            *MK_FP(0xB800, static_cast<uint16_t>(row * 160)) = static_cast<uint8_t>('A' + row);
        bios(0x0601, 0x0700, makeword(1, 0), makeword(24, 79));  // rows 1-24 up one
        EXPECT_EQ(d.row_text(0)[0], 'A');
        EXPECT_EQ(d.row_text(1)[0], 'C');
        EXPECT_EQ(d.row_text(24), std::string(80, ' '));
        EXPECT_EQ(d.cells()[24 * 160 + 1], 0x07);
        bios(0x0701, 0x1100, makeword(5, 0), makeword(10, 79));  // rows 5-10 down one
        EXPECT_EQ(d.row_text(5)[0], ' ');
        EXPECT_EQ(d.row_text(6)[0], 'G');
        EXPECT_EQ(d.row_text(11)[0], 'M');  // outside the window
        bios(0x0600, 0x7000, makeword(0, 70), makeword(99, 200));  // clipped to the screen
        EXPECT_EQ(d.cells()[69 * 2 + 1], 0x1E);  // left of the window
        EXPECT_EQ(d.cells()[70 * 2 + 1], 0x70);
        EXPECT_EQ(d.cells()[24 * 160 + 79 * 2 + 1], 0x70);
        // A cursor below the last row is hidden.
        bios(0x0200, 0, 0, makeword(25, 0));
        EXPECT_FALSE(d.cursor_visible());
        bios(0x0200, 0, 0, makeword(3, 7));
        EXPECT_TRUE(d.cursor_visible());
        EXPECT_EQ(d.cursor_row(), 3);
        EXPECT_EQ(d.cursor_col(), 7);
    });
}

// The BIOS scroll against a cell-by-cell model of it, on windows of every
// shape: the whole width (moved as one block), part of it, clipped at the
// display's edges, one row, and counts of 0 and beyond the height (blank).
TEST(Display, BiosScrollMovesAndBlanksExactlyTheWindow)
{
    struct Case {
        const char* name;
        uint8_t fn, count;
        uint8_t top, left, bottom, right;
    };
    const Case cases[] = {
        {"full width up", 0x06, 1, 1, 0, 24, 79},
        {"full width down", 0x07, 1, 1, 0, 24, 79},
        {"full width up 3", 0x06, 3, 4, 0, 17, 79},
        {"full width down 5", 0x07, 5, 2, 0, 20, 79},
        {"part of the width up", 0x06, 1, 3, 10, 20, 49},
        {"part of the width down 2", 0x07, 2, 3, 10, 20, 49},
        {"clipped to the display", 0x06, 2, 20, 0, 99, 200},
        {"clipped on the right, down", 0x07, 1, 5, 70, 9, 120},
        {"one row", 0x06, 1, 12, 0, 12, 79},
        {"count 0 blanks", 0x07, 0, 6, 5, 8, 60},
        {"count beyond the height blanks", 0x06, 9, 6, 0, 8, 79},
        {"left beyond right does nothing", 0x06, 1, 6, 50, 8, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::isolated({}, [&](harness::Rig& rig) {
            uint8_t* cells = rig.machine.display.cells();
            for (int i = 0; i < 25 * 80; ++i) {
                cells[i * 2] = static_cast<uint8_t>(0x21 + i % 90);
                cells[i * 2 + 1] = static_cast<uint8_t>(i / 80 + 1);
            }
            uint8_t model[25 * 80 * 2];
            std::memcpy(model, cells, sizeof model);
            const int bottom = std::min<int>(c.bottom, 24), right = std::min<int>(c.right, 79);
            if (c.top <= bottom && c.left <= right) {
                const int height = bottom - c.top + 1;
                const int n = (c.count == 0 || c.count >= height) ? height : c.count;
                uint8_t old[25 * 80 * 2];
                std::memcpy(old, model, sizeof old);
                for (int row = c.top; row <= bottom; ++row) {
                    const int src = c.fn == 0x06 ? row + n : row - n;
                    for (int col = c.left; col <= right; ++col) {
                        uint8_t* m = model + (row * 80 + col) * 2;
                        if (src >= c.top && src <= bottom) {
                            m[0] = old[(src * 80 + col) * 2];
                            m[1] = old[(src * 80 + col) * 2 + 1];
                        } else {
                            m[0] = ' ';
                            m[1] = 0x5E;
                        }
                    }
                }
            }
            bios(makeword(c.fn, c.count), 0x5E00, makeword(c.top, c.left), makeword(c.bottom, c.right));
            for (int i = 0; i < 25 * 80 * 2; ++i)
                ASSERT_EQ(cells[i], model[i]) << "row " << i / 160 << ", column " << i % 160 / 2;
        });
    }
}

// Under a multitasker the BIOS draws into the program's shadow buffer too,
// but only the cells the call changed: what the program wrote elsewhere in
// the shadow and has not reported yet is its own.
TEST(Display, BiosScrollReachesTheShadowBufferInItsWindowOnly)
{
    harness::Setup setup;
    setup.video.multitasker = true;
    harness::isolated(setup, [](harness::Rig& rig) {
        Regs r = video_buffer(0xB800, 0);
        uint8_t* shadow = MK_FP(r.es, r.di);
        const uint8_t* cells = rig.machine.display.cells();
        for (int row = 0; row < 25; ++row)
            *MK_FP(0xB800, static_cast<uint16_t>(row * 160 + 40)) = static_cast<uint8_t>('A' + row);
        shadow[2 * 160] = 'P';       // row 2, outside the window
        shadow[10 * 160 + 2] = 'Q';  // row 10, column 1, outside the window
        bios(0x0601, 0x1700, makeword(5, 10), makeword(15, 60));
        for (int row = 5; row <= 15; ++row)
            for (int col = 10; col <= 60; ++col)
                for (int b = 0; b < 2; ++b) {
                    const int at = (row * 80 + col) * 2 + b;
                    ASSERT_EQ(shadow[at], cells[at]) << row << "," << col;
                }
        EXPECT_EQ(shadow[10 * 160 + 40], 'A' + 11);  // row 11 moved up
        EXPECT_EQ(shadow[2 * 160], 'P');
        EXPECT_EQ(shadow[10 * 160 + 2], 'Q');
        bios(0x0700, 0x1700, makeword(0, 0), makeword(24, 79));  // the whole screen, at once
        EXPECT_EQ(std::memcmp(shadow, cells, 25 * 80 * 2), 0);
    });
}

TEST(Display, ShadowBufferReachesTheScreenOnlyThroughTheUpdateCall)
{
    harness::Setup setup;
    setup.video.multitasker = true;
    harness::isolated(setup, [](harness::Rig& rig) {
        Regs r = video_buffer(0xB800, 0);
        ASSERT_NE(r.es, 0xB800);
        uint8_t* shadow = MK_FP(r.es, r.di);
        shadow[160] = 'X';
        shadow[161] = 0x4F;
        EXPECT_EQ(rig.machine.display.cells()[160], ' ');
        r.ax = 0xFF00;
        r.di = 160;
        r.cx = 1;
        int86(0x10, r);
        EXPECT_EQ(rig.machine.display.cells()[160], 'X');
        EXPECT_EQ(rig.machine.display.cells()[161], 0x4F);
        EXPECT_EQ(rig.machine.display.shadow_updates(), 1u);
    });
    // Without a multitasker the address comes back unchanged.
    harness::isolated({}, [](harness::Rig&) {
        const Regs r = video_buffer(0xB800, 0);
        EXPECT_EQ(r.es, 0xB800);
        EXPECT_EQ(r.di, 0);
    });
}

TEST(Display, FarMemoryAndBlockCopies)
{
    harness::Setup setup;
    setup.far_memory = 4096;
    harness::isolated(setup, [](harness::Rig&) {
        farptr save = farmalloc(4000);
        ASSERT_NE(save, nullptr);
        EXPECT_EQ(farmalloc(4000), nullptr);  // the rest will not hold it
        *MK_FP(0xB800, 0) = 'K';
        movedata(0xB800, 0, FP_SEG(save), FP_OFF(save), 4000);
        EXPECT_EQ(save[0], 'K');
    });
}

// movedata copies as REP MOVSB does, byte by byte upwards: a destination
// just above its source repeats the first bytes, one below it shifts.
TEST(Display, BlockCopiesGoUpwardsByteByByte)
{
    harness::isolated({}, [](harness::Rig&) {
        farptr block = farmalloc(16);
        ASSERT_NE(block, nullptr);
        const auto fill = [&] { std::memcpy(block, "ABCDEFGH", 8); };
        const auto text = [&] { return std::string(reinterpret_cast<const char*>(block), 8); };
        fill();
        movedata(FP_SEG(block), FP_OFF(block), FP_SEG(block), static_cast<uint16_t>(FP_OFF(block) + 2), 6);
        EXPECT_EQ(text(), "ABABABAB");
        fill();
        movedata(FP_SEG(block), static_cast<uint16_t>(FP_OFF(block) + 2), FP_SEG(block), FP_OFF(block), 6);
        EXPECT_EQ(text(), "CDEFGHGH");
        fill();
        movedata(FP_SEG(block), FP_OFF(block), FP_SEG(block), static_cast<uint16_t>(FP_OFF(block) + 8), 8);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(block) + 8, 8), "ABCDEFGH");
    });
}

}  // namespace
