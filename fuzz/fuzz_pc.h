// A virtual PC for the fuzz targets, in a directory of its own, with an
// in-memory host on COM1 and a world that presses a list of keys and ends
// the run once the program waits with none left.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>

#include "lines/memory_line.h"
#include "machine.h"
#include "world/wiring.h"

namespace fuzz {

// Thrown by the world when the program would wait for a key that never comes.
struct RunOver {};

class KeyWorld : public pc::World {
public:
    std::deque<uint16_t> keys;
    // Idle passes allowed in a row without a key (0: none; the caller resets
    // `idles` whenever the program made progress).
    unsigned patience = 0;
    unsigned idles = 0;

    void idle(pc::Machine& m) override
    {
        if (keys.empty()) {
            if (++idles > patience)
                throw RunOver{};
            return;
        }
        m.keyboard.push(keys.front());
        keys.pop_front();
    }
    uint64_t now_ms() override { return now_; }
    void delay(pc::Machine& m, unsigned ms) override
    {
        now_ += ms;
        m.wait_point();
    }

private:
    uint64_t now_ = 0;
};

// The directory the fuzzed program runs in, made once per process.
inline const std::string& work_dir()
{
    static const std::string dir = [] {
        char tmpl[] = "/tmp/koltra-fuzz-XXXXXX";
        const char* d = ::mkdtemp(tmpl);
        if (!d)
            std::abort();
        return std::string(d);
    }();
    return dir;
}

// The machine of the whole fuzzing process. The program's modules keep
// pointers into the PC's memory from their first start-up (the run buffer,
// the screen save buffer), as a real run does, so every input runs on the
// same machine; begin() gives it a fresh host line and an empty key list.
// KOLTRA_VIDEO and KOLTRA_MULTITASKER choose the display, as for koltra.
class Pc {
public:
    static Pc& get()
    {
        static Pc pc;
        return pc;
    }

    pc::MemoryLine& begin()
    {
        machine.disk.close_all();
        line_ = std::make_unique<pc::MemoryLine>();
        machine.com1.attach(line_.get());
        world.keys.clear();
        world.patience = 0;
        world.idles = 0;
        return *line_;
    }

    pc::Machine machine;
    KeyWorld world;

private:
    Pc() : machine(config())
    {
        machine.set_world(&world);
        pc::Machine::set_current(&machine);
    }

    static pc::MachineConfig config()
    {
        pc::MachineConfig c;
        if (const char* v = std::getenv("KOLTRA_VIDEO"))
            c.video.adapter = pc::parse_adapter(v);
        if (const char* v = std::getenv("KOLTRA_MULTITASKER"))
            c.video.multitasker = pc::parse_flag(v);
        c.dir = work_dir();
        return c;
    }

    std::unique_ptr<pc::MemoryLine> line_;
};

}  // namespace fuzz
