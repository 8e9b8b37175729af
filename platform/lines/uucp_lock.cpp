#include "lines/uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "lines/fd.h"

namespace pc {

namespace {

constexpr long kNoFile = -1;
constexpr long kNoNumber = 0;

std::string file_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The name minicom (and lockdev) lock a device by: its path below /dev
// with '/' as '_' (LCK..pts_3 for /dev/pts/3), the file name elsewhere.
std::string lock_name(const std::string& path)
{
    if (path.compare(0, 5, "/dev/") != 0)
        return file_name(path);
    std::string name = path.substr(5);
    for (char& c : name)
        if (c == '/')
            c = '_';
    return name;
}

// The process number in the lock file: kNoFile when there is none, kNoNumber
// when it holds none that can be read.
long lock_owner(const std::string& file)
{
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));  // not held up by a FIFO
    if (!fd)
        return errno == ENOENT || errno == ENOTDIR ? kNoFile : kNoNumber;
    char text[32] = {};
    const ssize_t n = ::read(fd.get(), text, sizeof text - 1);
    if (n == 4 && std::strspn(text, " 0123456789\n") != 4) {
        // The old binary form: the number as the writer's int.
        int pid = 0;
        std::memcpy(&pid, text, sizeof pid);
        return pid > 0 ? pid : kNoNumber;
    }
    if (n <= 0)
        return kNoNumber;
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    return end != text && pid > 0 && pid <= INT_MAX ? pid : kNoNumber;
}

bool alive(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

// The command name of a process, where the system shows it.
std::string command_of(long pid)
{
    std::string name;
    if (FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/comm").c_str(), "re")) {
        char buf[64] = {};
        if (std::fgets(buf, sizeof buf, f))
            name = buf;
        std::fclose(f);
    }
    if (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

// Throws the refusal when `file` holds a live lock; removes a stale one.
void check(const std::string& file)
{
    const long pid = lock_owner(file);
    if (pid == kNoFile)
        return;
    if (pid == kNoNumber)
        throw std::runtime_error("locked by " + file + ", which names no process (remove it if no program has the device)");
    if (alive(pid)) {
        const std::string name = command_of(pid);
        const std::string who = name.empty() ? "process " + std::to_string(pid)
                                             : name + " (process " + std::to_string(pid) + ")";
        throw std::runtime_error("in use by " + who + ", which holds " + file);
    }
    // Its owner is gone. Where it cannot be removed, koltra makes no lock of
    // its own either; the flock still keeps the device.
    ::unlink(file.c_str());
}

// koltra's lock as `file`: true once it is in place, false where the
// directory does not take it. Throws when another program locked the
// device in the meantime.
bool make(const std::string& dir, const std::string& file)
{
    const std::string temp = dir + "/LTMP." + std::to_string(::getpid());
    ::unlink(temp.c_str());  // no other process has this number
    {
        UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!fd)
            return false;
        ::fchmod(fd.get(), 0644);  // readable by the other programs whatever the umask
        char text[16];
        const int len = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
        if (::write(fd.get(), text, static_cast<size_t>(len)) != len) {
            ::unlink(temp.c_str());
            return false;
        }
    }
    bool made = false;
    for (int tries = 0; tries < 3 && !made; ++tries) {
        if (::link(temp.c_str(), file.c_str()) == 0) {
            made = true;
        } else if (errno != EEXIST) {
            break;
        } else {
            try {
                check(file);  // another program was quicker, or left a stale one
            } catch (...) {
                ::unlink(temp.c_str());
                throw;
            }
        }
    }
    ::unlink(temp.c_str());
    return made;
}

}  // namespace

UucpLock& UucpLock::operator=(UucpLock&& o) noexcept
{
    if (this != &o) {
        release();
        file_ = std::move(o.file_);
        o.file_.clear();
    }
    return *this;
}

void UucpLock::release()
{
    // Only while it is still koltra's: a lock another program took over (the
    // device gone and its name given to a new one) is that program's.
    if (!file_.empty() && lock_owner(file_) == ::getpid())
        ::unlink(file_.c_str());
    file_.clear();
}

UucpLock UucpLock::take(const std::string& device, const std::vector<std::string>& dirs)
{
    std::string real = device;
    if (char* resolved = ::realpath(device.c_str(), nullptr)) {
        real = resolved;
        std::free(resolved);
    }
    // koltra's own lock has the device's own name; the name it was reached
    // by, and the bare file name older programs use, are honoured too.
    const std::string own = lock_name(real);
    std::vector<std::string> names = {own, lock_name(device), file_name(real)};
    // /var/lock is often /run/lock under another name: each directory once.
    std::vector<std::string> found;
    std::vector<std::pair<dev_t, ino_t>> seen;
    for (const std::string& dir : dirs) {
        struct stat st{};
        if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        bool again = false;
        for (const auto& s : seen)
            again = again || (s.first == st.st_dev && s.second == st.st_ino);
        if (again)
            continue;
        seen.emplace_back(st.st_dev, st.st_ino);
        found.push_back(dir);
        for (size_t i = 0; i < names.size(); ++i)
            if (std::find(names.begin(), names.begin() + i, names[i]) == names.begin() + i)
                check(dir + "/LCK.." + names[i]);
    }
    for (const std::string& dir : found) {
        const std::string file = dir + "/LCK.." + own;
        if (make(dir, file))
            return UucpLock(file);
    }
    return {};
}

}  // namespace pc
