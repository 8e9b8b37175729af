// A whole file read or written at once, for the tests' setup files, logs
// and what their hosts wrote.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace support {

// Its bytes; empty when it cannot be read.
inline std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace support
