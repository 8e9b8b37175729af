// The worlds the in-memory benchmarks run the program in (no terminal, no
// clock, delays that only serve the lines), and the ways they run it: its
// modules called directly, from its receive ring, or the whole program from
// a host.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "driver/koltra.h"
#include "emulation/vttio.h"
#include "lines/memory_line.h"
#include "machine.h"
#include "serial/comio.h"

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

inline pc::MachineConfig in_tmp()
{
    pc::MachineConfig config;
    config.dir = "/tmp";
    return config;
}

// The program initialised, for calling its modules directly.
struct ProgramAlone {
    ProgramAlone() : machine(in_tmp())
    {
        machine.set_world(&world);
        pc::Machine::set_current(&machine);
        koltra::KOLTRAInit();
    }
    ~ProgramAlone() { pc::Machine::set_current(nullptr); }
    pc::Machine machine;
    QuietWorld world;
};

// The program initialised with its port open on an in-memory host, for
// feeding the interpreter from the receive ring as the main loop does: a
// burst of host bytes is first taken into the ring by the receive interrupt
// (untimed), then the bytes are taken out with ttinc and handed to ConOut
// (timed), so that the screen's look-ahead sees what is still waiting, as on
// a busy line. A burst is at most 768 bytes, what the ring holds before the
// driver sends XOFF.
struct RingFed {
    static constexpr size_t kBurst = 768;

    RingFed() : machine(in_tmp())
    {
        machine.com1.attach(&line);
        machine.set_world(&world);
        pc::Machine::set_current(&machine);
        koltra::KOLTRAInit();
        koltra::ttopen();
    }
    ~RingFed()
    {
        pc::Machine::set_current(nullptr);
        machine.com1.attach(nullptr);
    }
    // Seconds spent interpreting `bytes`, burst by burst.
    double feed(std::string_view bytes)
    {
        std::chrono::steady_clock::duration spent{};
        for (size_t at = 0; at < bytes.size(); at += kBurst) {
            line.send(bytes.substr(at, kBurst));
            enable();  // a service point: the receive interrupt fills the ring
            const auto start = std::chrono::steady_clock::now();
            while (koltra::ttchk() != 0)
                koltra::ConOut(static_cast<unsigned char>(koltra::ttinc()));
            spent += std::chrono::steady_clock::now() - start;
        }
        return std::chrono::duration<double>(spent).count();
    }
    pc::Machine machine;
    pc::MemoryLine line;
    QuietWorld world;
};

// The whole program with an in-memory host on COM1.
struct WholeRun {
    WholeRun() : machine(in_tmp()), world(line)
    {
        machine.com1.attach(&line);
        machine.set_world(&world);
        pc::Machine::set_current(&machine);
    }
    ~WholeRun()
    {
        pc::Machine::set_current(nullptr);
        machine.com1.attach(nullptr);
    }
    // Runs the program until it has taken what the host sent; seconds.
    double run()
    {
        const auto start = std::chrono::steady_clock::now();
        try {
            koltra_main();
        } catch (const pc::ProgramExit&) {
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    pc::Machine machine;
    pc::MemoryLine line;
    FloodWorld world;
};

}  // namespace bench
