/*
 * Received files land in a temporary directory with a relative path and are renamed from there, so
 * the process must keep the same current directory from make() to the destructor. move_in() and
 * the destructor each open the directory afresh and reach its entries through that descriptor.
 */
#include "world/receiving_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lines/fd.h"

namespace pc {

namespace {

constexpr int kMostNumbers = 1000;  // NAME.1 to NAME.999

mode_t current_umask()
{
    // The mask can be read only by setting another, so the old one is put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// The names in `dir`, sorted.
std::vector<std::string> entries(int dir)
{
    std::vector<std::string> names;
    // closedir() closes the descriptor it was given; the duplicate keeps the caller's open for the
    // calls that follow.
    const int copy = ::dup(dir);
    DIR* d = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!d) {
        if (copy >= 0)
            ::close(copy);
        return names;
    }
    while (const dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// `name` moved from `dir` into the current directory under the first of
// NAME, NAME.1, ... that is free; the name it got, empty when none.
std::string move_free(int dir, const std::string& name)
{
    for (int n = 0; n < kMostNumbers; ++n) {
        const std::string to = n == 0 ? name : name + "." + std::to_string(n);
        // The check for an existing file and the rename are one step. With A and A.1 present, two
        // EEXIST failures lead to A.2; another error gives up.
        if (::renameat2(dir, name.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return to;
        if (errno != EEXIST)
            return {};
    }
    return {};
}

}  // namespace

std::unique_ptr<ReceivingDir> ReceivingDir::make(std::string& error)
{
    char path[] = ".koltra-receiving-XXXXXX";
    if (!::mkdtemp(path)) {
        error = std::string("cannot receive into this directory: ") + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<ReceivingDir>(new ReceivingDir(path));
}

std::vector<std::string> ReceivingDir::move_in()
{
    std::vector<std::string> moved;
    const UniqueFd dir(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir)
        return moved;
    // Mode 04775 under umask 022 becomes 0755.
    const mode_t mask = current_umask();
    for (const std::string& name : entries(dir.get())) {
        struct stat st{};
        if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;  // removed with the directory
        ::fchmodat(dir.get(), name.c_str(), st.st_mode & 0777 & ~mask, 0);
        const std::string to = move_free(dir.get(), name);
        // A file that could not be moved is not reported and stays for the destructor.
        if (!to.empty())
            moved.push_back(to == name ? name : name + " as " + to);
    }
    return moved;
}

ReceivingDir::~ReceivingDir()
{
    const UniqueFd dir(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir) {
        // A directory is refused with EISDIR, then removed as one if empty.
        for (const std::string& name : entries(dir.get()))
            if (::unlinkat(dir.get(), name.c_str(), 0) != 0 && errno == EISDIR)
                ::unlinkat(dir.get(), name.c_str(), AT_REMOVEDIR);
    }
    ::rmdir(path_.c_str());
}

}  // namespace pc
