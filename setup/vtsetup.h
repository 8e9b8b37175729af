// Setup menus: the five full-screen setup pages.
#pragma once

namespace koltra {

// The legend of the function keys on the display's top row.
extern const char modeline[80];

void TTSetup();
void VidSetup();
void KeySetup();
void VTSetup();
void FileSetup();

}  // namespace koltra
