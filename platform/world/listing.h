// A list of names as a sentence says it: "a, b or c".
#pragma once

#include <span>
#include <string>

namespace pc {

// The name of each row, `name(row)`, in order.
template <class Row, class Name>
std::string listed(std::span<const Row> rows, Name name)
{
    std::string list;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0)
            list += i + 1 == rows.size() ? " or " : ", ";
        list += name(rows[i]);
    }
    return list;
}

}  // namespace pc
