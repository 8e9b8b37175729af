// A virtual PC for the fuzz targets: one fresh machine per input, in a
// directory of its own, with an in-memory host on COM1 and a world that
// presses a list of keys and ends the run once the program waits with none
// left.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>

#include "ends/memory_line.h"
#include "machine.h"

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

class Pc {
public:
    explicit Pc(const pc::VideoConfig& video = {}) : machine(config(video))
    {
        machine.com1.attach(&line);
        machine.set_world(&world);
        pc::Machine::set_current(&machine);
    }
    ~Pc()
    {
        machine.com1.attach(nullptr);
        pc::Machine::set_current(nullptr);
    }
    Pc(const Pc&) = delete;
    Pc& operator=(const Pc&) = delete;

    pc::Machine machine;
    pc::MemoryLine line;
    KeyWorld world;

private:
    static pc::MachineConfig config(const pc::VideoConfig& video)
    {
        pc::MachineConfig c;
        c.video = video;
        c.dir = work_dir();
        return c;
    }
};

}  // namespace fuzz
