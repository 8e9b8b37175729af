// Runs the koltra binary as a user would: on a pseudo-terminal of a given
// size, with the environment's wiring, its stderr apart. The test reads what
// it draws, types keys, sends signals and collects the exit status.
#pragma once

#include <sys/types.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace support {

// How long a whole run is waited for by default. Programs built with the
// sanitizers run several times slower, and a busy machine slower again.
#ifdef KOLTRA_SANITIZED
inline constexpr int kWaitMs = 20000;
#else
inline constexpr int kWaitMs = 5000;
#endif

// Variables set for the run; the wiring variables and COLORTERM not named
// are unset, TERM is xterm-256color unless named.
struct Env {
    Env(std::initializer_list<std::pair<std::string, std::string>> s = {}) : set(s) {}
    std::vector<std::pair<std::string, std::string>> set;
    std::vector<std::string> args;  // the command line after the program's name
    bool nonblocking_out = false;   // the terminal's descriptors start in non-blocking mode
    // Started by a stand-in for a job-control shell, in a process group of
    // its own in the foreground, so that stop signals really stop it.
    bool as_job = false;
    // Started by `sh -c 'koltra; ...'`, which waits for it in the same
    // process group, as make does under `make run`; pid() is then the sh's.
    bool under_shell = false;
    // Run as this user and group (root ignores the process limit), with
    // these resource limits (RLIMIT_NPROC, RLIMIT_NOFILE, ...) and these of
    // its standard descriptors closed.
    uid_t user = 0;
    std::vector<std::pair<int, unsigned long>> limits;
    std::vector<int> closed;
};

class TerminalRun {
public:
    TerminalRun(const Env& env, int columns = 100, int rows = 30, const std::string& dir = "/tmp");
    // Runs `body` in a child process on the pseudo-terminal instead of the
    // binary; its result is the exit status.
    TerminalRun(const std::function<int()>& body, int columns = 100, int rows = 30);
    ~TerminalRun();

    // Reads the screen output until it holds `text` (after `from`), at most
    // `timeout_ms`; true when found.
    bool wait_for(const std::string& text, int timeout_ms = kWaitMs, size_t from = 0);
    // Reads the screen output until `done` holds, at most `timeout_ms`.
    bool wait_until(const std::function<bool()>& done, int timeout_ms = kWaitMs);
    const std::string& output() const { return output_; }
    void type(const std::string& bytes);
    // Types `bytes` as far as the terminal takes them, reading the screen
    // meanwhile; stops once nothing more was taken for `stall_ms`. The
    // number of bytes taken.
    size_t type_all(const std::string& bytes, int stall_ms = 500);
    void resize(int columns, int rows);
    void signal(int signo);
    // Closes the terminal's master side: the terminal is gone.
    void hang_up();
    // The exit status, or -1 when it did not end within `timeout_ms`. With
    // `read_screen` false nothing is read from the terminal meanwhile.
    int wait_exit(int timeout_ms = kWaitMs, bool read_screen = true);
    // What it wrote on stderr (complete once it has ended).
    std::string errors();
    // The first line it writes on stderr, read (and waited for) while it
    // runs; what it wrote before it ended, if it ended first.
    std::string first_error_line();
    int master() const { return master_; }
    int errors_fd() const { return err_; }
    // The process of the program (not that of the stand-in shell).
    pid_t pid() const { return program_; }

private:
    void start(int columns, int rows, const std::function<void()>& child, bool as_job);
    void pump(int timeout_ms);

    int master_ = -1;
    int err_ = -1;
    pid_t pid_ = -1;      // the child waited for
    pid_t program_ = -1;  // the program's process
    int status_ = -1;
    std::string output_, errors_;
};

// Runs the binary with no terminal (stdin from /dev/null), as for the
// refusals that come before any screen: the exit status and stderr.
std::pair<int, std::string> run_plain(const Env& env);
// True when the binary can be started as `user` (a checkout in a directory
// only its owner may enter, /root's, cannot).
bool binary_runs_as(uid_t user);

const char* koltra_binary();

// What /proc tells of a process: its state letter ('R', 'S', 'T', 'Z', ...;
// 0 when there is no such process), its processor time, its children, and
// the processes whose command line is `args` (NUL-separated).
char process_state(pid_t pid);
long cpu_ms(pid_t pid);
std::vector<pid_t> children_of(pid_t pid);
std::vector<pid_t> processes_running(const std::string& args);
// Waits up to `timeout_ms` for `done`; true when it held.
bool eventually(const std::function<bool()>& done, int timeout_ms = 3000);

}  // namespace support
