// Screen: the terminal screen on the PC text display.
#pragma once

#include <cstdint>

namespace koltra {

// Video settings.
extern uint8_t retracemode;  // 1: wait for retrace to avoid snow
extern uint8_t forecolor;
extern uint8_t backcolor;

extern unsigned char vidmode;  // BIOS video mode found at start-up

void VidInit();

// Stand-in terminal output until the full screen module lands.
void StandInWrite(unsigned char c);

}  // namespace koltra
