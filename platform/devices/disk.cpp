#include "devices/disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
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

bool Disk::write_protected(const std::string& p) const
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR);
}

int Disk::add(int fd, bool text, bool readable, bool writable)
{
    if (static_cast<int>(files_.size()) >= kMaxHandles - kFirstHandle) {
        ::close(fd);
        return -1;
    }
    int h = kFirstHandle;
    while (files_.count(h))
        ++h;
    files_[h] = {fd, text, readable, writable};
    return h;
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
        return -1;  // access denied: the read-only attribute
    if (mode & DOS_O_APPEND)
        flags |= O_APPEND;
    const int fd = ::open(p.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    const unsigned access = mode & 3;
    return add(fd, (mode & DOS_O_TEXT) != 0, access != DOS_O_WRONLY, access != DOS_O_RDONLY);
}

int Disk::creat(const char* name, unsigned attrib)
{
    const std::string p = path(name);
    if (write_protected(p))
        return -1;
    const int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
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
    return add(fd, false, true, true);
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
    if (it == files_.end() || !it->second.readable || faults_.read_error)
        return -1;
    unsigned got = 0;
    while (got < n) {
        const ssize_t r = ::read(it->second.fd, static_cast<char*>(buf) + got, n - got);
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        got += static_cast<unsigned>(r);
    }
    return static_cast<int>(got);
}

long Disk::write_bytes(int fd, const char* data, long n)
{
    if (faults_.free_bytes && n > *faults_.free_bytes)
        n = *faults_.free_bytes;
    long done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd, data + done, static_cast<size_t>(n - done));
        if (w <= 0)
            break;
        done += w;
    }
    if (faults_.free_bytes)
        *faults_.free_bytes -= done;
    return done;
}

int Disk::write(int handle, const void* buf, unsigned n)
{
    auto it = files_.find(handle);
    if (it == files_.end() || !it->second.writable)
        return -1;  // access denied: not open for writing
    const char* src = static_cast<const char*>(buf);
    if (!it->second.text)
        return static_cast<int>(write_bytes(it->second.fd, src, n));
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
    const long stored = write_bytes(it->second.fd, out.data(), static_cast<long>(out.size()));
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
    files_.erase(it);
    return (rc != 0 || faults_.close_error) ? -1 : 0;
}

int Disk::rename(const char* from, const char* to)
{
    if (faults_.rename_error)
        return -1;
    // A write-protected file is not replaced, as it is not deleted.
    if (write_protected(path(to)))
        return -1;
    return ::rename(path(from).c_str(), path(to).c_str()) == 0 ? 0 : -1;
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
