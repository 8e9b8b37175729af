// Setup menus: the five full-screen setup pages.
#pragma once

namespace koltra {

void TTSetup();
void VidSetup();
void KeySetup();
void VTSetup();
void FileSetup();

}  // namespace koltra
