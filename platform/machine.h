// The virtual PC: the devices, the processor's interrupt state, and the
// points at which the program meets the world outside.
//
// Principles of operation: every service the program calls is a service
// point, where the machine does what is due.
// - The program runs on the calling thread; every service it calls through
//   pc.h is a service point.
// - At a service point the machine moves bytes from the lines into the
//   UARTs and, while the interrupt flag is set, runs the handlers of pending
//   requests, one at a time and never nested.
// - The keyboard check marks the passes of the main loop. A pass that called
//   no other service did nothing, and the machine hands control to the
//   world, which may wait there for a key, a byte or the next frame
//   (World::idle).
// - Waits inside services (a key read, a delay) and the program's own wait
//   loops, which halt until the next interrupt, go to the world the same way.
// - The world ticks at the key check, at the wait points, and when the
//   program finds a transmitter that cannot send (only the world can drain
//   its line).
//
// A service point with nothing due costs one test: the attention flag
// (attention.h).
// - The services a received byte passes through (the ports, the interrupt
//   flag, the key check, the video BIOS) are inline (services_inline.h), so
//   that the test is compiled into the program's own code.
// - The UARTs raise the flag when their interrupt line rises or their room
//   for a byte changes; the lines when they may have a byte; the machine when
//   a write to the PIC outside a handler lets a request through (after a
//   handler the delivery looks for one anyway).
// - Only then does a point take the slow path, which delivers what is due
//   and lowers the flag.
// - What was due while delivery was impossible (the interrupt flag clear, a
//   handler running) raises the flag again as soon as it is possible.
// - While the slow path delivers, the flag is held: what becomes due
//   meanwhile makes it deliver once more before it returns, and the
//   handlers' own service points stay on the fast path.
//
// Who writes to THR is told to the UARTs (Sender): the program's receive
// handler, or its main line with the key it has just read, so that a line
// can tell the program's pacing XOFF and XON from a typed Ctrl-S or Ctrl-Q.
//
// A line's bytes reach a UART from the window the line offers into its own
// buffer (Line), without a call per byte.
// - While the UART's receive interrupt is enabled, as fast as it takes them.
// - Without it (a program that polls, or one still opening its port, whose
//   read of RBR would throw a byte away), only at the key check and the wait
//   points.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "attention.h"
#include "devices/disk.h"
#include "devices/display.h"
#include "devices/keyboard.h"
#include "devices/memory.h"
#include "devices/pic.h"
#include "devices/speaker.h"
#include "devices/uart.h"
#include "regs.h"

namespace pc {

class Machine;

// What lies outside the PC: the user's terminal, the ends of the lines, time.
class World {
public:
    virtual ~World() = default;
    // Called at service points. A world with nothing to do at most of them
    // says how many to pass over (ticks_to_skip_), and those cost one test;
    // the others run on_tick.
    void tick(Machine& m)
    {
        if (ticks_to_skip_ != 0) [[likely]] {
            --ticks_to_skip_;
            return;
        }
        on_tick(m);
    }
    // The program did nothing in its last pass, or waits for a key or an
    // interrupt: wait for something to happen (or end the run, in a test).
    virtual void idle(Machine&) = 0;
    virtual uint64_t now_ms() = 0;
    // Let `ms` milliseconds pass; Machine::wait_point() keeps the lines served.
    virtual void delay(Machine&, unsigned ms) = 0;
    // The program found a transmitter that cannot send (its end takes no
    // more bytes) and waits for it: wait until an end may take bytes again.
    virtual void stalled(Machine&) {}
    // A line the program wrote on its standard error device: the user is
    // told where it does not disturb the display.
    virtual void message(const std::string&) {}

protected:
    // The world's own work at a tick; must cost next to nothing when nothing
    // is due.
    virtual void on_tick(Machine&) {}
    // The ticks to pass over before the next on_tick; 0 (as it starts) runs
    // it at the next one.
    unsigned ticks_to_skip_ = 0;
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
    Uart com1{0x3F8, 4, pic, attention_, sender_};
    Uart com2{0x2F8, 3, pic, attention_, sender_};
    Display display;
    KeyboardBuffer keyboard;
    Speaker speaker;
    Disk disk;

    // Services behind pc.h.
    [[gnu::always_inline]] void service_point()
    {
        called_ = true;
        if (attention_.raised()) [[unlikely]]
            serve();
    }
    void wait_point();  // a service point inside a wait: the world ticks too
    [[gnu::always_inline]] uint8_t in(uint16_t port)
    {
        service_point();
        if (com1.decodes(port))
            return com1.is_rbr(port) ? com1.read_rbr() : read_uart(com1, port);
        if (com2.decodes(port))
            return com2.is_rbr(port) ? com2.read_rbr() : read_uart(com2, port);
        return in_other(port);
    }
    [[gnu::always_inline]] void out(uint16_t port, uint8_t value)
    {
        service_point();
        if (port == Pic::kCommandPort || port == Pic::kMaskPort) {
            pic.write(port, value);
            // An end of interrupt or an unmasked line may let a request
            // through; inside a handler the delivery looks again when it
            // returns.
            if (!sender_.in_handler && pic.pending_vector() >= 0)
                attention_.raise();
        } else if (com1.decodes(port)) {
            com1.write(port, value);
        } else if (com2.decodes(port)) {
            com2.write(port, value);
        } else if (display.decodes(port)) {
            display.write_port(port, value);
        }
    }
    void note_out(uint16_t port, uint8_t value);  // the trace line of an OUT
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
    // INT 16h 01h. The world ticks; a pass of the main loop in which the
    // program called no other service and no interrupt came is idle.
    [[gnu::always_inline]] bool key_waiting(uint16_t& code)
    {
        if (world_)
            world_->tick(*this);
        const uint64_t delivered = interrupts_;
        if (attention_.raised() || polled_)
            deliver(true);
        const bool busy = called_ || interrupts_ != delivered;
        called_ = false;
        watching_timer_ = timer_read_;
        timer_read_ = false;
        if (keyboard.empty()) {
            if (busy)
                return false;
            idle_for_key();
            if (keyboard.empty())
                return false;
        }
        code = keyboard.peek();
        return true;
    }
    uint16_t key_read();                // INT 16h 00h
    void display_string(const char* text);
    void standard_error(const char* text, unsigned n);
    [[noreturn]] void exit(int status);
    void delay(unsigned ms);
    void halt();  // the program waits for an interrupt: a wait point
    void set_interrupts(bool on)
    {
        if (on) {
            if_ = true;
            attention_.block(sender_.in_handler);
            service_point();
        } else {
            service_point();
            if_ = false;
            attention_.block(true);
        }
    }
    // The BIOS timer (timer_ms). Reading it is a service point that does
    // not make the pass a busy one: the program waits for time to pass.
    uint64_t read_timer()
    {
        timer_read_ = true;
        if (attention_.raised()) [[unlikely]]
            serve();
        return now_ms();
    }
    // The program read the timer in its last pass of the main loop: an idle
    // world must not wait for more than a millisecond.
    bool watching_timer() const { return watching_timer_; }
    bool interrupts_enabled() const { return if_; }
    InterruptHandler vector(int n) const { return vectors_[n & 0xFF]; }
    void set_vector(int n, InterruptHandler h) { vectors_[n & 0xFF] = h; }
    bool in_handler() const { return sender_.in_handler; }
    uint64_t now_ms() const;

    // The services the program called, in order, when recording (tests).
    const std::vector<std::string>& trace() const { return trace_; }
    void note(const std::string& what)
    {
        if (record_)
            trace_.push_back(what);
    }
    bool recording() const { return record_; }
    void note_line(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // What the DOS display-string service printed, in order.
    const std::string& console() const { return console_; }
    // The lines the program wrote on its standard error device, each with
    // the file and the reason of the file service that had just failed.
    const std::vector<std::string>& errors() const { return errors_; }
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
    void serve();                     // the slow path of a service point
    void idle_for_key();              // an idle pass: the world waits
    void keyboard_bios(Regs& r);      // INT 16h
    uint16_t read_key();              // takes the key from the buffer
    void deliver(bool wait = false);  // lowers the flag; requests and bytes, while possible
    uint8_t read_uart(Uart& u, uint16_t port)
    {
        const uint8_t v = u.read(port);
        // THRE is low only while the end takes no more bytes; a program that
        // finds it so waits for it, and the world waits with it.
        if (port - u.base() == UART_LSR && !(v & LSR_THRE) && world_) [[unlikely]]
            world_->stalled(*this);
        return v;
    }
    uint8_t in_other(uint16_t port);  // the PIC, the display, an empty bus
    void feed(Uart& u, bool wait);
    void dispatch();

    static inline Machine* current_ = nullptr;
    World* world_ = nullptr;
    Attention attention_;
    Sender sender_;  // who writes THR, for the UARTs
    bool polled_ = false;    // bytes wait for a UART without receive interrupts
    bool if_ = true;
    std::array<InterruptHandler, 256> vectors_{};
    bool called_ = false;  // a service was called since the last key check
    bool timer_read_ = false;      // the timer was read since the last key check
    bool watching_timer_ = false;  // ... and before it
    uint64_t interrupts_ = 0;
    uint64_t moves_ = 0, moved_ = 0;
    std::string console_;
    std::string error_line_;  // the standard error's line not yet ended
    std::vector<std::string> errors_;
    bool record_ = false;
    std::vector<std::string> trace_;
};

// The trace line of a software interrupt (recording only).
void note_int86(Machine& m, uint8_t intno, uint16_t ax);

}  // namespace pc

#include "services_inline.h"
