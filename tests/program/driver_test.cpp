// The program driver: start-up order, the main loop's one key and one byte
// per pass, orderly exit and the fatal-error exit.
#include <string>

#include <gtest/gtest.h>

#include "harness/scenario.h"

namespace {

using harness::kF10;
using harness::Scenario;

TEST(Driver, StartUpOrder)
{
    const auto out = Scenario().key(kF10).run();
    ASSERT_TRUE(out.ended);
    const auto& s = out.last;
    const int file = s.first("open KOLTRA.SET");
    const int video = s.first("int10 0F00");
    const int keyboard = s.first("delay 1");
    const int port = s.first("out 3FB");
    ASSERT_GE(file, 0);
    EXPECT_LT(file, video);
    EXPECT_LT(video, keyboard);
    EXPECT_LT(keyboard, port);
    // The mode line is drawn before the port is opened.
    EXPECT_LT(s.first("farmalloc"), port);
    EXPECT_EQ(s.text(0, 0, 18), "F5-Communications ");
}

TEST(Driver, F10EndsWithStatusZeroAndTheCursorOnTheLastRow)
{
    const auto out = Scenario().key(kF10).run();
    EXPECT_TRUE(out.ended);
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.last.cursor_row, 24);
    EXPECT_EQ(out.last.cursor_col, 0);
    EXPECT_EQ(out.last.host[0], "");  // F10 is not sent anywhere
    // The port is released: IRQ4 masked again, the BIOS's handler back.
    EXPECT_EQ(out.last.pic_mask, 0xB8);
}

TEST(Driver, F10WithBytesWaitingInterpretsExactlyOneMore)
{
    // A control follows A, so A is drawn at once; a third byte would
    // overwrite it with B.
    const auto out = Scenario().settle().host("A\bB").key(kF10).run();
    ASSERT_TRUE(out.ended);
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.last.text(1, 0, 4), "A   ");
}

TEST(Driver, KeysGoToTheHostAndBytesToTheScreenOnePerPass)
{
    const auto out = Scenario().host("hello\r\n").key('l' | 0x2600).key('s' | 0x1F00).snapshot().run();
    ASSERT_EQ(out.snapshots.size(), 1u);
    EXPECT_FALSE(out.ended);
    EXPECT_EQ(out.snapshots[0].host[0], "ls");
    EXPECT_EQ(out.snapshots[0].text(1, 0, 5), "hello");
}

TEST(Driver, FatalErrorInFileInitPrintsOnRow25WithBellAndEndsWithStatus1)
{
    const auto out = Scenario().file("KOLTRA.SET", std::string(100, '\0')).key(kF10).run();
    ASSERT_TRUE(out.ended);
    EXPECT_EQ(out.status, 1);
    const std::string message = "Number of bytes read error on Setup file";
    // Through the display-string service: the message, BEL, the '$' end.
    EXPECT_EQ(out.last.console, message + "\a");
    EXPECT_EQ(out.last.text(24, 0, static_cast<int>(message.size())), message);
    ASSERT_EQ(out.last.tones.size(), 2u);  // the bell: on, then off
    // Nothing after it: the screen was never set up, the port never opened
    // and the released port leaves IRQ4 masked.
    EXPECT_EQ(out.last.first("int10 0F00"), -1);
    EXPECT_EQ(out.last.first("out 3FB"), -1);
    EXPECT_EQ(out.last.pic_mask, 0xB8);
}

TEST(Driver, FatalErrorInVidInitPrintsOnRow25WithBell)
{
    // No far memory for the screen save buffer.
    const auto out = Scenario().far_memory(0).key(kF10).run();
    ASSERT_TRUE(out.ended);
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.last.console, "No memory available for video screen save buffer\a");
    EXPECT_EQ(out.last.text(24, 0, 48), "No memory available for video screen save buffer");
    EXPECT_EQ(out.last.cursor_row, 24);
    EXPECT_EQ(out.last.cursor_col, 48);  // no CR or LF after the message
    ASSERT_FALSE(out.last.tones.empty());  // the bell
    EXPECT_EQ(out.last.first("out 3FB"), -1);  // the port was never touched
    EXPECT_EQ(out.last.pic_mask, 0xB8);
}

TEST(Driver, LineNoiseNeverStopsTheTerminal)
{
    // 256 KiB of every byte value, all interpreted, then F10.
    std::string noise;
    uint32_t x = 12345;
    for (int i = 0; i < 256 * 1024; ++i) {
        x = x * 1103515245 + 12345;
        noise.push_back(static_cast<char>(x >> 16));
    }
    const auto out = Scenario().settle().host(noise).settle().key(kF10).run();
    EXPECT_FALSE(out.crashed);
    EXPECT_TRUE(out.ended);
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.last.pending[0], 0u);  // every byte was taken
}

}  // namespace
