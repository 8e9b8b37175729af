// Setup menus: minimal stand-in; every page returns at once.
#include "setup/vtsetup.h"

namespace koltra {

void TTSetup() {}
void VidSetup() {}
void KeySetup() {}
void VTSetup() {}
void FileSetup() {}

}  // namespace koltra
