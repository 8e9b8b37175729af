// Screen: the terminal screen on the PC text display: adapter detection,
// display memory access, attributes and colours, cursor, scrolling region,
// erasing, character sets, tab stops.
#pragma once

#include <cstdint>

namespace koltra {

// Video settings.
extern uint8_t retracemode;  // 1: wait for retrace to avoid snow
extern uint8_t forecolor;    // the colours chosen on the Video page or read
extern uint8_t backcolor;    // from the setup file
// The colours the terminal screen is drawn in: the chosen ones, or those a
// host selected since.
extern uint8_t screenforecolor;
extern uint8_t screenbackcolor;

extern unsigned char vidmode;  // BIOS video mode found at start-up; 7 = monochrome

// Geometry, fixed by VidInit: `lines` rows of `columns` cells; the terminal
// screen is display rows `screentop` (1) to `screenbot` (24).
extern unsigned int columns;
extern unsigned int lines;
extern unsigned char screentop;
extern unsigned char screenbot;

// The cursor: logical column 1 to `screenwid` (`screenwid` + 1 after a
// character in the last column), display row 1 to 24.
extern int cursx;
extern int cursy;

// The scrolling region, display rows.
extern unsigned char scrolltop;
extern unsigned char scrollbot;

// Attributes: the screen's normal attribute (erase and scroll fill), the
// mode line's and setup pages' plain and reverse attributes, and the one
// written with terminal characters.
extern unsigned char scbattr;
extern unsigned char att_normal;
extern unsigned char att_reverse;
extern unsigned char curattr;
extern unsigned char video_state;  // 1 while curattr holds exchanged colours

// Character sets: the two slots (0 ASCII, 1 United Kingdom, 2 special
// graphics) and the one in use.
extern int G0;
extern int G1;
extern int* GL;

// The saved cursor.
struct SaveCursorStruct {
    int cursx;
    int cursy;
    int* GL;
    int G0;
    int G1;
    int mode;  // originmode
};
extern SaveCursorStruct save;

// Tab stops: tabs[k - 1] is 1 when logical column k (1 to 132) has a stop.
extern unsigned char tabs[132];

// The current write position of a batch (StartScreen ... EndScreen): the
// real display memory or a multitasker's shadow buffer. Whoever writes a
// batch advances it byte by byte, character then attribute.
extern uint8_t* screen;

// Display surface and video adapter.
void VidInit();
void StartScreen(int row, int col);
void EndScreen();
void WriteOneChar(unsigned char c, int row, int col);
void DisplayChar(unsigned char c, int row, int col);
void PosCurs();
void SaveScreen();
void RestoreScreen();
int vtprintf(int row, int col, int reverse, const char* strformat, ...)
    __attribute__((format(printf, 4, 5)));

// Attributes and colours.
void BrkAtt(unsigned char attribute);
unsigned char AddAtt();
void SetVattr(unsigned char attr);
void AddVattr(unsigned char attr);
void SubVattr(unsigned char attr);
void SetColor();
void SetScreenColor();
void SetBackGround(int mode);

// Cursor, scrolling region and erasing.
void SetCurs(int col, int row);
void SetRelCurs(int col, int row);
void SetScroll(int top, int bottom);
void ScrollUp();
void ScrollDown();
void IndexUp();
void IndexDown();
void ClearScreen();
void ClearEOS();
void ClearBOS();
void ClearEOL();
void ClearBOL();
void ClearBox(unsigned char left, unsigned char top, unsigned char right, unsigned char bottom,
              unsigned char attr);
void SaveCursor();
void RestoreCursor();
void SetCursorVisibility(int mode);
void SetScreenWidth(int width);

// Character writing, character sets and tab stops.
void ChrWrite(unsigned char chr);
void SetCharSet(int gset, unsigned char set);
void MapCharSet(int charset);
void InitTabs();
void DoTab();
void SetTabStop();
void ClearTabStop();
void ClearAllTabs();

}  // namespace koltra
