#include "machine.h"

#include <climits>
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
    com1.on_irq(irq_changed, this);
    com2.on_irq(irq_changed, this);
    com1.on_attention(&attention_);
    com2.on_attention(&attention_);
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

void Machine::irq_changed(void* machine, int irq, bool level)
{
    Machine& m = *static_cast<Machine*>(machine);
    m.pic.set_line(irq, level);
    m.attention_.raise();
}

Machine::~Machine()
{
    if (current_ == this)
        current_ = nullptr;
}

uint64_t Machine::now_ms() const { return world_ ? world_->now_ms() : 0; }

void Machine::wait_point()
{
    ++calls_since_check_;
    if (world_)
        world_->tick(*this);
    deliver(true);
}

void Machine::serve() { deliver(false); }

void Machine::deliver(bool wait)
{
    attention_.raised = false;
    if (attention_.blocked) {
        attention_.kept = true;
        return;
    }
    dispatch();
    if (wait)
        polled_ = false;
    feed(com1, wait);
    feed(com2, wait);
}

void Machine::feed(Uart& u, bool wait)
{
    SerialEnd* end = u.end();
    if (!end)
        return;
    if (!wait && !u.receive_interrupts()) {
        polled_ = polled_ || (u.can_receive() && end->has_byte());
        return;
    }
    while (u.can_receive() && end->has_byte()) {
        u.receive(end->take_byte());
        dispatch();
    }
}

void Machine::dispatch()
{
    while (if_ && !in_handler_) {
        const int v = pic.acknowledge();
        if (v < 0)
            return;
        ++interrupts_;
        // The processor clears IF on entry; IRET restores the flags.
        if_ = false;
        in_handler_ = true;
        attention_.block(true);
        if (InterruptHandler h = vectors_[v])
            h();
        in_handler_ = false;
        if_ = true;
        attention_.block(false);
    }
}

uint8_t Machine::in(uint16_t port)
{
    service_point();
    if (com1.decodes(port))
        return read_uart(com1, port);
    if (com2.decodes(port))
        return read_uart(com2, port);
    if (port == Pic::kCommandPort || port == Pic::kMaskPort)
        return pic.read(port);
    if (display.decodes(port))
        return display.read_port(port);
    return 0xFF;  // nothing on the bus answers
}

uint8_t Machine::read_uart(Uart& u, uint16_t port)
{
    const uint8_t v = u.read(port);
    // THRE is low only while the end takes no more bytes; a program that
    // finds it so waits for it, and the world waits with it.
    if (port - u.base() == UART_LSR && !(v & LSR_THRE) && world_)
        world_->stalled(*this);
    return v;
}

void Machine::out(uint16_t port, uint8_t value)
{
    service_point();
    if (com1.decodes(port))
        com1.write(port, value);
    else if (com2.decodes(port))
        com2.write(port, value);
    else if (port == Pic::kCommandPort || port == Pic::kMaskPort) {
        pic.write(port, value);
        attention_.raise();  // an end of interrupt or an unmasked line may let a request through
    }
    else if (display.decodes(port))
        display.write_port(port, value);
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

bool Machine::key_waiting(uint16_t& code)
{
    if (world_)
        world_->tick(*this);
    const uint64_t delivered = interrupts_;
    if (attention_.raised || polled_)
        deliver(true);
    const bool busy = calls_since_check_ > 0 || interrupts_ != delivered;
    calls_since_check_ = 0;
    if (keyboard.empty() && !busy) {
        if (world_)
            world_->idle(*this);
        if (attention_.raised || polled_)
            deliver(true);
    }
    if (keyboard.empty())
        return false;
    code = keyboard.peek();
    return true;
}

uint16_t Machine::key_read()
{
    // A key already waiting is taken without a wait.
    if (!keyboard.empty())
        return keyboard.pop();
    for (;;) {
        wait_point();
        if (!keyboard.empty())
            return keyboard.pop();
        if (world_)
            world_->idle(*this);
        else
            std::abort();  // nothing could ever press a key
    }
}

void Machine::display_string(const char* text)
{
    service_point();
    for (const char* p = text; *p != '$'; ++p) {
        console_.push_back(*p);
        display.teletype(static_cast<uint8_t>(*p));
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
    wait_point();
    if (interrupts_ == delivered && world_)
        world_->idle(*this);
    wait_point();
}

}  // namespace pc
