// The inline services of pc.h: the interrupt flag, the I/O ports and the
// keyboard check. The receive handler and the main loop call them for every
// byte, so their usual case (nothing due, a UART register, no key) is
// compiled into the caller; the rest is the machine's out-of-line slow path.
// pc.h and machine.h include each other's halves in either order: whichever
// comes first, both are complete before these definitions.
#pragma once

#include "machine.h"
#include "pc.h"

[[gnu::always_inline]] inline void disable() { pc::Machine::current().set_interrupts(false); }
[[gnu::always_inline]] inline void enable() { pc::Machine::current().set_interrupts(true); }

[[gnu::always_inline]] inline uint8_t inportb(uint16_t port) { return pc::Machine::current().in(port); }

[[gnu::always_inline]] inline void outportb(uint16_t port, uint8_t value)
{
    pc::Machine& m = pc::Machine::current();
    if (m.recording()) [[unlikely]]
        m.note_out(port, value);
    m.out(port, value);
}

// INT 16h through its shorthand; the key check (01h) runs at every pass of
// the main loop.
[[gnu::always_inline]] inline uint16_t bioskey(int cmd)
{
    pc::Machine& m = pc::Machine::current();
    if (cmd == 1) {
        uint16_t code = 0;
        return m.key_waiting(code) ? code : 0;
    }
    Regs r;
    r.ax = makeword(static_cast<uint8_t>(cmd), 0);
    m.int86(0x16, r);
    return r.ax;
}

// Always inline: with the call's registers known where it is made, the video
// BIOS's answer to a set-cursor or get-buffer call folds into a few stores.
[[gnu::always_inline]] inline void int86(uint8_t intno, Regs& r)
{
    pc::Machine& m = pc::Machine::current();
    if (m.recording() && intno != 0x16) [[unlikely]]
        pc::note_int86(m, intno, r.ax);
    m.int86(intno, r);
}

inline farptr MK_FP(uint16_t seg, uint16_t off) { return pc::Machine::current().mem.at(seg, off); }
