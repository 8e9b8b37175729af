// The signals that reach a running koltra: SIGTERM, SIGHUP and SIGINT ask
// it to end the orderly way, SIGWINCH tells of a new terminal size. Each
// handler only writes the signal's number into a self-pipe, which the
// world's poll loop watches; SIGPIPE is ignored, so a closed connection is
// a failed write. The old dispositions are put back when the object goes.
#pragma once

#include <signal.h>

#include "ends/fd.h"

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
    bool end_requested() const { return end_; }
    // True once after each resize.
    bool take_resize()
    {
        const bool r = resized_;
        resized_ = false;
        return r;
    }

private:
    UniqueFd read_, write_;
    bool end_ = false;
    bool resized_ = false;
    struct sigaction old_[5];
};

}  // namespace pc
