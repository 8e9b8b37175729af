// Screen: the terminal screen on the PC text display.
//
// Principles of operation. VidInit learns the BIOS video mode and the kind
// of adapter once; from then on every access to the display memory goes
// through a batch (StartScreen ... EndScreen) or a single cell write
// (WriteOneChar). A batch asks a TopView-compatible multitasker for its
// shadow buffer and, when there is none and the adapter snows, waits for a
// vertical retrace and blanks the video signal for its length. Scrolling,
// blanking and the hardware cursor are left to the video BIOS.
//
// Terminal characters reach the display through DisplayChar, which peeks at
// the next received byte: while another printable byte is already waiting,
// the character is held back in the run buffer `scrbuff` and the run goes
// out later in one block copy and one cursor placement. `scrbuff` lives in
// the program's data segment so that its far address is a true one.
//
// On top of the surface: the attribute byte of each cell (renditions on the
// monochrome and colour adapters, screen colours, reversed background), the
// VT100 cursor with origin mode and the scrolling region, erasing, the saved
// cursor, the line width, the character sets and the tab stops. Requests
// outside the screen, the region or the line width are ignored as a whole.
#include "screen/vidio.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "driver/koltra.h"
#include "emulation/vttio.h"
#include "platform/pc.h"
#include "serial/comio.h"
#include "settings/fileio.h"
#include "setup/vtsetup.h"

namespace koltra {

// ---------------------------------------------------------------------------
// Display surface and video adapter

uint8_t retracemode;
unsigned char vidmode;

unsigned int columns;
unsigned int lines;
unsigned char screentop;
unsigned char screenbot;
int cursx = 1;
int cursy = 1;

farptr screen;

namespace {

constexpr uint16_t kCgaModeSelect = 0x3D8;
constexpr uint16_t kCgaStatus = 0x3DA;
constexpr uint8_t kStatusVertical = 0x08;
constexpr uint8_t kStatusHorizontal = 0x01;
constexpr uint8_t kVideoOff = 0x25;  // 80x25 text, colour burst off, blink on

// The CGA mode-select value the IBM BIOS programs for modes 0 to 7.
constexpr unsigned char modeset[8] = {0x2C, 0x28, 0x2D, 0x29, 0x2A, 0x2E, 0x1E, 0x29};

constexpr int kRunCells = 132;

unsigned int scrseg, scroff;
uint16_t textseg = 0xB800;  // the display memory's segment: 0xB000 in mode 7, else 0xB800
unsigned char tvmode;
unsigned int scrchars;

unsigned char* scrbuff;  // kRunCells cells, character then attribute
int buffered_chars;
unsigned int saverow, savecol;
farptr scrptr;

farptr screen_save;

// Inline at every call, so that the BIOS's answer to the function named in
// `ax` is all that is left of the call.
[[gnu::always_inline]] inline void interrupt10(unsigned int ax, unsigned int bx, unsigned int cx, unsigned int dx)
{
    Regs r;
    r.ax = static_cast<uint16_t>(ax);
    r.bx = static_cast<uint16_t>(bx);
    r.cx = static_cast<uint16_t>(cx);
    r.dx = static_cast<uint16_t>(dx);
    int86(0x10, r);
}

[[gnu::always_inline]] inline void set_hardware_cursor(unsigned int row, unsigned int col)
{
    interrupt10(0x0200, 0, 0, makeword(static_cast<uint8_t>(row), static_cast<uint8_t>(col)));
}

// Lent by Attributes and colours (below) for the reverse of the start-up
// colours.
unsigned char reverseof(unsigned char attribute);

}  // namespace

void VidInit()
{
    Regs r;
    r.ax = 0x0F00;
    int86(0x10, r);
    vidmode = lobyte(r.ax);
    columns = hibyte(r.ax);
    textseg = vidmode == 7 ? 0xB000 : 0xB800;

    lines = 25;
    screenbot = static_cast<unsigned char>(lines - 1);
    screentop = 1;
    tvmode = 0;

    if (GetVidSetup() != 0) {
        scbattr = static_cast<unsigned char>((backcolor << 4) | forecolor);
        if (vidmode == 7)
            retracemode = 0;  // the monochrome adapter does not snow
    } else {
        if (vidmode != 7)
            retracemode = 1;
        r = Regs{};
        r.ax = 0x1A00;
        int86(0x10, r);
        if (lobyte(r.ax) == 0x1A) {
            retracemode = 0;  // VGA or MCGA
        } else {
            r = Regs{};
            r.ax = 0x1200;
            r.bx = 0xFF10;
            r.cx = 0x000C;
            int86(0x10, r);
            if (lobyte(r.cx) < 0x0C && (*MK_FP(0x0040, 0x0087) & 0x08) == 0)
                retracemode = 0;  // the active display is an EGA
        }
        // The terminal starts in the colours DOS was using at the cursor.
        r = Regs{};
        r.ax = 0x0800;
        r.bx = 0x0000;
        int86(0x10, r);
        scbattr = hibyte(r.ax);
        forecolor = scbattr & 0x0F;
        backcolor = scbattr >> 4;
    }

    att_normal = scbattr;
    att_reverse = reverseof(scbattr);
    screenforecolor = forecolor;
    screenbackcolor = backcolor;

    const unsigned int right = columns - 1;
    interrupt10(0x0600, makeword(scbattr, 0), 0x0000, makeword(static_cast<uint8_t>(lines - 1), static_cast<uint8_t>(right)));
    interrupt10(0x0600, makeword(att_reverse, 0), 0x0000, makeword(0, static_cast<uint8_t>(right)));
    vtprintf(0, 0, 1, "%s", modeline);

    if (scrbuff == nullptr) {
        scrbuff = data_segment(kRunCells * 2);
        scrptr = scrbuff;
    }
    if (screen_save == nullptr)
        screen_save = farmalloc(static_cast<uint16_t>(lines * columns * 2));
    if (screen_save == nullptr)
        badexit("No memory available for video screen save buffer");
}

namespace {

// Modes beyond the table have no mode-select value to switch the video
// signal on again, so the display is never blanked in them.
bool can_blank() { return vidmode < sizeof modeset; }

// A multitasker answered the get-buffer question: the write goes to its
// shadow buffer.
[[gnu::noinline]] void use_shadow(const Regs& r)
{
    scrseg = r.es;
    scroff = static_cast<uint16_t>(scroff + r.di);
    tvmode = 1;
}

// The part of StartScreen that every write shares: where the write goes
// (`scrseg`, `scroff`), and whether a multitasker's shadow buffer takes
// it. Returns the far address of the cell, and whether it is in the real
// display memory.
// Inline in every writer: the get-buffer question is asked for every cell
// that DisplayChar writes on its own.
struct Place {
    farptr cell;
    bool real;
};

[[gnu::always_inline]] inline Place locate(int row, int col)
{
    const uint16_t seg = textseg;
    const uint16_t off = static_cast<uint16_t>((row * columns + col) * 2);
    scrseg = seg;
    scroff = off;
    const farptr cell = MK_FP(seg, off);
    Regs r;
    r.ax = 0xFE00;
    r.es = seg;
    r.di = 0;
    int86(0x10, r);
    if (r.di != 0 || r.es != seg) [[unlikely]] {
        use_shadow(r);
        return {MK_FP(static_cast<uint16_t>(scrseg), static_cast<uint16_t>(scroff)), false};
    }
    tvmode = 0;
    return {cell, true};
}

void update_shadow(unsigned int cells)
{
    Regs r;
    r.ax = 0xFF00;
    r.es = static_cast<uint16_t>(scrseg);
    r.di = static_cast<uint16_t>(scroff);
    r.cx = static_cast<uint16_t>(cells);
    int86(0x10, r);
}

}  // namespace

void StartScreen(int row, int col)
{
    scrchars = 0;
    const Place p = locate(row, col);
    if (p.real && retracemode != 0) {
        while (inportb(kCgaStatus) & kStatusVertical) {
        }
        while (!(inportb(kCgaStatus) & kStatusVertical)) {
        }
        if (can_blank())
            outportb(kCgaModeSelect, kVideoOff);
    }
    screen = p.cell;
}

void EndScreen()
{
    if (tvmode == 1) {
        if (scrchars > 0)
            update_shadow(scrchars);
    } else if (retracemode != 0 && can_blank()) {
        outportb(kCgaModeSelect, modeset[vidmode]);
    }
}

namespace {

// A single cell on a snowing adapter: outside a vertical retrace, wait for
// the next horizontal one.
[[gnu::noinline]] void retrace_wait_cell()
{
    if (!(inportb(kCgaStatus) & kStatusVertical)) {
        while (!(inportb(kCgaStatus) & kStatusHorizontal)) {
        }
    }
}

// WriteOneChar, inlined into the writing of a character.
[[gnu::always_inline]] inline void write_one(unsigned char c, int row, int col)
{
    const Place p = locate(row, col);
    screen = p.cell;
    if (p.real && retracemode != 0) [[unlikely]]
        retrace_wait_cell();
    const unsigned char attr = curattr;
    p.cell[0] = c;
    p.cell[1] = attr;
    if (!p.real) [[unlikely]]  // tvmode is 1
        update_shadow(1);
}

}  // namespace

void WriteOneChar(unsigned char c, int row, int col) { write_one(c, row, col); }

namespace {

// PosCurs, inlined into the writing of a character.
[[gnu::always_inline]] inline void place_cursor()
{
    unsigned int x = static_cast<unsigned int>(cursx);
    unsigned int y = static_cast<unsigned int>(cursy);
    if (x > columns)
        x = columns;
    if (y > lines)
        y = lines;
    if (cursorvisible != 0)
        set_hardware_cursor(y, x - 1);
}

// Writes the pending run where it began. The cursor is not touched.
void flushrun()
{
    StartScreen(static_cast<int>(saverow), static_cast<int>(savecol));
    movedata(FP_SEG(scrptr), FP_OFF(scrptr), FP_SEG(screen), FP_OFF(screen),
             static_cast<size_t>(buffered_chars) * 2);
    scrchars = static_cast<unsigned int>(buffered_chars);
    EndScreen();
    buffered_chars = 0;
}

// The character appended to a run of `pending` cells.
[[gnu::always_inline]] inline void hold(unsigned char c, int pending)
{
    const unsigned char attr = curattr;
    unsigned char* cell = scrbuff + pending * 2;
    cell[0] = c;
    cell[1] = attr;
    buffered_chars = pending + 1;
}

// Room for a run past the cursor's cell: the last cell of the display row
// or of the logical line ends a run.
[[gnu::always_inline]] inline bool room_after_cursor()
{
    return cursx < static_cast<int>(columns) && cursx < static_cast<int>(screenwid);
}

// The cell a run of `pending` cells goes on at.
[[gnu::always_inline]] inline bool next_of_run(int row, int col, int pending)
{
    return static_cast<unsigned int>(row) == saverow && static_cast<unsigned int>(col) == savecol + pending;
}

}  // namespace

// A terminal character joins the pending run (or begins one) while a
// printable byte waits and the display row, the logical line and scrbuff
// have room after it; otherwise it ends the pending run, or is written at
// once when none is pending, and the hardware cursor follows it.
void DisplayChar(unsigned char c, int row, int col)
{
    const unsigned char nextc = static_cast<unsigned char>(ttpeek());
    const bool more = nextc >= 0x20 && nextc <= 0x7E;
    // The count in a local: after the call that writes a run out, and after
    // the byte stores of a cell (which may alias it), the compiler would load
    // it again for each test.
    int pending = buffered_chars;
    // A run holds consecutive cells of one row; a character elsewhere (the
    // same cell again at a margin narrower than the display) writes it out
    // first.
    if (pending > 0 && !next_of_run(row, col, pending)) [[unlikely]] {
        flushrun();
        pending = 0;
    }
    // A run never outgrows scrbuff.
    if (more && room_after_cursor() && pending < kRunCells - 1) {
        if (pending == 0) {
            saverow = static_cast<unsigned int>(row);
            savecol = static_cast<unsigned int>(col);
        }
        hold(c, pending);
        ++cursx;  // the cursor moves on over it
        return;
    }
    if (pending == 0) [[likely]] {
        write_one(c, row, col);
    } else {
        hold(c, pending);
        flushrun();
    }
    ++cursx;
    place_cursor();  // PosCurs
}

void PosCurs() { place_cursor(); }

void SaveScreen()
{
    // The saved copy holds a pending run, so that nothing is left pending
    // while a setup page is shown (it may flush the ring or clear the screen).
    if (buffered_chars > 0)
        flushrun();
    StartScreen(0, 0);
    movedata(FP_SEG(screen), FP_OFF(screen), FP_SEG(screen_save), FP_OFF(screen_save),
             static_cast<uint16_t>(lines * columns * 2));
    scrchars = 0;
    EndScreen();
    set_hardware_cursor(lines, 0);
}

void RestoreScreen()
{
    StartScreen(0, 0);
    movedata(FP_SEG(screen_save), FP_OFF(screen_save), FP_SEG(screen), FP_OFF(screen),
             static_cast<uint16_t>(lines * columns * 2));
    scrchars = lines * columns;
    EndScreen();
    PosCurs();
}

int vtprintf(int row, int col, int reverse, const char* strformat, ...)
{
    char str[132];
    const unsigned char attr = reverse != 0 ? att_reverse : att_normal;
    StartScreen(row, col);
    va_list args;
    va_start(args, strformat);
    const int produced = std::vsnprintf(str, sizeof str, strformat, args);
    va_end(args);
    // Longer text is cut to the buffer, and the cells end with the display.
    unsigned int n = produced < 0 ? 0 : static_cast<unsigned int>(produced);
    if (n > sizeof str - 1)
        n = sizeof str - 1;
    const unsigned int first = static_cast<unsigned int>(row) * columns + static_cast<unsigned int>(col);
    const unsigned int room = first < lines * columns ? lines * columns - first : 0;
    if (n > room)
        n = room;
    scrchars = n;
    for (unsigned int i = 0; i < n && str[i] != '\0'; ++i) {
        *screen++ = static_cast<unsigned char>(str[i]);
        *screen++ = attr;
    }
    EndScreen();
    return static_cast<int>(scrchars);
}

// ---------------------------------------------------------------------------
// Attributes and colours

uint8_t forecolor;
uint8_t backcolor;
uint8_t screenforecolor;
uint8_t screenbackcolor;

unsigned char scbattr;
unsigned char att_normal;
unsigned char att_reverse;
unsigned char curattr;
unsigned char video_state;

namespace {

constexpr unsigned char att_low_mask = 0x06;
constexpr unsigned char att_underline = 0x01;
constexpr unsigned char att_intensity = 0x08;
constexpr unsigned char att_blink = 0x80;

// Rendition codes of SetVattr, AddVattr and SubVattr.
enum : unsigned char { kNormal = 0x07, kBold = 0x08, kUnderline = 0x0A, kReverse = 0x70, kBlink = 0x80 };

unsigned char baseattr;
unsigned char extrattr;

void swaphalves() { baseattr = static_cast<unsigned char>((baseattr >> 4) | (baseattr << 4)); }

unsigned char reverseof(unsigned char attribute)
{
    BrkAtt(attribute);
    swaphalves();
    return AddAtt();
}

// Underline shows as reverse video on a colour adapter, which cannot
// underline.
unsigned char rendition(unsigned char attr)
{
    return (attr == kUnderline && vidmode != 7) ? static_cast<unsigned char>(kReverse) : attr;
}

}  // namespace

void BrkAtt(unsigned char attribute)
{
    extrattr = 0;
    baseattr = attribute;
    if (vidmode == 7) {
        if (attribute & att_low_mask) {
            baseattr |= att_normal;
        } else if (attribute & att_underline) {
            extrattr |= att_underline;
            if (attribute & 0x70)
                baseattr &= static_cast<unsigned char>(~att_underline);
            else
                baseattr |= att_normal;
        }
    }
    if (baseattr & att_intensity)
        extrattr |= att_intensity;
    if (baseattr & att_blink)
        extrattr |= att_blink;
    baseattr &= static_cast<unsigned char>(~(att_intensity + att_blink));
}

unsigned char AddAtt()
{
    if (extrattr & att_underline)
        baseattr &= static_cast<unsigned char>(~att_low_mask);
    return baseattr | extrattr;
}

void SetVattr(unsigned char attr)
{
    video_state = 0;
    BrkAtt(scbattr);
    switch (rendition(attr)) {
    case kBold: extrattr = att_intensity; break;
    case kBlink: extrattr = att_blink; break;
    case kReverse:
        video_state = 1;
        swaphalves();
        break;
    case kUnderline: extrattr = att_underline; break;
    default: extrattr = 0; break;
    }
    curattr = AddAtt();
}

void AddVattr(unsigned char attr)
{
    BrkAtt(curattr);
    switch (rendition(attr)) {
    case kBold: extrattr |= att_intensity; break;
    case kBlink: extrattr |= att_blink; break;
    case kReverse:
        if (video_state == 0) {
            video_state = 1;
            swaphalves();
        }
        break;
    case kUnderline: extrattr |= att_underline; break;
    default: break;
    }
    curattr = AddAtt();
}

void SubVattr(unsigned char attr)
{
    BrkAtt(curattr);
    switch (rendition(attr)) {
    case kBold: extrattr &= static_cast<unsigned char>(~att_intensity); break;
    case kBlink: extrattr &= static_cast<unsigned char>(~att_blink); break;
    case kReverse:
        if (video_state == 1) {
            video_state = 0;
            swaphalves();
        }
        break;
    case kUnderline: extrattr &= static_cast<unsigned char>(~att_underline); break;
    default: break;
    }
    curattr = AddAtt();
}

// The chosen colours: the mode line's and the setup pages' own, and the
// terminal screen's from now on.
void SetColor()
{
    att_normal = static_cast<unsigned char>((backcolor << 4) | forecolor);
    att_reverse = reverseof(att_normal);
    screenforecolor = forecolor;
    screenbackcolor = backcolor;
    SetScreenColor();
}

// The terminal screen's colours from now on, with no rendition. A host's
// colours stay on the terminal screen: the mode line and the setup pages
// keep the chosen ones.
void SetScreenColor()
{
    const auto colors = static_cast<unsigned char>((screenbackcolor << 4) | screenforecolor);
    // New colours chosen while the background is reversed are shown
    // reversed too, so that the screen's normal attribute is always the
    // colours or their reverse as the background state says.
    scbattr = reversebackground != 0 ? reverseof(colors) : colors;
    curattr = scbattr;
    video_state = 0;
}

void SetBackGround(int mode)
{
    if (mode != 0 && reversebackground != 1)
        reversebackground = 1;
    else if (mode == 0 && reversebackground != 0)
        reversebackground = 0;
    else
        return;
    StartScreen(0, 0);
    for (unsigned int i = 0; i < lines * columns; ++i)
        screen[i * 2 + 1] = reverseof(screen[i * 2 + 1]);
    scrchars = lines * columns;
    EndScreen();
    scbattr = reverseof(scbattr);
    curattr = reverseof(curattr);
}

// ---------------------------------------------------------------------------
// Cursor, scrolling region and erasing

unsigned char scrolltop = 1;
unsigned char scrollbot = 24;
SaveCursorStruct save = {1, 1, &G0, 0, 0, 0};

namespace {

// A cursor column as a ClearBox edge: every column beyond the display is
// the same to ClearBox, and the byte must not wrap round to a visible one.
unsigned char boxcol(int x)
{
    const int beyond = static_cast<int>(columns) + 1;
    return static_cast<unsigned char>(x > beyond ? beyond : x);
}

}  // namespace

void SetCurs(int col, int row)
{
    int y;
    if (originmode != 0) {
        y = row == 0 ? cursy : row + scrolltop - 1;
        if (y < scrolltop || y > scrollbot)
            return;
    } else {
        y = row == 0 ? cursy : row;
    }
    const int x = col == 0 ? cursx : col;
    if (x < 1 || x > static_cast<int>(screenwid) || y < screentop || y > screenbot)
        return;
    cursx = x;
    cursy = y;
    PosCurs();
}

void SetRelCurs(int col, int row)
{
    const int x = cursx + col;
    const int y = cursy + row;
    if (originmode != 0 && (y < scrolltop || y > scrollbot))
        return;
    if (x < 1 || x > static_cast<int>(screenwid) || y < 1 || y > screenbot)
        return;
    cursy = y;
    cursx = x;
    PosCurs();
}

void SetScroll(int top, int bottom)
{
    if (top == 0)
        top = 1;
    if (bottom == 0)
        bottom = screenbot;
    if (top < 1 || top > screenbot || bottom < top || bottom > screenbot)
        return;
    scrolltop = static_cast<unsigned char>(top);
    scrollbot = static_cast<unsigned char>(bottom);
    SetCurs(1, 1);  // setting the region homes the cursor
}

void ScrollUp()
{
    if (cursy == scrollbot) {
        IndexUp();
    } else if (cursy < screenbot) {
        ++cursy;
        PosCurs();
    }
}

void ScrollDown()
{
    if (cursy == scrolltop) {
        IndexDown();
    } else if (cursy > screentop) {
        --cursy;
        PosCurs();
    }
}

void IndexUp()
{
    interrupt10(0x0601, makeword(scbattr, 0), makeword(scrolltop, 0),
                makeword(scrollbot, static_cast<uint8_t>(columns - 1)));
    PosCurs();
}

void IndexDown()
{
    interrupt10(0x0701, makeword(scbattr, 0), makeword(scrolltop, 0),
                makeword(scrollbot, static_cast<uint8_t>(columns - 1)));
    PosCurs();
}

void ClearBox(unsigned char left, unsigned char top, unsigned char right, unsigned char bottom,
              unsigned char attr)
{
    if (right > columns)
        right = static_cast<unsigned char>(columns);
    if (left > right)
        return;
    interrupt10(0x0600, makeword(attr, 0), makeword(top, static_cast<uint8_t>(left - 1)),
                makeword(bottom, static_cast<uint8_t>(right - 1)));
}

void ClearScreen() { ClearBox(1, screentop, static_cast<unsigned char>(columns), screenbot, scbattr); }

void ClearEOL()
{
    const unsigned char y = static_cast<unsigned char>(cursy);
    ClearBox(boxcol(cursx), y, static_cast<unsigned char>(columns), y, scbattr);
}

void ClearBOL()
{
    const unsigned char y = static_cast<unsigned char>(cursy);
    ClearBox(1, y, boxcol(cursx), y, scbattr);
}

void ClearEOS()
{
    ClearEOL();
    if (cursy < screenbot)
        ClearBox(1, static_cast<unsigned char>(cursy + 1), static_cast<unsigned char>(columns), screenbot, scbattr);
}

void ClearBOS()
{
    ClearBOL();
    if (cursy > screentop)
        ClearBox(1, screentop, static_cast<unsigned char>(columns), static_cast<unsigned char>(cursy - 1), scbattr);
}

void SaveCursor() { save = {cursx, cursy, GL, G0, G1, static_cast<int>(originmode)}; }

void RestoreCursor()
{
    cursx = save.cursx;
    cursy = save.cursy;
    GL = save.GL;
    G0 = save.G0;
    G1 = save.G1;
    originmode = static_cast<uint16_t>(save.mode);
    // The width or the region may have changed since the save: the cursor
    // comes back inside the line and, in origin mode, inside the region, so
    // that carriage return and the other moves keep working.
    if (cursx > static_cast<int>(screenwid) + 1)
        cursx = static_cast<int>(screenwid);
    if (originmode != 0) {
        if (cursy < scrolltop)
            cursy = scrolltop;
        if (cursy > scrollbot)
            cursy = scrollbot;
    }
    PosCurs();
}

void SetCursorVisibility(int mode)
{
    if (mode != 0) {
        cursorvisible = 1;
        SetCurs(0, 0);
    } else {
        cursorvisible = 0;
        set_hardware_cursor(lines, 0);  // one row below the display
    }
}

void SetScreenWidth(int width)
{
    if (width == 132)
        screenwid = 132;
    else if (width == 80)
        screenwid = 80;
    ClearScreen();
    originmode = 0;
    SetScroll(0, 0);
    SetCurs(1, 1);
}

// ---------------------------------------------------------------------------
// Character writing, character sets and tab stops

int G0;
int G1;
int* GL = &G0;
unsigned char tabs[132];

namespace {

// The code page 437 byte drawn for received 0x5F to 0x7E in the DEC special
// graphics set.
constexpr unsigned char special_chars[32] = {
    0x20,  // 0x5F blank
    0x04,  // 0x60 diamond
    0xB0,  // 0x61 checkerboard
    0x09,  // 0x62 HT symbol
    0x0C,  // 0x63 FF symbol
    0x0D,  // 0x64 CR symbol
    0x0A,  // 0x65 LF symbol
    0xF8,  // 0x66 degree sign
    0xF1,  // 0x67 plus/minus
    0x12,  // 0x68 NL symbol
    0x0B,  // 0x69 VT symbol
    0xD9,  // 0x6A lower-right corner
    0xBF,  // 0x6B upper-right corner
    0xDA,  // 0x6C upper-left corner
    0xC0,  // 0x6D lower-left corner
    0xC5,  // 0x6E crossing lines
    0xC4,  // 0x6F horizontal line, scan 1
    0xC4,  // 0x70 horizontal line, scan 3
    0xC4,  // 0x71 horizontal line, scan 5
    0xC4,  // 0x72 horizontal line, scan 7
    0xC4,  // 0x73 horizontal line, scan 9
    0xC3,  // 0x74 left tee
    0xB4,  // 0x75 right tee
    0xC1,  // 0x76 bottom tee
    0xC2,  // 0x77 top tee
    0xB3,  // 0x78 vertical line
    0xF3,  // 0x79 less than or equal
    0xF2,  // 0x7A greater than or equal
    0xE3,  // 0x7B pi
    0xD8,  // 0x7C not equal
    0x9C,  // 0x7D pound sign
    0x07,  // 0x7E centred dot
};

enum { kAscii = 0, kUnitedKingdom = 1, kSpecialGraphics = 2 };

// The byte drawn for each character in each set, by set code: ASCII draws
// it unchanged, the United Kingdom set draws '#' as the pound sign of code
// page 437 (0x9C), the special graphics set draws 0x5F to 0x7E from
// special_chars.
using CharMap = std::array<unsigned char, 256>;
constexpr std::array<CharMap, 3> charmaps = [] {
    std::array<CharMap, 3> t{};
    for (int set = 0; set < 3; ++set)
        for (int c = 0; c < 256; ++c)
            t[set][c] = static_cast<unsigned char>(c);
    t[kUnitedKingdom]['#'] = 0x9C;  // pound sign
    for (int c = 0x5F; c <= 0x7E; ++c)
        t[kSpecialGraphics][c] = special_chars[c - 0x5F];
    return t;
}();

// The set code a designating final character stands for, or -1.
int setcode(unsigned char final)
{
    switch (final) {
    case 'B': return kAscii;
    case 'A': return kUnitedKingdom;
    case '0': return kSpecialGraphics;
    default: return -1;
    }
}

int tabslimit() { return screenwid < 132 ? static_cast<int>(screenwid) : 132; }

}  // namespace

void ChrWrite(unsigned char chr)
{
    chr = charmaps[*GL][chr];

    // Insert mode opens a cell at the cursor; the row's last cell is lost.
    if (insertmode != 0 && cursx <= static_cast<int>(columns)) {
        StartScreen(cursy, cursx - 1);
        const unsigned int moving = columns - static_cast<unsigned int>(cursx);
        std::memmove(screen + 2, screen, moving * 2);
        scrchars = moving + 1;
        EndScreen();
    }

    if (cursx > static_cast<int>(screenwid)) {
        if (autowrap != 0) {
            ScrollUp();
            SetCurs(1, 0);
        } else {
            cursx = static_cast<int>(screenwid);
        }
    }

    // Logical columns beyond the display have no cells. A cursor that cannot
    // wrap (origin mode with the cursor outside the region refuses the wrap's
    // carriage return) goes on moving right; it stops at the last 16-bit
    // column instead of running round into the screen.
    if (cursx > static_cast<int>(columns)) {
        if (cursx < INT16_MAX)
            ++cursx;
        return;
    }
    DisplayChar(chr, cursy, cursx - 1);
}

void SetCharSet(int gset, unsigned char set)
{
    int* slot;
    switch (gset) {
    case 0: slot = &G0; break;
    case 1: slot = &G1; break;
    default: return;
    }
    const int code = setcode(set);
    if (code >= 0)
        *slot = code;
}

void MapCharSet(int charset)
{
    switch (charset) {
    case 0: GL = &G0; break;
    case 1: GL = &G1; break;
    default: break;
    }
}

void InitTabs()
{
    for (int k = 2; k <= 131; ++k)
        tabs[k - 1] = (k - 1) % 8 == 0 ? 1 : 0;
}

void DoTab()
{
    for (int k = cursx + 1; k <= tabslimit(); ++k) {
        if (tabs[k - 1] != 0) {
            SetCurs(k, 0);
            return;
        }
    }
}

void SetTabStop()
{
    if (cursx >= 1 && cursx <= 132)
        tabs[cursx - 1] = 1;
}

void ClearTabStop()
{
    if (cursx >= 1 && cursx <= 132)
        tabs[cursx - 1] = 0;
}

void ClearAllTabs() { std::memset(tabs, 0, sizeof tabs); }

}  // namespace koltra
