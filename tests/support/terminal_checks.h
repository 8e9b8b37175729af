// Checks of the user's terminal after a run, shared by the whole-run tests.
#pragma once

#include <termios.h>

#include <string>

#include <gtest/gtest.h>

#include "support/terminal_run.h"

namespace support {

// The terminal's modes are as the kernel made them: canonical input with
// echo, output processing on.
inline void expect_cooked(const TerminalRun& run)
{
    termios t{};
    ASSERT_EQ(::tcgetattr(run.master(), &t), 0);
    EXPECT_TRUE(t.c_lflag & ICANON);
    EXPECT_TRUE(t.c_lflag & ECHO);
    EXPECT_TRUE(t.c_oflag & OPOST);
}

// Cooked, and the screen put back after it was last taken over: the main
// screen, the numeric keypad, autowrap and the cursor on.
inline void expect_restored(const TerminalRun& run)
{
    expect_cooked(run);
    const std::string& out = run.output();
    const size_t entered = out.rfind("\x1b[?1049h");
    const size_t left = out.rfind("\x1b[?1049l");
    ASSERT_NE(entered, std::string::npos);
    ASSERT_NE(left, std::string::npos);
    EXPECT_LT(entered, left);
    const std::string tail = out.substr(left - 48);
    EXPECT_NE(tail.find("\x1b>"), std::string::npos) << "numeric keypad again";
    EXPECT_NE(tail.find("\x1b[?25h"), std::string::npos) << "cursor on again";
    EXPECT_NE(tail.find("\x1b[?7h"), std::string::npos) << "autowrap on again";
}

}  // namespace support
