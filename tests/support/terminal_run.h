// Runs the koltra binary as a user would: on a pseudo-terminal of a given
// size, with the environment's wiring, its stderr apart. The test reads what
// it draws, types keys, sends signals and collects the exit status.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace support {

struct Env {
    std::vector<std::pair<std::string, std::string>> set;
    std::vector<std::string> unset;
};

class TerminalRun {
public:
    TerminalRun(const Env& env, int columns = 100, int rows = 30, const std::string& dir = "/tmp");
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
    pid_t pid() const { return pid_; }

private:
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
