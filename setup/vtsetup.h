// Setup menus: the five full-screen setup pages.
#pragma once

namespace koltra {

// The legend of the function keys on the display's top row.
extern const char modeline[80];

// Saves the display and draws a page's frame: `title` on the reverse title
// row, the rest cleared, the leave hint on the bottom row.
void StartSetup(const char* title);

// The pages, run by the hot keys F5 to F9 until ESC or F10.
void TTSetup();    // Communications
void VidSetup();   // Video
void KeySetup();   // KeyBoard
void VTSetup();    // Emulation
void FileSetup();  // File

}  // namespace koltra
