// A file transfer program (lrzsz's sz, rz, sx, rx, sb, rb) run on a line
// lent to it (FdLine::lend): the line is its standard input and output,
// and its standard error, where lrzsz tells its progress, comes back
// through a pipe, whose last line is the transfer's progress. It runs in
// the directory koltra was started in.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "lines/fd.h"

namespace pc {

class FileTransfer {
public:
    // Starts `argv` on `line_fd`; nullptr with `error` set when it cannot.
    static std::unique_ptr<FileTransfer> start(const std::vector<std::string>& argv, int line_fd,
                                               std::string& error);
    ~FileTransfer();
    FileTransfer(const FileTransfer&) = delete;
    FileTransfer& operator=(const FileTransfer&) = delete;

    // The pipe of its standard error, for the world's poll; -1 once it has
    // closed it.
    int progress_fd() const { return progress_.get(); }
    // One read of that pipe.
    void read_progress();
    // Its last line of progress.
    const std::string& progress() const { return last_; }
    // Asks it to stop (the user cancels).
    void cancel();
    // True once it has ended and closed its standard error; collects it.
    bool ended();
    // Its wait status, once ended.
    int status() const { return status_; }

private:
    FileTransfer(pid_t pid, UniqueFd progress) : pid_(pid), progress_(std::move(progress)) {}

    pid_t pid_;
    UniqueFd progress_;
    std::string partial_, last_;
    bool reaped_ = false;
    int status_ = 0;
};

// True when `program` is found on PATH.
bool on_path(const std::string& program);

}  // namespace pc
