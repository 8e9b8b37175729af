// Screen: the terminal screen on the PC text display: adapter detection,
// display memory access, attributes and colours, cursor, scrolling region,
// erasing, character sets, tab stops.
#pragma once

#include <cstdint>

namespace koltra {

// Video settings.
extern uint8_t retracemode;  // 1: wait for retrace to avoid snow
extern uint8_t forecolor;
extern uint8_t backcolor;

extern unsigned char vidmode;  // BIOS video mode found at start-up; 7 = monochrome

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

// Stand-in terminal output until the full screen module lands.
void StandInWrite(unsigned char c);

}  // namespace koltra
