// A pseudo-terminal pair whose slave stands in for a serial device: `path`
// is the device to open, `master` sees the line settings it is given, and
// `keep` holds the slave open so that the pair does not hang up between the
// test's opens and closes.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <asm/termbits.h>

#include <string>

#include <gtest/gtest.h>

namespace support {

struct PtyDevice : testing::Test {
    void SetUp() override
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ::grantpt(master);
        ::unlockpt(master);
        path = ::ptsname(master);
        keep = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    }
    void TearDown() override
    {
        ::close(keep);
        ::close(master);
    }
    static termios2 settings_of(int fd)
    {
        termios2 t{};
        ::ioctl(fd, TCGETS2, &t);
        return t;
    }
    termios2 settings() const { return settings_of(master); }

    int master = -1, keep = -1;
    std::string path;
};

}  // namespace support
