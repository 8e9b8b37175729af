// In process: the streams fed to koltra's interpreter (ConOut, the display
// in memory) one byte at a time with nothing else waiting, and taken from
// its receive ring in 768-byte bursts (ttinc, ConOut; the receive interrupt
// fills the ring between bursts, untimed), so that the screen's look-ahead
// sees the bytes still waiting as on a busy line; libvterm (with its screen)
// handed the same streams in 4096-byte buffers; and the whole program on an
// in-memory line (UART, interrupts, ring, interpreter, screen).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "process.h"

namespace koltra_bench {

// MB/s of each.
double koltra_interpreter(const std::string& bytes);
double koltra_from_ring(const std::string& bytes);
double libvterm(const std::string& bytes);

struct Program {
    double mbs = 0;
    double runs_per_kb = 0;       // block writes of the screen per 1000 host bytes
    double bytes_per_run = 0;     // cells per block write
};

Program koltra_program(const std::string& bytes);

// Runs `f` in a child process, so that every in-process figure starts from a
// fresh program and machine; its result.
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

}  // namespace koltra_bench
