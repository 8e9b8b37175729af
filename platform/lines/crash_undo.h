// What is put back should the process crash (SIGSEGV, SIGABRT and the like,
// SIGQUIT, or an exception nobody catches): the user's terminal, the serial
// devices' settings, the links to pseudo-terminals. The way out of a crash
// runs no destructor, so each owner arms a CrashUndo while it holds what it
// must put back: a function and the data it needs, prepared beforehand in
// memory of the owner's, so that the function only makes the system calls a
// signal handler may make. While anything is armed, the crash signals have
// a handler that runs every armed undo, the latest armed first, and then
// lets the signal take its course (a core, where the limits allow one).
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

class CrashUndo {
public:
    using Undo = void (*)(const void* data);

    CrashUndo() = default;  // nothing armed
    // `undo(data)` runs on a crash until the object goes or is disarmed.
    CrashUndo(Undo undo, const void* data);
    ~CrashUndo() { disarm(); }
    CrashUndo(CrashUndo&& o) noexcept;
    CrashUndo& operator=(CrashUndo&& o) noexcept;
    CrashUndo(const CrashUndo&) = delete;
    CrashUndo& operator=(const CrashUndo&) = delete;

    void disarm();

private:
    int slot_ = -1;
};

// Runs every armed undo once, the latest armed first; what the crash signals'
// handler does, for a way out that is no signal (std::terminate).
void undo_for_crash();

// Writes `n` bytes to the non-blocking `fd`, waiting for it to take them
// until `deadline_ms` on the monotonic clock (world/clock.h's monotonic_ms);
// the bytes written. Only calls a signal handler may make.
size_t write_until(int fd, const char* p, size_t n, uint64_t deadline_ms);

}  // namespace pc
