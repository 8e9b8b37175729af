// In a child about to become another program: every signal as a new
// program expects it (koltra ignores some), then unblocked again, since
// the parent blocked them all across the fork.
#pragma once

#include <signal.h>

namespace pc {

inline void signals_as_new()
{
    for (int s = 1; s < NSIG; ++s)
        ::signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace pc
