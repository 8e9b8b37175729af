// The benchmark table of `make bench`: koltra beside tmux, a bare
// pseudo-terminal and libvterm, in the same run on the same machine, on the
// three 32 MiB streams of streams.h.
//
//   koltra_bench KOLTRA [MIB [ROUNDS]]  the whole table (bench/bench.sh runs it)
//   koltra_bench streams DIR [MIB]      writes DIR/text, DIR/app, DIR/scroll
//   koltra_bench host STREAM RESULT [ask]   the host side of a run (below)
//   koltra_bench keys N RESULT [FLOOD]  the host side of the key latency run
//   koltra_bench e2e KOLTRA [MIB [N [OTHER]]]   the end-to-end rows alone, N
//                                       times over (beside another koltra build)
//   koltra_bench bells KOLTRA [BELS [KIB]]  text with BELs among it (below)
//
// End to end. A host process writes the stream to its pseudo-terminal, left
// in its default modes but for canonical input and echo (so that it can read
// an answer that ends without a newline), then asks for the terminal's
// identification (CAN, ESC [ c) and waits for the answer: only then has every
// byte been interpreted. koltra runs the host on COM1 (`exec:`) and draws
// into a pseudo-terminal that this program drains as a user's terminal
// would; tmux runs it in a detached 80x24 session; the bare pseudo-terminal
// has this program as the plain reader of the host's output (the floor: what
// the pseudo-terminal itself allows, and what reading one costs). MB/s is
// the stream's size over the host's time from its first write to the
// answer (to the last byte read, for the bare pseudo-terminal). CPU is the
// emulator process's own run time (not its children's); "own" subtracts the
// plain reader's. The table's figures are medians of ROUNDS rounds (3 unless
// said), in which the three take turns on each stream: on a shared machine
// a single run of any of them can be off by half.
//
// In process: the streams fed to koltra's interpreter (ConOut, the display
// in memory) one byte at a time with nothing else waiting, and taken from
// its receive ring in 768-byte bursts (ttinc, ConOut; the receive interrupt
// fills the ring between bursts, untimed), so that the screen's look-ahead
// sees the bytes still waiting as on a busy line; libvterm (with its screen)
// handed the same streams in 4096-byte buffers; and the whole program on an
// in-memory line (UART, interrupts, ring, interpreter, screen).
//
// Bells: KIB KiB of text (1024 unless said) with BELS BELs spread among it
// (327 unless said, as many as /usr/bin/ls holds), as cat of a binary sends
// it: the host's time from its first write to the identification answer,
// end to end as above, and a key's way to the host while the host writes
// the same stream over and over.
//
// Idle: koltra with a host that sends nothing, its run time over 10 s and
// its context switches (wake-ups). Peak RSS: VmHWM. Key latency: a key
// written to koltra's terminal until the host has read it, with a host that
// sends nothing and with one that writes the text stream meanwhile as fast
// as koltra takes it.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <vterm.h>

#include "driver/koltra.h"
#include "emulation/vttio.h"
#include "ends/memory_line.h"
#include "machine.h"
#include "streams.h"
#include "worlds.h"

namespace {

uint64_t now_ns()
{
    timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool write_all(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Written whole under a temporary name, then renamed: the reader never sees
// half a result.
void put_result(const std::string& path, const std::string& text)
{
    const std::string tmp = path + ".tmp";
    std::ofstream(tmp) << text;
    std::rename(tmp.c_str(), path.c_str());
}

bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Nanoseconds the process has run on a processor, itself alone.
uint64_t run_ns(pid_t pid)
{
    unsigned long long ns = 0;
    const std::string s = read_file("/proc/" + std::to_string(pid) + "/schedstat");
    std::sscanf(s.c_str(), "%llu", &ns);
    return ns;
}

// Seconds the process has spent in the kernel, itself alone (clock ticks).
double sys_s(pid_t pid)
{
    const std::string s = read_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = s.rfind(')');
    if (paren == std::string::npos)
        return 0;
    std::istringstream fields(s.substr(paren + 2));
    std::string f;
    // After the name: state is field 3, stime field 15.
    for (int i = 3; i <= 15 && fields >> f; ++i) {
    }
    return std::atof(f.c_str()) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

long status_field(pid_t pid, const char* name)
{
    std::istringstream s(read_file("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(s, line))
        if (line.compare(0, std::strlen(name), name) == 0)
            return std::atol(line.c_str() + std::strlen(name) + 1);
    return -1;
}

// Canonical input and echo off, everything else as the pseudo-terminal came.
void answer_mode()
{
    termios t{};
    if (::tcgetattr(0, &t) == 0) {
        t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        ::tcsetattr(0, TCSANOW, &t);
    }
}

int host(const char* stream, const char* result, bool ask)
{
    answer_mode();
    const std::string bytes = read_file(stream);
    const uint64_t start = now_ns();
    write_all(1, bytes.data(), bytes.size());
    if (ask) {
        // CAN first: a stream cut in the middle of a sequence would swallow the request.
        write_all(1, "\x18\x1b[c", 4);
        char c = 0;
        while (::read(0, &c, 1) == 1 && c != 'c') {
        }
    }
    put_result(result, std::to_string(start) + " " + std::to_string(now_ns()) + "\n");
    if (ask)
        ::pause();  // until the run ends: a host that ends would change the terminal's state
    return 0;
}

// The host of the key latency run: the time each of `n` keys arrives. With
// a `flood` stream it writes that stream over and over meanwhile, as fast as
// the terminal takes it.
int keys(int n, const char* result, const char* flood)
{
    answer_mode();
    const std::string stream = flood ? read_file(flood) : std::string();
    if (!stream.empty())
        ::fcntl(1, F_SETFL, ::fcntl(1, F_GETFL) | O_NONBLOCK);  // the terminal's input with it
    put_result(std::string(result) + ".ready", "");
    std::string times;
    size_t at = 0;
    for (int i = 0; i < n;) {
        pollfd p[2] = {{0, POLLIN, 0}, {stream.empty() ? -1 : 1, POLLOUT, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR)
            break;
        if (p[0].revents & POLLIN) {
            char c[64];
            const ssize_t got = ::read(0, c, sizeof c);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
                break;
            const uint64_t t = now_ns();
            for (ssize_t k = 0; k < got && i < n; ++k, ++i)
                times += std::to_string(t) + "\n";
        }
        if (p[1].revents & POLLOUT) {
            const ssize_t w = ::write(1, stream.data() + at, std::min<size_t>(65536, stream.size() - at));
            if (w > 0)
                at = (at + static_cast<size_t>(w)) % stream.size();
        }
    }
    put_result(result, times);
    ::pause();
    return 0;
}

// A program on a new pseudo-terminal whose master this process drains.
class PtyChild {
public:
    PtyChild(const std::vector<std::string>& argv, const std::vector<std::string>& env, int columns, int rows)
    {
        winsize ws{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
        pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
        if (pid_ == 0) {
            for (const std::string& e : env)
                ::putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~PtyChild()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(master_);
    }
    pid_t pid() const { return pid_; }
    // Reads what is there for up to `ms`; false once the slave side is gone.
    bool drain(int ms)
    {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            return true;
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) {
                drained_ += static_cast<size_t>(n);
                continue;
            }
            return n < 0 && (errno == EAGAIN || errno == EINTR);
        }
    }
    void type(const std::string& s) { write_all(master_, s.data(), s.size()); }
    // F10, then the exit.
    void end()
    {
        type("\x1b[21~");
        const uint64_t until = now_ns() + 5000000000u;
        while (now_ns() < until && drain(10)) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
        }
    }
    size_t drained() const { return drained_; }

private:
    int master_ = -1;
    pid_t pid_ = -1;
    size_t drained_ = 0;
};

struct Run {
    double mbs = 0;     // 10^6 bytes per second
    double cpu_s = 0;   // the emulator's (or the reader's) own run time
    double sys_s = 0;   // the part of it in the kernel (to 10 ms)
    long peak_kib = 0;  // VmHWM at the end, koltra only
    bool ok = false;
};

bool start_end(const std::string& result, uint64_t& start, uint64_t& end)
{
    unsigned long long a = 0, b = 0;
    if (std::sscanf(read_file(result).c_str(), "%llu %llu", &a, &b) != 2)
        return false;
    start = a;
    end = b;
    return true;
}

struct Setup {
    std::string self;    // this program, the host
    std::string koltra;  // the koltra binary
    std::string dir;     // streams and results
};

std::vector<std::string> koltra_env(const Setup&, const std::string& com1)
{
    return {"TERM=xterm-256color", "KOLTRA_COM1=" + com1, "KOLTRA_COM2=none", "KOLTRA_VIDEO=vga"};
}

Run koltra_run(const Setup& s, const std::string& stream, size_t size)
{
    const std::string result = s.dir + "/koltra.result";
    std::remove(result.c_str());
    const std::string com1 = "exec:exec '" + s.self + "' host '" + stream + "' '" + result + "' ask";
    ::chdir(s.dir.c_str());
    PtyChild k({s.koltra}, koltra_env(s, com1), 100, 30);
    Run r;
    const uint64_t deadline = now_ns() + 120000000000u;
    uint64_t cpu = 0;
    double sys = 0;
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
        r.mbs = size / ((end - start) / 1e9) / 1e6;
        r.cpu_s = cpu / 1e9;
        r.sys_s = sys;
        r.peak_kib = status_field(k.pid(), "VmHWM:");
    }
    k.end();
    return r;
}

std::string shell_quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string capture(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

Run tmux_run(const Setup& s, const std::string& stream, size_t size)
{
    const std::string result = s.dir + "/tmux.result";
    std::remove(result.c_str());
    const std::string tmux = "tmux -L koltra-bench-" + std::to_string(::getpid()) + " -f /dev/null";
    const std::string host = shell_quote(s.self) + " host " + shell_quote(stream) + " " + shell_quote(result) + " ask";
    Run r;
    if (std::system((tmux + " new-session -d -x 80 -y 24 " + shell_quote(host) + " 2>/dev/null").c_str()) != 0)
        return r;
    const pid_t server = std::atoi(capture(tmux + " display-message -p '#{pid}'").c_str());
    const uint64_t deadline = now_ns() + 120000000000u;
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
    const uint64_t cpu0 = run_ns(::getpid());
    const double sys0 = sys_s(::getpid());
    PtyChild h({s.self, "host", stream, result}, {}, 80, 24);
    while (h.drain(100)) {
    }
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

// Idle: a host that sends nothing; run time and context switches over 10 s.
struct Idle {
    double cpu_ms = 0, wakeups = 0;
    long peak_kib = 0;
};

Idle idle_run(const Setup& s, int seconds)
{
    ::chdir(s.dir.c_str());
    PtyChild k({s.koltra}, koltra_env(s, "exec:exec sleep 600"), 100, 30);
    const uint64_t settle = now_ns() + 1000000000u;
    while (now_ns() < settle)
        k.drain(50);
    const uint64_t cpu0 = run_ns(k.pid());
    const long sw0 = status_field(k.pid(), "voluntary_ctxt_switches:") + status_field(k.pid(), "nonvoluntary_ctxt_switches:");
    const uint64_t until = now_ns() + static_cast<uint64_t>(seconds) * 1000000000u;
    while (now_ns() < until)
        k.drain(100);
    Idle i;
    i.cpu_ms = (run_ns(k.pid()) - cpu0) / 1e6;
    const long sw1 = status_field(k.pid(), "voluntary_ctxt_switches:") + status_field(k.pid(), "nonvoluntary_ctxt_switches:");
    i.wakeups = double(sw1 - sw0) / seconds;
    i.peak_kib = status_field(k.pid(), "VmHWM:");
    k.end();
    return i;
}

// Key latency: a key every 10 ms, timed until the host has read it.
struct Latency {
    double median_ms = -1, p99_ms = -1;
};

// With a `flood` stream the host writes it all the while.
Latency key_run(const Setup& s, int n, const std::string& flood = {})
{
    const std::string result = s.dir + "/keys.result";
    std::remove(result.c_str());
    std::remove((result + ".ready").c_str());
    const std::string com1 = "exec:exec '" + s.self + "' keys " + std::to_string(n) + " '" + result + "'" +
                             (flood.empty() ? "" : " '" + flood + "'");
    ::chdir(s.dir.c_str());
    PtyChild k({s.koltra}, koltra_env(s, com1), 100, 30);
    Latency l;
    uint64_t deadline = now_ns() + 10000000000u;
    while (!exists(result + ".ready") && now_ns() < deadline)
        k.drain(10);
    const uint64_t settle = now_ns() + 300000000u;
    while (now_ns() < settle)
        k.drain(10);
    std::vector<uint64_t> sent;
    for (int i = 0; i < n; ++i) {
        sent.push_back(now_ns());
        k.type("a");
        const uint64_t next = sent.back() + 10000000u;
        while (now_ns() < next)
            k.drain(1);
    }
    deadline = now_ns() + 5000000000u;
    while (!exists(result) && now_ns() < deadline)
        k.drain(10);
    std::istringstream got(read_file(result));
    std::vector<double> ms;
    unsigned long long t;
    for (size_t i = 0; i < sent.size() && got >> t; ++i)
        ms.push_back((t - sent[i]) / 1e6);
    if (ms.size() == sent.size()) {
        std::sort(ms.begin(), ms.end());
        l.median_ms = ms[ms.size() / 2];
        l.p99_ms = ms[ms.size() * 99 / 100];
    }
    k.end();
    return l;
}

// In process.
double koltra_interpreter(const std::string& bytes)
{
    bench::ProgramAlone program;
    const auto start = std::chrono::steady_clock::now();
    for (char c : bytes)
        koltra::ConOut(static_cast<unsigned char>(c));
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return bytes.size() / s / 1e6;
}

double koltra_from_ring(const std::string& bytes)
{
    bench::RingFed program;
    return bytes.size() / program.feed(bytes) / 1e6;
}

double libvterm(const std::string& bytes)
{
    VTerm* vt = vterm_new(24, 80);
    vterm_set_utf8(vt, 0);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < bytes.size(); i += 4096)
        vterm_input_write(vt, bytes.data() + i, std::min<size_t>(4096, bytes.size() - i));
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    vterm_free(vt);
    return bytes.size() / s / 1e6;
}

struct Program {
    double mbs = 0;
    double runs_per_kb = 0;       // block writes of the screen per 1000 host bytes
    double bytes_per_run = 0;     // cells per block write
};

Program koltra_program(const std::string& bytes)
{
    bench::WholeRun w;
    w.line.send(bytes);
    const double s = w.run();
    const pc::Machine& machine = w.machine;
    Program p;
    p.mbs = bytes.size() / s / 1e6;
    p.runs_per_kb = machine.block_moves() * 1000.0 / bytes.size();
    // A cell is two bytes of display memory.
    p.bytes_per_run = machine.block_moves() ? machine.bytes_moved() / 2.0 / machine.block_moves() : 0;
    return p;
}

// Runs `f` in a child process, so that every in-process figure starts from a
// fresh program and machine; its MB/s.
template <typename F>
auto in_child(F f) -> decltype(f())
{
    using T = decltype(f());
    int fds[2];
    if (::pipe(fds) != 0)
        return T{};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const T v = f();
        write_all(fds[1], reinterpret_cast<const char*>(&v), sizeof v);
        ::_exit(0);
    }
    ::close(fds[1]);
    T v{};
    if (::read(fds[0], &v, sizeof v) != sizeof v)
        v = T{};
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    return v;
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

constexpr int kStreams = 3;

// The three streams of `size` bytes, each also in a file of the run's
// directory for the hosts to cat.
struct Streams {
    std::string bytes[kStreams];
    std::string paths[kStreams];
};

Streams make_streams(const Setup& s, size_t size)
{
    Streams out;
    for (int i = 0; i < kStreams; ++i) {
        out.bytes[i] = bench::kStreams[i].make(size);
        out.paths[i] = s.dir + "/" + bench::kStreams[i].name;
        std::ofstream(out.paths[i], std::ios::binary).write(out.bytes[i].data(), static_cast<std::streamsize>(size));
    }
    return out;
}

// The end-to-end rows alone, `repeats` times over: each round runs the bare
// pseudo-terminal, tmux and koltra on each stream in turn, and `other` (a
// second koltra build, to compare two of them in the same run) after koltra.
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
        for (int i = 0; i < kStreams; ++i) {
            const Run b = bare_run(s, paths[i], size);
            const Run t = tmux_run(s, paths[i], size);
            const Run k = koltra_run(s, paths[i], size);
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
            std::fflush(stdout);
        }
    }
    return 0;
}

int bells(const Setup& s, size_t bels, size_t size)
{
    const std::string path = s.dir + "/bells";
    const std::string bytes = bench::with_bells(size, bels);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const Run k = koltra_run(s, path, size);
    const Latency l = key_run(s, 50, path);
    std::printf("\n%zu KiB of text with %zu BELs, end to end\n", size >> 10, bels);
    if (k.ok)
        std::printf("  %-34s%10.3f\n  %-34s%10.2f\n", "seconds", size / k.mbs / 1e6, "koltra CPU s", k.cpu_s);
    else
        std::printf("  %-34s%10s\n", "seconds", "no answer");
    std::printf("  %-34s%10.3f\n  %-34s%10.3f\n\n", "key to host ms meanwhile, median", l.median_ms,
                "key to host ms meanwhile, 99th pct", l.p99_ms);
    return k.ok ? 0 : 1;
}

// The median of each figure of `runs` (rounds of the same run), the
// highest peak, and ok only if every round was.
Run median(std::vector<Run> runs)
{
    const auto mid = [&](double Run::*field) {
        std::vector<double> v;
        for (const Run& r : runs)
            v.push_back(r.*field);
        std::sort(v.begin(), v.end());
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

int table(const Setup& s, size_t size, int rounds)
{
    const Streams streams = make_streams(s, size);
    const std::string* bytes = streams.bytes;
    const std::string* paths = streams.paths;
    Run k[kStreams], t[kStreams], b[kStreams];
    double kin[kStreams], kring[kStreams], vin[kStreams];
    Program kprog[kStreams];
    long peak = 0;
    for (int i = 0; i < kStreams; ++i) {
        // The three take turns, round after round, so that what the machine
        // does meanwhile falls on all of them alike.
        std::vector<Run> br, tr, kr;
        for (int r = 0; r < rounds; ++r) {
            br.push_back(bare_run(s, paths[i], size));
            tr.push_back(tmux_run(s, paths[i], size));
            kr.push_back(koltra_run(s, paths[i], size));
        }
        b[i] = median(br);
        t[i] = median(tr);
        k[i] = median(kr);
        peak = std::max(peak, k[i].peak_kib);
        kin[i] = in_child([&] { return koltra_interpreter(bytes[i]); });
        kring[i] = in_child([&] { return koltra_from_ring(bytes[i]); });
        vin[i] = in_child([&] { return libvterm(bytes[i]); });
        kprog[i] = in_child([&] { return koltra_program(bytes[i]); });
    }
    const Idle idle = idle_run(s, 10);
    const Latency lat = key_run(s, 200);
    const Latency flood_lat = key_run(s, 200, paths[0]);

    const auto row = [&](const char* name, auto value, const char* fmt) {
        std::printf("  %-34s", name);
        for (int i = 0; i < kStreams; ++i)
            std::printf(fmt, value(i));
        std::printf("\n");
    };
    std::printf("\nkoltra benchmarks: %zu MiB streams, MB = 10^6 bytes, each figure from this run\n\n", size >> 20);
    std::printf("  %-34s%10s%10s%10s\n", "", "text", "app", "scroll");
    std::printf("end to end, MB/s (each figure the median of %d rounds)\n", rounds);
    row("koltra (exec: host, drawn to a pty)", [&](int i) { return k[i].ok ? k[i].mbs : 0.0; }, "%10.1f");
    row("tmux (detached 80x24)", [&](int i) { return t[i].ok ? t[i].mbs : 0.0; }, "%10.1f");
    row("bare pty, plain reader", [&](int i) { return b[i].ok ? b[i].mbs : 0.0; }, "%10.1f");
    row("koltra / tmux", [&](int i) { return t[i].mbs > 0 ? k[i].mbs / t[i].mbs : 0.0; }, "%10.2f");
    row("koltra / bare pty", [&](int i) { return b[i].mbs > 0 ? k[i].mbs / b[i].mbs : 0.0; }, "%10.2f");
    std::printf("end to end, CPU s (user+sys)\n");
    row("koltra", [&](int i) { return k[i].cpu_s; }, "%10.2f");
    row("tmux server", [&](int i) { return t[i].cpu_s; }, "%10.2f");
    row("plain reader", [&](int i) { return b[i].cpu_s; }, "%10.2f");
    row("koltra own / tmux own", [&](int i) {
        const double to = t[i].cpu_s - b[i].cpu_s;
        return to > 0 ? (k[i].cpu_s - b[i].cpu_s) / to : 0.0;
    }, "%10.2f");
    std::printf("in process, MB/s\n");
    row("koltra interpreter, byte at a time", [&](int i) { return kin[i]; }, "%10.1f");
    row("koltra interpreter, 768-byte bursts", [&](int i) { return kring[i]; }, "%10.1f");
    row("libvterm, 4096-byte buffers", [&](int i) { return vin[i]; }, "%10.1f");
    row("koltra / libvterm, byte at a time", [&](int i) { return kin[i] / vin[i]; }, "%10.2f");
    row("koltra / libvterm, bursts", [&](int i) { return kring[i] / vin[i]; }, "%10.2f");
    std::printf("in process, the whole program on a memory line (bytes as fast as the UART takes them)\n");
    row("MB/s", [&](int i) { return kprog[i].mbs; }, "%10.1f");
    row("screen runs (block writes) per KB", [&](int i) { return kprog[i].runs_per_kb; }, "%10.1f");
    row("cells per run", [&](int i) { return kprog[i].bytes_per_run; }, "%10.1f");
    std::printf("idle, resources, keys\n");
    std::printf("  %-34s%10.2f\n", "idle CPU ms in 10 s", idle.cpu_ms);
    std::printf("  %-34s%10.1f\n", "idle wake-ups per s", idle.wakeups);
    std::printf("  %-34s%10.2f\n", "peak RSS MiB, idle", idle.peak_kib / 1024.0);
    std::printf("  %-34s%10.2f\n", "peak RSS MiB, after a stream", peak / 1024.0);
    std::printf("  %-34s%10.3f\n", "key to host ms, median", lat.median_ms);
    std::printf("  %-34s%10.3f\n", "key to host ms, 99th percentile", lat.p99_ms);
    std::printf("  %-34s%10.3f\n", "the same in a flood, median", flood_lat.median_ms);
    std::printf("  %-34s%10.3f\n", "the same in a flood, 99th pct", flood_lat.p99_ms);

    std::printf("targets\n");
    for (int i = 0; i < kStreams; ++i) {
        const double need = std::min(1.25 * t[i].mbs, 0.9 * b[i].mbs);
        const double to = t[i].cpu_s - b[i].cpu_s, ko = k[i].cpu_s - b[i].cpu_s;
        // When the plain reader spent as much as an emulator, the difference
        // says nothing about the emulator's own work (small reads of a slow
        // host cost the reader more than bigger ones cost the emulator).
        const char* own = (to <= 0 || ko <= 0) ? "not measurable in this run (the plain reader spent as much)"
                                               : verdict(ko <= to / 2);
        std::printf("  %-7s MB/s >= min(1.25 tmux, 0.9 pty) = %.1f: %s; own CPU <= tmux own / 2: %s; "
                    "in process >= 4 libvterm: %s (bursts: %s)\n",
                    bench::kStreams[i].name, need, verdict(k[i].ok && k[i].mbs >= need), own,
                    verdict(kin[i] >= 4 * vin[i]), verdict(kring[i] >= 4 * vin[i]));
    }
    std::printf("  idle CPU <= 10 ms: %s; peak RSS < 4 MiB: %s; key median <= 1 ms: %s\n\n",
                verdict(idle.cpu_ms <= 10), verdict(std::max(peak, idle.peak_kib) < 4096),
                verdict(lat.median_ms >= 0 && lat.median_ms <= 1));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "host") == 0)
        return host(argv[2], argv[3], argc > 4 && std::strcmp(argv[4], "ask") == 0);
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "keys") == 0)
        return keys(std::atoi(argv[2]), argv[3], argc > 4 ? argv[4] : nullptr);
    if (argc >= 3 && std::strcmp(argv[1], "streams") == 0) {
        const size_t size = static_cast<size_t>(argc > 3 ? std::atol(argv[3]) : 32) << 20;
        for (const bench::Stream& st : bench::kStreams) {
            const std::string b = st.make(size);
            std::ofstream(std::string(argv[2]) + "/" + st.name, std::ios::binary)
                .write(b.data(), static_cast<std::streamsize>(b.size()));
        }
        return 0;
    }
    const bool e2e = argc >= 3 && std::strcmp(argv[1], "e2e") == 0;
    const bool bell = argc >= 3 && std::strcmp(argv[1], "bells") == 0;
    if (e2e || bell) {
        ++argv;
        --argc;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: koltra_bench KOLTRA [MIB [ROUNDS]] | koltra_bench e2e KOLTRA [MIB [ROUNDS [OTHER]]]"
                             " | koltra_bench bells KOLTRA [BELS [KIB]]\n");
        return 2;
    }
    ::signal(SIGPIPE, SIG_IGN);
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 1;
    self[n] = '\0';
    char dir[] = "/tmp/koltra-bench-XXXXXX";
    if (!::mkdtemp(dir))
        return 1;
    char koltra[4096];
    if (!::realpath(argv[1], koltra))
        return 1;
    const Setup s{self, koltra, dir};
    if (bell) {
        const size_t count = static_cast<size_t>(argc > 2 ? std::atol(argv[2]) : 327);
        const size_t kib = static_cast<size_t>(argc > 3 ? std::atol(argv[3]) : 1024);
        const int status = bells(s, std::max<size_t>(count, 1), kib << 10);
        std::system(("rm -rf '" + std::string(dir) + "'").c_str());
        return status;
    }
    const size_t size = static_cast<size_t>(argc > 2 ? std::atol(argv[2]) : 32) << 20;
    char other[4096] = "";
    if (e2e && argc > 4 && !::realpath(argv[4], other))
        return 1;
    const int rounds = std::max(1, argc > 3 ? std::atoi(argv[3]) : 3);
    const int status = e2e ? end_to_end(s, size, rounds, other) : table(s, size, rounds);
    std::system(("rm -rf '" + std::string(dir) + "'").c_str());
    return status;
}
