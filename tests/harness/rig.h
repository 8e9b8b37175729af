// A virtual PC with in-memory ends, driven by a script, for tests.
//
// A test describes the machine (Setup), then either runs the whole program
// through a Scenario (scenario.h) or calls modules directly inside
// isolated(), which runs its body in a child process: every run starts from
// the program's load-time state, as a fresh DOS program would.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ends/memory_line.h"
#include "machine.h"
#include "support/running_machine.h"

namespace harness {

struct StartFile {
    std::string name;
    std::string bytes;
    bool read_only = false;
};

struct Setup {
    pc::VideoConfig video;
    std::vector<StartFile> files;
    pc::DiskFaults faults;
    unsigned long far_memory = 0x70000;
    bool ignores_xoff[2] = {false, false};
};

// One step of a script. Inputs (host bytes, keys) are applied when the
// program is idle; a barrier (snapshot, settle, wait) lets the program run
// until it is idle again before the steps after it are applied. A wait
// moves the clock on by its milliseconds. Once the script is done, the
// clock goes on a millisecond at a time while the program watches the BIOS
// timer, and the run stops when it does not.
struct Step {
    enum Kind { Host, Key, Snapshot, Settle, Call, Wait } kind;
    int com = 1;
    std::string bytes;
    uint16_t key = 0;
    std::function<void(pc::Machine&)> call;
    unsigned ms = 0;
};

// The state of the machine at one moment.
struct Snapshot {
    int columns = 80;
    std::vector<uint8_t> cells;  // rows x columns, character then attribute
    int cursor_row = 0, cursor_col = 0;
    std::string host[2];         // everything the terminal sent on COM1, COM2
    std::vector<pc::RegisterAccess> uart[2];
    uint8_t pic_mask = 0;
    std::vector<pc::Tone> tones;
    std::string console;         // what the DOS display-string service printed
    std::vector<std::string> errors;  // the lines written on the standard error device
    std::string failure;         // the disk's last failure, as a fatal message tells it
    std::vector<std::string> trace;  // the services called, in order
    uint64_t now_ms = 0;
    size_t pending[2] = {0, 0};  // host bytes not yet taken by the UART

    uint8_t ch(int row, int col) const { return cells[(row * columns + col) * 2]; }
    uint8_t attr(int row, int col) const { return cells[(row * columns + col) * 2 + 1]; }
    std::string row(int r) const;             // the characters of a row
    std::string text(int r, int col, int n) const;
    std::vector<pc::RegisterAccess> writes(int com) const;  // register writes only
    // Position of the first trace line starting with `prefix`, or -1.
    int first(const std::string& prefix) const;
};

// Stops a run: the script is done and the program is idle.
struct RunStopped {};

class ScriptWorld : public pc::World {
public:
    void load(std::vector<Step> steps) { steps_ = std::move(steps); }
    void on_tick(pc::Machine& m) override;
    void idle(pc::Machine& m) override;
    uint64_t now_ms() override { return now_ms_; }
    void delay(pc::Machine& m, unsigned ms) override;

    std::vector<Snapshot> snapshots;
    std::function<Snapshot()> take_snapshot;
    std::vector<uint16_t> keys;  // pressed, not yet in the BIOS buffer

private:
    std::vector<Step> steps_;
    size_t next_ = 0;
    uint64_t now_ms_ = 0;
};

class Rig {
public:
    Rig(const Setup& setup, const std::string& dir);

    pc::Machine machine;
    pc::MemoryLine line[2];
    ScriptWorld world;

    Snapshot snapshot() const;
    void press(uint16_t key) { world.keys.push_back(key); }

private:
    static pc::MachineConfig config(const Setup& setup, const std::string& dir);
    support::RunningMachine running_;
};

// Runs `body` on a fresh rig in a child process in a new empty directory
// holding the setup's files. A failure inside the body fails the calling test.
void isolated(const Setup& setup, const std::function<void(Rig&)>& body);

// Directory helpers shared by the scenario runner.
void write_files(const std::string& dir, const std::vector<StartFile>& files);
// The regular files of `dir` with their contents, and its links as
// "-> target".
std::map<std::string, std::string> read_files(const std::string& dir);

}  // namespace harness
