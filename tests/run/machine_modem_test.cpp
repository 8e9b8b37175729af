// DTR and RTS from the machine's prompt: pulsed low for the pulse length
// (which the prompt sets) and toggled, as the modem control ioctls a serial
// device is asked for; what the program writes later does not undo a
// toggle, and the prompt shows the lines' state.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "lines/serial_device.h"
#include "support/drawn_screen.h"
#include "support/files.h"
#include "support/ioctl_spy.h"
#include "support/keys.h"
#include "support/pty_device.h"
#include "support/setup_file.h"
#include "support/temp_dir.h"
#include "support/screen_wait.h"
#include "support/terminal_run.h"

namespace {

using support::Env;
using support::TerminalRun;

using support::read_file;
using support::keys::kF10;
using support::keys::kF12;
using support::keys::kModeLine;

struct TempFile {
    TempFile()
    {
        char name[] = "/tmp/koltra-spy-XXXXXX";
        ::close(::mkstemp(name));
        path = name;
    }
    ~TempFile() { ::unlink(path.c_str()); }
    std::string path;
};

using support::spied;

using support::shows;

using ModemFromThePrompt = support::PtyDevice;

TEST_F(ModemFromThePrompt, PulsesAndTogglesAreTheDevicesModemIoctls)
{
    TempFile log;
    TerminalRun run(spied(path, log.path));
    ASSERT_TRUE(run.wait_for(kModeLine)) << run.errors();
    run.type(kF12);
    ASSERT_TRUE(shows(run, "COM1 DTR on  RTS on  pulse 100 ms")) << support::drawn_from(run.output()).text();

    // Each step: the keys, what the prompt then shows, and the ioctls the
    // device is asked for meanwhile (TIOCM_DTR 0x2, TIOCM_RTS 0x4), in order.
    const struct {
        const char* keys;
        const char* shown;
        const char* ioctls;
        int at_least_ms;  // the ioctls take at least this long: the pulse's length
    } steps[] = {
        {"D", "COM1 DTR off RTS on ", "TIOCMBIS 0x4\nTIOCMBIC 0x2\n", 0},
        {"D", "COM1 DTR on  RTS on ", "TIOCMBIS 0x6\nTIOCMBIC 0x0\n", 0},
        {"R", "COM1 DTR on  RTS off", "TIOCMBIS 0x2\nTIOCMBIC 0x4\n", 0},
        {"R", "COM1 DTR on  RTS on ", "TIOCMBIS 0x6\nTIOCMBIC 0x0\n", 0},
        // A pulse is low, then high again at its end.
        {"d", "DTR pulsed low for 100 ms", "TIOCMBIS 0x4\nTIOCMBIC 0x2\nTIOCMBIS 0x6\nTIOCMBIC 0x0\n", 100},
        {"l250\r", "pulse 250 ms", "", 0},
        {"r", "RTS pulsed low for 250 ms", "TIOCMBIS 0x2\nTIOCMBIC 0x4\nTIOCMBIS 0x6\nTIOCMBIC 0x0\n", 250},
        {"l0\r", "a pulse is 1 to 10000 ms", "", 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.keys);
        std::ofstream(log.path, std::ios::trunc);
        const auto typed = std::chrono::steady_clock::now();
        run.type(step.keys);
        EXPECT_TRUE(shows(run, step.shown)) << support::drawn_from(run.output()).text();
        EXPECT_TRUE(support::eventually([&] { return read_file(log.path) == step.ioctls; }))
            << read_file(log.path);
        EXPECT_GE(std::chrono::steady_clock::now() - typed, std::chrono::milliseconds(step.at_least_ms));
    }
    run.type(kF12 + kF10);
    EXPECT_EQ(run.wait_exit(), 0);
}

TEST_F(ModemFromThePrompt, AToggleHoldsOverWhatTheProgramWritesLater)
{
    auto dev = pc::SerialDevice::open(path, {});
    dev->modem_control(true, true);
    pc::FdLine::ModemHand hand;
    hand.invert_dtr = true;
    dev->hand_on_modem(hand);
    EXPECT_FALSE(dev->dtr());
    EXPECT_TRUE(dev->rts());
    dev->modem_control(true, false);  // the program writes its MCR again
    EXPECT_FALSE(dev->dtr()) << "DTR stays held against the program's";
    EXPECT_FALSE(dev->rts()) << "RTS is the program's";
    dev->hand_on_modem({});
    EXPECT_TRUE(dev->dtr()) << "back to what the program wrote last";
}

// The prompt opens with what the device holds of the line the program
// asked for (a pseudo-terminal keeps 8 bits without parity), each part it
// holds otherwise followed by what was asked.
TEST_F(ModemFromThePrompt, OpensWithWhatTheDeviceHoldsBesideWhatWasAsked)
{
    support::SetupFile seven_even;
    seven_even.speed = 9600;
    seven_even.parity = {'E', 'V', 'E', 'N', '\0'};
    seven_even.databits = 7;
    seven_even.stopbits = 2;
    const struct {
        const char* name;
        support::SetupFile file;
        const char* shown;
    } cases[] = {
        {"as the device can", support::SetupFile{}, " COM1 DTR on  RTS on  pulse 100 ms | 2400 bit/s 8N1 "},
        {"otherwise", seven_even, "| 9600 bit/s 8N2 (asked 9600 bit/s 7E2) "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        support::TempDir dir;
        std::ofstream(dir.path + "/KOLTRA.SET", std::ios::binary) << c.file.bytes();
        TerminalRun run(Env{{"KOLTRA_COM1", path}}, 100, 30, dir.path);
        ASSERT_TRUE(run.wait_for(kModeLine)) << run.errors();
        run.type(kF12);
        EXPECT_TRUE(shows(run, c.shown)) << support::drawn_from(run.output()).text();
        run.type(kF12 + kF10);
        EXPECT_EQ(run.wait_exit(), 0);
    }
}

TEST(ModemFromThePromptElsewhere, IsSaidAsNotPossibleOnALineWithoutModemLines)
{
    TempFile log;
    TerminalRun run(spied("exec:stty raw -echo; sleep 10", log.path));
    ASSERT_TRUE(run.wait_for(kModeLine)) << run.errors();
    run.type(kF12);
    ASSERT_TRUE(shows(run, " COM1 | ")) << "the program has opened its port";
    run.type("d");
    EXPECT_TRUE(shows(run, "no DTR: this kind of line has no modem lines")) << support::drawn_from(run.output()).text();
    EXPECT_EQ(read_file(log.path).find("TIOCM"), std::string::npos) << read_file(log.path);
    run.type(kF12 + kF10);
    EXPECT_EQ(run.wait_exit(), 0);
}

}  // namespace
