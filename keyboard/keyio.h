// Keyboard: reading keys, the setup and exit hot keys, translation of PC
// keys into VT100 key sequences.
#pragma once

#include <cstdint>

namespace koltra {

// Keyboard settings.
extern uint8_t keyclick;
extern uint8_t backspace;
extern uint8_t applkeypad;

void KeyInit();
int ConChk();
uint16_t GetKey();
int DoKey();
void TransKey(uint16_t key);
int TransNumKey(uint16_t key);
int TransApplKey(uint16_t key);
void SendBksp();
void SetKeyPad(int mode);
void SetCursorKey(int mode);

}  // namespace koltra
