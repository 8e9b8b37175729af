// VT100 emulation: the interpreter of the host's byte stream.
//
// A byte-at-a-time state machine. `ttstate` points to the handler of the
// current state; ConOut calls it with each received byte, then logs the byte
// while logging is on. Every handler decides by looking the byte up in its
// own table of actions (one entry per byte value) and calling the action it
// finds: the normal state draws printable bytes and performs the C0
// controls, the state after ESC performs or begins escape sequences, the
// two control-sequence states collect up to ten parameters and perform the
// final byte. Whatever a state does not expect ends the sequence silently:
// the state goes back to normal and the byte is dropped, so a control
// character inside a sequence is not performed. Nothing is allocated; the
// parameters live in a fixed array.
//
// References: DEC VT100 User Guide (EK-VT100-UG), chapter 3, "Programming
// summary"; ECMA-48 for the control-sequence syntax.
#include "emulation/vttio.h"

#include <array>

#include "keyboard/keyio.h"
#include "platform/pc.h"
#include "screen/vidio.h"
#include "serial/comio.h"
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

StateHandler ttstate = atnrm;

namespace {

uint8_t lastc;              // the byte before the one being interpreted
uint16_t ansargs[10];       // control-sequence parameters, wrapping modulo 65536
int nansarg;                // index of the parameter being read
const char term_id_str[7] = "[?1;2c";  // follows ESC: a VT100 with advanced video

using Action = void (*)(uint8_t c);
using ByteTable = std::array<Action, 256>;

void nothing(uint8_t) {}

constexpr ByteTable filled(Action a)
{
    ByteTable t{};
    for (auto& e : t)
        e = a;
    return t;
}

// ---- Normal state -----------------------------------------------------

void print(uint8_t c) { ChrWrite(c); }
void bel(uint8_t) { VTBell(); }
void bs(uint8_t) { SetRelCurs(-1, 0); }
void ht(uint8_t) { DoTab(); }
void lf(uint8_t)
{
    if (newline != 0)
        SetCurs(1, 0);
    ScrollUp();
}
void vt(uint8_t) { ScrollUp(); }  // VT and FF: a line feed without the newline mode
void cr(uint8_t) { SetCurs(1, 0); }
void so(uint8_t) { MapCharSet(1); }
void si(uint8_t) { MapCharSet(0); }
void esc(uint8_t) { ttstate = atescf; }

constexpr ByteTable normal_table = [] {
    ByteTable t = filled(nothing);  // other C0 controls and 0x80 to 0xFF
    for (int c = 0x20; c <= 0x7F; ++c)
        t[c] = print;  // DEL is drawn like a printable character
    t[0x07] = bel;
    t[0x08] = bs;
    t[0x09] = ht;
    t[0x0A] = lf;
    t[0x0B] = vt;
    t[0x0C] = vt;
    t[0x0D] = cr;
    t[0x0E] = so;
    t[0x0F] = si;
    t[0x1B] = esc;
    return t;
}();

// ---- After ESC ----------------------------------------------------------

void to_double(uint8_t) { ttstate = SetDouble; }
void to_g0(uint8_t) { ttstate = SetChar0; }
void to_g1(uint8_t) { ttstate = SetChar1; }
void decsc(uint8_t) { SaveCursor(); }
void decrc(uint8_t) { RestoreCursor(); }
void deckpam(uint8_t) { SetKeyPad(1); }
void deckpnm(uint8_t) { SetKeyPad(0); }
void ind(uint8_t) { ScrollUp(); }
void nel(uint8_t)
{
    SetCurs(1, 0);
    ScrollUp();
}
void hts(uint8_t) { SetTabStop(); }
void ri(uint8_t) { ScrollDown(); }
void decid(uint8_t) { TransmitId(); }
void csi(uint8_t)
{
    for (auto& a : ansargs)
        a = 0;
    nansarg = 0;
    ttstate = AnsiParse;
}
void ris(uint8_t) { VTInit(); }

constexpr ByteTable escape_table = [] {
    ByteTable t = filled(nothing);  // dropped; the state is normal again
    t[0x18] = nothing;  // CAN
    t[0x1A] = nothing;  // SUB
    t['*'] = nothing;
    t['<'] = nothing;
    t['P'] = nothing;
    t['\\'] = nothing;
    t['#'] = to_double;
    t['('] = to_g0;   // SCS - designate G0
    t[')'] = to_g1;   // SCS - designate G1
    t['7'] = decsc;   // DECSC - save cursor
    t['8'] = decrc;   // DECRC - restore cursor
    t['='] = deckpam; // DECKPAM - keypad application mode
    t['>'] = deckpnm; // DECKPNM - keypad numeric mode
    t['D'] = ind;     // IND - index
    t['E'] = nel;     // NEL - next line
    t['H'] = hts;     // HTS - horizontal tab set
    t['M'] = ri;      // RI - reverse index
    t['Z'] = decid;   // DECID - identify terminal
    t['['] = csi;     // CSI - control sequence introducer
    t['c'] = ris;     // RIS - reset to initial state
    return t;
}();

// ---- Control sequences ----------------------------------------------------

void digit(uint8_t c) { ansargs[nansarg] = static_cast<uint16_t>(ansargs[nansarg] * 10 + (c - '0')); }

// An eleventh parameter is not accepted: the sequence ends there.
bool next_parameter()
{
    if (nansarg == 9)
        return false;
    ++nansarg;
    return true;
}

// P1 as a count: 0 counts as 1.
int count() { return ansargs[0] != 0 ? ansargs[0] : 1; }

void csi_digit(uint8_t c)
{
    digit(c);
    ttstate = AnsiParse;
}
void csi_separator(uint8_t)
{
    if (next_parameter())
        ttstate = AnsiParse;
}
// A private sequence only when '?' follows ESC [ at once.
void csi_private(uint8_t)
{
    if (lastc == '[')
        ttstate = ExtParse;
}
void cuu(uint8_t) { SetRelCurs(0, -count()); }
void cud(uint8_t) { SetRelCurs(0, count()); }
void cuf(uint8_t) { SetRelCurs(count(), 0); }
void cub(uint8_t) { SetRelCurs(-count(), 0); }
void cup(uint8_t)
{
    const int row = ansargs[0] != 0 ? ansargs[0] : 1;
    const int col = ansargs[1] != 0 ? ansargs[1] : 1;
    SetCurs(col, row);
}
void ed(uint8_t)
{
    switch (ansargs[0]) {
    case 0: ClearEOS(); break;
    case 1: ClearBOS(); break;
    case 2: ClearScreen(); break;
    default: break;
    }
}
void el(uint8_t)
{
    switch (ansargs[0]) {
    case 0: ClearEOL(); break;
    case 1: ClearBOL(); break;
    case 2:
        ClearBOL();
        ClearEOL();
        break;
    default: break;
    }
}
void da(uint8_t) { TransmitId(); }
void tbc(uint8_t)
{
    switch (ansargs[0]) {
    case 0: ClearTabStop(); break;
    case 3: ClearAllTabs(); break;
    default: break;
    }
}
void sm(uint8_t)
{
    for (int i = 0; i <= nansarg; ++i)
        AnsiModeSet(static_cast<int8_t>(ansargs[i]), 1);
}
void rm(uint8_t)
{
    for (int i = 0; i <= nansarg; ++i)
        AnsiModeSet(static_cast<int8_t>(ansargs[i]), 0);
}

// Select graphic rendition: what each parameter value does. A value that
// sets an attribute replaces the current one in the first position and adds
// to it in later ones.
struct Rendition {
    enum Kind : uint8_t { None, Attr, Sub, Fore, Back } kind;
    uint8_t value;  // attribute code, or the PC colour
};

// VT100 colour order (black, red, green, yellow, blue, magenta, cyan, white)
// to PC colour numbers.
constexpr uint8_t pc_colour[8] = {0, 4, 2, 14, 1, 5, 3, 15};

constexpr std::array<Rendition, 48> rendition_table = [] {
    std::array<Rendition, 48> t{};
    for (auto& r : t)
        r = {Rendition::None, 0};
    t[0] = {Rendition::Attr, 0x07};   // normal
    t[22] = {Rendition::Attr, 0x07};  // normal intensity
    t[1] = {Rendition::Attr, 0x08};   // bold
    t[4] = {Rendition::Attr, 0x0A};   // underline
    t[5] = {Rendition::Attr, 0x80};   // blink
    t[7] = {Rendition::Attr, 0x70};   // reverse
    t[2] = {Rendition::Sub, 0x08};    // bold off
    t[24] = {Rendition::Sub, 0x0A};   // underline off
    t[25] = {Rendition::Sub, 0x80};   // blink off
    t[27] = {Rendition::Sub, 0x70};   // reverse off
    for (int k = 0; k < 8; ++k) {
        t[30 + k] = {Rendition::Fore, pc_colour[k]};
        t[40 + k] = {Rendition::Back, pc_colour[k]};
    }
    return t;
}();

void sgr(uint8_t)
{
    for (int i = 0; i <= nansarg; ++i) {
        const uint16_t v = ansargs[i];
        if (v >= rendition_table.size())
            continue;
        const Rendition r = rendition_table[v];
        switch (r.kind) {
        case Rendition::None: break;
        case Rendition::Attr:
            if (i == 0)
                SetVattr(r.value);
            else
                AddVattr(r.value);
            break;
        case Rendition::Sub: SubVattr(r.value); break;
        case Rendition::Fore:
            forecolor = r.value;
            SetColor();
            break;
        case Rendition::Back:
            backcolor = r.value;
            SetColor();
            break;
        }
    }
}
void decstbm(uint8_t) { SetScroll(ansargs[0], ansargs[1]); }

constexpr ByteTable ansi_table = [] {
    ByteTable t = filled(nothing);  // abandons: the state is normal again
    t[0x18] = nothing;  // CAN
    t[0x1A] = nothing;  // SUB
    for (int c = '0'; c <= '9'; ++c)
        t[c] = csi_digit;
    t[';'] = csi_separator;
    t['?'] = csi_private;
    t['A'] = cuu;      // CUU - cursor up
    t['B'] = cud;      // CUD - cursor down
    t['C'] = cuf;      // CUF - cursor forward
    t['D'] = cub;      // CUB - cursor backward
    t['H'] = cup;      // CUP - cursor position
    t['f'] = cup;      // HVP - horizontal and vertical position
    t['J'] = ed;       // ED - erase in display
    t['K'] = el;       // EL - erase in line
    t['c'] = da;       // DA - device attributes
    t['g'] = tbc;      // TBC - tab clear
    t['h'] = sm;       // SM - set mode
    t['l'] = rm;       // RM - reset mode
    t['m'] = sgr;      // SGR - select graphic rendition
    t['r'] = decstbm;  // DECSTBM - set top and bottom margins
    return t;
}();

void ext_digit(uint8_t c)
{
    digit(c);
    ttstate = ExtParse;
}
void ext_separator(uint8_t)
{
    if (next_parameter())
        ttstate = ExtParse;
}
void decset(uint8_t)
{
    for (int i = 0; i <= nansarg; ++i)
        ExtModeSet(static_cast<int8_t>(ansargs[i]), 1);
}
void decrst(uint8_t)
{
    for (int i = 0; i <= nansarg; ++i)
        ExtModeSet(static_cast<int8_t>(ansargs[i]), 0);
}

constexpr ByteTable ext_table = [] {
    ByteTable t = filled(nothing);  // abandons, bytes 0x80 to 0xFF included
    t[0x18] = nothing;  // CAN
    t[0x1A] = nothing;  // SUB
    for (int c = '0'; c <= '9'; ++c)
        t[c] = ext_digit;
    t[';'] = ext_separator;
    t['h'] = decset;  // DECSET - set DEC private mode
    t['l'] = decrst;  // DECRST - reset DEC private mode
    return t;
}();

// ---- Modes ------------------------------------------------------------------

using ModeAction = void (*)(int mode);
using ModeTable = std::array<ModeAction, 256>;

void no_mode(int) {}

constexpr ModeTable no_modes()
{
    ModeTable t{};
    for (auto& e : t)
        e = no_mode;
    return t;
}

void irm(int mode) { insertmode = static_cast<uint16_t>(mode); }
void lnm(int mode) { newline = static_cast<uint16_t>(mode); }

constexpr ModeTable ansi_modes = [] {
    ModeTable t = no_modes();
    t[4] = irm;   // IRM - insertion/replacement mode
    t[20] = lnm;  // LNM - line feed/new line mode
    return t;
}();

void decckm(int mode) { SetCursorKey(mode); }
void deccolm(int mode) { SetScreenWidth(mode != 0 ? 132 : 80); }
void decscnm(int mode) { SetBackGround(mode); }
void decom(int mode) { originmode = static_cast<uint16_t>(mode); }  // the cursor stays put
void decawm(int mode) { autowrap = static_cast<uint16_t>(mode); }
void dectcem(int mode) { SetCursorVisibility(mode); }

constexpr ModeTable ext_modes = [] {
    ModeTable t = no_modes();  // 2 (ANSI/VT52), 4 (scrolling), 8 (auto repeat) among them
    t[1] = decckm;    // DECCKM - cursor keys
    t[3] = deccolm;   // DECCOLM - 80/132 columns
    t[5] = decscnm;   // DECSCNM - screen reverse video
    t[6] = decom;     // DECOM - origin mode
    t[7] = decawm;    // DECAWM - auto wrap
    t[25] = dectcem;  // DECTCEM - cursor visible
    return t;
}();

}  // namespace

// ---- States ------------------------------------------------------------------

void atnrm(uint8_t c) { normal_table[c](c); }

void atescf(uint8_t c)
{
    ttstate = atnrm;
    escape_table[c](c);
}

void AnsiParse(uint8_t c)
{
    c &= 0x7F;  // 0x80 to 0xFF count as their 7-bit counterparts
    ttstate = atnrm;
    ansi_table[c](c);
}

void ExtParse(uint8_t c)
{
    ttstate = atnrm;
    ext_table[c](c);
}

// A designator other than 'B', 'A' or '0' leaves the set as it was.
void SetChar0(uint8_t c)
{
    SetCharSet(0, c);
    ttstate = atnrm;
}

void SetChar1(uint8_t c)
{
    SetCharSet(1, c);
    ttstate = atnrm;
}

// Double-size lines and the alignment test are not supported: the byte
// after ESC # is consumed.
void SetDouble(uint8_t) { ttstate = atnrm; }

void AnsiModeSet(int8_t c, int mode) { ansi_modes[static_cast<uint8_t>(c)](mode); }

void ExtModeSet(int8_t c, int mode) { ext_modes[static_cast<uint8_t>(c)](mode); }

void ConOut(unsigned char c)
{
    ttstate(c);
    // Tested after the byte is interpreted: ESC c may have changed it.
    if (log != 0)
        WriteLog(static_cast<char>(c));
    lastc = c;
}

void VTInit()
{
    const uint16_t onscreen = reversebackground;  // the background the screen shows now
    if (GetVTSetup() == 0) {
        screenwid = 80;
        newline = 0;
        autowrap = 0;
        insertmode = 0;
        cursorvisible = 1;
        reversebackground = 0;
        log = 0;
    }
    SetVattr(7);
    ttstate = atnrm;
    SetScroll(0, 0);
    ClearScreen();
    SetCharSet(0, 'B');
    SetCharSet(1, 'B');
    MapCharSet(0);
    ClearAllTabs();
    InitTabs();
    SetScreenWidth(screenwid);
    SetCursorVisibility(cursorvisible);
    // SetBackGround compares with reversebackground, so it must still hold
    // what the screen shows when it is asked for the setting.
    const uint16_t wanted = reversebackground;
    reversebackground = onscreen;
    SetBackGround(wanted);
    SetCurs(1, 1);
    SaveCursor();  // ESC 8 without ESC 7 comes back home, ASCII, origin mode off
    lastc = 0;
}

void TransmitId()
{
    ttoc(0x1B);
    for (const char* p = term_id_str; *p != '\0'; ++p)
        ttoc(static_cast<uint8_t>(*p));
}

void VTBell()
{
    sound(880);
    delay(125);
    nosound();
}

}  // namespace koltra
