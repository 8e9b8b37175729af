// What a serial device holds of the line the program asked for, read back
// from a pseudo-terminal (which keeps 8 bits without parity whatever it is
// told, and any rate), and as the user is told it.
#include <asm/termbits.h>

#include <string>

#include <gtest/gtest.h>

#include "lines/line_held.h"
#include "lines/line_termios.h"
#include "lines/serial_device.h"
#include "support/pty_device.h"

namespace {

using support::PtyDevice;

TEST_F(PtyDevice, WhatTheDeviceHoldsIsToldBesideWhatWasAsked)
{
    const struct {
        pc::LineSettings asked;
        std::string told;
    } cases[] = {
        {{6, 8, 'N', 1, false}, "19200 bit/s 8N1"},
        {{12, 7, 'E', 2, false}, "9600 bit/s 8N2 (asked 9600 bit/s 7E2)"},
        {{58, 5, 'M', 1, false}, "2000 bit/s 8N1 (asked 2000 bit/s 5M1)"},
        {{1, 6, 'O', 2, false}, "115200 bit/s 8N2 (asked 115200 bit/s 6O2)"},
    };
    auto dev = pc::SerialDevice::open(path, {});
    // Before the program sets a rate the device's own is not a difference.
    EXPECT_EQ(dev->held_line().asked.rate, 0u);
    EXPECT_EQ(pc::describe(dev->held_line()), "38400 bit/s 8N1")
        << "raw 8N1 in the device's rate until the program sets its line";
    for (const auto& c : cases) {
        dev->line_settings(c.asked);
        EXPECT_EQ(pc::describe(dev->held_line()), c.told);
        EXPECT_EQ(dev->held_line().held, pc::held_format(settings())) << c.told << ": read back from the device";
    }
}

TEST(LineHeld, ARateAndAFormatTheDeviceDoesNotHoldAreMarked)
{
    const pc::LineHeld line{{9600, 7, 'S', 2}, {115200, 7, 'S', 1}};
    EXPECT_EQ(pc::describe(line), "115200 bit/s 7S1 (asked 9600 bit/s 7S2)");
    EXPECT_EQ(pc::describe({{0, 8, 'N', 1}, {38400, 8, 'N', 1}}), "38400 bit/s 8N1")
        << "a rate not asked for yet is no difference";
    EXPECT_EQ(pc::describe({{0, 7, 'E', 1}, {38400, 8, 'N', 1}}), "38400 bit/s 8N1 (asked 7E1)");
}

TEST(LineHeld, TheFormatOfATermios)
{
    const struct {
        tcflag_t cflag;
        unsigned ospeed;
        pc::LineFormat format;
    } cases[] = {
        {B9600 | CS7 | PARENB | CSTOPB, 0, {9600, 7, 'E', 2}},
        {B115200 | CS8 | PARENB | PARODD, 115200, {115200, 8, 'O', 1}},
        {BOTHER | CS6 | PARENB | PARODD | CMSPAR, 2000, {2000, 6, 'M', 1}},
        {BOTHER | CS5 | PARENB | CMSPAR, 1234, {1234, 5, 'S', 1}},
    };
    for (const auto& c : cases) {
        termios2 t{};
        t.c_cflag = c.cflag;
        t.c_ospeed = c.ospeed;
        EXPECT_EQ(pc::held_format(t), c.format) << std::hex << c.cflag;
    }
}

}  // namespace
