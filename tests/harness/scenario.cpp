/*
 * Runs a whole program against a script in a child process and brings the outcome back through a
 * pipe. The child builds a Rig, runs the program until it returns, exits or is stopped as idle,
 * then encodes the result and the snapshots with Writer. The parent reads the pipe to its end,
 * reaps the child and decodes the same fields with Reader. put() and get() must therefore name the
 * same fields in the same order. Files are not sent: the parent reads them from the shared
 * directory before removing it.
 */
#include "scenario.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "driver/koltra.h"
#include "support/temp_dir.h"

namespace harness {

namespace {

// A flat byte encoding of an outcome, from the child to the parent.
class Writer {
public:
    // Written in the machine's own byte order, which suits a reader that is the same binary on the
    // same machine.
    void u64(uint64_t v) { raw(&v, sizeof v); }
    // The length goes first, so embedded zero bytes survive: "AB" takes ten bytes, eight for the
    // length and two for the text.
    void str(const std::string& s) { u64(s.size()); raw(s.data(), s.size()); }
    void bytes(const std::vector<uint8_t>& b) { u64(b.size()); raw(b.data(), b.size()); }
    void raw(const void* p, size_t n) { out.append(static_cast<const char*>(p), n); }
    std::string out;
};

// Keeps a reference to the input, which must outlive the reader.
class Reader {
public:
    explicit Reader(const std::string& s) : in_(s) {}
    uint64_t u64() { uint64_t v = 0; raw(&v, sizeof v); return v; }
    std::string str() { std::string s(u64(), '\0'); raw(s.data(), s.size()); return s; }
    std::vector<uint8_t> bytes() { std::vector<uint8_t> b(u64()); raw(b.data(), b.size()); return b; }
    void raw(void* p, size_t n)
    {
        // A read past the end copies nothing and leaves the position alone, so u64() then gives
        // its initial 0. ok is never set back to true, so one check at the end covers all the
        // reads before it.
        if (pos_ + n > in_.size()) { ok = false; return; }
        std::memcpy(p, in_.data() + pos_, n);
        pos_ += n;
    }
    bool ok = true;

private:
    const std::string& in_;
    size_t pos_ = 0;
};

void put(Writer& w, const Snapshot& s)
{
    w.u64(static_cast<uint64_t>(s.columns));
    w.bytes(s.cells);
    w.u64(static_cast<uint64_t>(s.cursor_row));
    w.u64(static_cast<uint64_t>(s.cursor_col));
    for (int i = 0; i < 2; ++i) {
        w.str(s.host[i]);
        w.u64(s.uart[i].size());
        // Copied as raw memory, here and for tones. This works only while these structs hold plain
        // values: a pointer or string member would mean nothing in the parent.
        for (const auto& a : s.uart[i])
            w.raw(&a, sizeof a);
        w.u64(s.pending[i]);
    }
    w.u64(s.pic_mask);
    w.u64(s.tones.size());
    for (const auto& t : s.tones)
        w.raw(&t, sizeof t);
    w.str(s.console);
    w.u64(s.errors.size());
    for (const auto& e : s.errors)
        w.str(e);
    w.str(s.failure);
    w.u64(s.trace.size());
    for (const auto& t : s.trace)
        w.str(t);
    w.u64(s.now_ms);
}

// Each count is read before its elements, and the vector is resized to it so that they can be
// filled in place.
Snapshot get(Reader& r)
{
    Snapshot s;
    s.columns = static_cast<int>(r.u64());
    s.cells = r.bytes();
    s.cursor_row = static_cast<int>(r.u64());
    s.cursor_col = static_cast<int>(r.u64());
    for (int i = 0; i < 2; ++i) {
        s.host[i] = r.str();
        s.uart[i].resize(r.u64());
        for (auto& a : s.uart[i])
            r.raw(&a, sizeof a);
        s.pending[i] = r.u64();
    }
    s.pic_mask = static_cast<uint8_t>(r.u64());
    s.tones.resize(r.u64());
    for (auto& t : s.tones)
        r.raw(&t, sizeof t);
    s.console = r.str();
    s.errors.resize(r.u64());
    for (auto& e : s.errors)
        e = r.str();
    s.failure = r.str();
    s.trace.resize(r.u64());
    for (auto& t : s.trace)
        t = r.str();
    s.now_ms = r.u64();
    return s;
}

void write_all(int fd, const std::string& s)
{
    size_t done = 0;
    while (done < s.size()) {
        // A pipe may take fewer bytes than offered, so the loop goes on from what was accepted. On
        // an error the rest is dropped, and the parent sees the data end early.
        const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

Outcome Scenario::run(const std::function<int()>& program) const
{
    const std::string dir = support::temp_dir();
    write_files(dir, setup_.files);
    int fds[2];
    if (::pipe(fds) != 0)
        std::abort();
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        Writer w;
        {
            Rig rig(setup_, dir);
            // load() receives a copy of the steps. The countdown of a wait changes only that copy,
            // so the same Scenario can be run again.
            rig.world.load(steps_);
            bool ended = false;
            int status = -1;
            try {
                // An empty function stands for the whole program. If RunStopped leaves this call,
                // ended stays false and status stays -1.
                status = program ? program() : koltra_main();
                ended = true;
            } catch (const pc::ProgramExit& e) {
                ended = true;
                status = e.status;
            } catch (const RunStopped&) {
            }
            // Closing comes before the last snapshot, which therefore shows the machine with its
            // disk files closed.
            rig.machine.disk.close_all();
            w.u64(ended);
            // Widened with its sign, so -1 survives the trip through an unsigned value and the
            // matching casts in the parent.
            w.u64(static_cast<uint64_t>(static_cast<int64_t>(status)));
            w.u64(rig.world.snapshots.size());
            for (const auto& s : rig.world.snapshots)
                put(w, s);
            put(w, rig.snapshot());
        }
        write_all(fds[1], w.out);
        ::close(fds[1]);
        std::fflush(nullptr);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string data;
    char buf[65536];
    // The parent's own write end is closed by now, or read() would never report the end. Reading
    // comes before waitpid because a child with more data than the pipe holds blocks in write()
    // until someone reads.
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);

    Outcome out;
    Reader r(data);
    out.ended = r.u64() != 0;
    out.status = static_cast<int>(static_cast<int64_t>(r.u64()));
    const uint64_t n = r.u64();
    // Checking ok stops the loop at cut-off data instead of trusting the count.
    for (uint64_t i = 0; i < n && r.ok; ++i)
        out.snapshots.push_back(get(r));
    out.last = get(r);
    // A run stopped as idle is no crash: the child still exits with 0 and sends a complete record.
    // Any one of these signs is enough, such as a full record followed by a nonzero exit.
    out.crashed = !r.ok || !WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0 || data.empty();
    // No run is meant to die: a crash, or a sanitizer's report, fails the test.
    if (out.crashed)
        ADD_FAILURE() << "the program's run died ("
                      << (WIFSIGNALED(wstatus) ? "signal " + std::to_string(WTERMSIG(wstatus))
                                               : "status " + std::to_string(WEXITSTATUS(wstatus)))
                      << ")";
    // Read after the child has ended, so its writes are complete, and before the tree is removed.
    out.files = read_files(dir);
    support::remove_tree(dir);
    return out;
}

}  // namespace harness
