// The signals that reach a running koltra. Each handler only writes the
// signal's number into a self-pipe, which the world's poll loop watches:
// - SIGTERM, SIGHUP, SIGINT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGPROF,
//   SIGVTALRM, SIGPWR, SIGSTKFLT, SIGIO and the real-time signals ask it to
//   end the orderly way (the signals whose default would end the process,
//   but for those of a crash, which lines/crash_undo.h sees to);
// - SIGTSTP, SIGTTIN and SIGTTOU ask it to stop, SIGCONT tells it has gone
//   on (the world puts the terminal back before the stop, stops the whole
//   job, and takes the terminal over again after it);
// - SIGWINCH tells of a new terminal size, SIGCHLD of a host that ended.
// SIGPIPE is ignored, so a closed connection is a failed write, and so is
// SIGXFSZ, so a write beyond the file size limit fails instead of killing
// the process. The old dispositions are put back when the object goes.
#pragma once

#include <signal.h>

#include "lines/fd.h"

namespace pc {

class SignalPipe {
public:
    SignalPipe();
    ~SignalPipe();
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    int fd() const { return read_.get(); }
    // Reads what arrived; sets the flags below.
    void drain();
    bool end_requested() const { return end_signal_ != 0; }
    // The first signal that asked for the end.
    int end_signal() const { return end_signal_; }
    // Each true once after what it tells of.
    bool take_resize() { return take(resized_); }
    bool take_child() { return take(child_); }
    bool take_continued() { return take(continued_); }
    // The stop signal that arrived, once; 0 when none.
    int take_stop()
    {
        const int s = stop_;
        stop_ = 0;
        return s;
    }
    // Stops the process and the rest of its process group as `signo` would
    // by default, and returns once the process has been continued.
    void stop_now(int signo);

private:
    static bool take(bool& flag)
    {
        const bool r = flag;
        flag = false;
        return r;
    }

    UniqueFd read_, write_;
    int end_signal_ = 0;
    int stop_ = 0;
    bool resized_ = false, child_ = false, continued_ = false;
    struct sigaction old_[NSIG];  // by signal number
};

}  // namespace pc
