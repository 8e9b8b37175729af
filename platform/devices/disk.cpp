#include "devices/disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pc.h"

namespace pc {

namespace {
constexpr int kFirstHandle = 5;  // 0 to 4 are the standard DOS handles
constexpr int kMaxHandles = 20;
}  // namespace

std::string Disk::path(const char* name) const
{
    // Names are bare DOS names in the current directory; a path separator
    // or a parent reference never leaves it.
    std::string n(name);
    for (char& c : n)
        if (c == '/' || c == '\\')
            c = '_';
    if (n == "." || n == "..")
        n = "_";
    return dir_ + "/" + n;
}

int Disk::failed(const std::string& name, int err)
{
    failed_name_ = name;
    failed_errno_ = err ? err : EIO;
    return -1;
}

int Disk::done(int result)
{
    failed_name_.clear();
    return result;
}

std::string Disk::failure() const
{
    if (failed_name_.empty())
        return {};
    char* real = ::realpath(dir_.c_str(), nullptr);
    const std::string dir = real ? real : dir_;
    std::free(real);
    return failed_name_ + " in " + dir + ": " + std::strerror(failed_errno_);
}

bool Disk::write_protected(const std::string& p) const
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR);
}

int Disk::add(int fd, bool text, bool readable, bool writable, const std::string& name)
{
    if (static_cast<int>(files_.size()) >= kMaxHandles - kFirstHandle) {
        ::close(fd);
        return failed(name, EMFILE);
    }
    int h = kFirstHandle;
    while (files_.count(h))
        ++h;
    files_[h] = {fd, text, readable, writable, name};
    return done(h);
}

int Disk::open(const char* name, unsigned mode)
{
    const std::string p = path(name);
    int flags = O_RDONLY;
    if ((mode & 3) == DOS_O_WRONLY)
        flags = O_WRONLY;
    else if ((mode & 3) == DOS_O_RDWR)
        flags = O_RDWR;
    if (flags != O_RDONLY && write_protected(p))
        return failed(name, EACCES);  // access denied: the read-only attribute
    if (mode & DOS_O_APPEND)
        flags |= O_APPEND;
    const int fd = ::open(p.c_str(), flags | O_CLOEXEC);
    // A file that is not there is no failure: opening it is how a program
    // asks whether it is.
    if (fd < 0)
        return errno == ENOENT ? done(-1) : failed(name, errno);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return failed(name, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    }
    const unsigned access = mode & 3;
    return add(fd, (mode & DOS_O_TEXT) != 0, access != DOS_O_WRONLY, access != DOS_O_RDONLY, name);
}

int Disk::creat(const char* name, unsigned attrib)
{
    const std::string p = path(name);
    if (write_protected(p))
        return failed(name, EACCES);
    const int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return failed(name, errno);
    // The attribute, not the umask, decides whether the file is read-only;
    // the handle is open for reading and writing either way.
    struct stat st;
    if (::fstat(fd, &st) == 0) {
        mode_t want = st.st_mode & 07777;
        if (attrib & DOS_FA_RDONLY)
            want &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
        else
            want |= S_IRUSR | S_IWUSR;
        if (want != (st.st_mode & 07777))
            ::fchmod(fd, want);
    }
    return add(fd, false, true, true, name);
}

int Disk::attributes(const char* name, unsigned* attrib) const
{
    // A file exists whether or not its permissions let it be read.
    struct stat st;
    if (::stat(path(name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    *attrib = (st.st_mode & S_IWUSR) ? DOS_FA_NORMAL : DOS_FA_RDONLY;
    return 0;
}

int Disk::read(int handle, void* buf, unsigned n)
{
    auto it = files_.find(handle);
    if (it == files_.end())
        return -1;
    if (!it->second.readable || faults_.read_error)
        return failed(it->second.name, it->second.readable ? EIO : EBADF);
    unsigned got = 0;
    while (got < n) {
        const ssize_t r = ::read(it->second.fd, static_cast<char*>(buf) + got, n - got);
        if (r < 0)
            return failed(it->second.name, errno);
        if (r == 0)
            break;
        got += static_cast<unsigned>(r);
    }
    return done(static_cast<int>(got));
}

long Disk::write_bytes(int fd, const char* data, long n, int& err)
{
    err = ENOSPC;  // a short write without an error: the disk is full
    if (faults_.free_bytes && n > *faults_.free_bytes)
        n = *faults_.free_bytes;
    long written = 0;
    while (written < n) {
        const ssize_t w = ::write(fd, data + written, static_cast<size_t>(n - written));
        if (w <= 0) {
            if (w < 0)
                err = errno;
            break;
        }
        written += w;
    }
    if (faults_.free_bytes)
        *faults_.free_bytes -= written;
    return written;
}

int Disk::write(int handle, const void* buf, unsigned n)
{
    auto it = files_.find(handle);
    if (it == files_.end())
        return -1;
    if (!it->second.writable)
        return failed(it->second.name, EBADF);  // access denied: not open for writing
    const char* src = static_cast<const char*>(buf);
    if (!it->second.text) {
        int err = 0;
        const long stored = write_bytes(it->second.fd, src, n, err);
        if (stored < static_cast<long>(n))
            failed(it->second.name, err);
        else
            done(0);
        return static_cast<int>(stored);
    }
    // Text mode: each LF becomes CR LF; the count is of the caller's bytes.
    std::vector<char> out;
    std::vector<unsigned> source_end;  // bytes of `out` after each source byte
    out.reserve(n * 2);
    for (unsigned i = 0; i < n; ++i) {
        if (src[i] == '\n')
            out.push_back('\r');
        out.push_back(src[i]);
        source_end.push_back(static_cast<unsigned>(out.size()));
    }
    int err = 0;
    const long stored = write_bytes(it->second.fd, out.data(), static_cast<long>(out.size()), err);
    if (stored < static_cast<long>(out.size()))
        failed(it->second.name, err);
    else
        done(0);
    unsigned count = 0;
    while (count < n && source_end[count] <= stored)
        ++count;
    return static_cast<int>(count);
}

int Disk::close(int handle)
{
    auto it = files_.find(handle);
    if (it == files_.end())
        return -1;
    const int rc = ::close(it->second.fd);
    const int err = rc != 0 ? errno : EIO;
    const std::string name = it->second.name;
    files_.erase(it);
    return (rc != 0 || faults_.close_error) ? failed(name, err) : done(0);
}

int Disk::rename(const char* from, const char* to)
{
    if (faults_.rename_error)
        return failed(to, EIO);
    // A write-protected file is not replaced, as it is not deleted.
    if (write_protected(path(to)))
        return failed(to, EACCES);
    return ::rename(path(from).c_str(), path(to).c_str()) == 0 ? done(0) : failed(to, errno);
}

int Disk::unlink(const char* name)
{
    const std::string p = path(name);
    if (write_protected(p))
        return -1;
    return ::unlink(p.c_str()) == 0 ? 0 : -1;
}

void Disk::close_all()
{
    for (auto& [h, f] : files_)
        ::close(f.fd);
    files_.clear();
}

}  // namespace pc
