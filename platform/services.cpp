// The pc.h services, each passed to the machine that is running.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine.h"
#include "pc.h"

using pc::Machine;

namespace {

// Adds a line to the machine's trace of service calls, when it keeps one;
// without a trace the call costs one test.
template <typename... Args>
void note(Machine& m, const char* format, Args... args)
{
    if (m.recording())
        m.note_line(format, args...);
}

}  // namespace

// Formats the line without asking whether a trace is kept. Machine::note() drops it when none is,
// so a caller that tests recording() first saves the formatting.
void pc::note_int86(Machine& m, uint8_t intno, uint16_t ax) { m.note_line("int%02X %04X", intno, ax); }

void dos_display_string(const char* text)
{
    Machine& m = Machine::current();
    note(m, "display string");
    // Machine::display_string() makes the service point itself, so none is made here.
    m.display_string(text);
}

int dos_open(const char* name, unsigned mode)
{
    Machine& m = Machine::current();
    // Noted before the service point, so that this line stands in the trace ahead of whatever an
    // interrupt handler run there adds.
    note(m, "open %s", name);
    m.service_point();
    return m.disk.open(name, mode);
}

int dos_creat(const char* name, unsigned attrib)
{
    Machine& m = Machine::current();
    note(m, "creat %s", name);
    m.service_point();
    return m.disk.creat(name, attrib);
}

int dos_creatnew(const char* name, unsigned attrib)
{
    Machine& m = Machine::current();
    note(m, "creatnew %s", name);
    m.service_point();
    return m.disk.creatnew(name, attrib);
}

int dos_getfileattr(const char* name, unsigned* attrib)
{
    Machine& m = Machine::current();
    note(m, "getfileattr %s", name);
    m.service_point();
    return m.disk.attributes(name, attrib);
}

int dos_read(int handle, void* buf, unsigned n)
{
    Machine& m = Machine::current();
    note(m, "read %d %u", handle, n);
    m.service_point();
    return m.disk.read(handle, buf, n);
}

int dos_write(int handle, const void* buf, unsigned n)
{
    Machine& m = Machine::current();
    note(m, "write %d %u", handle, n);
    m.service_point();
    // Standard error never reaches the disk. All n bytes count as written, though the machine
    // drops each CR and holds back text that no LF has ended yet.
    if (handle == DOS_STDERR) {
        m.standard_error(static_cast<const char*>(buf), n);
        return static_cast<int>(n);
    }
    return m.disk.write(handle, buf, n);
}

int dos_close(int handle)
{
    Machine& m = Machine::current();
    note(m, "close %d", handle);
    m.service_point();
    return m.disk.close(handle);
}

int dos_rename(const char* from, const char* to)
{
    Machine& m = Machine::current();
    note(m, "rename %s %s", from, to);
    m.service_point();
    return m.disk.rename(from, to);
}

int dos_unlink(const char* name)
{
    Machine& m = Machine::current();
    note(m, "unlink %s", name);
    m.service_point();
    return m.disk.unlink(name);
}

unsigned dos_exterror()
{
    Machine& m = Machine::current();
    m.service_point();
    return m.disk.error_code();
}

void dos_exit(int status)
{
    Machine& m = Machine::current();
    note(m, "exit %d", status);
    // Closes the files, silences the speaker and throws ProgramExit, so control leaves by
    // unwinding the program's stack and does not come back here.
    m.exit(status);
}

void sound(unsigned hz)
{
    Machine& m = Machine::current();
    note(m, "sound %u", hz);
    m.service_point();
    m.speaker.set(m.now_ms(), hz);
}

void nosound()
{
    Machine& m = Machine::current();
    note(m, "nosound");
    m.service_point();
    m.speaker.set(m.now_ms(), 0);
}

void delay(unsigned ms)
{
    Machine& m = Machine::current();
    note(m, "delay %u", ms);
    // The machine makes a wait point before and after the time passes, which takes the place of a
    // service point here.
    m.delay(ms);
}

unsigned long timer_ms()
{
    // Not in the trace: a program polls it at every pass while it waits.
    return static_cast<unsigned long>(Machine::current().read_timer());
}

InterruptHandler getvect(int n)
{
    Machine& m = Machine::current();
    m.service_point();
    return m.vector(n);
}

void setvect(int n, InterruptHandler handler)
{
    Machine& m = Machine::current();
    note(m, "setvect %02X", n);
    // A request already due is delivered here, before the vector changes, and so still runs the
    // old handler.
    m.service_point();
    m.set_vector(n, handler);
}

void halt()
{
    Machine& m = Machine::current();
    note(m, "halt");
    m.halt();
}

namespace {

// Aborts instead of throwing ProgramExit, so no catch of the program's exit can take this for a
// normal end.
[[noreturn]] void refuse(const char* what)
{
    std::fprintf(stderr, "koltra: %s\n", what);
    std::abort();
}

uint32_t linear_of(const uint8_t* p)
{
    const pc::Memory& mem = Machine::current().mem;
    if (!mem.owns(p))
        refuse("a far address was asked for memory outside the PC");
    return mem.linear_of(p);
}

}  // namespace

// The pair is normalised: the offset is always 0 to 15, whatever pair the pointer was made from.
// B800:0123 is linear B8123 and comes back as B812:0003, so the two halves must be used together.
uint16_t FP_SEG(const uint8_t* p) { return static_cast<uint16_t>(linear_of(p) >> 4); }
uint16_t FP_OFF(const uint8_t* p) { return static_cast<uint16_t>(linear_of(p) & 0x0F); }

farptr data_segment(unsigned n)
{
    // Makes no service point and leaves no trace line, unlike farmalloc.
    uint8_t* p = Machine::current().mem.allocate_data(n);
    if (!p)
        refuse("the program's data segment is full");
    return p;
}

farptr farmalloc(unsigned long n)
{
    Machine& m = Machine::current();
    note(m, "farmalloc %lu", n);
    m.service_point();
    return m.mem.allocate(n);
}

void movedata(uint16_t srcseg, uint16_t srcoff, uint16_t dstseg, uint16_t dstoff, size_t n)
{
    Machine& m = Machine::current();
    m.service_point();
    m.count_move(n);
    uint8_t* src = m.mem.at(srcseg, srcoff);
    uint8_t* dst = m.mem.at(dstseg, dstoff);
    // As the 8086's REP MOVSB, byte by byte forward: only a destination that
    // starts inside the source repeats bytes; every other pair is a plain copy.
    if (dst <= src || dst >= src + n) {
        // A destination below the source may still overlap it; memmove then gives what the forward
        // copy would. With n of 0 every pair comes here.
        std::memmove(dst, src, n);
        return;
    }
    // Each byte must be read after the earlier ones are stored. With dst at src + 1 and n of 4,
    // the bytes A B C D E become A A A A A, which memmove would turn into A A B C D.
    for (size_t i = 0; i < n; ++i)
        dst[i] = src[i];
}
