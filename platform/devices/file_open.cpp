#include "devices/file_open.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace pc {

namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit on a path
constexpr int kAlways = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

bool link_trusted(const struct stat& st) { return st.st_uid == ::geteuid() || st.st_uid == 0; }

// The file a link at `path` leads to: its target, relative to the link's
// own directory unless absolute.
std::string target_of(const std::string& path, int linkfd)
{
    char buf[4096];
    const ssize_t n = ::readlinkat(linkfd, "", buf, sizeof buf);
    if (n <= 0 || n == static_cast<ssize_t>(sizeof buf))
        return {};
    const std::string target(buf, static_cast<size_t>(n));
    if (target[0] == '/')
        return target;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
}

// The opened descriptor becomes the result once it shows a regular file.
OpenedFile checked(OpenedFile r, int fd)
{
    r.fd.reset(fd);
    if (::fstat(fd, &r.st) != 0) {
        r.err = errno;
        r.fd.reset();
        return r;
    }
    if (!S_ISREG(r.st.st_mode)) {
        r.fd.reset();
        if (S_ISDIR(r.st.st_mode))
            r.err = EISDIR;
        else
            r.refused = kNotRegular;
        return r;
    }
    // Reads and writes of a regular file wait as they always do.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return r;
}

}  // namespace

OpenedFile open_guarded(const std::string& start, int flags)
{
    OpenedFile r;
    std::string path = start;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        const int fd = ::open(path.c_str(), flags | kAlways);
        if (fd >= 0)
            return checked(std::move(r), fd);
        // ELOOP: the last part of the path is a link (O_NOFOLLOW); ENXIO: a
        // FIFO nobody reads, or a device node without its device.
        if (errno == ENXIO) {
            r.refused = kNotRegular;
            return r;
        }
        if (errno != ELOOP) {
            r.err = errno;
            return r;
        }
        // The link itself, opened as such, so that its owner and its target
        // are those of the same link.
        UniqueFd link(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!link || ::fstat(link.get(), &st) != 0) {
            r.err = errno;
            return r;
        }
        if (!S_ISLNK(st.st_mode))
            continue;  // replaced meanwhile: opened again as what it is now
        if (!link_trusted(st)) {
            r.refused = kForeignLink;
            return r;
        }
        path = target_of(path, link.get());
        if (path.empty()) {
            r.err = ENAMETOOLONG;
            return r;
        }
        r.through_link = true;
    }
    r.err = ELOOP;
    return r;
}

OpenedFile create_new(const std::string& path, mode_t mode)
{
    OpenedFile r;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | kAlways, mode);
    if (fd < 0) {
        r.err = errno;
        return r;
    }
    return checked(std::move(r), fd);
}

}  // namespace pc
