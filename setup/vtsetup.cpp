// Setup menus: the five full-screen setup pages.
//
// How it works. A hot key in terminal mode runs one page function to its
// end. StartSetup saves the whole display and draws the frame over it: the
// title row in reverse video where the mode line was, rows 1 to 24 cleared,
// the leave hint on row 24. The page then draws one line per setting and
// reads keys until ESC or F10: an item key calls the item's toggle and then
// its display function, every other key is read and ignored. Leaving
// restores the saved display and applies what the page defers: the
// Communications page reopens the port, the Video page makes the colours
// current, the Emulation page applies cursor visibility, background and
// width. Everything else acts the moment its key is pressed.
//
// The Communications page cycles each setting through a fixed list with a
// cursor of its own that keeps its place for the whole run; the cursors do
// not follow the settings' values, so the first press gives the element
// after the cursor, whatever the setup file set.
//
// While a page is shown the main loop does not run: received bytes wait in
// the serial ring, paced by XOFF and XON, and are interpreted afterwards,
// unless the port is reopened, which empties the ring.
#include "setup/vtsetup.h"

#include <cstdint>
#include <cstring>

#include "emulation/vttio.h"
#include "keyboard/keyio.h"
#include "platform/pc.h"
#include "screen/vidio.h"
#include "serial/comio.h"
#include "settings/fileio.h"

namespace koltra {

const char modeline[80] = "F5-Communications  F6-Video  F7-Keyboard  F8-VT emulation  F9-File     F10-Exit";

namespace {

// Key codes of the keyboard BIOS that the pages act on.
enum : uint16_t {
    kEsc = 0x011B,
    kF1 = 0x3B00, kF2 = 0x3C00, kF3 = 0x3D00, kF4 = 0x3E00,
    kF5 = 0x3F00, kF6 = 0x4000, kF7 = 0x4100, kF10 = 0x4400,
};

// Value lists of the Communications page, each ending in its terminator.
constexpr int vports[] = {1, 2, 0};
constexpr unsigned vbauds[] = {50, 75, 110, 150, 300, 600, 1200, 1800, 2000, 2400, 4800, 9600, 19200, 38400, 0};
const char* const vparitys[] = {"NONE", "EVEN", "ODD", nullptr};
constexpr int vdatabits[] = {5, 6, 7, 8, 0};
constexpr int vstopbits[] = {1, 2, 0};

// PC text-mode colour numbers, as the attribute's four-bit fields hold them.
const char* const vcolors[16] = {
    "BLACK", "BLUE", "GREEN", "CYAN", "RED", "MAGENTA", "BROWN", "LIGHTGRAY",
    "DARKGRAY", "LIGHTBLUE", "LIGHTGREEN", "LIGHTCYAN", "LIGHTRED", "LIGHTMAGENTA", "YELLOW", "WHITE",
};

uint16_t holdbackground;  // the Emulation page's copy of reversebackground
uint8_t saved;            // the settings were saved on this visit of the File page

// A colour number above 15 names the colour of its low four bits, the one
// the attribute field shows; it never reads past the names.
const char* colorname(uint8_t color) { return vcolors[color & 0x0F]; }

// The text for a flag: the first when it is 0, the second for any other value.
const char* flagtext(unsigned value, const char* off, const char* on) { return value != 0 ? on : off; }

// Communications page.

void TogglePort()
{
    static const int* pptr = &vports[0];
    if (*++pptr == 0)
        pptr = &vports[0];
    port = static_cast<uint16_t>(*pptr);
}

void ToggleBaud()
{
    static const unsigned* bptr = &vbauds[9];  // 2400
    if (*++bptr == 0)
        bptr = &vbauds[0];
    speed = static_cast<uint16_t>(*bptr);
}

void ToggleParity()
{
    static const char* const* pptr = &vparitys[0];
    if (*++pptr == nullptr)
        pptr = &vparitys[0];
    std::strcpy(parity, *pptr);
}

void ToggleDataBits()
{
    static const int* dptr = &vdatabits[0];
    if (*++dptr == 0)
        dptr = &vdatabits[0];
    databits = static_cast<uint16_t>(*dptr);
}

void ToggleStopBits()
{
    static const int* sptr = &vstopbits[0];
    if (*++sptr == 0)
        sptr = &vstopbits[0];
    stopbits = static_cast<uint16_t>(*sptr);
}

void DisplayPort() { vtprintf(5, 2, 0, " F1)  COM port  = %5d", port); }
void DisplayBaud() { vtprintf(7, 2, 0, " F2)  Baud rate = %5u", static_cast<unsigned>(speed)); }
void DisplayParity() { vtprintf(9, 2, 0, " F3)  Parity =     %4s", parity); }
void DisplayDataBits() { vtprintf(11, 2, 0, " F4)  Data bits = %4d", databits); }
void DisplayStopBits() { vtprintf(13, 2, 0, " F5)  Stop bits = %4d", stopbits); }

// Video page.

void ToggleRetrace()
{
    // A monochrome adapter never snows: the wait stays off, and a low tone
    // says the key had no effect.
    if (vidmode == 7) {
        retracemode = 0;
        sound(324);
        delay(400);
        nosound();
    } else {
        retracemode ^= 1;
    }
}

void ToggleForeColor()
{
    if (++forecolor >= 16)
        forecolor = 0;
}

void ToggleBackColor()
{
    if (++backcolor >= 8)
        backcolor = 0;
}

void DisplayRetrace() { vtprintf(5, 2, 0, " F1)  Video Snow Retrace Wait = %s", flagtext(retracemode, "OFF", "ON ")); }
void DisplayForeColor() { vtprintf(7, 2, 0, " F2)  Foreground Color = %12s", colorname(forecolor)); }
void DisplayBackColor() { vtprintf(9, 2, 0, " F3)  Background Color = %12s", colorname(backcolor)); }

// Keyboard page.

void ToggleBackSpace() { backspace ^= 1; }
void ToggleKeyClick() { keyclick ^= 1; }
void ToggleKeyPadMode() { applkeypad ^= 1; }

void DisplayBackSpace()
{
    vtprintf(5, 2, 0, " F1)  BackSpace Interpretation = %s", flagtext(backspace, "DELETE   ", "BACKSPACE"));
}
void DisplayKeyClick() { vtprintf(7, 2, 0, " F2)  KeyClick is %s", flagtext(keyclick, "OFF", "ON ")); }
void DisplayKeyPadMode()
{
    vtprintf(9, 2, 0, " F3)  Key Pad is set to %s", flagtext(applkeypad, "NUMERIC    ", "APPLICATION"));
}

// Emulation page.

void ToggleOriginMode() { originmode ^= 1; }
void ToggleInsertMode() { insertmode ^= 1; }
void ToggleAutoWrapMode() { autowrap ^= 1; }
void ToggleNewLine() { newline ^= 1; }
void ToggleCursorVisible() { cursorvisible ^= 1; }
void ToggleReverseBackGround() { holdbackground ^= 1; }
void ToggleScreenWid() { screenwid = screenwid == 80 ? 132 : 80; }

void DisplayOriginMode() { vtprintf(7, 2, 0, " F1)  Origin Mode is %s", flagtext(originmode, "ABSOLUTE", "RELATIVE")); }
void DisplayInsertMode()
{
    vtprintf(9, 2, 0, " F2)  Insert/Replace mode is set to %s", flagtext(insertmode, "REPLACE", "INSERT  "));
}
void DisplayAutoWrapMode() { vtprintf(11, 2, 0, " F3)  Auto Wrap mode is %s", flagtext(autowrap, "OFF", "ON ")); }
void DisplayNewLine() { vtprintf(13, 2, 0, " F4)  New Line mode is %s", flagtext(newline, "OFF", "ON ")); }
void DisplayCursorVisible() { vtprintf(15, 2, 0, " F5)  Cursor is %s", flagtext(cursorvisible, "HIDDEN ", "VISIBLE")); }
void DisplayReverseBackGround()
{
    vtprintf(17, 2, 0, " F6)  Background is %s", flagtext(holdbackground, "NORMAL  ", "REVERSED"));
}
void DisplayScreenWid() { vtprintf(19, 2, 0, " F7)  Logical Screen width is %3d columns", screenwid); }

// File page.

void ToggleLogMode() { log ^= 1; }

void DisplaySaveSetup() { vtprintf(5, 2, 0, " F1)  Save Setup to '%s' %s", setupfile, saved == 1 ? " *DONE*" : " "); }

void DisplayLogMode()
{
    if (log != 0)
        vtprintf(7, 2, 0, " F2)  Logging incoming characters to '%s'", logfile);
    else  // as long as the line for logging on, and then some, to cover it
        vtprintf(7, 2, 0, " F2)  Logging of incoming characters is OFF            ");
}

}  // namespace

void StartSetup(const char* title)
{
    // The main loop, which ends the bell's tone, does not run while a page
    // is shown.
    BellOff();
    SaveScreen();
    ClearScreen();
    // ClearScreen leaves row 0 alone: blank the mode line in reverse first.
    vtprintf(0, 0, 1, "%80s", " ");
    vtprintf(0, 0, 1, "%s %s", title, "Setup Mode,   Use the function keys to toggle settings");
    vtprintf(24, 2, 0, "%s %s %s", "ESC) or F10)   Exit", title, "Setup");
}

void TTSetup()
{
    int changes = 0, thru = 0;
    StartSetup("Communications");
    DisplayPort();
    DisplayBaud();
    DisplayParity();
    DisplayDataBits();
    DisplayStopBits();
    while (thru == 0) {
        switch (GetKey()) {
        case kEsc:
        case kF10: thru = 1; break;
        case kF1: TogglePort(); DisplayPort(); changes = 1; break;
        case kF2: ToggleBaud(); DisplayBaud(); changes = 1; break;
        case kF3: ToggleParity(); DisplayParity(); changes = 1; break;
        case kF4: ToggleDataBits(); DisplayDataBits(); changes = 1; break;
        case kF5: ToggleStopBits(); DisplayStopBits(); changes = 1; break;
        default: break;
        }
    }
    RestoreScreen();
    // Any toggle reopens the port, even one toggled back: the reopening
    // empties the ring of what arrived while the page was shown.
    if (changes == 1) {
        ttclose();
        ttopen();
    }
}

void VidSetup()
{
    int colorchange = 0, thru = 0;
    StartSetup("Video");
    DisplayRetrace();
    DisplayForeColor();
    DisplayBackColor();
    while (thru == 0) {
        switch (GetKey()) {
        case kEsc:
        case kF10: thru = 1; break;
        case kF1: ToggleRetrace(); DisplayRetrace(); break;
        case kF2: ToggleForeColor(); DisplayForeColor(); colorchange = 1; break;
        case kF3: ToggleBackColor(); DisplayBackColor(); colorchange = 1; break;
        default: break;
        }
    }
    RestoreScreen();
    // The restored screen keeps its colours; what is written from now on
    // takes the new ones.
    if (colorchange == 1)
        SetColor();
}

void KeySetup()
{
    int thru = 0;
    StartSetup("KeyBoard");
    DisplayBackSpace();
    DisplayKeyClick();
    DisplayKeyPadMode();
    // The keyboard reads these settings at every key: they act at once, on
    // this page's own keys too.
    while (thru == 0) {
        switch (GetKey()) {
        case kEsc:
        case kF10: thru = 1; break;
        case kF1: ToggleBackSpace(); DisplayBackSpace(); break;
        case kF2: ToggleKeyClick(); DisplayKeyClick(); break;
        case kF3: ToggleKeyPadMode(); DisplayKeyPadMode(); break;
        default: break;
        }
    }
    RestoreScreen();
}

void VTSetup()
{
    int thru = 0, cursorchange = 0, backgroundchange = 0, screenwidchange = 0;
    holdbackground = reversebackground;
    StartSetup("Emulation");
    DisplayOriginMode();
    DisplayInsertMode();
    DisplayAutoWrapMode();
    DisplayNewLine();
    DisplayCursorVisible();
    DisplayReverseBackGround();
    DisplayScreenWid();
    while (thru == 0) {
        switch (GetKey()) {
        case kEsc:
        case kF10: thru = 1; break;
        case kF1: ToggleOriginMode(); DisplayOriginMode(); break;
        case kF2: ToggleInsertMode(); DisplayInsertMode(); break;
        case kF3: ToggleAutoWrapMode(); DisplayAutoWrapMode(); break;
        case kF4: ToggleNewLine(); DisplayNewLine(); break;
        case kF5: ToggleCursorVisible(); DisplayCursorVisible(); cursorchange = 1; break;
        case kF6: ToggleReverseBackGround(); DisplayReverseBackGround(); backgroundchange = 1; break;
        case kF7: ToggleScreenWid(); DisplayScreenWid(); screenwidchange = 1; break;
        default: break;
        }
    }
    RestoreScreen();
    // Origin, insert, wrap and new-line modes already act on the next
    // received byte. These three change the screen, so they wait for the
    // terminal screen to be back; the width change comes last because it
    // clears the screen and homes the cursor.
    if (cursorchange == 1)
        SetCursorVisibility(cursorvisible);
    if (backgroundchange == 1)
        SetBackGround(holdbackground);
    if (screenwidchange == 1)
        SetScreenWidth(screenwid);
}

void FileSetup()
{
    int thru = 0;
    StartSetup("File");
    saved = 0;
    DisplaySaveSetup();
    DisplayLogMode();
    while (thru == 0) {
        switch (GetKey()) {
        case kEsc:
        case kF10: thru = 1; break;
        case kF1:
            SaveSetup();
            saved = 1;
            DisplaySaveSetup();
            break;
        case kF2:
            // The log opens or closes at once, not when the page is left.
            ToggleLogMode();
            DisplayLogMode();
            if (log != 0)
                OpenLogFile();
            else
                CloseLogFile();
            break;
        default: break;
        }
    }
    RestoreScreen();
}

}  // namespace koltra
