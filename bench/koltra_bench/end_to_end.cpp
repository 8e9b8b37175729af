/*
 * Times the same stream through koltra, tmux and a plain reader, and prints the rows that compare
 * them. Each run function removes its old result file, starts a host on the stream, waits, and
 * derives a Run from the host's start time and the CPU figures in /proc. Those figures have to be
 * read while the measured process still exists, so they come before the emulator is ended. A run
 * that gets no complete result returns with ok false and its rates at 0.
 */
#include "end_to_end.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "process.h"
#include "pty_child.h"

namespace koltra_bench {

namespace {

// How long a host has to write its stream and be answered.
constexpr uint64_t kRunDeadlineNs = 120 * kNsPerS;

// tmux's session, the size the bare pseudo-terminal has too.
constexpr int kTmuxColumns = 80;
constexpr int kTmuxRows = 24;

}  // namespace

Run koltra_run(const Setup& s, const std::string& stream, size_t size)
{
    // The file's appearance is the signal that the host has its answer, so one left by an earlier
    // round has to go first; otherwise the loop below would stop at once with old times.
    const std::string result = s.dir + "/koltra.result";
    std::remove(result.c_str());
    const std::string com1 = "exec:exec '" + s.self + "' host '" + stream + "' '" + result + "' ask";
    ::chdir(s.dir.c_str());
    PtyChild k({s.koltra}, koltra_env(s, com1), kKoltraColumns, kKoltraRows);
    Run r;
    const uint64_t deadline = now_ns() + kRunDeadlineNs;
    uint64_t cpu = 0;
    double sys = 0;
    // Draining is part of the run: koltra's output would fill the pseudo-terminal and block it if
    // nobody read it. The loop ends at the result, at the deadline, or when koltra itself is gone;
    // only the first sets cpu, so a zero cpu below means no figures.
    while (now_ns() < deadline && k.drain(20)) {
        if (exists(result)) {
            cpu = run_ns(k.pid());
            sys = sys_s(k.pid());
            break;
        }
    }
    uint64_t start = 0, end = 0;
    if (cpu && start_end(result, start, end)) {
        r.ok = true;
        // Nanoseconds to seconds, then bytes to 10^6 bytes: 33554432 bytes in 500000000 ns are
        // 67.1 MB/s.
        r.mbs = size / ((end - start) / 1e9) / 1e6;
        r.cpu_s = cpu / 1e9;
        r.sys_s = sys;
        // The peak is read before end(), since the process's /proc entry goes away with it.
        r.peak_kib = status_field(k.pid(), "VmHWM:");
    }
    k.end();
    return r;
}

Run tmux_run(const Setup& s, const std::string& stream, size_t size)
{
    const std::string result = s.dir + "/tmux.result";
    std::remove(result.c_str());
    // The socket name carries this process's pid, so the server is a separate one and kill-server
    // below can't reach a user's sessions. With /dev/null as configuration, the user's settings
    // don't affect the figures.
    const std::string tmux = "tmux -L koltra-bench-" + std::to_string(::getpid()) + " -f /dev/null";
    const std::string host = shell_quote(s.self) + " host " + shell_quote(stream) + " " + shell_quote(result) + " ask";
    Run r;
    const std::string size_options = " -x " + std::to_string(kTmuxColumns) + " -y " + std::to_string(kTmuxRows) + " ";
    if (std::system((tmux + " new-session -d" + size_options + shell_quote(host) + " 2>/dev/null").c_str()) != 0)
        return r;
    // The server does the interpreting, not the client that started the session, so its pid is the
    // one to measure. Output that isn't a number gives 0, and the run then counts as failed.
    const pid_t server = std::atoi(capture(tmux + " display-message -p '#{pid}'").c_str());
    const uint64_t deadline = now_ns() + kRunDeadlineNs;
    // The session is detached and has no terminal to drain, so polling for the file is enough.
    while (now_ns() < deadline && !exists(result))
        ::usleep(5000);
    const uint64_t cpu = server > 0 ? run_ns(server) : 0;
    uint64_t start = 0, end = 0;
    if (cpu && start_end(result, start, end)) {
        r.ok = true;
        r.mbs = size / ((end - start) / 1e9) / 1e6;
        r.cpu_s = cpu / 1e9;
        r.sys_s = sys_s(server);
    }
    std::system((tmux + " kill-server 2>/dev/null").c_str());
    return r;
}

Run bare_run(const Setup& s, const std::string& stream, size_t size)
{
    const std::string result = s.dir + "/bare.result";
    std::remove(result.c_str());
    // Here the reader is this process, whose counters also hold all earlier rounds; only the
    // difference across the run belongs to it.
    const uint64_t cpu0 = run_ns(::getpid());
    const double sys0 = sys_s(::getpid());
    PtyChild h({s.self, "host", stream, result}, {}, kTmuxColumns, kTmuxRows);
    while (h.drain(100)) {
    }
    // Taken when drain reports the slave side closed, so the last byte has been read. This
    // replaces the host's own end time, which without "ask" only says when its last write
    // returned.
    const uint64_t last = now_ns();
    const uint64_t cpu = run_ns(::getpid()) - cpu0;
    const double sys = sys_s(::getpid()) - sys0;
    ::waitpid(h.pid(), nullptr, 0);
    Run r;
    uint64_t start = 0, end = 0;
    if (start_end(result, start, end)) {
        r.ok = true;
        r.mbs = size / ((last - start) / 1e9) / 1e6;
        r.cpu_s = cpu / 1e9;
        r.sys_s = sys;
    }
    return r;
}

Run median(std::vector<Run> runs)
{
    const auto mid = [&](double Run::*field) {
        std::vector<double> v;
        for (const Run& r : runs)
            v.push_back(r.*field);
        std::sort(v.begin(), v.end());
        // With an odd count the middle value, with an even count the mean of the two middle ones:
        // 1, 2, 4, 9 give 3. No runs give 0.
        return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    Run m;
    m.mbs = mid(&Run::mbs);
    m.cpu_s = mid(&Run::cpu_s);
    m.sys_s = mid(&Run::sys_s);
    m.ok = !runs.empty();
    for (const Run& r : runs) {
        m.peak_kib = std::max(m.peak_kib, r.peak_kib);
        m.ok = m.ok && r.ok;
    }
    return m;
}

Streams make_streams(const Setup& s, size_t size)
{
    Streams out;
    for (int i = 0; i < kStreamCount; ++i) {
        out.bytes[i] = bench::kStreams[i].make(size);
        out.paths[i] = s.dir + "/" + bench::kStreams[i].name;
        // Writes exactly `size` bytes from the buffer, so make(size) must return at least that
        // many.
        std::ofstream(out.paths[i], std::ios::binary).write(out.bytes[i].data(), static_cast<std::streamsize>(size));
    }
    return out;
}

int end_to_end(const Setup& s, size_t size, int repeats, const std::string& other)
{
    const Streams streams = make_streams(s, size);
    const std::string* paths = streams.paths;
    std::printf("\nend to end, %zu MiB streams, %d rounds: MB/s, CPU s (of which sys); own CPU / tmux's own\n",
                size >> 20, repeats);
    std::printf("  %-7s %-22s %-22s %-22s %-6s", "", "koltra", "tmux", "bare pty", "own");
    if (!other.empty())
        std::printf("  %-22s %s", "other koltra", "own");
    std::printf("\n");
    const auto cell = [](const Run& r) { std::printf("%6.1f %5.2f (%4.2f)    ", r.ok ? r.mbs : 0.0, r.cpu_s, r.sys_s); };
    for (int round = 0; round < repeats; ++round) {
        for (int i = 0; i < kStreamCount; ++i) {
            const Run b = bare_run(s, paths[i], size);
            const Run t = tmux_run(s, paths[i], size);
            const Run k = koltra_run(s, paths[i], size);
            // What tmux costs beyond merely reading the stream, the divisor for the "own" columns.
            // With koltra at 1.2 s, tmux at 2.2 and the reader at 0.2, the ratio is 1.0 / 2.0 =
            // 0.50. If tmux measured no more than the reader, 0.00 is printed instead of dividing.
            const double to = t.cpu_s - b.cpu_s;
            std::printf("  %-7s ", bench::kStreams[i].name);
            cell(k);
            cell(t);
            cell(b);
            std::printf("%5.2f", to > 0 ? (k.cpu_s - b.cpu_s) / to : 0.0);
            if (!other.empty()) {
                Setup o = s;
                o.koltra = other;
                const Run k2 = koltra_run(o, paths[i], size);
                std::printf("   ");
                cell(k2);
                std::printf("%5.2f", to > 0 ? (k2.cpu_s - b.cpu_s) / to : 0.0);
            }
            std::printf("\n");
            // Each row takes several runs, so it is flushed to show progress even when the output
            // is a pipe.
            std::fflush(stdout);
        }
    }
    return 0;
}

}  // namespace koltra_bench
