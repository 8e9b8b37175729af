// A run's environment with the tests' ioctl spy preloaded: the break and
// modem ioctls koltra asks of its devices are logged to a file.
#pragma once

#include <cstdlib>
#include <string>

#include "support/terminal_run.h"

namespace support {

inline Env spied(const std::string& wiring, const std::string& log)
{
    Env env{{"KOLTRA_COM1", wiring}, {"LD_PRELOAD", IOCTL_SPY}, {"IOCTL_SPY_LOG", log}};
#ifdef KOLTRA_SANITIZED
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.set.emplace_back("ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0");
#endif
    return env;
}

}  // namespace support
