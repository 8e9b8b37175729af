// A library preloaded into a run of koltra (LD_PRELOAD) that writes down the
// serial line ioctls it makes: BREAK, the break state and the modem lines,
// one line each ("TCSBRK 0", "TIOCMBIC 0x4") into the file IOCTL_SPY_LOG
// names, then passes each call on. A pseudo-terminal standing in for a
// serial device carries neither a break nor modem lines; the calls show
// what a real device would have been asked for.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

const char* name_of(unsigned long request)
{
    switch (request) {
    case TCSBRK: return "TCSBRK";
    case TIOCSBRK: return "TIOCSBRK";
    case TIOCCBRK: return "TIOCCBRK";
    case TIOCMBIS: return "TIOCMBIS";
    case TIOCMBIC: return "TIOCMBIC";
    case TIOCMSET: return "TIOCMSET";
    default: return nullptr;
    }
}

void note(const char* name, unsigned long request, void* arg)
{
    const char* path = std::getenv("IOCTL_SPY_LOG");
    if (!path)
        return;
    const bool pointer = request == TIOCMBIS || request == TIOCMBIC || request == TIOCMSET;
    const unsigned long value = pointer ? static_cast<unsigned long>(*static_cast<int*>(arg))
                                        : reinterpret_cast<unsigned long>(arg);
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%s 0x%lx\n", name, value);
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    [[maybe_unused]] ssize_t w = ::write(fd, line, static_cast<size_t>(n));
    ::close(fd);
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    using Real = int (*)(int, unsigned long, void*);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "ioctl"));
    if (const char* name = name_of(request))
        note(name, request, arg);
    return real(fd, request, arg);
}
