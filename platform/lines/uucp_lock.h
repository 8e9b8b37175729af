// The lock file that minicom and the other UUCP-style serial programs leave
// for a device they have open: LCK..NAME in /run/lock (or /var/lock), NAME
// the device's path below /dev with '/' as '_' (LCK..ttyUSB0, LCK..pts_3),
// holding the owner's process number in ten characters and a newline
// ("      1234\n").
//
// Principles of operation. A lock that names a live process (or none that
// can be read: its owner may be writing it this moment) keeps the device
// from koltra; one that names a process that is gone is stale and removed.
// koltra's own lock is written whole under a name of its own and link()ed
// into place, so that no other program ever reads half of it and two that
// lock at once cannot both win. A device reached through a link
// (/dev/serial/by-id/...) is looked for under the link's name too, as minicom
// locks it by the name it was given, and under the bare file name older
// programs use; it is locked under the name of the device itself.
//
// Where the directory does not exist, or the user may not write there, koltra
// goes on without a lock file of its own, as minicom does where it has no
// lock directory: the flock and the exclusive use still keep the device, and
// the locks of others are still read.
#pragma once

#include <string>
#include <vector>

namespace pc {

class UucpLock {
public:
    // The directories looked in; the lock is made in the first that takes it.
    static std::vector<std::string> directories() { return {"/run/lock", "/var/lock"}; }

    UucpLock() = default;
    ~UucpLock() { release(); }
    UucpLock(UucpLock&& o) noexcept : file_(std::move(o.file_)) { o.file_.clear(); }
    UucpLock& operator=(UucpLock&& o) noexcept;
    UucpLock(const UucpLock&) = delete;
    UucpLock& operator=(const UucpLock&) = delete;

    // Takes the lock of the device at `device`. Throws std::runtime_error
    // naming the lock file and its process when another program holds it.
    static UucpLock take(const std::string& device, const std::vector<std::string>& dirs = directories());

    // The lock file koltra holds; empty when it holds none.
    const std::string& file() const { return file_; }
    // Removes the lock file, if koltra holds one.
    void release();

private:
    explicit UucpLock(std::string file) : file_(std::move(file)) {}
    std::string file_;
};

}  // namespace pc
