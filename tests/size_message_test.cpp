// The message for a terminal smaller than the display stays within the
// terminal: wrapped at blanks to its width, cut to its height.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "world/size_message.h"

namespace {

// The lines of the message, by row; fails on anything but the clear and CUP
// to column 1 of rows in order.
std::vector<std::string> lines_of(const std::string& out)
{
    const std::string head = "\x1b[0m\x1b[2J\x1b[?25l";
    EXPECT_EQ(out.compare(0, head.size(), head), 0);
    std::vector<std::string> lines;
    size_t i = head.size();
    while (i < out.size()) {
        const std::string cup = "\x1b[" + std::to_string(lines.size() + 1) + ";1H";
        EXPECT_EQ(out.compare(i, cup.size(), cup), 0) << out.substr(i);
        i += cup.size();
        const size_t next = out.find('\x1b', i);
        lines.push_back(out.substr(i, next == std::string::npos ? std::string::npos : next - i));
        i = next == std::string::npos ? out.size() : next;
    }
    return lines;
}

TEST(SizeMessage, StaysWithinTheTerminal)
{
    const struct {
        int columns, rows;
        std::vector<std::string> lines;
    } cases[] = {
        {70, 20, {"koltra needs a terminal of at least 80x25; this one is 70x20."}},
        {60, 20, {"koltra needs a terminal of at least 80x25; this one is", "60x20."}},
        {80, 2, {"koltra needs a terminal of at least 80x25; this one is 80x2."}},
        {20, 3, {"koltra needs a", "terminal of at least", "80x25; this one is"}},
        {4, 2, {"kolt", "ra"}},
        {0, 5, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows);
        EXPECT_EQ(lines_of(pc::size_message(80, 25, c.columns, c.rows)), c.lines);
    }
}

}  // namespace
