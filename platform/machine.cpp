#include "machine.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace pc {

namespace {

// The BIOS's own handler for a hardware interrupt that no program claimed:
// it only ends the interrupt at the PIC.
void bios_default_irq() { outportb(Pic::kCommandPort, Pic::kEoi); }

}  // namespace

void Machine::no_machine()
{
    std::abort();  // a service was called with no machine running
}

Machine::Machine(const MachineConfig& config)
    : display(mem, config.video), disk(config.dir)
{
    mem.set_heap_limit(static_cast<uint32_t>(config.far_memory));
    for (int v = Pic::kVectorBase; v < Pic::kVectorBase + 8; ++v)
        vectors_[v] = bios_default_irq;
    record_ = config.record;
    com1.record_accesses(config.record);
    com2.record_accesses(config.record);
    speaker.record(config.record);
    display.on_bell([this] {
        // The BIOS's beep for BEL: a short tone of about 900 Hz.
        speaker.set(now_ms(), 896);
        delay(125);
        speaker.set(now_ms(), 0);
    });
}

Machine::~Machine()
{
    if (current_ == this)
        current_ = nullptr;
}

uint64_t Machine::now_ms() const { return world_ ? world_->now_ms() : 0; }

void Machine::wait_point()
{
    called_ = true;
    if (world_)
        world_->tick(*this);
    deliver(true);
}

void Machine::serve() { deliver(false); }

// Inline: the feed loop runs it for every received byte.
[[gnu::always_inline]] inline void Machine::dispatch()
{
    while (if_ && !sender_.in_handler) {
        const int v = pic.acknowledge();
        if (v < 0)
            return;
        ++interrupts_;
        // The processor clears IF on entry; IRET restores the flags. The
        // machine is delivering (deliver blocks the flag) all the while.
        if_ = false;
        sender_.in_handler = true;
        if (InterruptHandler h = vectors_[v])
            h();
        sender_.in_handler = false;
        if_ = true;
        attention_.block(true);
    }
}

void Machine::deliver(bool wait)
{
    // What becomes due while the machine delivers (a request the handler
    // let through, room for the next byte) is kept for another pass rather
    // than sending every service point of the handlers down the slow path.
    if (!attention_.begin_delivery())
        return;
    do {
        dispatch();
        if (wait)
            polled_ = false;
        feed(com1, wait);
        feed(com2, wait);
    } while (attention_.take_kept());
    attention_.end_delivery();
}

void Machine::feed(Uart& u, bool wait)
{
    Line* line = u.attached();
    if (!line)
        return;
    if (!wait && !u.receive_interrupts()) {
        polled_ = polled_ || (u.can_receive() && line->has_byte());
        return;
    }
    while (u.can_receive() && line->has_byte()) {
        u.receive(line->take_byte());
        dispatch();
    }
}

uint8_t Machine::in_other(uint16_t port)
{
    if (port == Pic::kCommandPort || port == Pic::kMaskPort)
        return pic.read(port);
    if (display.decodes(port)) {
        const uint8_t value = display.read_port(port);
        // The CGA status reads show whether a retrace wait waited.
        if (record_ && port == Display::kCgaStatus)
            note_line("in 3DA %02X", value);
        return value;
    }
    return 0xFF;  // nothing on the bus answers
}

void Machine::note_out(uint16_t port, uint8_t value) { note_line("out %03X %02X", port, value); }

void Machine::note_line(const char* format, ...)
{
    char line[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    note(line);
}

void Machine::keyboard_bios(Regs& r)
{
    const uint8_t fn = hibyte(r.ax);
    if (fn == 0x00 || fn == 0x10) {
        r.ax = key_read();
    } else if (fn == 0x01 || fn == 0x11) {
        uint16_t code = 0;
        r.zf = !key_waiting(code);
        if (!r.zf)
            r.ax = code;
    }
}

void Machine::idle_for_key()
{
    if (world_)
        world_->idle(*this);
    if (attention_.raised() || polled_)
        deliver(true);
}

uint16_t Machine::key_read()
{
    // A key already waiting is taken without a wait.
    if (!keyboard.empty())
        return read_key();
    watching_timer_ = false;  // it waits for a key now
    for (;;) {
        wait_point();
        if (!keyboard.empty())
            return read_key();
        if (world_)
            world_->idle(*this);
        else
            std::abort();  // nothing could ever press a key
    }
}

uint16_t Machine::read_key()
{
    const uint16_t code = keyboard.pop();
    // A Ctrl-Q typed is the host's XON, even while the program holds the
    // host back.
    sender_.key_xon = lobyte(code) == 0x11;
    return code;
}

void Machine::display_string(const char* text)
{
    service_point();
    for (const char* p = text; *p != '$'; ++p) {
        console_.push_back(*p);
        display.teletype(static_cast<uint8_t>(*p));
    }
}

void Machine::standard_error(const char* text, unsigned n)
{
    for (unsigned i = 0; i < n; ++i) {
        if (text[i] == '\r')
            continue;
        if (text[i] != '\n') {
            error_line_.push_back(text[i]);
            continue;
        }
        std::string line = std::move(error_line_);
        error_line_.clear();
        if (const std::string f = disk.failure(); !f.empty())
            line += " (" + f + ")";
        errors_.push_back(line);
        if (world_)
            world_->message(line);
    }
}

void Machine::exit(int status)
{
    disk.close_all();
    speaker.set(now_ms(), 0);
    throw ProgramExit{status};
}

void Machine::delay(unsigned ms)
{
    wait_point();
    if (world_)
        world_->delay(*this, ms);
    wait_point();
}

void Machine::halt()
{
    // Only when the wait point brought no interrupt does the world wait for
    // something to happen.
    const uint64_t delivered = interrupts_;
    watching_timer_ = false;  // it waits for an interrupt now
    wait_point();
    if (interrupts_ == delivered && world_)
        world_->idle(*this);
    wait_point();
}

}  // namespace pc
