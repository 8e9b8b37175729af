// Makes a machine the one the program runs on, in a world, with lines on
// its ports, for as long as it lives; then undoes that in reverse: no
// machine runs, the world and the lines it had before are back.
#pragma once

#include "ends/serial_end.h"
#include "machine.h"

namespace support {

class RunningMachine {
public:
    // A line left out (nullptr) leaves its port as it is.
    RunningMachine(pc::Machine& machine, pc::World& world, pc::Line* com1 = nullptr,
                   pc::Line* com2 = nullptr)
        : machine_(machine), world_before_(machine.world()), com1_before_(machine.com1.end()),
          com2_before_(machine.com2.end()), com1_(com1), com2_(com2)
    {
        if (com1_)
            machine.com1.attach(com1_);
        if (com2_)
            machine.com2.attach(com2_);
        machine.set_world(&world);
        pc::Machine::set_current(&machine);
    }
    ~RunningMachine()
    {
        pc::Machine::set_current(nullptr);
        machine_.set_world(world_before_);
        if (com2_)
            machine_.com2.attach(com2_before_);
        if (com1_)
            machine_.com1.attach(com1_before_);
    }
    RunningMachine(const RunningMachine&) = delete;
    RunningMachine& operator=(const RunningMachine&) = delete;

private:
    pc::Machine& machine_;
    pc::World* const world_before_;
    pc::Line* const com1_before_;
    pc::Line* const com2_before_;
    pc::Line* const com1_;
    pc::Line* const com2_;
};

}  // namespace support
