// Screen: minimal stand-in. VidInit finds the video mode, takes the colours,
// blanks the display, draws the mode line and allocates the screen save
// buffer; StandInWrite shows the host's text as a plain teletype on rows 1
// to 24. Attributes, scrolling regions and character sets are not handled.
#include "screen/vidio.h"

#include <cstdio>

#include "driver/koltra.h"
#include "platform/pc.h"
#include "settings/fileio.h"
#include "setup/vtsetup.h"

namespace koltra {

uint8_t retracemode;
uint8_t forecolor;
uint8_t backcolor;
unsigned char vidmode;

namespace {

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

// Stand-ins for the operations of the full screen module.
void StartScreen(int, int) {}
void EndScreen() {}
void WriteOneChar(unsigned char, int, int) {}
void DisplayChar(unsigned char, int, int) {}
void PosCurs() {}
void SaveScreen() {}
void RestoreScreen() {}
int vtprintf(int, int, int, const char*, ...) { return 0; }
void BrkAtt(unsigned char) {}
unsigned char AddAtt() { return scbattr; }
void SetVattr(unsigned char) {}
void AddVattr(unsigned char) {}
void SubVattr(unsigned char) {}
void SetColor() {}
void SetBackGround(int) {}
void SetCurs(int, int) {}
void SetRelCurs(int, int) {}
void SetScroll(int, int) {}
void ScrollUp() {}
void ScrollDown() {}
void IndexUp() {}
void IndexDown() {}
void ClearScreen() {}
void ClearEOS() {}
void ClearBOS() {}
void ClearEOL() {}
void ClearBOL() {}
void ClearBox(unsigned char, unsigned char, unsigned char, unsigned char, unsigned char) {}
void SaveCursor() {}
void RestoreCursor() {}
void SetCursorVisibility(int) {}
void SetScreenWidth(int) {}
void ChrWrite(unsigned char c) { StandInWrite(c); }
void SetCharSet(int, unsigned char) {}
void MapCharSet(int) {}
void InitTabs() {}
void DoTab() {}
void SetTabStop() {}
void ClearTabStop() {}
void ClearAllTabs() {}

}  // namespace koltra
