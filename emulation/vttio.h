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

// The bell: VTBell starts its tone, BellChk (at every pass of the main loop)
// ends it once its time is over, BellOff ends it at once.
extern uint8_t bellsounding;  // 1 while the bell's tone sounds
void VTBell();
void BellChk();
void BellOff();

// The interpreter's states. `ttstate` points to the handler of the current
// one; ConOut calls it once per received byte.
using StateHandler = void (*)(uint8_t c);
extern StateHandler ttstate;

void atnrm(uint8_t c);      // normal
void atescf(uint8_t c);     // after ESC
void AnsiParse(uint8_t c);  // after ESC [
void ExtParse(uint8_t c);   // after ESC [ ?
void SetChar0(uint8_t c);   // after ESC (
void SetChar1(uint8_t c);   // after ESC )
void SetDouble(uint8_t c);  // after ESC #

// Mode numbers are the low 8 bits of a parameter; `mode` is 1 set, 0 reset.
void AnsiModeSet(int8_t c, int mode);
void ExtModeSet(int8_t c, int mode);

}  // namespace koltra
