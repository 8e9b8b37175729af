// Screen: minimal stand-in. VidInit finds the video mode, takes the colours,
// blanks the display, draws the mode line and allocates the screen save
// buffer; StandInWrite shows the host's text as a plain teletype on rows 1
// to 24. Attributes, scrolling regions and character sets are not handled.
#include "screen/vidio.h"

#include <cstdio>

#include "driver/koltra.h"
#include "platform/pc.h"
#include "settings/fileio.h"

namespace koltra {

uint8_t retracemode;
uint8_t forecolor;
uint8_t backcolor;
unsigned char vidmode;

namespace {

const char modeline[80] = "F5-Communications  F6-Video  F7-Keyboard  F8-VT emulation  F9-File     F10-Exit";

unsigned columns = 80;
uint8_t scbattr = 0x07;
uint8_t att_reverse = 0x70;
farptr screen_save;
int row = 1, col = 0;

void interrupt10(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx)
{
    Regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    int86(0x10, r);
}

farptr cell(int r, int c)
{
    return MK_FP(vidmode == 7 ? 0xB000 : 0xB800, static_cast<uint16_t>((r * columns + c) * 2));
}

void place_cursor() { interrupt10(0x0200, 0, 0, makeword(static_cast<uint8_t>(row), static_cast<uint8_t>(col))); }

}  // namespace

void VidInit()
{
    Regs r;
    r.ax = 0x0F00;
    int86(0x10, r);
    vidmode = lobyte(r.ax);
    columns = hibyte(r.ax);
    if (GetVidSetup() != 0) {
        scbattr = static_cast<uint8_t>(backcolor << 4 | forecolor);
    } else {
        r = Regs{};
        r.ax = 0x0800;
        int86(0x10, r);
        scbattr = hibyte(r.ax);
        forecolor = scbattr & 0x0F;
        backcolor = scbattr >> 4;
    }
    att_reverse = static_cast<uint8_t>((scbattr & 0x88) | (scbattr >> 4 & 0x07) | (scbattr << 4 & 0x70));
    const uint8_t last = static_cast<uint8_t>(columns - 1);
    interrupt10(0x0600, makeword(scbattr, 0), 0, makeword(24, last));
    interrupt10(0x0600, makeword(att_reverse, 0), 0, makeword(0, last));
    for (unsigned i = 0; modeline[i] != '\0' && i < columns; ++i) {
        farptr p = cell(0, static_cast<int>(i));
        p[0] = static_cast<uint8_t>(modeline[i]);
        p[1] = att_reverse;
    }
    if (screen_save == nullptr)
        screen_save = farmalloc(static_cast<uint16_t>(25 * columns * 2));
    if (screen_save == nullptr)
        badexit("No memory available for video screen save buffer");
}

void StandInWrite(unsigned char c)
{
    const uint8_t last = static_cast<uint8_t>(columns - 1);
    switch (c) {
    case '\r':
        col = 0;
        break;
    case '\n':
        if (row == 24)
            interrupt10(0x0601, makeword(scbattr, 0), makeword(1, 0), makeword(24, last));
        else
            ++row;
        break;
    case '\b':
        if (col > 0)
            --col;
        break;
    default:
        if (col >= static_cast<int>(columns)) {
            col = 0;
            if (row == 24)
                interrupt10(0x0601, makeword(scbattr, 0), makeword(1, 0), makeword(24, last));
            else
                ++row;
        }
        farptr p = cell(row, col);
        p[0] = c;
        p[1] = scbattr;
        ++col;
        break;
    }
    place_cursor();
}

}  // namespace koltra
