/*
 * Wraps the system calls, /proc files and shell commands that the runs rely on. Failures mostly
 * come back as plain values rather than errors: an unreadable file is an empty string, and the
 * parsers turn that into 0, -1 or false. Callers therefore have to check for those values, as they
 * do with a CPU time of 0.
 */
#include "process.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace koltra_bench {

uint64_t now_ns()
{
    timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * kNsPerS + static_cast<uint64_t>(t.tv_nsec);
}

std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool write_all(int fd, const char* p, size_t n)
{
    // A write may take only part of the buffer, so the loop advances by what was taken. An
    // interrupted call is repeated; any other error, EAGAIN on a non-blocking descriptor included,
    // gives up with the rest unsent.
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

void put_result(const std::string& path, const std::string& text)
{
    const std::string tmp = path + ".tmp";
    std::ofstream(tmp) << text;
    // Both names are in the same directory, so the rename is a single step and a poller using
    // exists() finds the complete file or none.
    std::rename(tmp.c_str(), path.c_str());
}

bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool start_end(const std::string& result, uint64_t& start, uint64_t& end)
{
    unsigned long long a = 0, b = 0;
    if (std::sscanf(read_file(result).c_str(), "%llu %llu", &a, &b) != 2)
        return false;
    start = a;
    end = b;
    return true;
}

uint64_t run_ns(pid_t pid)
{
    unsigned long long ns = 0;
    // The first number in schedstat is the time spent on a processor. It stays 0 if the process is
    // gone.
    const std::string s = read_file("/proc/" + std::to_string(pid) + "/schedstat");
    std::sscanf(s.c_str(), "%llu", &ns);
    return ns;
}

double sys_s(pid_t pid)
{
    const std::string s = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The name in parentheses may itself hold spaces and parentheses, so fields are counted from
    // the last one.
    const size_t paren = s.rfind(')');
    if (paren == std::string::npos)
        return 0;
    std::istringstream fields(s.substr(paren + 2));
    std::string f;
    // After the name: state is field 3, stime field 15.
    for (int i = 3; i <= 15 && fields >> f; ++i) {
    }
    // f holds stime in clock ticks: at 100 ticks a second, 250 become 2.5 s.
    return std::atof(f.c_str()) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

long status_field(pid_t pid, const char* name)
{
    std::istringstream s(read_file("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(s, line))
        if (line.compare(0, std::strlen(name), name) == 0)
            return std::atol(line.c_str() + std::strlen(name) + 1);
    return -1;
}

std::string shell_quote(const std::string& s)
{
    std::string q = "'";
    // A quote can't be escaped inside single quotes, so the string is closed, an escaped quote
    // added, and reopened: it's becomes 'it'\''s'.
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string capture(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

}  // namespace koltra_bench
