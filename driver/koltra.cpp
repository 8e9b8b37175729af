// Program driver.
//
// Start-up brings the subsystems up in a fixed order: the setup file first,
// because the four others take their settings from the image it loads; then
// the COM port is opened. The main loop never waits: each pass handles at
// most one key and then at most one received byte, keyboard first, and
// ends the bell's tone once its time is over: the loop is the one part of
// the program that runs all the time, so the tone ends within a pass of its
// time and nothing waits for it. Orderly exit releases the port and writes
// the log; the fatal exit releases the port only, prints its message with a
// bell on the bottom row and ends with status 1.
#include "driver/koltra.h"

#include <cstring>

#include "emulation/vttio.h"
#include "keyboard/keyio.h"
#include "platform/pc.h"
#include "screen/vidio.h"
#include "serial/comio.h"
#include "settings/fileio.h"

namespace koltra {

namespace {

// Cursor to column 1 of row 25 (BIOS row 24, column 0, page 0).
void cursor_to_last_row()
{
    Regs r;
    r.ax = 0x0200;
    r.bx = 0x0000;
    r.dx = makeword(24, 0);
    int86(0x10, r);
}

}  // namespace

void KOLTRAInit()
{
    FileInit();
    TTInit();
    VidInit();
    KeyInit();
    VTInit();
}

int main()
{
    KOLTRAInit();
    ttopen();
    terminal();
    ttclose();
    CloseLogFile();
    cursor_to_last_row();
    return 0;
}

void terminal()
{
    int thru = 0;
    while (thru == 0) {
        if (ConChk() != 0 && DoKey() == -1)
            thru = 1;
        if (ttchk() != 0)
            ConOut(static_cast<unsigned char>(ttinc()));
        BellChk();
    }
}

void badexit(const char* message)
{
    char line[132];
    ttclose();
    cursor_to_last_row();
    // The message, BEL where its NUL stood, and the '$' that ends a DOS string.
    size_t n = std::strlen(message);
    if (n > sizeof line - 2)
        n = sizeof line - 2;
    std::memcpy(line, message, n);
    line[n] = 0x07;
    line[n + 1] = '$';
    dos_display_string(line);
    dos_exit(1);
}

}  // namespace koltra
