// The message for a terminal smaller than the display stays within the
// terminal: wrapped at blanks to its width, cut to its height.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "world/size_message.h"

namespace {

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
        EXPECT_EQ(pc::size_message(80, 25, c.columns, c.rows), c.lines);
    }
}

}  // namespace
