/*
 * Checks that a finished run gave its terminal back, from both the settings the kernel holds and
 * the escape sequences in the output.
 */
#include "support/terminal_checks.h"

#include <termios.h>

#include <string>

#include <gtest/gtest.h>

namespace support {

void expect_cooked(const TerminalRun& run)
{
    termios t{};
    ASSERT_EQ(::tcgetattr(run.master(), &t), 0);
    EXPECT_TRUE(t.c_lflag & ICANON);
    EXPECT_TRUE(t.c_lflag & ECHO);
    EXPECT_TRUE(t.c_oflag & OPOST);
}

void expect_screen_left(const TerminalRun& run)
{
    const std::string& out = run.output();
    // Compares the last switch to the alternate screen with the last one back, so earlier pairs do
    // not matter.
    const size_t entered = out.rfind("\x1b[?1049h");
    const size_t left = out.rfind("\x1b[?1049l");
    ASSERT_NE(entered, std::string::npos);
    ASSERT_NE(left, std::string::npos);
    EXPECT_LT(entered, left);
}

void expect_restored(const TerminalRun& run)
{
    expect_cooked(run);
    expect_screen_left(run);
    const std::string& out = run.output();
    const size_t left = out.rfind("\x1b[?1049l");
    // A failed ASSERT leaves only expect_screen_left, so the missing sequence is caught here again
    // before its position is used.
    if (left == std::string::npos)
        return;
    const std::string tail = out.substr(left - 48);
    EXPECT_NE(tail.find("\x1b>"), std::string::npos) << "numeric keypad again";
    EXPECT_NE(tail.find("\x1b[?25h"), std::string::npos) << "cursor on again";
    EXPECT_NE(tail.find("\x1b[?7h"), std::string::npos) << "autowrap on again";
}

}  // namespace support
