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

namespace {

// The DOS extended error that stands for a host errno.
unsigned dos_code(int err)
{
    switch (err) {
    case ENOENT: return DOS_E_FILE_NOT_FOUND;
    case ENOTDIR: return DOS_E_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return DOS_E_TOO_MANY_OPEN;
    case EACCES:
    case EPERM:
    case EROFS: return DOS_E_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return DOS_E_DISK_FULL;
    case EEXIST: return DOS_E_FILE_EXISTS;
    default: return DOS_E_GENERAL_FAILURE;
    }
}

bool write_protected(const struct stat& st) { return !(st.st_mode & S_IWUSR); }

}  // namespace

int Disk::failed(const std::string& name, int err, const char* refused)
{
    failed_name_ = name;
    failed_errno_ = err ? err : EIO;
    failed_refusal_ = refused;
    error_code_ = refused ? DOS_E_GENERAL_FAILURE : dos_code(failed_errno_);
    return -1;
}

int Disk::done(int result)
{
    failed_name_.clear();
    error_code_ = 0;
    return result;
}

std::string Disk::failure() const
{
    if (failed_name_.empty())
        return {};
    char* real = ::realpath(dir_.c_str(), nullptr);
    const std::string dir = real ? real : dir_;
    std::free(real);
    return failed_name_ + " in " + dir + ": " + (failed_refusal_ ? failed_refusal_ : std::strerror(failed_errno_));
}

void Disk::give_back(long bytes)
{
    if (faults_.free_bytes)
        *faults_.free_bytes += bytes;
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

int Disk::opened(OpenedFile f, const char* name, bool text, bool readable, bool writable)
{
    if (!f.fd)
        return failed(name, f.err, f.refused);
    return add(f.fd.release(), text, readable, writable, name);
}

int Disk::open(const char* name, unsigned mode)
{
    int flags = O_RDONLY;
    if ((mode & 3) == DOS_O_WRONLY)
        flags = O_WRONLY;
    else if ((mode & 3) == DOS_O_RDWR)
        flags = O_RDWR;
    if (mode & DOS_O_APPEND)
        flags |= O_APPEND;
    OpenedFile f = open_guarded(path(name), flags);
    // A file that is not there is no failure: opening it is how a program
    // asks whether it is. A link that leads nowhere is there, and is one.
    if (!f.fd && f.err == ENOENT && !f.through_link) {
        done(-1);
        error_code_ = DOS_E_FILE_NOT_FOUND;
        return -1;
    }
    if (f.fd && flags != O_RDONLY && write_protected(f.st))
        return failed(name, EACCES);  // access denied: the read-only attribute
    // An appended file is a record of the session: not kept where another
    // user reads it.
    const uid_t me = ::geteuid();
    if (f.fd && (mode & DOS_O_APPEND) && f.st.st_uid != me && f.st.st_uid != 0 && (f.st.st_mode & S_IRUSR))
        return failed(name, 0, "another user owns it and can read it");
    const unsigned access = mode & 3;
    return opened(std::move(f), name, (mode & DOS_O_TEXT) != 0, access != DOS_O_WRONLY, access != DOS_O_RDONLY);
}

void Disk::set_attribute(int fd, const struct stat& st, unsigned attrib)
{
    // The attribute, not the umask, decides whether the file is read-only;
    // the handle is open for reading and writing either way.
    mode_t want = st.st_mode & 07777;
    if (attrib & DOS_FA_RDONLY)
        want &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        want |= S_IRUSR | S_IWUSR;
    if (want != (st.st_mode & 07777))
        ::fchmod(fd, want);
}

int Disk::creatnew(const char* name, unsigned attrib)
{
    OpenedFile f = create_new(path(name), 0644);
    if (f.fd)
        set_attribute(f.fd.get(), f.st, attrib);
    return opened(std::move(f), name, false, true, true);
}

int Disk::creat(const char* name, unsigned attrib)
{
    const std::string p = path(name);
    OpenedFile f = create_new(p, 0644);
    if (!f.fd) {
        // An existing file is truncated in place: it keeps its mode, owner
        // and links. Where there is none, the creation's failure tells why.
        OpenedFile existing = open_guarded(p, O_RDWR);
        if (existing.fd || existing.err != ENOENT || existing.through_link || f.err == EEXIST)
            f = std::move(existing);
        if (f.fd && write_protected(f.st))
            return failed(name, EACCES);
        if (f.fd && ::ftruncate(f.fd.get(), 0) != 0)
            return failed(name, errno);
        if (f.fd)
            give_back(f.st.st_size);
    }
    if (f.fd)
        set_attribute(f.fd.get(), f.st, attrib);
    return opened(std::move(f), name, false, true, true);
}

int Disk::attributes(const char* name, unsigned* attrib) const
{
    // A file exists whether or not its permissions let it be read; a name
    // that is not a regular file (a link leading nowhere, a FIFO) is there
    // too, for the opening to refuse.
    const std::string p = path(name);
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0)
        return -1;
    const bool regular = ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    *attrib = regular && write_protected(st) ? DOS_FA_RDONLY : DOS_FA_NORMAL;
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
    if (faults_.write_error) {
        err = faults_.write_error;
        return 0;
    }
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
    return (rc != 0 || faults_.close_error) ? failed(name, err) : 0;
}

int Disk::rename(const char* from, const char* to)
{
    if (faults_.rename_error)
        return failed(to, EIO);
    const std::string target = path(to);
    struct stat old {};
    const bool replaces = ::lstat(target.c_str(), &old) == 0;
    if (replaces) {
        // A link is not replaced by a plain file, nor anything but a file.
        if (!S_ISREG(old.st_mode))
            return failed(to, 0, kNotRegular);
        // A write-protected file is not replaced, as it is not deleted.
        if (write_protected(old))
            return failed(to, EACCES);
        // The new file itself, never a link by its name.
        const UniqueFd fd(::open(path(from).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return failed(from, fd ? 0 : errno, fd ? kNotRegular : nullptr);
        // The owner first: changing it may clear the mode's set-id bits.
        if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0 &&
            ::fchown(fd.get(), static_cast<uid_t>(-1), old.st_gid) != 0) {
            // Neither is the process's to give: the new file stays its own.
        }
        ::fchmod(fd.get(), old.st_mode & 07777);
    }
    if (::rename(path(from).c_str(), target.c_str()) != 0)
        return failed(to, errno);
    if (replaces)
        give_back(old.st_size);
    return done(0);
}

int Disk::unlink(const char* name)
{
    // A file or a link, never what a link leads to; nothing else by the name.
    const std::string p = path(name);
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0)
        return -1;
    if (!S_ISLNK(st.st_mode) && !(S_ISREG(st.st_mode) && !write_protected(st)))
        return -1;
    if (::unlink(p.c_str()) != 0)
        return -1;
    if (S_ISREG(st.st_mode) && st.st_nlink == 1)
        give_back(st.st_size);
    return 0;
}

void Disk::close_all()
{
    for (auto& [h, f] : files_)
        ::close(f.fd);
    files_.clear();
}

}  // namespace pc
