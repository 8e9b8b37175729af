// Serial port driver: COM1 or COM2 through the 8250 UART, received bytes by
// interrupt into a 1024-byte ring, XON/XOFF pacing of the host.
#pragma once

#include <cstdint>

namespace koltra {

// Communications settings.
extern uint16_t port;      // 1 = COM1, 2 = COM2
extern uint16_t speed;     // bit/s, one of the 14 rates of the divisor table
extern char parity[5];     // "NONE", "EVEN" or "ODD"
extern uint16_t databits;  // 5 to 8
extern uint16_t stopbits;  // 1 or 2

void TTInit();
int ttopen();
int ttclose();
int ttchk();
int ttinc();
int ttpeek();
void ttoc(uint8_t c);
void ttflui();

// Bytes dropped because the ring was full (a host that ignores XOFF).
unsigned long ttlost();

}  // namespace koltra
