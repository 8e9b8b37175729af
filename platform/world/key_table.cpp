#include "world/key_table.h"

#include <cstring>
#include <iterator>

#include "world/cp437.h"

namespace pc {

namespace {

constexpr CharKey kCharKeys[] = {
    // ch   scan  Ctrl
    {'1',   0x02, 0x0000},  // 1
    {'!',   0x02, 0x0000},  // Shift+1
    {'2',   0x03, 0x0300},  // 2
    {'@',   0x03, 0x0300},  // Shift+2
    {'3',   0x04, 0x0000},  // 3
    {'#',   0x04, 0x0000},  // Shift+3
    {'4',   0x05, 0x0000},  // 4
    {'$',   0x05, 0x0000},  // Shift+4
    {'5',   0x06, 0x0000},  // 5
    {'%',   0x06, 0x0000},  // Shift+5
    {'6',   0x07, 0x071E},  // 6
    {'^',   0x07, 0x071E},  // Shift+6
    {'7',   0x08, 0x0000},  // 7
    {'&',   0x08, 0x0000},  // Shift+7
    {'8',   0x09, 0x0000},  // 8
    {'*',   0x09, 0x0000},  // Shift+8
    {'9',   0x0A, 0x0000},  // 9
    {'(',   0x0A, 0x0000},  // Shift+9
    {'0',   0x0B, 0x0000},  // 0
    {')',   0x0B, 0x0000},  // Shift+0
    {'-',   0x0C, 0x0C1F},  // -
    {'_',   0x0C, 0x0C1F},  // Shift+-
    {'=',   0x0D, 0x0000},  // =
    {'+',   0x0D, 0x0000},  // Shift+=
    {'q',   0x10, 0x1011},  // q
    {'Q',   0x10, 0x1011},  // Shift+q
    {'w',   0x11, 0x1117},  // w
    {'W',   0x11, 0x1117},  // Shift+w
    {'e',   0x12, 0x1205},  // e
    {'E',   0x12, 0x1205},  // Shift+e
    {'r',   0x13, 0x1312},  // r
    {'R',   0x13, 0x1312},  // Shift+r
    {'t',   0x14, 0x1414},  // t
    {'T',   0x14, 0x1414},  // Shift+t
    {'y',   0x15, 0x1519},  // y
    {'Y',   0x15, 0x1519},  // Shift+y
    {'u',   0x16, 0x1615},  // u
    {'U',   0x16, 0x1615},  // Shift+u
    {'i',   0x17, 0x1709},  // i
    {'I',   0x17, 0x1709},  // Shift+i
    {'o',   0x18, 0x180F},  // o
    {'O',   0x18, 0x180F},  // Shift+o
    {'p',   0x19, 0x1910},  // p
    {'P',   0x19, 0x1910},  // Shift+p
    {'[',   0x1A, 0x1A1B},  // [
    {'{',   0x1A, 0x1A1B},  // Shift+[
    {']',   0x1B, 0x1B1D},  // ]
    {'}',   0x1B, 0x1B1D},  // Shift+]
    {'a',   0x1E, 0x1E01},  // a
    {'A',   0x1E, 0x1E01},  // Shift+a
    {'s',   0x1F, 0x1F13},  // s
    {'S',   0x1F, 0x1F13},  // Shift+s
    {'d',   0x20, 0x2004},  // d
    {'D',   0x20, 0x2004},  // Shift+d
    {'f',   0x21, 0x2106},  // f
    {'F',   0x21, 0x2106},  // Shift+f
    {'g',   0x22, 0x2207},  // g
    {'G',   0x22, 0x2207},  // Shift+g
    {'h',   0x23, 0x2308},  // h
    {'H',   0x23, 0x2308},  // Shift+h
    {'j',   0x24, 0x240A},  // j
    {'J',   0x24, 0x240A},  // Shift+j
    {'k',   0x25, 0x250B},  // k
    {'K',   0x25, 0x250B},  // Shift+k
    {'l',   0x26, 0x260C},  // l
    {'L',   0x26, 0x260C},  // Shift+l
    {';',   0x27, 0x0000},  // ;
    {':',   0x27, 0x0000},  // Shift+;
    {'\'',  0x28, 0x0000},  // '
    {'"',   0x28, 0x0000},  // Shift+'
    {'`',   0x29, 0x0000},  // `
    {'~',   0x29, 0x0000},  // Shift+`
    {'\\',  0x2B, 0x2B1C},  // backslash
    {'|',   0x2B, 0x2B1C},  // Shift+backslash
    {'z',   0x2C, 0x2C1A},  // z
    {'Z',   0x2C, 0x2C1A},  // Shift+z
    {'x',   0x2D, 0x2D18},  // x
    {'X',   0x2D, 0x2D18},  // Shift+x
    {'c',   0x2E, 0x2E03},  // c
    {'C',   0x2E, 0x2E03},  // Shift+c
    {'v',   0x2F, 0x2F16},  // v
    {'V',   0x2F, 0x2F16},  // Shift+v
    {'b',   0x30, 0x3002},  // b
    {'B',   0x30, 0x3002},  // Shift+b
    {'n',   0x31, 0x310E},  // n
    {'N',   0x31, 0x310E},  // Shift+n
    {'m',   0x32, 0x320D},  // m
    {'M',   0x32, 0x320D},  // Shift+m
    {',',   0x33, 0x0000},  // ,
    {'<',   0x33, 0x0000},  // Shift+,
    {'.',   0x34, 0x0000},  // .
    {'>',   0x34, 0x0000},  // Shift+.
    {'/',   0x35, 0x0000},  // /
    {'?',   0x35, 0x0000},  // Shift+/
    // Terminals send NUL for Ctrl+Space, Ctrl+2 and Ctrl+@ alike; Ctrl+2 is
    // the PC key that types it.
    {' ',   0x39, 0x0300},  // Space
};

constexpr NamedKey kNamedKeys[] = {
    // key                    plain   Shift   Ctrl    Alt
    {TERMKEY_SYM_BACKSPACE, 0x0E08, 0x0E08, 0x0E7F, 0x0E00},  // Backspace
    {TERMKEY_SYM_TAB,       0x0F09, 0x0F00, 0x9400, 0xA500},  // Tab; Shift+Tab is back-tab
    {TERMKEY_SYM_ENTER,     0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},  // Enter
    {TERMKEY_SYM_ESCAPE,    0x011B, 0x011B, 0x011B, 0x0100},  // Esc
    {TERMKEY_SYM_SPACE,     0x3920, 0x3920, 0x3920, 0x3920},  // Space
    {TERMKEY_SYM_UP,        0x4800, 0,      0x8D00, 0x9800},  // Up
    {TERMKEY_SYM_DOWN,      0x5000, 0,      0x9100, 0xA000},  // Down
    {TERMKEY_SYM_RIGHT,     0x4D00, 0,      0x7400, 0x9D00},  // Right
    {TERMKEY_SYM_LEFT,      0x4B00, 0,      0x7300, 0x9B00},  // Left
    {TERMKEY_SYM_HOME,      0x4700, 0,      0x7700, 0x9700},  // Home
    {TERMKEY_SYM_END,       0x4F00, 0,      0x7500, 0x9F00},  // End
    {TERMKEY_SYM_FIND,      0x4700, 0,      0x7700, 0x9700},  // ESC [ 1 ~: Home on the Linux console and in tmux
    {TERMKEY_SYM_SELECT,    0x4F00, 0,      0x7500, 0x9F00},  // ESC [ 4 ~: End likewise
    {TERMKEY_SYM_PAGEUP,    0x4900, 0,      0x8400, 0x9900},  // PgUp
    {TERMKEY_SYM_PAGEDOWN,  0x5100, 0,      0x7600, 0xA100},  // PgDn
    {TERMKEY_SYM_INSERT,    0x5200, 0,      0x9200, 0xA200},  // Ins
    {TERMKEY_SYM_DELETE,    0x5300, 0,      0x9300, 0xA300},  // Del
    {TERMKEY_SYM_BEGIN,     0x4C00, 0,      0x8F00, 0},       // keypad 5 without NumLock
    // The keypad with NumLock on: each key has its own scan code.
    {TERMKEY_SYM_KP7,       0x4737, 0,      0,      0},       // keypad 7
    {TERMKEY_SYM_KP8,       0x4838, 0,      0,      0},       // keypad 8
    {TERMKEY_SYM_KP9,       0x4939, 0,      0,      0},       // keypad 9
    {TERMKEY_SYM_KPMULT,    0x372A, 0,      0x9600, 0x3700},  // keypad *
    {TERMKEY_SYM_KP4,       0x4B34, 0,      0,      0},       // keypad 4
    {TERMKEY_SYM_KP5,       0x4C35, 0,      0,      0},       // keypad 5
    {TERMKEY_SYM_KP6,       0x4D36, 0,      0,      0},       // keypad 6
    {TERMKEY_SYM_KPMINUS,   0x4A2D, 0,      0x8E00, 0x4A00},  // keypad -
    {TERMKEY_SYM_KP1,       0x4F31, 0,      0,      0},       // keypad 1
    {TERMKEY_SYM_KP2,       0x5032, 0,      0,      0},       // keypad 2
    {TERMKEY_SYM_KP3,       0x5133, 0,      0,      0},       // keypad 3
    {TERMKEY_SYM_KPPLUS,    0x4E2B, 0,      0x9000, 0x4E00},  // keypad +
    {TERMKEY_SYM_KP0,       0x5230, 0,      0,      0},       // keypad 0
    {TERMKEY_SYM_KPPERIOD,  0x532E, 0,      0,      0},       // keypad .
    // The VT100's keypad Enter and comma, the PC's keypad + and -. The BIOS
    // reports keypad Enter as the main Enter; taking it as keypad + makes it
    // the VT100's Enter in application mode too (CR in numeric mode either
    // way). The Linux console sends its keypad + as the VT100's comma.
    {TERMKEY_SYM_KPENTER,   0x4E2B, 0,      0x9000, 0x4E00},  // keypad Enter
    {TERMKEY_SYM_KPDIV,     0x352F, 0,      0x9500, 0xA400},  // keypad /, as INT 16h 00h reports it: the main /
    {TERMKEY_SYM_KPCOMMA,   0x4A2D, 0,      0x8E00, 0x4A00},  // keypad , (ESC O l)
    {TERMKEY_SYM_KPEQUALS,  0x0D3D, 0,      0,      0},       // keypad = (no PC key): the main =
};

constexpr FunctionKey kFunctionKeys[] = {
    // F   plain   Shift   Ctrl    Alt
    {1,  0x3B00, 0x5400, 0x5E00, 0x6800},
    {2,  0x3C00, 0x5500, 0x5F00, 0x6900},
    {3,  0x3D00, 0x5600, 0x6000, 0x6A00},
    {4,  0x3E00, 0x5700, 0x6100, 0x6B00},
    {5,  0x3F00, 0x5800, 0x6200, 0x6C00},
    {6,  0x4000, 0x5900, 0x6300, 0x6D00},
    {7,  0x4100, 0x5A00, 0x6400, 0x6E00},
    {8,  0x4200, 0x5B00, 0x6500, 0x6F00},
    {9,  0x4300, 0x5C00, 0x6600, 0x7000},
    {10, 0x4400, 0x5D00, 0x6700, 0x7100},
    {11, 0x8500, 0x8700, 0x8900, 0x8B00},
    {12, 0x8600, 0x8800, 0x8A00, 0x8C00},
};

// Keyboards without a keypad (most laptops): Ctrl with F1 to F10 stands
// for the keypad's 1 to 9 and 0, in the digit row's order; Ctrl with F11
// and F12 for the VT100 keypad's - and comma, Shift with F11 and F12 for
// its . and Enter. The BIOS codes they take the place of send nothing.
struct KeypadStandIn {
    int number;
    int mods;
    uint16_t code;
};

constexpr KeypadStandIn kKeypadStandIns[] = {
    {1,  TERMKEY_KEYMOD_CTRL,  0x4F31},  // keypad 1
    {2,  TERMKEY_KEYMOD_CTRL,  0x5032},  // keypad 2
    {3,  TERMKEY_KEYMOD_CTRL,  0x5133},  // keypad 3
    {4,  TERMKEY_KEYMOD_CTRL,  0x4B34},  // keypad 4
    {5,  TERMKEY_KEYMOD_CTRL,  0x4C35},  // keypad 5
    {6,  TERMKEY_KEYMOD_CTRL,  0x4D36},  // keypad 6
    {7,  TERMKEY_KEYMOD_CTRL,  0x4737},  // keypad 7
    {8,  TERMKEY_KEYMOD_CTRL,  0x4838},  // keypad 8
    {9,  TERMKEY_KEYMOD_CTRL,  0x4939},  // keypad 9
    {10, TERMKEY_KEYMOD_CTRL,  0x5230},  // keypad 0
    {11, TERMKEY_KEYMOD_CTRL,  0x372A},  // keypad *: the VT100's -
    {12, TERMKEY_KEYMOD_CTRL,  0x4A2D},  // keypad -: the VT100's comma
    {11, TERMKEY_KEYMOD_SHIFT, 0x532E},  // keypad .
    {12, TERMKEY_KEYMOD_SHIFT, 0x4E2B},  // keypad +: the VT100's Enter
};

// xterm-like terminfo entries name the function keys with modifiers as
// further function keys, twelve at a time: F13-F24 with Shift, F25-F36 with
// Ctrl, F37-F48 with Ctrl and Shift, F49-F60 with Alt.
constexpr int kFunctionGroup = 12;
constexpr int kGroupModifiers[] = {
    0,
    TERMKEY_KEYMOD_SHIFT,
    TERMKEY_KEYMOD_CTRL,
    TERMKEY_KEYMOD_CTRL | TERMKEY_KEYMOD_SHIFT,
    TERMKEY_KEYMOD_ALT,
};

uint16_t pick(uint16_t plain, uint16_t shift, uint16_t ctrl, uint16_t alt, int mods)
{
    uint16_t code = 0;
    if (mods & TERMKEY_KEYMOD_ALT)
        code = alt;
    else if (mods & TERMKEY_KEYMOD_CTRL)
        code = ctrl;
    else if (mods & TERMKEY_KEYMOD_SHIFT)
        code = shift;
    return code != 0 ? code : plain;
}

uint16_t character_code(long cp, int mods)
{
    for (const CharKey& k : kCharKeys) {
        if (k.ch != cp)
            continue;
        if (mods & TERMKEY_KEYMOD_CTRL)
            return k.ctrl;
        return static_cast<uint16_t>(k.scan << 8 | static_cast<uint8_t>(k.ch));
    }
    if (mods & TERMKEY_KEYMOD_CTRL)
        return 0;
    const int b = cp437_of(static_cast<char32_t>(cp));
    return b > 0 ? static_cast<uint16_t>(b) : 0;
}

// The key's symbol, or TERMKEY_SYM_NONE for a value outside the symbols:
// libtermkey can hand back a key whose symbol it never set (a CSI 27 ~
// sequence with a number left out), and such a value may not be read as
// the enumeration.
TermKeySym symbol_of(const TermKeyKey& key)
{
    int sym;
    static_assert(sizeof sym == sizeof key.code.sym);
    std::memcpy(&sym, &key.code.sym, sizeof sym);
    return sym >= TERMKEY_SYM_UNKNOWN && sym < TERMKEY_N_SYMS ? static_cast<TermKeySym>(sym) : TERMKEY_SYM_NONE;
}

}  // namespace

std::span<const CharKey> char_keys() { return kCharKeys; }
std::span<const NamedKey> named_keys() { return kNamedKeys; }
std::span<const FunctionKey> function_keys() { return kFunctionKeys; }

bool escape_prefixed(const TermKeyKey& key)
{
    if (!(key.modifiers & TERMKEY_KEYMOD_ALT))
        return false;
    if (key.type == TERMKEY_TYPE_UNICODE)
        return true;
    if (key.type != TERMKEY_TYPE_KEYSYM)
        return false;
    // The keys that are one byte of their own: with Alt, ESC and that byte.
    switch (symbol_of(key)) {
    case TERMKEY_SYM_BACKSPACE:
    case TERMKEY_SYM_TAB:
    case TERMKEY_SYM_ENTER:
    case TERMKEY_SYM_ESCAPE:
    case TERMKEY_SYM_SPACE:
    case TERMKEY_SYM_DEL:
        return true;
    default:
        return false;
    }
}

uint16_t bios_code(const TermKeyKey& key)
{
    int mods = key.modifiers;
    switch (key.type) {
    case TERMKEY_TYPE_UNICODE:
        return character_code(key.code.codepoint, mods);
    case TERMKEY_TYPE_KEYSYM:
        for (const NamedKey& k : kNamedKeys)
            if (k.sym == symbol_of(key))
                return pick(k.plain, k.shift, k.ctrl, k.alt, mods);
        return 0;
    case TERMKEY_TYPE_FUNCTION: {
        int n = key.code.number;
        const int group = (n - 1) / kFunctionGroup;
        if (group < 0 || group >= static_cast<int>(std::size(kGroupModifiers)))
            return 0;
        n -= group * kFunctionGroup;
        mods |= kGroupModifiers[group];
        for (const KeypadStandIn& k : kKeypadStandIns)
            if (k.number == n && k.mods == mods)
                return k.code;
        for (const FunctionKey& k : kFunctionKeys)
            if (k.number == n)
                return pick(k.plain, k.shift, k.ctrl, k.alt, mods);
        return 0;
    }
    default:
        return 0;
    }
}

}  // namespace pc
