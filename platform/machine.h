// The virtual PC: the devices, the processor's interrupt state, and the
// points at which the program meets the world outside.
//
// Principles of operation. The program runs on the calling thread. Every
// service it calls through pc.h is a service point: the machine moves bytes
// from the lines' ends into the UARTs and, while the interrupt flag is set,
// runs the handlers of pending interrupt requests, one request at a time and
// never nested. The keyboard check of the main loop marks the passes of the
// loop; a pass in which the program called no other service did nothing, and
// the machine hands control to the world, which may wait there for a key, a
// byte or the next frame (World::idle). Waits inside services (a key read, a
// delay) and the program's own wait loops, which halt until the next
// interrupt, are handed to the world the same way.
//
// A service point with nothing due costs one test: the attention flag. The
// UARTs raise it when their interrupt line or their room for a byte changes,
// the ends when they may have a byte, the machine itself on writes to the
// PIC; only then does the point take the slow path, which delivers what is
// due and lowers the flag. What was due while delivery was impossible (the
// interrupt flag clear, a handler running) raises the flag again as soon as
// it is possible. The world ticks
// at the key check, at the wait points and when the program finds a
// transmitter that cannot send (only the world can drain its end).
//
// An end's bytes reach a UART as fast as it takes them while its receive
// interrupt is enabled. Without it (a program that polls, or one still
// opening its port, whose read of RBR would throw a byte away) they arrive
// only at the key check and the wait points.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/disk.h"
#include "devices/display.h"
#include "devices/keyboard.h"
#include "devices/memory.h"
#include "devices/pic.h"
#include "devices/speaker.h"
#include "devices/uart.h"
#include "pc.h"

namespace pc {

class Machine;

// What lies outside the PC: the user's terminal, the ends of the lines, time.
class World {
public:
    virtual ~World() = default;
    // Called at service points; must cost next to nothing when nothing is due.
    virtual void tick(Machine&) {}
    // The program did nothing in its last pass, or waits for a key or an
    // interrupt: wait for something to happen (or end the run, in a test).
    virtual void idle(Machine&) = 0;
    virtual uint64_t now_ms() = 0;
    // Let `ms` milliseconds pass; Machine::wait_point() keeps the lines served.
    virtual void delay(Machine&, unsigned ms) = 0;
    // The program found a transmitter that cannot send (its end takes no
    // more bytes) and waits for it: wait until an end may take bytes again.
    virtual void stalled(Machine&) {}
};

// Thrown by the DOS exit service to leave the program; the boot code or the
// test harness that started the program catches it.
struct ProgramExit {
    int status;
};

struct MachineConfig {
    VideoConfig video;
    std::string dir = ".";            // the program's current directory
    unsigned long far_memory = 0x70000;  // bytes the far heap can hand out
    bool record = false;              // keep register accesses and tones for tests
};

class Machine {
public:
    explicit Machine(const MachineConfig& config);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // The machine the pc.h services act on.
    static Machine& current()
    {
        if (!current_) [[unlikely]]
            no_machine();
        return *current_;
    }
    static void set_current(Machine* m) { current_ = m; }

    void set_world(World* w) { world_ = w; }
    World* world() const { return world_; }

    Memory mem;
    Pic pic;
    Uart com1{0x3F8, 4};
    Uart com2{0x2F8, 3};
    Display display;
    KeyboardBuffer keyboard;
    Speaker speaker;
    Disk disk;

    // Services behind pc.h.
    void service_point()
    {
        ++calls_since_check_;
        if (attention_.raised) [[unlikely]]
            serve();
    }
    void wait_point();  // a service point inside a wait: the world ticks too
    uint8_t in(uint16_t port);
    void out(uint16_t port, uint8_t value);
    // Software interrupts. The video BIOS's answer is inline: the program
    // calls it for every character it writes.
    [[gnu::always_inline]] void int86(uint8_t intno, Regs& r)
    {
        if (intno == 0x16) {
            keyboard_bios(r);
            return;
        }
        service_point();
        if (intno == 0x10)
            display.int10(r);
    }
    bool key_waiting(uint16_t& code);  // INT 16h 01h
    uint16_t key_read();                // INT 16h 00h
    void display_string(const char* text);
    [[noreturn]] void exit(int status);
    void delay(unsigned ms);
    void halt();  // the program waits for an interrupt: a wait point
    void set_interrupts(bool on)
    {
        if (on) {
            if_ = true;
            attention_.block(in_handler_);
            service_point();
        } else {
            service_point();
            if_ = false;
            attention_.block(true);
        }
    }
    bool interrupts_enabled() const { return if_; }
    InterruptHandler vector(int n) const { return vectors_[n & 0xFF]; }
    void set_vector(int n, InterruptHandler h) { vectors_[n & 0xFF] = h; }
    bool in_handler() const { return in_handler_; }
    uint64_t now_ms() const;

    // The services the program called, in order, when recording (tests).
    const std::vector<std::string>& trace() const { return trace_; }
    void note(const std::string& what)
    {
        if (record_)
            trace_.push_back(what);
    }
    bool recording() const { return record_; }

    // What the DOS display-string service printed, in order.
    const std::string& console() const { return console_; }
    // Interrupts delivered since start.
    uint64_t interrupts_delivered() const { return interrupts_; }
    // Block moves (movedata) since start, and the bytes they moved: the
    // screen writes a run of host text as one.
    uint64_t block_moves() const { return moves_; }
    uint64_t bytes_moved() const { return moved_; }
    void count_move(size_t n)
    {
        ++moves_;
        moved_ += n;
    }

private:
    [[noreturn]] static void no_machine();
    static void irq_changed(void* machine, int irq, bool level);
    void serve();                     // the slow path of a service point
    void keyboard_bios(Regs& r);      // INT 16h
    void deliver(bool wait = false);  // lowers the flag; requests and bytes, while possible
    uint8_t read_uart(Uart& u, uint16_t port);
    void feed(Uart& u, bool wait);
    void dispatch();

    static inline Machine* current_ = nullptr;
    World* world_ = nullptr;
    Attention attention_;
    bool polled_ = false;    // bytes wait for a UART without receive interrupts
    bool if_ = true;
    bool in_handler_ = false;
    std::array<InterruptHandler, 256> vectors_{};
    unsigned long calls_since_check_ = 0;
    uint64_t interrupts_ = 0;
    uint64_t moves_ = 0, moved_ = 0;
    std::string console_;
    bool record_ = false;
    std::vector<std::string> trace_;
};

// The trace line of a software interrupt (recording only).
void note_int86(Machine& m, uint8_t intno, uint16_t ax);

}  // namespace pc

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
