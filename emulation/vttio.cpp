// VT100 emulation: minimal stand-in. Printable bytes, CR, LF and BS reach
// the screen (ChrWrite, carriage return, line feed, backspace); escape and control sequences are read and dropped; BEL rings.
// Every received byte is logged while logging is on.
#include "emulation/vttio.h"

#include "platform/pc.h"
#include "screen/vidio.h"
#include "settings/fileio.h"

namespace koltra {

uint16_t originmode;
uint16_t insertmode;
uint16_t autowrap;
uint16_t newline;
uint16_t cursorvisible;
uint16_t reversebackground;
uint16_t screenwid;
uint8_t log;

namespace {
enum { NORMAL, ESCAPE, CSI } state = NORMAL;
}

void VTInit()
{
    if (GetVTSetup() == 0) {
        screenwid = 80;
        newline = 0;
        autowrap = 0;
        insertmode = 0;
        cursorvisible = 1;
        reversebackground = 0;
        log = 0;
    }
    state = NORMAL;
    // The screen part of the terminal reset.
    SetVattr(0x07);
    SetScroll(0, 0);
    ClearScreen();
    SetCharSet(0, 'B');
    SetCharSet(1, 'B');
    MapCharSet(0);
    ClearAllTabs();
    InitTabs();
    SetScreenWidth(screenwid);
    SetCursorVisibility(cursorvisible);
    SetCurs(1, 1);
    SaveCursor();
}

void ConOut(unsigned char c)
{
    switch (state) {
    case NORMAL:
        if (c == 0x1B) {
            state = ESCAPE;
        } else if (c == 0x07) {
            sound(880);
            delay(125);
            nosound();
        } else if (c >= 0x20 && c < 0x7F) {
            ChrWrite(c);
        } else if (c == '\r') {
            SetCurs(1, 0);
        } else if (c == '\n') {
            ScrollUp();
        } else if (c == '\b') {
            SetRelCurs(-1, 0);
        }
        break;
    case ESCAPE:
        state = c == '[' ? CSI : NORMAL;
        break;
    case CSI:
        if (c >= 0x40 && c <= 0x7E)
            state = NORMAL;
        break;
    }
    if (log != 0)
        WriteLog(static_cast<char>(c));
}

void TransmitId() {}
void VTBell() {}

}  // namespace koltra
