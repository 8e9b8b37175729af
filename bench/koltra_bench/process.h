// What the table's runs read of the system: the clock, files, the run time
// and status fields of a process in /proc, and a shell command's output.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace koltra_bench {

constexpr uint64_t kNsPerS = 1000000000u;
constexpr uint64_t kNsPerMs = 1000000u;

// CLOCK_MONOTONIC, in nanoseconds.
uint64_t now_ns();

std::string read_file(const std::string& path);
bool write_all(int fd, const char* p, size_t n);
// Written whole under a temporary name, then renamed: the reader never sees
// half a result.
void put_result(const std::string& path, const std::string& text);
bool exists(const std::string& path);
// The two times a host wrote to its result file ("START END\n").
bool start_end(const std::string& result, uint64_t& start, uint64_t& end);

// Nanoseconds the process has run on a processor, itself alone.
uint64_t run_ns(pid_t pid);
// Seconds the process has spent in the kernel, itself alone (clock ticks).
double sys_s(pid_t pid);
// A number field of /proc/PID/status ("VmHWM:"), or -1.
long status_field(pid_t pid, const char* name);

std::string shell_quote(const std::string& s);
// What `command` writes to its standard output.
std::string capture(const std::string& command);

}  // namespace koltra_bench
