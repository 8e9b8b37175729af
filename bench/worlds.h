// The worlds the in-memory benchmarks run the program in: no terminal, no
// clock, delays that only serve the lines.
#pragma once

#include <cstdint>

#include "ends/memory_line.h"
#include "machine.h"

namespace bench {

// For a program whose modules are called directly: nothing to wait for.
class QuietWorld : public pc::World {
public:
    void idle(pc::Machine&) override {}
    uint64_t now_ms() override { return 0; }
    void delay(pc::Machine& m, unsigned) override { m.wait_point(); }
};

// For a whole run from an in-memory host: F10 once the host's stream is
// taken.
class FloodWorld : public QuietWorld {
public:
    explicit FloodWorld(pc::MemoryLine& line) : line_(line) {}
    void idle(pc::Machine& m) override
    {
        if (line_.pending() == 0)
            m.keyboard.push(0x4400);
    }

private:
    pc::MemoryLine& line_;
};

}  // namespace bench
