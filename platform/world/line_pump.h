// The lines' side of a world: their descriptors polled, read and written.
// Any world that runs the lines on real descriptors uses one; it polls its
// own descriptors (a terminal, a signal pipe) in the same poll() as the
// lines, so that one wait covers them all.
//
// Principles of operation. A line's descriptor is polled for reading while
// the line wants input (the UART took what it held, or the line reads ahead
// for a held UART) and for writing while it has bytes to send or a
// connection is being made. Between two polls (serve_between) what the
// program sent goes out at once (a key, while a flood keeps the program
// busy), and a line whose buffer the UART has just
// taken to its end is read again at once: the line then wakes the world's
// next tick (the world's count of ticks to pass over is set to 0), since in
// a flood the host has written more meanwhile. While the program waits
// (idle, stalled, a delay) a line whose UART is held reads on for it, so
// that a host that writes while it does not read is not held back by
// koltra; while the program is busy with a flood it does not, so that the
// pacing of a flood neither piles up what the host sent nor keeps it from
// the screen after ^C. A line that has ended and may come back by itself
// (a serial device) shortens the poll's wait to its next look for its other
// end (FdLine::look_again), and is looked at after the poll.
#pragma once

#include <poll.h>

#include <span>
#include <vector>

#include "devices/uart.h"
#include "ends/fd_line.h"

namespace pc {

class LinePump {
public:
    // `wake` is the world's count of ticks to pass over
    // (World::ticks_to_skip_).
    explicit LinePump(unsigned* wake) : wake_(wake) {}
    ~LinePump();
    LinePump(const LinePump&) = delete;
    LinePump& operator=(const LinePump&) = delete;

    // A line and the UART it is wired to.
    void add(FdLine* line, const Uart* uart);

    // True when a line's buffer was taken to its end and not read since.
    bool any_dry() const;
    // Writes what the program sent and reads a line taken to its end, with
    // no poll() first (the descriptors do not block).
    void serve_between();
    // One poll() of the lines and of `others`, the world's own descriptors,
    // for at most `timeout_ms` (-1: no limit); the lines are read and
    // written as they are ready, and `others` get their revents (0 when the
    // poll failed). `program_waits`: a held line may read ahead. Returns
    // poll()'s result.
    int poll(std::span<pollfd> others, int timeout_ms, bool program_waits);

    // How often the lines that come back by themselves were lost or came
    // back, all together (FdLine::turns).
    unsigned turns() const;
    // True when a line holds a byte its UART can take now.
    bool byte_for_program() const;
    // A child process ended: each line collects its own.
    void reap();
    // The run is ending: what the lines were to send is dropped.
    void drop_output();

private:
    struct Wire {
        FdLine* line;
        const Uart* uart;
    };

    unsigned* wake_;
    std::vector<Wire> lines_;
    std::vector<pollfd> fds_;  // `others`, then one per line
};

}  // namespace pc
