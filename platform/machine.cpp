#include "machine.h"

#include <climits>
#include <cstdlib>

namespace pc {

namespace {

Machine* g_current = nullptr;

constexpr int kWaitShare = 64;  // bytes a paced line hands over at one wait point

// The BIOS's own handler for a hardware interrupt that no program claimed:
// it only ends the interrupt at the PIC.
void bios_default_irq() { outportb(Pic::kCommandPort, Pic::kEoi); }

}  // namespace

Machine& Machine::current()
{
    if (!g_current)
        std::abort();  // a service was called with no machine running
    return *g_current;
}

void Machine::set_current(Machine* m) { g_current = m; }

Machine::Machine(const MachineConfig& config)
    : display(mem, config.video), disk(config.dir)
{
    mem.set_heap_limit(static_cast<uint32_t>(config.far_memory));
    for (int v = Pic::kVectorBase; v < Pic::kVectorBase + 8; ++v)
        vectors_[v] = bios_default_irq;
    com1.on_irq([this](bool level) { pic.set_line(com1.irq(), level); });
    com2.on_irq([this](bool level) { pic.set_line(com2.irq(), level); });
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
    if (g_current == this)
        g_current = nullptr;
}

uint64_t Machine::now_ms() const { return world_ ? world_->now_ms() : 0; }

void Machine::service_point() { serve(Feed::Any); }
void Machine::wait_point() { serve(Feed::Wait); }

void Machine::serve(Feed why)
{
    ++calls_since_check_;
    if (world_)
        world_->tick(*this);
    deliver(why);
}

void Machine::deliver(Feed why)
{
    if (!if_ || in_handler_)
        return;
    dispatch();
    feed(com1, why);
    feed(com2, why);
}

void Machine::feed(Uart& u, Feed why)
{
    SerialEnd* end = u.end();
    if (!end || !u.can_receive())
        return;
    const bool paced = end->arrival() == Arrival::Paced;
    if (paced && why == Feed::Any)
        return;
    // A wait point hands a paced line's bytes over in bounded shares: the
    // world refills the line at the service points of the receive handler,
    // so an unbounded share from a host that never stops would keep the
    // program inside this one service point, dropping all it sends.
    int budget = !paced ? INT_MAX : why == Feed::Pass ? 1 : kWaitShare;
    while (budget > 0 && u.can_receive() && end->has_byte()) {
        u.receive(end->take_byte());
        --budget;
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
        if (InterruptHandler h = vectors_[v])
            h();
        in_handler_ = false;
        if_ = true;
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
    else if (port == Pic::kCommandPort || port == Pic::kMaskPort)
        pic.write(port, value);
    else if (display.decodes(port))
        display.write_port(port, value);
}

void Machine::int86(uint8_t intno, Regs& r)
{
    if (intno == 0x16) {
        const uint8_t fn = hibyte(r.ax);
        if (fn == 0x00 || fn == 0x10) {
            r.ax = key_read();
        } else if (fn == 0x01 || fn == 0x11) {
            uint16_t code = 0;
            r.zf = !key_waiting(code);
            if (!r.zf)
                r.ax = code;
        }
        return;
    }
    service_point();
    if (intno == 0x10)
        display.int10(r);
}

bool Machine::key_waiting(uint16_t& code)
{
    if (world_)
        world_->tick(*this);
    const uint64_t delivered = interrupts_;
    deliver(Feed::Pass);
    const bool busy = calls_since_check_ > 0 || interrupts_ != delivered;
    calls_since_check_ = 0;
    if (keyboard.empty() && !busy) {
        if (world_)
            world_->idle(*this);
        deliver(Feed::Pass);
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
    // Whatever a paced end holds arrives freely here; only when that brought
    // no interrupt does the world wait for something to happen.
    const uint64_t delivered = interrupts_;
    wait_point();
    if (interrupts_ == delivered && world_)
        world_->idle(*this);
    wait_point();
}

void Machine::set_interrupts(bool on)
{
    if (on) {
        if_ = true;
        service_point();
    } else {
        service_point();
        if_ = false;
    }
}

}  // namespace pc
