// The DOS file services on one directory of the host, which stands for the
// program's current directory. DOS semantics that the program relies on:
// handles opened for reading, writing or both, the read-only attribute (a
// file without the owner's write permission, also for root), text mode (LF
// stored as CR LF) and append mode. A file created with the normal attribute
// is readable and writable by its owner whatever the process's umask.
// Files are opened as file_open.h says: through no other user's link, never
// waiting, regular files only. A file open for appending that another user
// owns and can read is refused, so that no session is logged where someone
// else reads it. A rename that replaces a file gives the new one the old
// one's mode and, where the process may, its owner and group; it never
// replaces a link (the program then writes through the link instead).
// Faults can be injected for tests: a full disk, failing reads, writes,
// closes and renames. The last operation that failed, if no other has
// succeeded since (a close, which tidies up after a failure, does not count),
// is kept with the file's name and the reason, for the message of a fatal
// error; its DOS error code is what the extended-error service reports.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "devices/file_open.h"

namespace pc {

struct DiskFaults {
    // Writes beyond this many bytes are short; truncating or removing a file
    // gives its bytes back.
    std::optional<long> free_bytes;
    int write_error = 0;             // every write stores nothing and fails with this errno
    bool read_error = false;         // every read reports an error
    bool close_error = false;        // every close reports an error
    bool rename_error = false;       // every rename reports an error
};

class Disk {
public:
    explicit Disk(std::string dir) : dir_(std::move(dir)) {}
    ~Disk() { close_all(); }
    Disk(const Disk&) = delete;
    Disk& operator=(const Disk&) = delete;

    int open(const char* name, unsigned mode);
    int creat(const char* name, unsigned attrib);
    int creatnew(const char* name, unsigned attrib);
    int attributes(const char* name, unsigned* attrib) const;
    int read(int handle, void* buf, unsigned n);
    int write(int handle, const void* buf, unsigned n);
    int close(int handle);
    int rename(const char* from, const char* to);
    int unlink(const char* name);
    void close_all();

    DiskFaults& faults() { return faults_; }
    // "KOLTRA.NEW in /home/user: Permission denied" for the last operation,
    // when it failed; empty when it succeeded.
    std::string failure() const;
    // The DOS extended error code of the last failed operation (pc.h).
    unsigned error_code() const { return error_code_; }
    const std::string& dir() const { return dir_; }
    std::string path(const char* name) const;
    int open_handles() const { return static_cast<int>(files_.size()); }

private:
    struct File {
        int fd;
        bool text;
        bool readable, writable;
        std::string name;
    };
    // Each returns what the operation returns: -1 after a failure, the
    // result after a success.
    int failed(const std::string& name, int err, const char* refused = nullptr);
    int done(int result);
    int add(int fd, bool text, bool readable, bool writable, const std::string& name);
    int opened(OpenedFile f, const char* name, bool text, bool readable, bool writable);
    void set_attribute(int fd, const struct stat& st, unsigned attrib);
    void give_back(long bytes);
    long write_bytes(int fd, const char* data, long n, int& err);

    std::string dir_;
    std::map<int, File> files_;
    DiskFaults faults_;
    std::string failed_name_;
    int failed_errno_ = 0;
    const char* failed_refusal_ = nullptr;
    unsigned error_code_ = 0;
};

}  // namespace pc
