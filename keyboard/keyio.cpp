// Keyboard: minimal stand-in. F5 to F9 run their (empty) setup pages, F10
// ends the terminal, Backspace sends DEL, the cursor keys send ESC [ A to
// ESC [ D, and every other key sends its character byte.
#include "keyboard/keyio.h"

#include "platform/pc.h"
#include "serial/comio.h"
#include "settings/fileio.h"
#include "setup/vtsetup.h"

namespace koltra {

uint8_t keyclick;
uint8_t backspace;
uint8_t applkeypad;

void KeyInit()
{
    delay(1);
    if (GetKeySetup() != 0)
        return;
    backspace = 0;
    keyclick = 0;
    applkeypad = 0;
}

int ConChk()
{
    const uint16_t key = bioskey(1);
    if (key == 0)
        return 0;
    switch (key) {
    case 0x3F00: GetKey(); TTSetup(); return 0;
    case 0x4000: GetKey(); VidSetup(); return 0;
    case 0x4100: GetKey(); KeySetup(); return 0;
    case 0x4200: GetKey(); VTSetup(); return 0;
    case 0x4300: GetKey(); FileSetup(); return 0;
    default: return 1;
    }
}

uint16_t GetKey()
{
    const uint16_t key = bioskey(0);
    if (keyclick != 0) {
        sound(250);
        delay(5);
        nosound();
    }
    return key;
}

int DoKey()
{
    const uint16_t key = GetKey();
    if (key == 0x4400)
        return -1;
    switch (key) {
    case 0x0E08: ttoc(backspace ? 0x08 : 0x7F); break;
    case 0x4800: ttoc(0x1B); ttoc('['); ttoc('A'); break;
    case 0x5000: ttoc(0x1B); ttoc('['); ttoc('B'); break;
    case 0x4D00: ttoc(0x1B); ttoc('['); ttoc('C'); break;
    case 0x4B00: ttoc(0x1B); ttoc('['); ttoc('D'); break;
    default: ttoc(lobyte(key)); break;
    }
    return 0;
}

// Stand-ins for the translation of the full keyboard module.
void TransKey(uint16_t) {}
int TransNumKey(uint16_t) { return 0; }
int TransApplKey(uint16_t) { return 0; }
void SendBksp() {}
void SetKeyPad(int mode) { applkeypad = mode != 0 ? 1 : 0; }
void SetCursorKey(int) {}

}  // namespace koltra
