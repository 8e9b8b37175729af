// Keyboard: reading keys, the setup and exit hot keys, translation of PC
// keys into VT100 key sequences.
//
// The main loop asks ConChk whether a key waits. ConChk takes the setup hot
// keys F5 to F9 itself and runs their page; any other key is left in the
// BIOS buffer for DoKey, which ends the terminal on F10 and otherwise hands
// the key to TransKey. TransKey tries, in order, the fixed keys (Backspace,
// PF1 to PF4 on F1 to F4, the four cursor keys), the keypad in numeric
// mode, the keypad in application mode, and finally sends the key's
// character byte. A key without a character is one the VT100 keyboard does
// not have and sends nothing, except Ctrl-2, the PC's key for NUL. Every
// byte leaves through ttoc, one at a time. All decisions are on the whole
// 16-bit key code.
#include "keyboard/keyio.h"

#include "emulation/vttio.h"
#include "platform/pc.h"
#include "serial/comio.h"
#include "settings/fileio.h"
#include "setup/vtsetup.h"

namespace koltra {

uint8_t keyclick;
uint8_t backspace;
uint8_t applkeypad;

namespace {

constexpr uint8_t ESC = 0x1B;
constexpr uint8_t BS = 0x08;
constexpr uint8_t DEL = 0x7F;

// The middle byte of the cursor key sequences: '[' while cursor key mode
// is reset, 'O' while it is set. Not saved with the settings.
char cursorkey = '[';

// The setup pages' hot keys. Only the plain function keys match: with
// Shift, Ctrl or Alt they report other codes.
struct HotKey {
    uint16_t code;
    void (*page)();
};

constexpr HotKey hotkeys[] = {
    {0x3F00, TTSetup},    // F5: communications
    {0x4000, VidSetup},   // F6: video
    {0x4100, KeySetup},   // F7: keyboard
    {0x4200, VTSetup},    // F8: VT emulation
    {0x4300, FileSetup},  // F9: file
};

constexpr uint16_t F10 = 0x4400;

// Ctrl-2: the one key without a character that sends one, NUL, as the
// VT100's Ctrl-Space does.
constexpr uint16_t CtrlAt = 0x0300;

// The keypad with NumLock on, in the VT100 keypad's rows from the top. The
// PC's *, - and + stand for the VT100's -, comma and Enter.
struct KeypadKey {
    uint16_t code;
    uint8_t numeric;  // the one byte sent in numeric mode
    uint8_t final;    // ESC O and this byte in application mode
};

constexpr KeypadKey keypad[14] = {
    {0x4737, '7', 'w'},   // keypad 7: 7
    {0x4838, '8', 'x'},   // keypad 8: 8
    {0x4939, '9', 'y'},   // keypad 9: 9
    {0x372A, '-', 'm'},   // keypad *: -
    {0x4B34, '4', 't'},   // keypad 4: 4
    {0x4C35, '5', 'u'},   // keypad 5: 5
    {0x4D36, '6', 'v'},   // keypad 6: 6
    {0x4A2D, ',', 'l'},   // keypad -: comma
    {0x4F31, '1', 'q'},   // keypad 1: 1
    {0x5032, '2', 'r'},   // keypad 2: 2
    {0x5133, '3', 's'},   // keypad 3: 3
    {0x5230, '0', 'p'},   // keypad 0: 0
    {0x532E, '.', 'n'},   // keypad .: .
    {0x4E2B, 0x0D, 'M'},  // keypad +: Enter
};

const KeypadKey* find_keypad(uint16_t key)
{
    for (const KeypadKey& k : keypad)
        if (k.code == key)
            return &k;
    return nullptr;
}

// What a VT100 sends for PF1 to PF4 in ANSI mode, whatever the keypad and
// cursor key modes: ESC O and the letter (ESC and the letter alone is the
// VT52's, which hosts' vt100 entries do not know).
void send_pf(uint8_t final)
{
    ttoc(ESC);
    ttoc('O');
    ttoc(final);
}

void send_cursor(uint8_t final)
{
    ttoc(ESC);
    ttoc(static_cast<uint8_t>(cursorkey));
    ttoc(final);
}

}  // namespace

void KeyInit()
{
    // The program's first delay, made before any click or bell.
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
    for (const HotKey& h : hotkeys) {
        if (h.code == key) {
            GetKey();
            h.page();
            return 0;
        }
    }
    return 1;
}

uint16_t GetKey()
{
    const uint16_t key = bioskey(0);
    // The click comes after the read, before the key is acted on. It gives
    // way to the bell's tone, which it would cut short.
    if (keyclick != 0 && bellsounding == 0) {
        sound(250);
        delay(5);
        nosound();
    }
    return key;
}

int DoKey()
{
    const uint16_t key = GetKey();
    if (key == F10)
        return -1;
    TransKey(key);
    return 0;
}

void TransKey(uint16_t key)
{
    switch (key) {
    case 0x0E08: SendBksp(); return;        // Backspace
    case 0x3B00: send_pf('P'); return;      // F1: PF1
    case 0x3C00: send_pf('Q'); return;      // F2: PF2
    case 0x3D00: send_pf('R'); return;      // F3: PF3
    case 0x3E00: send_pf('S'); return;      // F4: PF4
    case 0x4800: send_cursor('A'); return;  // Up
    case 0x5000: send_cursor('B'); return;  // Down
    case 0x4D00: send_cursor('C'); return;  // Right
    case 0x4B00: send_cursor('D'); return;  // Left
    default: break;
    }
    if (TransNumKey(key) == 1)
        return;
    if (TransApplKey(key) == 1)
        return;
    // Home, PgUp, Del, Shift-Tab, F11, the function and cursor keys with
    // modifiers: no VT100 key, no byte. A 0x00 would be Ctrl-@ to the host.
    if (lobyte(key) == 0 && key != CtrlAt)
        return;
    ttoc(lobyte(key));
}

int TransNumKey(uint16_t key)
{
    if (applkeypad != 0)
        return 0;
    const KeypadKey* k = find_keypad(key);
    if (k == nullptr)
        return 0;
    ttoc(k->numeric);
    return 1;
}

int TransApplKey(uint16_t key)
{
    // Only 1 is application mode; another value from a damaged setup file
    // leaves the keypad keys to send their own characters.
    if (applkeypad != 1)
        return 0;
    const KeypadKey* k = find_keypad(key);
    if (k == nullptr)
        return 0;
    ttoc(ESC);
    ttoc('O');
    ttoc(k->final);
    return 1;
}

void SendBksp()
{
    ttoc(backspace != 0 ? BS : DEL);
}

void SetKeyPad(int mode)
{
    applkeypad = mode != 0 ? 1 : 0;
}

void SetCursorKey(int mode)
{
    cursorkey = mode != 0 ? 'O' : '[';
}

}  // namespace koltra
