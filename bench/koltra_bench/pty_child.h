// A program on a new pseudo-terminal whose master this process drains, as a
// user's terminal would.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace koltra_bench {

class PtyChild {
public:
    PtyChild(const std::vector<std::string>& argv, const std::vector<std::string>& env, int columns, int rows);
    ~PtyChild();
    PtyChild(const PtyChild&) = delete;
    PtyChild& operator=(const PtyChild&) = delete;

    pid_t pid() const { return pid_; }
    // Reads what is there for up to `ms`; false once the slave side is gone.
    bool drain(int ms);
    void type(const std::string& s);
    // F10, then the exit.
    void end();
    size_t drained() const { return drained_; }

private:
    int master_ = -1;
    pid_t pid_ = -1;
    size_t drained_ = 0;
};

}  // namespace koltra_bench
