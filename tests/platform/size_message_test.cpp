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
        {79, 20, {"koltra needs a terminal of at least 80x24; this one is 79x20. Make it larger,",
                  "or press F10 to end koltra."}},
        {60, 20, {"koltra needs a terminal of at least 80x24; this one is", "60x20. Make it larger, or press F10 to end koltra."}},
        {80, 2, {"koltra needs a terminal of at least 80x24; this one is 80x2. Make it larger, or",
                 "press F10 to end koltra."}},
        {20, 3, {"koltra needs a", "terminal of at least", "80x24; this one is"}},
        {4, 2, {"kolt", "ra"}},
        {0, 5, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows);
        EXPECT_EQ(pc::size_message(80, 24, c.columns, c.rows), c.lines);
    }
}

}  // namespace
