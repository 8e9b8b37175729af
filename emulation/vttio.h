// VT100 emulation: the byte-at-a-time interpreter of the host's stream.
#pragma once

#include <cstdint>

namespace koltra {

// Emulation settings.
extern uint16_t originmode;
extern uint16_t insertmode;
extern uint16_t autowrap;
extern uint16_t newline;
extern uint16_t cursorvisible;
extern uint16_t reversebackground;
extern uint16_t screenwid;
extern uint8_t log;  // 1: received bytes are logged

void VTInit();
void ConOut(unsigned char c);
void TransmitId();
void VTBell();

}  // namespace koltra
