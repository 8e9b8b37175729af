// What every run of the table starts from: this program (the host), the
// koltra binary measured, and the directory of the streams and results.
#pragma once

#include <string>
#include <vector>

namespace koltra_bench {

struct Setup {
    std::string self;    // this program, the host
    std::string koltra;  // the koltra binary
    std::string dir;     // streams and results
};

// koltra drawn for a colour terminal, with `com1` on COM1 and no COM2.
inline std::vector<std::string> koltra_env(const Setup&, const std::string& com1)
{
    return {"TERM=xterm-256color", "KOLTRA_COM1=" + com1, "KOLTRA_COM2=none", "KOLTRA_VIDEO=vga"};
}

// The size of koltra's own terminal in the runs: room for its 80 by 25 cells.
constexpr int kKoltraColumns = 100;
constexpr int kKoltraRows = 30;

}  // namespace koltra_bench
