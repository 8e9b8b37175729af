// A serial adapter at a link of a known name (as /dev/serial/by-id/...
// names one): a pseudo-terminal pair whose slave the link names. Pulled
// out, the pair is closed (its reads fail) and the link goes; plugged in
// again, a new pair stands under the same link.
#pragma once

#include <sys/ioctl.h>
#include <unistd.h>

#include <asm/termbits.h>

#include <optional>
#include <string>

#include "support/pty_pair.h"

namespace support {

class Adapter {
public:
    explicit Adapter(std::string at) : link(std::move(at)) { plug_in(); }
    ~Adapter() { pull_out(); }
    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;

    // False when no pair or no link could be made.
    bool plug_in()
    {
        pair_.emplace(PtyPair::Slave::Free);
        master = pair_->master;
        slave = pair_->path;
        if (master < 0)
            return false;
        pair_->nonblocking();
        fresh = settings();
        return ::symlink(slave.c_str(), link.c_str()) == 0;
    }
    void pull_out()
    {
        pair_.reset();
        master = -1;
        ::unlink(link.c_str());
    }
    termios2 settings() const
    {
        termios2 t{};
        ::ioctl(master, TCGETS2, &t);
        return t;
    }

    const std::string link;
    std::string slave;
    int master = -1;
    termios2 fresh{};  // the pair's own settings, before a program has it

private:
    std::optional<PtyPair> pair_;
};

}  // namespace support
