// A pseudo-terminal pair whose slave stands in for a serial device or a
// terminal: `path` is the slave to open, `master` the far side the test
// holds. Both are close-on-exec, so that a program the test starts holds no
// copy that would keep the device plugged in after unplug().
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace support {

class PtyPair {
public:
    // Whether the test holds the slave open too: then the pair does not hang
    // up between a program's opens and closes, and the kernel does not reset
    // the device's settings when a program closes it.
    enum class Slave { Kept, Free };

    explicit PtyPair(Slave slave = Slave::Kept)
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0)
            return;
        ::grantpt(master);
        ::unlockpt(master);
        path = ::ptsname(master);
        if (slave == Slave::Kept)
            keep = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~PtyPair()
    {
        unplug();
        if (keep >= 0)
            ::close(keep);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    // Reads and writes on the master return at once.
    void nonblocking() const { ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK); }
    // Closes the master: the device is gone, the slave hangs up.
    void unplug()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }

    int master = -1, keep = -1;
    std::string path;
};

}  // namespace support
