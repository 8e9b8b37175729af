/*
 * Runs test bodies on a virtual PC and gathers what the machine did. A Rig ties a pc::Machine to
 * two in-memory serial lines and a ScriptWorld, which feeds scripted steps in whenever the machine
 * calls idle() and keeps the simulated clock. When the script is used up and nothing more can
 * happen, idle() throws RunStopped to unwind the program under test. snapshot() copies the
 * machine's state into plain values, so the copy stays valid after the machine has moved on.
 * isolated() does all this in a forked child, and only the child's exit status comes back to the
 * caller.
 */
#include "rig.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/temp_dir.h"

namespace harness {

std::string Snapshot::row(int r) const { return text(r, 0, columns); }

// Clips at the right edge instead of wrapping: with 80 columns, text(0, 78, 5) gives two
// characters. The row and a negative column are not checked, so both must lie on the screen.
std::string Snapshot::text(int r, int col, int n) const
{
    std::string s;
    for (int c = col; c < col + n && c < columns; ++c)
        s.push_back(static_cast<char>(ch(r, c)));
    return s;
}

// Ports count from 1 here, so com must be 1 or 2.
std::vector<pc::RegisterAccess> Snapshot::writes(int com) const
{
    std::vector<pc::RegisterAccess> w;
    for (const auto& a : uart[com - 1])
        if (a.write)
            w.push_back(a);
    return w;
}

// A trace line shorter than the prefix compares unequal and is passed over. An empty prefix
// matches the first line, if there is one.
int Snapshot::first(const std::string& prefix) const
{
    for (size_t i = 0; i < trace.size(); ++i)
        if (trace[i].compare(0, prefix.size(), prefix) == 0)
            return static_cast<int>(i);
    return -1;
}

void ScriptWorld::on_tick(pc::Machine& m)
{
    // Keys that do not fit stay in the queue in the order pressed and are tried again on a later
    // tick.
    while (!keys.empty() && !m.keyboard.full()) {
        m.keyboard.push(keys.front());
        keys.erase(keys.begin());
    }
}

// Each call works through the script from next_ until a barrier stops it. With Host, Key,
// Snapshot, the first call applies both inputs and returns at the barrier; the next call finds
// applied false and takes the snapshot.
void ScriptWorld::idle(pc::Machine& m)
{
    bool applied = false;
    while (next_ < steps_.size()) {
        Step& s = steps_[next_];
        if (s.kind == Step::Snapshot || s.kind == Step::Settle || s.kind == Step::Wait) {
            if (applied)
                return;  // let the program take what was just applied
            if (s.kind == Step::Snapshot && take_snapshot)
                snapshots.push_back(take_snapshot());
            // The remaining time is counted down in the step itself, so it carries over between
            // calls. A wait of 250 takes 250 calls while the timer is watched, or one call
            // otherwise. Even the call that finishes the wait returns, so later steps need another
            // idle call.
            if (s.kind == Step::Wait) {
                // A millisecond at a time while the program watches the
                // timer, so that it sees each one.
                const unsigned passing = m.watching_timer() ? std::min(s.ms, 1u) : s.ms;
                now_ms_ += passing;
                s.ms -= passing;
                if (s.ms == 0)
                    ++next_;
                return;
            }
            ++next_;
            continue;
        }
        // Moving on before the step is performed means that a call step which throws or enters
        // idle() again is not run twice.
        ++next_;
        applied = true;
        switch (s.kind) {
        case Step::Host:
            static_cast<pc::MemoryLine*>(s.com == 2 ? m.com2.end() : m.com1.end())->send(s.bytes);
            break;
        case Step::Key:
            keys.push_back(s.key);
            break;
        case Step::Call:
            s.call(m);
            break;
        default:
            break;
        }
    }
    on_tick(m);
    // Keys left over after on_tick() mean the keyboard buffer is full, so the program still has
    // input to take and the run goes on.
    if (!applied && keys.empty()) {
        if (m.watching_timer()) {
            ++now_ms_;  // the program waits for its time to come
            return;
        }
        throw RunStopped{};
    }
}

void ScriptWorld::delay(pc::Machine& m, unsigned ms)
{
    // The clock moves first, so now_ms() already includes the delay during the wait point.
    now_ms_ += ms;
    m.wait_point();
}

pc::MachineConfig Rig::config(const Setup& setup, const std::string& dir)
{
    pc::MachineConfig c;
    c.video = setup.video;
    c.dir = dir;
    c.far_memory = setup.far_memory;
    c.record = true;
    return c;
}

// running_ is declared last in the class, so the machine, world and lines it is given are already
// constructed, and it is destroyed before them.
Rig::Rig(const Setup& setup, const std::string& dir)
    : machine(config(setup, dir)), running_(machine, world, &line[0], &line[1])
{
    for (int i = 0; i < 2; ++i) {
        line[i].honour_xoff(!setup.ignores_xoff[i]);
    }
    machine.disk.faults() = setup.faults;
    // The callback keeps a pointer to this rig, so the rig must stay where it was constructed for
    // as long as the script can run.
    world.take_snapshot = [this] { return snapshot(); };
}

Snapshot Rig::snapshot() const
{
    Snapshot s;
    const pc::Display& d = machine.display;
    s.columns = d.columns();
    // Two bytes a cell: 25 rows of 80 columns take 4000 bytes.
    s.cells.assign(d.cells(), d.cells() + d.rows() * d.columns() * 2);
    s.cursor_row = d.cursor_row();
    s.cursor_col = d.cursor_col();
    for (int i = 0; i < 2; ++i) {
        s.host[i] = line[i].received();
        s.pending[i] = line[i].pending();
    }
    s.uart[0] = machine.com1.accesses();
    s.uart[1] = machine.com2.accesses();
    s.pic_mask = machine.pic.mask();
    s.tones = machine.speaker.tones();
    s.console = machine.console();
    s.errors = machine.errors();
    s.failure = machine.disk.failure();
    s.trace = machine.trace();
    // now_ms() is not const in the World interface, but ScriptWorld's version only reads the
    // clock.
    s.now_ms = const_cast<ScriptWorld&>(world).now_ms();
    return s;
}

void write_files(const std::string& dir, const std::vector<StartFile>& files)
{
    for (const auto& f : files) {
        const std::string p = dir + "/" + f.name;
        // The temporary stream is closed at the end of this statement, so the contents are written
        // before the file loses its write permission.
        std::ofstream(p, std::ios::binary) << f.bytes;
        if (f.read_only)
            ::chmod(p.c_str(), 0444);
    }
}

std::map<std::string, std::string> read_files(const std::string& dir)
{
    std::map<std::string, std::string> files;
    // A directory that cannot be opened gives an empty map, not an error.
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n == "." || n == "..")
                continue;
            // A link is shown as where it leads; a FIFO, a device or a
            // directory is left alone (reading a FIFO would wait).
            struct stat st;
            // lstat does not follow links, so a link is seen as itself, even when its target is
            // gone.
            if (::lstat((dir + "/" + n).c_str(), &st) != 0)
                continue;
            if (S_ISLNK(st.st_mode)) {
                std::error_code ec;
                files[n] = "-> " + std::filesystem::read_symlink(dir + "/" + n, ec).string();
                continue;
            }
            if (!S_ISREG(st.st_mode))
                continue;
            files[n] = support::read_file(dir + "/" + n);
        }
        ::closedir(d);
    }
    return files;
}

namespace {

// Failures reported so far in the running test. A child starts with its
// parent's, so a child's own are those beyond the count at the fork.
int failures_so_far()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Outside a running test there is no result to count, so the answer is 0.
    if (info == nullptr)
        return 0;
    const ::testing::TestResult* result = info->result();
    int n = 0;
    for (int i = 0; i < result->total_part_count(); ++i)
        n += result->GetTestPartResult(i).failed() ? 1 : 0;
    return n;
}

}  // namespace

void isolated(const Setup& setup, const std::function<void(Rig&)>& body)
{
    const std::string dir = support::temp_dir();
    write_files(dir, setup.files);
    // Output still buffered at the fork would be copied into the child and could be printed twice.
    std::fflush(nullptr);
    // With two failures already recorded, the child also starts at two, and only a third makes it
    // exit with 1.
    const int failed_before = failures_so_far();
    const pid_t pid = ::fork();
    if (pid == 0) {
        int rc = 0;
        {
            // The inner block destroys the rig before _exit, which runs no destructors.
            Rig rig(setup, dir);
            try {
                body(rig);
            } catch (const pc::ProgramExit&) {
            } catch (const RunStopped&) {
            }
            rc = failures_so_far() > failed_before ? 1 : 0;
        }
        std::fflush(nullptr);
        ::_exit(rc);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The child has been waited for by now, so nothing is still using the directory.
    support::remove_tree(dir);
    if (!WIFEXITED(status))
        ADD_FAILURE() << "the isolated run died (signal " << WTERMSIG(status) << ")";
    else if (WEXITSTATUS(status) != 0)
        ADD_FAILURE() << "the isolated run failed (its failures are reported above)";
}

}  // namespace harness
