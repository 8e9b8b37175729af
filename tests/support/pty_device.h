// A pseudo-terminal pair standing in for a serial device, as a test fixture:
// `master` sees the line settings the device is given.
#pragma once

#include <sys/ioctl.h>

#include <asm/termbits.h>

#include <gtest/gtest.h>

#include "support/pty_pair.h"

namespace support {

struct PtyDevice : testing::Test, PtyPair {
    void SetUp() override { ASSERT_GE(master, 0); }
    static termios2 settings_of(int fd)
    {
        termios2 t{};
        ::ioctl(fd, TCGETS2, &t);
        return t;
    }
    termios2 settings() const { return settings_of(master); }
};

}  // namespace support
