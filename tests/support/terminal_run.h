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

// Variables set for the run; the wiring variables and COLORTERM not named
// are unset, TERM is xterm-256color unless named.
struct Env {
    Env(std::initializer_list<std::pair<std::string, std::string>> s = {}) : set(s) {}
    std::vector<std::pair<std::string, std::string>> set;
    std::vector<std::string> args;  // the command line after the program's name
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
    bool wait_for(const std::string& text, int timeout_ms = 5000, size_t from = 0);
    const std::string& output() const { return output_; }
    void type(const std::string& bytes);
    void resize(int columns, int rows);
    void signal(int signo);
    // The exit status, or -1 when it did not end within `timeout_ms`.
    int wait_exit(int timeout_ms = 5000);
    // What it wrote on stderr (complete once it has ended).
    std::string errors();
    int master() const { return master_; }
    int errors_fd() const { return err_; }
    pid_t pid() const { return pid_; }

private:
    void start(int columns, int rows, const std::function<void()>& child);
    void pump(int timeout_ms);

    int master_ = -1;
    int err_ = -1;
    pid_t pid_ = -1;
    int status_ = -1;
    std::string output_, errors_;
};

// Runs the binary with no terminal (stdin from /dev/null), as for the
// refusals that come before any screen: the exit status and stderr.
std::pair<int, std::string> run_plain(const Env& env);

const char* koltra_binary();

}  // namespace support
