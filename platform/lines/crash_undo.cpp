#include "lines/crash_undo.h"

#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <utility>

namespace pc {

namespace {

// The signals whose default dumps a core, but for SIGXCPU and SIGXFSZ (the
// one ends koltra the orderly way, the other is ignored).
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGQUIT, SIGTRAP, SIGSYS};

// Three are used in a run (the terminal, two lines); room to spare.
constexpr int kSlots = 8;

struct Slot {
    CrashUndo::Undo undo = nullptr;
    const void* data = nullptr;
    unsigned long order = 0;  // when it was armed
    volatile sig_atomic_t armed = 0;
};

Slot g_slots[kSlots];
unsigned long g_armings = 0;
int g_armed = 0;
volatile sig_atomic_t g_undone = 0;
struct sigaction g_old[std::size(kCrashSignals)];

void on_crash(int signo)
{
    undo_for_crash();
    // The handler was reset on entry: the default action follows its return.
    ::raise(signo);
}

void install()
{
    for (size_t i = 0; i < std::size(kCrashSignals); ++i) {
        struct sigaction sa {};
        sa.sa_handler = on_crash;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND;
        ::sigaction(kCrashSignals[i], &sa, &g_old[i]);
    }
}

void uninstall()
{
    for (size_t i = 0; i < std::size(kCrashSignals); ++i)
        ::sigaction(kCrashSignals[i], &g_old[i], nullptr);
}

uint64_t now_ms()
{
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace

CrashUndo::CrashUndo(Undo undo, const void* data)
{
    for (int i = 0; i < kSlots; ++i) {
        Slot& s = g_slots[i];
        if (s.armed)
            continue;
        s.undo = undo;
        s.data = data;
        s.order = ++g_armings;
        s.armed = 1;  // last: a handler never sees a slot half filled
        slot_ = i;
        if (g_armed++ == 0)
            install();
        return;
    }
}

CrashUndo::CrashUndo(CrashUndo&& o) noexcept : slot_(std::exchange(o.slot_, -1)) {}

CrashUndo& CrashUndo::operator=(CrashUndo&& o) noexcept
{
    if (this != &o) {
        disarm();
        slot_ = std::exchange(o.slot_, -1);
    }
    return *this;
}

void CrashUndo::disarm()
{
    if (slot_ < 0)
        return;
    g_slots[slot_].armed = 0;
    slot_ = -1;
    if (--g_armed == 0)
        uninstall();
}

void undo_for_crash()
{
    if (g_undone)
        return;
    g_undone = 1;
    // The latest armed first, as destructors would have run.
    unsigned long below = ~0UL;
    for (;;) {
        int next = -1;
        for (int i = 0; i < kSlots; ++i)
            if (g_slots[i].armed && g_slots[i].order < below && (next < 0 || g_slots[i].order > g_slots[next].order))
                next = i;
        if (next < 0)
            return;
        below = g_slots[next].order;
        g_slots[next].undo(g_slots[next].data);
    }
}

size_t write_until(int fd, const char* p, size_t n, uint64_t deadline)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd, p + done, n - done);
        if (w > 0) {
            done += static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR)
            break;
        const uint64_t now = now_ms();
        if (now >= deadline)
            break;
        pollfd pf{fd, POLLOUT, 0};
        ::poll(&pf, 1, static_cast<int>(deadline - now));
    }
    return done;
}

}  // namespace pc
