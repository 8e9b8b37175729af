// Setup menus: minimal stand-in; every page returns at once.
#include "setup/vtsetup.h"

namespace koltra {

const char modeline[80] = "F5-Communications  F6-Video  F7-Keyboard  F8-VT emulation  F9-File     F10-Exit";

void TTSetup() {}
void VidSetup() {}
void KeySetup() {}
void VTSetup() {}
void FileSetup() {}

}  // namespace koltra
