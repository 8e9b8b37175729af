// A private directory (mode 0700, in the current directory, so that a
// rename takes its files out) that a file receiver (lrzsz's rz, rb, rx)
// writes into, and what was received moved out of it into the current
// directory afterwards. The sender names the files and gives their modes;
// in the current directory a file received
// - never replaces one that is there: it is kept as NAME.1, NAME.2, ...;
// - never keeps a set-user-ID, set-group-ID or sticky bit, and gets the
//   sender's permissions masked by the umask, as cp gives a copy;
// - is a regular file: anything else the receiver left is removed.
// Until they are moved nobody else can reach the files.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace pc {

class ReceivingDir {
public:
    // A new one; nullptr with `error` set when it cannot be made.
    static std::unique_ptr<ReceivingDir> make(std::string& error);
    // Removes what is left in it, and itself.
    ~ReceivingDir();
    ReceivingDir(const ReceivingDir&) = delete;
    ReceivingDir& operator=(const ReceivingDir&) = delete;

    const std::string& path() const { return path_; }
    // Moves the files received into the current directory; their names
    // there, "NAME" or "NAME as NAME.1".
    std::vector<std::string> move_in();

private:
    explicit ReceivingDir(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

}  // namespace pc
