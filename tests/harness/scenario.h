// Whole-program runs: a script of host bytes and keys against the program,
// run in a child process on a fresh machine, with the outcome read back.
//
//   auto out = Scenario().host("AB").key(kF10).run();
//   EXPECT_TRUE(out.ended);
//   EXPECT_EQ(out.last.row(1).substr(0, 1), "A");
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "rig.h"

namespace harness {

// Key codes of the keyboard BIOS used across the tests.
enum : uint16_t {
    kF1 = 0x3B00, kF2 = 0x3C00, kF3 = 0x3D00, kF4 = 0x3E00, kF5 = 0x3F00,
    kF6 = 0x4000, kF7 = 0x4100, kF8 = 0x4200, kF9 = 0x4300, kF10 = 0x4400,
    kEsc = 0x011B, kEnter = 0x1C0D, kBackspace = 0x0E08,
};

struct Outcome {
    bool ended = false;      // the program ended by itself
    int status = -1;         // its exit status, when it ended
    std::vector<Snapshot> snapshots;
    Snapshot last;           // the machine when the run stopped
    std::map<std::string, std::string> files;  // the directory afterwards
    bool crashed = false;    // the child died without reporting
};

class Scenario {
public:
    Scenario& video(pc::VideoConfig v) { setup_.video = v; return *this; }
    Scenario& adapter(pc::Adapter a) { setup_.video.adapter = a; return *this; }
    Scenario& file(std::string name, std::string bytes, bool read_only = false)
    {
        setup_.files.push_back({std::move(name), std::move(bytes), read_only});
        return *this;
    }
    Scenario& faults(pc::DiskFaults f) { setup_.faults = f; return *this; }
    Scenario& far_memory(unsigned long n) { setup_.far_memory = n; return *this; }
    Scenario& ignore_xoff(int com = 1) { setup_.ignores_xoff[com - 1] = true; return *this; }

    Scenario& host(std::string bytes, int com = 1)
    {
        steps_.push_back({Step::Host, com, std::move(bytes), 0, {}});
        return *this;
    }
    Scenario& key(uint16_t code)
    {
        steps_.push_back({Step::Key, 1, {}, code, {}});
        return *this;
    }
    Scenario& keys(std::initializer_list<uint16_t> codes)
    {
        for (uint16_t c : codes)
            key(c);
        return *this;
    }
    Scenario& snapshot() { steps_.push_back({Step::Snapshot, 1, {}, 0, {}}); return *this; }
    Scenario& settle() { steps_.push_back({Step::Settle, 1, {}, 0, {}}); return *this; }
    Scenario& wait(unsigned ms) { steps_.push_back({Step::Wait, 1, {}, 0, {}, ms}); return *this; }
    Scenario& call(std::function<void(pc::Machine&)> f)
    {
        steps_.push_back({Step::Call, 1, {}, 0, std::move(f)});
        return *this;
    }

    // Runs the program (by default the whole of koltra) until it ends or
    // the script is done and the program is idle.
    Outcome run(const std::function<int()>& program = {}) const;

private:
    Setup setup_;
    std::vector<Step> steps_;
};

}  // namespace harness
