// A directory of a test's own under /tmp, removed with whatever the test
// made in it (directories, links, FIFOs). Header-only, so that the harness
// library and the tests share one.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace support {

// A fresh empty directory; the run cannot go on without one.
inline std::string temp_dir()
{
    char name[] = "/tmp/koltra-test-XXXXXX";
    if (::mkdtemp(name) == nullptr)
        std::abort();
    return name;
}

inline void remove_tree(const std::string& dir)
{
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

class TempDir {
public:
    TempDir() : path(temp_dir()) {}
    ~TempDir() { remove_tree(path); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Lets any user write in it, for runs as another user.
    void open_to_all() const { ::chmod(path.c_str(), 0777); }
    // Stands for its path where a directory's name is asked for.
    operator const std::string&() const { return path; }
    // The path of `name` inside it.
    std::string operator/(const std::string& name) const { return path + "/" + name; }

    const std::string path;
};

}  // namespace support
