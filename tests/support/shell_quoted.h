// A string as one word of a /bin/sh command line.
#pragma once

#include <string>

namespace support {

inline std::string shell_quoted(const std::string& s)
{
    std::string q = "'";
    for (const char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace support
