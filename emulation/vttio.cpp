// VT100 emulation: the interpreter of the host's byte stream.
//
// A byte-at-a-time state machine. `ttstate` points to the handler of the
// current state; ConOut calls it with each received byte, then logs the byte
// while logging is on. Every handler looks the byte up in its own table (one
// entry per byte value) and performs the action the entry names: the normal
// state draws printable bytes and performs the C0 controls, the state after
// ESC performs or begins escape sequences, the two control-sequence states
// collect up to ten parameters and perform the final byte. Whatever a state
// does not expect ends the sequence silently: the state goes back to normal
// and the byte is dropped, so a control character inside a sequence is not
// performed. The only indirect call is through `ttstate`; nothing is
// allocated, the parameters live in a fixed array. The bell starts its tone
// and leaves it to the main loop's BellChk to end, so that nothing waits
// for it.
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

uint8_t bellsounding;

StateHandler ttstate = atnrm;

namespace {

void reset();

uint8_t lastc;              // the byte before the one being interpreted
uint16_t ansargs[10];       // control-sequence parameters, wrapping modulo 65536
int nansarg;                // index of the parameter being read
const char term_id_str[7] = "[?1;2c";  // follows ESC: a VT100 with advanced video
unsigned long bellstart;    // the BIOS timer when the bell's tone began

// What a byte does in each state; the first action of each list, the one
// every byte not named has, is to do nothing.
template <typename Action>
using ByteTable = std::array<Action, 256>;

// ---- Normal state -----------------------------------------------------

enum class Control : uint8_t { Nothing, Print, Bell, Backspace, Tab, LineFeed, Index, Return, ShiftOut, ShiftIn, Escape };

constexpr ByteTable<Control> normal_table = [] {
    ByteTable<Control> t{};  // other C0 controls and 0x80 to 0xFF: nothing
    for (int c = 0x20; c <= 0x7F; ++c)
        t[c] = Control::Print;  // DEL is drawn like a printable character
    t[0x07] = Control::Bell;       // BEL
    t[0x08] = Control::Backspace;  // BS
    t[0x09] = Control::Tab;        // HT
    t[0x0A] = Control::LineFeed;   // LF
    t[0x0B] = Control::Index;      // VT
    t[0x0C] = Control::Index;      // FF
    t[0x0D] = Control::Return;     // CR
    t[0x0E] = Control::ShiftOut;   // SO
    t[0x0F] = Control::ShiftIn;    // SI
    t[0x1B] = Control::Escape;     // ESC
    return t;
}();

// ---- After ESC ----------------------------------------------------------

enum class Escape : uint8_t {
    Drop, Double, DesignateG0, DesignateG1, SaveCursor, RestoreCursor, KeypadApplication, KeypadNumeric,
    Index, NextLine, TabSet, ReverseIndex, Identify, ControlSequence, Reset,
};

constexpr ByteTable<Escape> escape_table = [] {
    ByteTable<Escape> t{};  // dropped; the state is normal again
    t[0x18] = Escape::Drop;  // CAN
    t[0x1A] = Escape::Drop;  // SUB
    t['*'] = Escape::Drop;
    t['<'] = Escape::Drop;
    t['P'] = Escape::Drop;
    t['\\'] = Escape::Drop;
    t['#'] = Escape::Double;
    t['('] = Escape::DesignateG0;
    t[')'] = Escape::DesignateG1;
    t['7'] = Escape::SaveCursor;
    t['8'] = Escape::RestoreCursor;
    t['='] = Escape::KeypadApplication;
    t['>'] = Escape::KeypadNumeric;
    t['D'] = Escape::Index;
    t['E'] = Escape::NextLine;
    t['H'] = Escape::TabSet;
    t['M'] = Escape::ReverseIndex;
    t['Z'] = Escape::Identify;
    t['['] = Escape::ControlSequence;
    t['c'] = Escape::Reset;
    return t;
}();

// ---- Control sequences ----------------------------------------------------

enum class Sequence : uint8_t {
    Abandon, Digit, Separator, Private, Up, Down, Forward, Backward, Position, EraseDisplay, EraseLine,
    Identify, TabClear, SetMode, ResetMode, Rendition, Region,
};

constexpr ByteTable<Sequence> ansi_table = [] {
    ByteTable<Sequence> t{};  // abandons: the state is normal again
    t[0x18] = Sequence::Abandon;  // CAN
    t[0x1A] = Sequence::Abandon;  // SUB
    for (int c = '0'; c <= '9'; ++c)
        t[c] = Sequence::Digit;
    t[';'] = Sequence::Separator;
    t['?'] = Sequence::Private;
    t['A'] = Sequence::Up;
    t['B'] = Sequence::Down;
    t['C'] = Sequence::Forward;
    t['D'] = Sequence::Backward;
    t['H'] = Sequence::Position;
    t['f'] = Sequence::Position;
    t['J'] = Sequence::EraseDisplay;
    t['K'] = Sequence::EraseLine;
    t['c'] = Sequence::Identify;
    t['g'] = Sequence::TabClear;
    t['h'] = Sequence::SetMode;
    t['l'] = Sequence::ResetMode;
    t['m'] = Sequence::Rendition;
    t['r'] = Sequence::Region;
    return t;
}();

constexpr ByteTable<Sequence> ext_table = [] {
    ByteTable<Sequence> t{};  // abandons, bytes 0x80 to 0xFF included
    t[0x18] = Sequence::Abandon;  // CAN
    t[0x1A] = Sequence::Abandon;  // SUB
    for (int c = '0'; c <= '9'; ++c)
        t[c] = Sequence::Digit;
    t[';'] = Sequence::Separator;
    t['h'] = Sequence::SetMode;
    t['l'] = Sequence::ResetMode;
    return t;
}();

// A digit or a ';' of the parameters: true while the sequence goes on.
// Digits accumulate modulo 65536; an eleventh parameter is not accepted,
// the sequence ends at its ';'.
bool parameter(Sequence action, uint8_t c)
{
    if (action == Sequence::Digit) {
        ansargs[nansarg] = static_cast<uint16_t>(ansargs[nansarg] * 10 + (c - '0'));
        return true;
    }
    if (nansarg == 9)
        return false;
    ++nansarg;
    return true;
}

// P1 as a count: 0 counts as 1.
int count() { return ansargs[0] != 0 ? ansargs[0] : 1; }

// A mode number is the low 8 bits of its parameter, signed.
int8_t mode_number(int i) { return static_cast<int8_t>(ansargs[i]); }

// Select graphic rendition: what each parameter value does. A value that
// sets an attribute replaces the current one in the first position and adds
// to it in later ones. A host's colours are the terminal screen's only: 0
// brings back the colours chosen by the user before it sets its rendition,
// 39 and 49 each bring back its own.
struct Rendition {
    enum Kind : uint8_t { None, Attr, Normal, Sub, Fore, Back, ChosenFore, ChosenBack } kind;
    uint8_t value;  // attribute code, or the PC colour
};

// VT100 colour order (black, red, green, yellow, blue, magenta, cyan, white)
// to PC colour numbers.
constexpr uint8_t pc_colour[8] = {0, 4, 2, 14, 1, 5, 3, 15};

constexpr std::array<Rendition, 50> rendition_table = [] {
    std::array<Rendition, 50> t{};
    for (auto& r : t)
        r = {Rendition::None, 0};
    t[0] = {Rendition::Normal, 0x07};  // normal, in the chosen colours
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
    t[39] = {Rendition::ChosenFore, 0};  // default foreground
    t[49] = {Rendition::ChosenBack, 0};  // default background
    return t;
}();

// The terminal screen in these colours, as a colour parameter puts it:
// without renditions. Colours the screen shows already are left as they
// are, renditions and all, so that a 0 after other parameters keeps what
// they set while no host's colour is in the way.
void screencolors(uint8_t fore, uint8_t back)
{
    if (fore == screenforecolor && back == screenbackcolor)
        return;
    screenforecolor = fore;
    screenbackcolor = back;
    SetScreenColor();
}

// SGR - select graphic rendition
void sgr()
{
    for (int i = 0; i <= nansarg; ++i) {
        const uint16_t v = ansargs[i];
        if (v >= rendition_table.size())
            continue;
        const Rendition r = rendition_table[v];
        switch (r.kind) {
        case Rendition::None: break;
        case Rendition::Normal:
            screencolors(forecolor, backcolor);
            [[fallthrough]];
        case Rendition::Attr:
            if (i == 0)
                SetVattr(r.value);
            else
                AddVattr(r.value);
            break;
        case Rendition::Sub: SubVattr(r.value); break;
        case Rendition::Fore:
            screenforecolor = r.value;
            SetScreenColor();
            break;
        case Rendition::Back:
            screenbackcolor = r.value;
            SetScreenColor();
            break;
        case Rendition::ChosenFore: screencolors(forecolor, screenbackcolor); break;
        case Rendition::ChosenBack: screencolors(screenforecolor, backcolor); break;
        }
    }
}

// ESC [: the parameters start empty.
void csi()
{
    for (auto& a : ansargs)
        a = 0;
    nansarg = 0;
    ttstate = AnsiParse;
}

}  // namespace

// ---- States ------------------------------------------------------------------

void atnrm(uint8_t c)
{
    const Control action = normal_table[c];
    // Most bytes of a host's stream are text: the drawing is the path the
    // compiler lays out first.
    if (action == Control::Print) [[likely]] {
        ChrWrite(c);
        return;
    }
    // ESC, the control a host sends most, is told apart by one test.
    if (action == Control::Escape) {
        ttstate = atescf;
        return;
    }
    switch (action) {
    case Control::Nothing: break;
    case Control::Print: break;  // drawn above
    case Control::Bell: VTBell(); break;
    case Control::Backspace: SetRelCurs(-1, 0); break;
    case Control::Tab: DoTab(); break;
    case Control::LineFeed:
        if (newline != 0)
            SetCurs(1, 0);
        ScrollUp();
        break;
    case Control::Index: ScrollUp(); break;  // VT and FF: a line feed without the newline mode
    case Control::Return: SetCurs(1, 0); break;
    case Control::ShiftOut: MapCharSet(1); break;
    case Control::ShiftIn: MapCharSet(0); break;
    case Control::Escape: break;  // taken above
    }
}

void atescf(uint8_t c)
{
    const Escape action = escape_table[c];
    // A control sequence, the sequence a host sends most, is told apart by
    // one test.
    if (action == Escape::ControlSequence) {  // CSI - control sequence introducer
        csi();
        return;
    }
    ttstate = atnrm;
    switch (action) {
    case Escape::Drop: break;
    case Escape::Double: ttstate = SetDouble; break;
    case Escape::DesignateG0: ttstate = SetChar0; break;        // SCS - designate G0
    case Escape::DesignateG1: ttstate = SetChar1; break;        // SCS - designate G1
    case Escape::SaveCursor: SaveCursor(); break;               // DECSC - save cursor
    case Escape::RestoreCursor: RestoreCursor(); break;         // DECRC - restore cursor
    case Escape::KeypadApplication: SetKeyPad(1); break;        // DECKPAM - keypad application mode
    case Escape::KeypadNumeric: SetKeyPad(0); break;            // DECKPNM - keypad numeric mode
    case Escape::Index: ScrollUp(); break;                      // IND - index
    case Escape::NextLine:                                      // NEL - next line
        SetCurs(1, 0);
        ScrollUp();
        break;
    case Escape::TabSet: SetTabStop(); break;                   // HTS - horizontal tab set
    case Escape::ReverseIndex: ScrollDown(); break;             // RI - reverse index
    case Escape::Identify: TransmitId(); break;                 // DECID - identify terminal
    case Escape::ControlSequence: break;                        // taken above
    case Escape::Reset: reset(); break;                         // RIS - reset to initial state
    }
}

void AnsiParse(uint8_t c)
{
    c &= 0x7F;  // 0x80 to 0xFF count as their 7-bit counterparts
    const Sequence action = ansi_table[c];
    // Digits are most of a sequence's bytes: they go on in this state, and
    // are taken before the state is reset and the other actions are told
    // apart.
    if (action == Sequence::Digit) [[likely]] {
        parameter(action, c);
        return;
    }
    ttstate = atnrm;
    if (action == Sequence::Separator) {
        if (parameter(action, c))
            ttstate = AnsiParse;
        return;
    }
    switch (action) {
    case Sequence::Abandon: break;
    case Sequence::Digit:
    case Sequence::Separator: break;  // taken above
    case Sequence::Private:
        // A private sequence only when '?' follows ESC [ at once.
        if (lastc == '[')
            ttstate = ExtParse;
        break;
    case Sequence::Up: SetRelCurs(0, -count()); break;        // CUU - cursor up
    case Sequence::Down: SetRelCurs(0, count()); break;       // CUD - cursor down
    case Sequence::Forward: SetRelCurs(count(), 0); break;    // CUF - cursor forward
    case Sequence::Backward: SetRelCurs(-count(), 0); break;  // CUB - cursor backward
    case Sequence::Position:                                  // CUP, HVP - cursor position
        SetCurs(ansargs[1] != 0 ? ansargs[1] : 1, ansargs[0] != 0 ? ansargs[0] : 1);
        break;
    case Sequence::EraseDisplay:  // ED - erase in display
        switch (ansargs[0]) {
        case 0: ClearEOS(); break;
        case 1: ClearBOS(); break;
        case 2: ClearScreen(); break;
        default: break;
        }
        break;
    case Sequence::EraseLine:  // EL - erase in line
        switch (ansargs[0]) {
        case 0: ClearEOL(); break;
        case 1: ClearBOL(); break;
        case 2:
            ClearBOL();
            ClearEOL();
            break;
        default: break;
        }
        break;
    case Sequence::Identify: TransmitId(); break;  // DA - device attributes
    case Sequence::TabClear:                       // TBC - tab clear
        switch (ansargs[0]) {
        case 0: ClearTabStop(); break;
        case 3: ClearAllTabs(); break;
        default: break;
        }
        break;
    case Sequence::SetMode:    // SM - set mode
    case Sequence::ResetMode:  // RM - reset mode
        for (int i = 0; i <= nansarg; ++i)
            AnsiModeSet(mode_number(i), action == Sequence::SetMode ? 1 : 0);
        break;
    case Sequence::Rendition: sgr(); break;
    case Sequence::Region: SetScroll(ansargs[0], ansargs[1]); break;  // DECSTBM - set top and bottom margins
    }
}

void ExtParse(uint8_t c)
{
    ttstate = atnrm;
    const Sequence action = ext_table[c];
    switch (action) {
    case Sequence::Digit:
    case Sequence::Separator:
        if (parameter(action, c))
            ttstate = ExtParse;
        break;
    case Sequence::SetMode:    // DECSET - set DEC private mode
    case Sequence::ResetMode:  // DECRST - reset DEC private mode
        // A private mode of 256 or more is none of the table's: xterm's 1049
        // (the alternate screen) must not act as 25 and hide the cursor.
        for (int i = 0; i <= nansarg; ++i)
            if (ansargs[i] <= 0xFF)
                ExtModeSet(mode_number(i), action == Sequence::SetMode ? 1 : 0);
        break;
    default: break;  // abandons
    }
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

void AnsiModeSet(int8_t c, int mode)
{
    switch (c) {
    case 4: insertmode = static_cast<uint16_t>(mode); break;  // IRM - insertion/replacement mode
    case 20: newline = static_cast<uint16_t>(mode); break;    // LNM - line feed/new line mode
    default: break;
    }
}

void ExtModeSet(int8_t c, int mode)
{
    switch (c) {
    case 1: SetCursorKey(mode); break;                           // DECCKM - cursor keys
    case 3: SetScreenWidth(mode != 0 ? 132 : 80); break;         // DECCOLM - 80/132 columns
    case 5: SetBackGround(mode); break;                          // DECSCNM - screen reverse video
    case 6: originmode = static_cast<uint16_t>(mode); break;     // DECOM - origin mode; the cursor stays put
    case 7: autowrap = static_cast<uint16_t>(mode); break;       // DECAWM - auto wrap
    case 25: SetCursorVisibility(mode); break;                   // DECTCEM - cursor visible
    default: break;  // 2 (ANSI/VT52), 4 (scrolling), 8 (auto repeat) among them
    }
}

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
    // Logging is the user's record, not a state of the terminal: its
    // setting is taken at start-up only, and the host's reset leaves it as
    // the user has it.
    if (GetLogSetup() == 0)
        log = 0;
    reset();
}

namespace {

// The terminal's start-up state: at start-up and at the host's reset.
void reset()
{
    // The chosen colours come back before the rendition is set, while
    // reversebackground still tells SetScreenColor what the screen shows.
    screencolors(forecolor, backcolor);
    const uint16_t onscreen = reversebackground;  // the background the screen shows now
    if (GetVTSetup() == 0) {
        screenwid = 80;
        newline = 0;
        autowrap = 0;
        insertmode = 0;
        cursorvisible = 1;
        reversebackground = 0;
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

}  // namespace

void TransmitId()
{
    ttoc(0x1B);
    for (const char* p = term_id_str; *p != '\0'; ++p)
        ttoc(static_cast<uint8_t>(*p));
}

// The bell's tone sounds for 125 ms while the main loop goes on: BellChk,
// at every pass, ends it. A BEL that arrives while it sounds is part of it.
void VTBell()
{
    if (bellsounding != 0)
        return;
    sound(880);
    bellstart = timer_ms();
    bellsounding = 1;
}

void BellChk()
{
    if (bellsounding == 0 || timer_ms() - bellstart < 125)
        return;
    nosound();
    bellsounding = 0;
}

void BellOff()
{
    if (bellsounding == 0)
        return;
    nosound();
    bellsounding = 0;
}

}  // namespace koltra
