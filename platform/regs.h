// Processor registers passed to and from a software interrupt, and the
// byte halves of a 16-bit register.
#pragma once

#include <cstdint>

struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    uint16_t si = 0, di = 0, es = 0;
    bool zf = false;  // zero flag on return (INT 16h 01h: set when no key)
};

inline uint8_t hibyte(uint16_t w) { return static_cast<uint8_t>(w >> 8); }
inline uint8_t lobyte(uint16_t w) { return static_cast<uint8_t>(w & 0xFF); }
inline uint16_t makeword(uint8_t hi, uint8_t lo) { return static_cast<uint16_t>((hi << 8) | lo); }
