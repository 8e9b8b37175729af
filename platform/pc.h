// The PC services that the program's modules call: the video and keyboard
// BIOS, the DOS file, display-string and exit services, the speaker and the
// delay, interrupt vectors and the interrupt flag, I/O ports, far memory.
//
// This is the one interface between the program and the virtual PC. Each
// call is also a point at which the machine may deliver a pending hardware
// interrupt (when the interrupt flag is set), as a real processor would
// between two instructions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "regs.h"

// Software interrupts: 0x10 (video BIOS) and 0x16 (keyboard BIOS). Inline
// (services_inline.h): the screen calls the video BIOS for every character.
inline void int86(uint8_t intno, Regs& r);

// Keyboard BIOS shorthand: 0 waits for a key and removes it (INT 16h 00h);
// 1 returns the waiting key, left waiting, or 0 when there is none (01h).
inline uint16_t bioskey(int cmd);

// DOS display string (INT 21h 09h): prints `text` up to its '$' at the cursor.
void dos_display_string(const char* text);

// DOS file handles. Modes for dos_open; DOS_O_TEXT stores each LF written as
// CR LF, DOS_O_BINARY (the default) stores bytes unchanged.
enum : unsigned {
    DOS_O_RDONLY = 0x0000,
    DOS_O_WRONLY = 0x0001,
    DOS_O_RDWR = 0x0002,
    DOS_O_APPEND = 0x0008,  // every write goes to the current end of the file
    DOS_O_TEXT = 0x4000,
    DOS_O_BINARY = 0x8000,
};
// File attributes (dos_creat, dos_getfileattr).
enum : unsigned { DOS_FA_NORMAL = 0x00, DOS_FA_RDONLY = 0x01 };
int dos_open(const char* name, unsigned mode);      // existing file; handle or -1
int dos_creat(const char* name, unsigned attrib);   // create or truncate, binary; handle or -1
int dos_creatnew(const char* name, unsigned attrib);  // create, failing if the name exists (5Bh); handle or -1
int dos_getfileattr(const char* name, unsigned* attrib);  // 0 and its attributes, or -1: no such file
int dos_read(int handle, void* buf, unsigned n);    // bytes read, or -1 (not open for reading)
int dos_write(int handle, const void* buf, unsigned n);  // bytes of buf stored, or -1 (not open for writing)
int dos_close(int handle);                          // 0, or -1
int dos_rename(const char* from, const char* to);   // replaces `to` unless write-protected; 0, or -1
int dos_unlink(const char* name);                   // 0, or -1
// The standard handles. What is written on the standard error device is
// shown to the user outside the display and repeated when the program ends.
enum : int { DOS_STDERR = 2 };
// The extended error of the last file service that failed (INT 21h 59h).
enum : unsigned {
    DOS_E_FILE_NOT_FOUND = 0x02,
    DOS_E_PATH_NOT_FOUND = 0x03,
    DOS_E_TOO_MANY_OPEN = 0x04,
    DOS_E_ACCESS_DENIED = 0x05,
    DOS_E_GENERAL_FAILURE = 0x1F,  // a device error, or a file that may not be used
    DOS_E_DISK_FULL = 0x27,
    DOS_E_FILE_EXISTS = 0x50,
};
unsigned dos_exterror();

// Ends the program with `status`; open files are closed.
[[noreturn]] void dos_exit(int status);

// Speaker and busy wait.
void sound(unsigned hz);
void nosound();
void delay(unsigned ms);
// The BIOS timer: milliseconds since the machine started. A program that
// reads it waits for time to pass, not for a service: a pass of its main
// loop that did nothing else is an idle one all the same, and the world
// wakes it again within a millisecond (Machine::watching_timer).
unsigned long timer_ms();

// Interrupt vectors and the processor's interrupt flag.
InterruptHandler getvect(int n);
void setvect(int n, InterruptHandler handler);
inline void disable();
inline void enable();
// The processor's HLT: returns once an interrupt has been served or, failing
// that, something outside the PC has happened. A loop that waits for what an
// interrupt brings halts in its body, so that the lines go on delivering.
void halt();

// I/O ports.
inline uint8_t inportb(uint16_t port);
inline void outportb(uint16_t port, uint8_t value);

// Real-mode memory: a far pointer is a host pointer into the PC's first
// megabyte, so display memory at 0xB000/0xB800 and the BIOS data area at
// 0x0040 are reached through MK_FP.
using farptr = uint8_t*;
inline farptr MK_FP(uint16_t seg, uint16_t off);  // inline (services_inline.h)
// The segment and offset of a far pointer. A pointer that is not into the
// PC's memory has no far address: asking for one ends the run with a
// message on stderr (SIGABRT) rather than give an address of other bytes.
uint16_t FP_SEG(const uint8_t* p);
uint16_t FP_OFF(const uint8_t* p);
// `n` bytes of the program's data segment, zero-filled and kept for the
// whole run. Module data whose far address the program takes (a source or
// destination of movedata) lives here, in the PC's memory, as all of a DOS
// program's data does. Apart from the far heap; the 64 KiB running out ends
// the run as FP_SEG does.
farptr data_segment(unsigned n);
farptr farmalloc(unsigned long n);  // nullptr when no memory is left
void movedata(uint16_t srcseg, uint16_t srcoff, uint16_t dstseg, uint16_t dstoff, size_t n);

// The services the program calls for every byte or character (the
// interrupt flag, the ports, the key check, the video BIOS, MK_FP) are
// inline: with nothing due they cost a few instructions.
#include "machine.h"
