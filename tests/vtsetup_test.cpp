// The setup pages run inside the whole program: the value lists and their
// cursors, the port reopened on leaving the Communications page (on memory
// lines, on a line with nothing wired, on a serial device's termios), the
// colour cycles, the settings that act at once, the File page's save and
// log with their fatal messages, and the bytes that wait in the ring while
// a page is shown.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <asm/termbits.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/koltra.h"
#include "emulation/vttio.h"
#include "ends/serial_device.h"
#include "harness/rig.h"
#include "harness/scenario.h"
#include "keyboard/keyio.h"
#include "screen/vidio.h"
#include "serial/comio.h"
#include "settings/fileio.h"

namespace {

using harness::kEsc;
using harness::kF1;
using harness::kF10;
using harness::kF2;
using harness::kF3;
using harness::kF4;
using harness::kF5;
using harness::kF6;
using harness::kF7;
using harness::kF8;
using harness::kF9;
using harness::Rig;
using harness::Step;

using Steps = std::vector<Step>;

// Step's fields are filled by position in these four helpers: the kind, the COM line, the bytes,
// the key code and the function to call. Those a kind does not use keep a neutral value.
Step key(uint16_t code) { return {Step::Key, 1, {}, code, {}}; }
// Here the lines count from 1, while rig.line[] and a snapshot's host[] count from 0, so COM2 is
// com 2 and host[1].
Step host(std::string bytes, int com = 1) { return {Step::Host, com, std::move(bytes), 0, {}}; }
Step settle() { return {Step::Settle, 1, {}, 0, {}}; }
Step call(std::function<void(pc::Machine&)> f) { return {Step::Call, 1, {}, 0, std::move(f)}; }

Steps keys(std::initializer_list<uint16_t> codes)
{
    Steps s;
    for (uint16_t c : codes)
        s.push_back(key(c));
    return s;
}

Steps operator+(Steps a, const Steps& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Steps repeat(uint16_t code, int n) { return Steps(static_cast<size_t>(n), key(code)); }

// Runs the whole program on `rig` through `steps`; the status it ended
// with, or -1 when the steps ran out first.
int run(Rig& rig, const Steps& steps)
{
    rig.world.load(steps);
    // A normal end of koltra_main and a ProgramExit both carry the program's own status.
    // RunStopped means that the script was used up with the program still going, the usual end for
    // tests that look at the state afterwards.
    try {
        return koltra_main();
    } catch (const harness::RunStopped&) {
        return -1;
    } catch (const pc::ProgramExit& e) {
        return e.status;
    }
}

// The settings a setup file holds, written out as its 512 bytes.
struct SetupFile {
    // The defaults have to agree with the program's own: the tests write a file in which the speed
    // alone differs, and compare a saved file with these values after changing few of them.
    uint16_t port = 1, speed = 2400;
    const char* parity = "NONE";
    uint16_t databits = 8, stopbits = 1;
    uint8_t retracemode = 0, forecolor = 7, backcolor = 0;
    uint8_t keyclick = 0, backspace = 0, applkeypad = 0;
    uint16_t originmode = 0, insertmode = 0, autowrap = 0, newline = 0;
    uint16_t cursorvisible = 1, reversebackground = 0, screenwid = 80;
    uint8_t log = 0;

    std::string bytes() const
    {
        std::string img(512, '\0');
        // Low byte first: 2400 is 0x0960 and is written as 0x60, 0x09. Writing byte by byte also
        // allows the odd offsets 9 and 11, which a plain struct of these fields would not have.
        auto put16 = [&img](size_t at, uint16_t v) {
            img[at] = static_cast<char>(v & 0xFF);
            img[at + 1] = static_cast<char>(v >> 8);
        };
        put16(0, port);
        put16(2, speed);
        // Parity has the five bytes from 4 to 8. The image starts out as zeros, so a name of up to
        // four letters ends in a NUL without copying one.
        std::memcpy(&img[4], parity, std::strlen(parity));
        put16(9, databits);
        put16(11, stopbits);
        img[128] = static_cast<char>(retracemode);
        img[129] = static_cast<char>(forecolor);
        img[130] = static_cast<char>(backcolor);
        img[256] = static_cast<char>(keyclick);
        img[257] = static_cast<char>(backspace);
        img[258] = static_cast<char>(applkeypad);
        const uint16_t emul[7] = {originmode, insertmode, autowrap, newline, cursorvisible, reversebackground,
                                  screenwid};
        for (size_t i = 0; i < 7; ++i)
            put16(384 + 2 * i, emul[i]);
        img[398] = static_cast<char>(log);
        return img;
    }
};

harness::Setup with_file(const SetupFile& f)
{
    harness::Setup s;
    s.files.push_back({"KOLTRA.SET", f.bytes(), false});
    return s;
}

std::string file_of(const Rig& rig, const std::string& name)
{
    const auto files = harness::read_files(rig.machine.disk.dir());
    const auto it = files.find(name);
    // A missing file gives a text of its own, because an empty file is a result the log test
    // expects.
    return it == files.end() ? std::string("(none)") : it->second;
}

TEST(CommunicationsPage, ValueListsCycleFromTheirOwnCursors)
{
    struct Case {
        const char* what;
        uint16_t file_speed;  // 0: no setup file
        Steps steps;
        uint16_t speed;
        const char* parity;
        uint16_t databits, stopbits;
        // 115200 divided by the speed: 4800 gives 24, 50 gives 2304.
        uint16_t divisor;
        // The UART's line control: the low two bits are the data bits less 5, 0x04 is two stop
        // bits, 0x08 parity on and 0x10 even parity. 8 bits with EVEN make 0x03 + 0x18 = 0x1B.
        uint8_t lcr;
    };
    // The speed list starts at 2400 and the data bits list at 5, whatever the settings in force.
    // So with 9600 from the file one F2 gives 4800, and with 8 data bits one F4 gives 6 and four
    // go 6, 7, 8, 5. The opening F5 enters the page; a second F5 there is the stop bits key.
    const Case cases[] = {
        {"the first F2 gives 4800 whatever the file set", 9600, keys({kF5, kF2, kEsc}), 4800, "NONE", 8, 1, 24,
         0x03},
        {"fourteen F2 come back to the cursor's 2400", 9600, keys({kF5}) + repeat(kF2, 14) + keys({kEsc}), 2400,
         "NONE", 8, 1, 48, 0x03},
        {"after 38400 comes 50", 0, keys({kF5}) + repeat(kF2, 5) + keys({kEsc}), 50, "NONE", 8, 1, 2304, 0x03},
        {"the cursors keep their place across visits", 0, keys({kF5, kF2, kEsc, kF5, kF2, kF10}), 9600, "NONE", 8, 1,
         12, 0x03},
        {"parity EVEN first", 0, keys({kF5, kF3, kEsc}), 2400, "EVEN", 8, 1, 48, 0x1B},
        {"then ODD", 0, keys({kF5, kF3, kF3, kEsc}), 2400, "ODD", 8, 1, 48, 0x0B},
        {"then NONE again", 0, keys({kF5, kF3, kF3, kF3, kEsc}), 2400, "NONE", 8, 1, 48, 0x03},
        {"data bits start at 5, so the first F4 gives 6", 0, keys({kF5, kF4, kEsc}), 2400, "NONE", 6, 1, 48, 0x01},
        {"four F4 give 5", 0, keys({kF5}) + repeat(kF4, 4) + keys({kEsc}), 2400, "NONE", 5, 1, 48, 0x00},
        {"F5 on the page toggles the stop bits", 0, keys({kF5, kF5, kEsc}), 2400, "NONE", 8, 2, 48, 0x07},
        {"F6 to F9, letters and Enter are ignored", 0,
         keys({kF5, kF6, kF7, kF8, kF9, 0x1E61, harness::kEnter, 0x4800, kF2, kEsc}), 4800, "NONE", 8, 1, 24, 0x03},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetupFile f;
        f.speed = c.file_speed;
        harness::isolated(c.file_speed != 0 ? with_file(f) : harness::Setup{}, [&](Rig& rig) {
            EXPECT_EQ(run(rig, c.steps), -1);
            EXPECT_EQ(koltra::speed, c.speed);
            EXPECT_STREQ(koltra::parity, c.parity);
            EXPECT_EQ(koltra::databits, c.databits);
            EXPECT_EQ(koltra::stopbits, c.stopbits);
            EXPECT_EQ(rig.machine.com1.divisor(), c.divisor);
            EXPECT_EQ(rig.machine.com1.lcr(), c.lcr);
        });
    }
}

TEST(CommunicationsPage, LeavingReopensThePortOnlyAfterAToggle)
{
    struct Case {
        const char* what;
        Steps on_page;
        bool reopened;
    };
    const Case cases[] = {
        {"a toggle and its undo still reopen and drop the waiting bytes", keys({kF3, kF3, kF3, kEsc}), true},
        {"any toggle, left with F10", keys({kF1, kF1, kF10}), true},
        {"no toggle leaves the port and its ring untouched", keys({kF8, kEsc}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        harness::isolated({}, [&](Rig& rig) {
            // "kept" arrives while the page is shown and waits in the ring. The record of register
            // accesses is cleared after that, so what it holds later comes from the page's keys,
            // leaving it and the bytes sent last.
            const Steps steps = Steps{settle(), key(kF5), settle(), host("kept"), settle(),
                                      call([](pc::Machine& m) { m.com1.clear_accesses(); })} +
                                c.on_page + Steps{settle(), host("next"), settle()};
            run(rig, steps);
            const harness::Snapshot s = rig.snapshot();
            // Reopening empties the ring, so "kept" is lost and "next" stands at the start of the
            // row; the four blanks after it show that nothing else was drawn there.
            EXPECT_EQ(s.text(1, 0, 8), c.reopened ? "next    " : "keptnext");
            // Reopening programs the divisor latch again; an untouched
            // port sees no register write at all.
            bool latch = false;
            for (const auto& a : s.writes(1))
                latch = latch || (a.reg == pc::UART_LCR && (a.value & pc::LCR_DLAB));
            EXPECT_EQ(latch, c.reopened);
            if (!c.reopened) {
                EXPECT_TRUE(s.writes(1).empty());
            }
            // Each case ends on COM1 at 2400, reopened or not: divisor 48, and bit 4 of the mask
            // clear to let IRQ4 through, 0xB8 & 0xEF = 0xA8.
            EXPECT_EQ(rig.machine.com1.divisor(), 48);
            EXPECT_EQ(s.pic_mask, 0xB8 & 0xEF);
        });
    }
}

TEST(CommunicationsPage, ThePortToggleMovesTheTerminalToTheOtherLine)
{
    harness::isolated({}, [](Rig& rig) {
        // The scan code is in the high byte and the character in the low one, so 0x1E61 is an 'a'.
        // "one" goes to the line just left and must not show; "two" goes to the new one.
        run(rig, keys({kF5, kF1, kEsc, 0x1E61}) + Steps{settle(), host("one", 1), host("two", 2), settle()});
        const harness::Snapshot s = rig.snapshot();
        EXPECT_EQ(koltra::port, 2);
        EXPECT_EQ(s.host[1], "a");
        EXPECT_EQ(s.host[0], "");
        EXPECT_EQ(s.text(1, 0, 4), "two ");
        EXPECT_EQ(s.pic_mask, 0xB8 & 0xF7);  // IRQ3 open, IRQ4 masked again
        EXPECT_EQ(rig.machine.com2.divisor(), 48);
        EXPECT_TRUE(rig.line[1].dtr());
    });
    // And back: the second F1 gives COM1 again.
    harness::isolated({}, [](Rig& rig) {
        run(rig, keys({kF5, kF1, kEsc, kF5, kF1, kEsc, 0x1E61}) + Steps{settle(), host("one", 1), settle()});
        const harness::Snapshot s = rig.snapshot();
        EXPECT_EQ(koltra::port, 1);
        EXPECT_EQ(s.host[0], "a");
        EXPECT_EQ(s.text(1, 0, 4), "one ");
        EXPECT_EQ(s.pic_mask, 0xB8 & 0xEF);
    });
}

TEST(CommunicationsPage, APortWithNothingWiredIsAQuietLine)
{
    // What a user sees on COM2 with nothing wired to it: keys go nowhere,
    // nothing arrives, nothing hangs; toggling back brings COM1 back.
    harness::isolated({}, [](Rig& rig) {
        // The line is detached before the toggle. 'a' and 'b' are typed while COM2 is in use and
        // vanish; 'c', after the return to COM1, is sent.
        const int status =
            run(rig, Steps{call([](pc::Machine& m) { m.com2.attach(nullptr); })} +
                         keys({kF5, kF1, kEsc, 0x1E61, 0x3062}) + Steps{settle()} +
                         keys({kF5, kF1, kEsc, 0x2E63}) + Steps{settle(), host("back"), settle()} + keys({kF10}));
        const harness::Snapshot s = rig.snapshot();
        // The last F10 is pressed in terminal mode, where it ends the program, hence 0 and not -1.
        EXPECT_EQ(status, 0);
        EXPECT_EQ(s.host[0], "c");
        EXPECT_EQ(s.host[1], "");
        EXPECT_EQ(s.text(1, 0, 4), "back");
    });
}

// A pseudo-terminal's slave stands in for a serial device.
struct PtySerialDevice : testing::Test {
    void SetUp() override
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ::grantpt(master);
        ::unlockpt(master);
        path = ::ptsname(master);
        // Held open for the whole test so that the pseudo-terminal does not hang up when the
        // device under test closes its own descriptor.
        keep = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    }
    void TearDown() override
    {
        ::close(keep);
        ::close(master);
    }
    static termios2 settings(int fd)
    {
        // termios2 holds the speed as a plain number in c_ospeed. Asked through the master, Linux
        // answers with the slave's settings, the ones the device changes.
        termios2 t{};
        ::ioctl(fd, TCGETS2, &t);
        return t;
    }
    int master = -1, keep = -1;
    std::string path;
};

TEST_F(PtySerialDevice, NewLineSettingsReachTheDeviceWhenTheCommunicationsPageIsLeft)
{
    const int fd = master;
    harness::isolated({}, [&](Rig& rig) {
        auto dev = pc::SerialDevice::open(path, {});
        rig.machine.com1.attach(dev.get());
        // Set by the check in mid-run. If the run stopped before that step its expectations would
        // be skipped unnoticed, so the flag is tested afterwards.
        bool checked = false;
        run(rig, Steps{settle(), call([&](pc::Machine&) {
                           const termios2 t = settings(fd);
                           EXPECT_EQ(t.c_ospeed, 2400u);
                           EXPECT_FALSE(t.c_cflag & CSTOPB);
                       })} +
                     keys({kF5, kF2, kF5}) +
                     Steps{settle(), call([&](pc::Machine&) {
                               // Until the page is left the port keeps its settings.
                               EXPECT_EQ(settings(fd).c_ospeed, 2400u);
                               EXPECT_FALSE(settings(fd).c_cflag & CSTOPB);
                               checked = true;
                           })} +
                     keys({kEsc}) + Steps{settle()});
        EXPECT_TRUE(checked);
        const termios2 t = settings(fd);
        EXPECT_EQ(t.c_cflag & CBAUD, static_cast<tcflag_t>(B4800));
        EXPECT_EQ(t.c_ospeed, 4800u);
        // A pseudo-terminal keeps 8 bits without parity whatever it is told;
        // the stop bits show that the format was applied.
        EXPECT_TRUE(t.c_cflag & CSTOPB);
        // dev dies at the end of this function while rig lives on, so the port must let go of the
        // pointer first.
        rig.machine.com1.attach(nullptr);
    });
}

TEST(VideoPage, RetraceToggle)
{
    struct Case {
        pc::Adapter adapter;
        int presses;
        uint8_t retrace;
        size_t tones;  // 324 Hz for 400 ms, on and off, per press
    };
    // VGA takes the toggle silently; MDA refuses it, keeps 0 and sounds a tone, which is recorded
    // as two entries, so two presses leave four.
    const Case cases[] = {
        {pc::Adapter::Vga, 1, 1, 0},
        {pc::Adapter::Vga, 2, 0, 0},
        {pc::Adapter::Mda, 1, 0, 2},
        {pc::Adapter::Mda, 2, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.adapter) * 10 + c.presses);
        harness::Setup setup;
        setup.video.adapter = c.adapter;
        harness::isolated(setup, [&](Rig& rig) {
            run(rig, keys({kF6}) + repeat(kF1, c.presses) + keys({kEsc}));
            EXPECT_EQ(koltra::retracemode, c.retrace);
            const auto& tones = rig.machine.speaker.tones();
            ASSERT_EQ(tones.size(), c.tones);
            for (size_t i = 0; i + 1 < tones.size(); i += 2) {
                EXPECT_EQ(tones[i].hz, 324u);
                EXPECT_EQ(tones[i + 1].hz, 0u);
                EXPECT_EQ(tones[i + 1].at_ms - tones[i].at_ms, 400u);
            }
        });
    }
}

TEST(VideoPage, ColourCycles)
{
    struct Case {
        const char* what;
        uint8_t initial_attr;  // the attribute DOS left: the colours without a setup file
        Steps on_page;
        uint8_t fore, back;
    };
    // The low four bits of the attribute are the foreground and the high four the background: 0x3C
    // gives 0x0C and 3. F2 steps through 0 to 15 and F3 through 0 to 7, so 0x0F goes to 0 and 6 to
    // 7. The background 9 in 0x9E lies outside F3's range and goes to 0, not to 10.
    const Case cases[] = {
        {"sixteen F2 and eight F3 return to the entry colours", 0x3C, repeat(kF2, 16) + repeat(kF3, 8), 0x0C, 0x03},
        {"the foreground runs through all sixteen", 0x0E, repeat(kF2, 1), 0x0F, 0x00},
        {"and from WHITE to BLACK", 0x0F, repeat(kF2, 1), 0x00, 0x00},
        {"the background through the first eight", 0x60, repeat(kF3, 1), 0x00, 0x07},
        {"a background of 8 or more from the adapter goes to 0", 0x9E, repeat(kF3, 1), 0x0E, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        harness::Setup setup;
        setup.video.initial_attr = c.initial_attr;
        harness::isolated(setup, [&](Rig& rig) {
            run(rig, keys({kF6}) + c.on_page + keys({kEsc}));
            EXPECT_EQ(koltra::forecolor, c.fore);
            EXPECT_EQ(koltra::backcolor, c.back);
        });
    }
}

TEST(KeyboardPage, SettingsActAtOnce)
{
    harness::isolated({}, [](Rig& rig) {
        size_t before_click = 0;
        run(rig, keys({kF7, kF1, kF3, kF8}) + Steps{settle(), call([&](pc::Machine& m) {
                                                       // Taken after F1, F3 and the ignored F8 with the
                                                       // click still off, so it has to be 0; F2 switches
                                                       // the click on afterwards.
                                                       before_click = m.speaker.tones().size();
                                                   })} +
                     keys({kF2, kF8, kEsc, harness::kBackspace}) + Steps{settle()});
        EXPECT_EQ(before_click, 0u);
        // With the click switched on, the ignored F8 and the ESC click, and
        // so does the Backspace read in terminal mode.
        const auto& tones = rig.machine.speaker.tones();
        // Three keys of two entries each, the tone and its end. F2 itself, read before the click
        // was on, adds none.
        EXPECT_EQ(tones.size(), 6u);
        EXPECT_EQ(koltra::keyclick, 1);
        EXPECT_EQ(koltra::backspace, 1);
        EXPECT_EQ(koltra::applkeypad, 1);
        EXPECT_EQ(rig.snapshot().host[0], "\b");
    });
}

TEST(EmulationPage, ModesActAtOnceAndTheBackgroundOnlyOnLeaving)
{
    harness::isolated({}, [](Rig& rig) {
        uint16_t during = 9;
        run(rig, keys({kF8, kF1, kF2, kF3, kF4, kF6}) + Steps{settle(), call([&](pc::Machine&) {
                                                                  during = koltra::reversebackground;
                                                              })} +
                     keys({kEsc}) + Steps{settle()});
        EXPECT_EQ(koltra::originmode, 1);
        EXPECT_EQ(koltra::insertmode, 1);
        EXPECT_EQ(koltra::autowrap, 1);
        EXPECT_EQ(koltra::newline, 1);
        EXPECT_EQ(during, 0) << "the page toggles its copy";
    });
}

TEST(FilePage, SaveWritesEverySettingChangedOnThePagesBefore)
{
    harness::isolated({}, [](Rig& rig) {
        // The first two visits change the speed and the key click. On the File page F1 saves
        // twice, so the second save also has to write over a file that is already there.
        run(rig, keys({kF5, kF2, kEsc, kF7, kF2, kEsc, kF9, kF1, kF1, kEsc}) + Steps{settle()});
        SetupFile expected;
        expected.speed = 4800;
        expected.keyclick = 1;
        // Without a setup file the colours come from the adapter and not from SetupFile's
        // defaults, so the video settings are taken from the program.
        expected.retracemode = koltra::retracemode;
        expected.forecolor = koltra::forecolor;
        expected.backcolor = koltra::backcolor;
        EXPECT_EQ(file_of(rig, "KOLTRA.SET"), expected.bytes());
    });
}

TEST(FilePage, F2OpensAndClosesTheLogAtOnce)
{
    harness::isolated({}, [](Rig& rig) {
        // A mark that neither an empty nor a missing file gives, so a step that was not reached
        // shows up.
        std::string while_on = "?", after_off = "?";
        run(rig, keys({kF9, kF2}) + Steps{settle(), call([&](pc::Machine&) { while_on = file_of(rig, "KOLTRA.LOG"); })} +
                     keys({kEsc}) + Steps{settle(), host("abc\r\n"), settle()} + keys({kF9, kF2}) +
                     Steps{settle(), call([&](pc::Machine&) { after_off = file_of(rig, "KOLTRA.LOG"); })} +
                     keys({kEsc}) + Steps{settle(), host("not logged"), settle()});
        EXPECT_EQ(while_on, "") << "created when logging is switched on";
        EXPECT_EQ(after_off, "abc\r\n") << "written and closed when it is switched off";
        EXPECT_EQ(koltra::log, 0);
        EXPECT_EQ(rig.machine.disk.open_handles(), 0);
        EXPECT_EQ(file_of(rig, "KOLTRA.LOG"), "abc\r\n");
    });
}

TEST(FilePage, FileErrorsEndTheProgram)
{
    struct Case {
        const char* what;
        std::vector<harness::StartFile> files;
        pc::DiskFaults faults;
        Steps steps;
        const char* message;
    };
    // 100 bytes are less than the 512 of a setup file, so the write comes up short. A close can
    // fail after an open, which is why the last case presses F2 twice.
    pc::DiskFaults full, unclosable;
    full.free_bytes = 100;
    unclosable.close_error = true;
    const Case cases[] = {
        {"the setup file is write-protected", {{"KOLTRA.SET", SetupFile{}.bytes(), true}}, {},
         keys({kF9, kF1}), "IO error Opening setup file for output"},
        {"the disk is full", {}, full, keys({kF9, kF1}), "Number of bytes write error on Setup file"},
        {"the log cannot be created", {{"KOLTRA.LOG", "", true}}, {}, keys({kF9, kF2}),
         "IO error opening log file for output"},
        {"the log cannot be closed", {}, unclosable, keys({kF9, kF2, kF2}), "IO error closing log file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        harness::Scenario scenario;
        for (const auto& f : c.files)
            scenario.file(f.name, f.bytes, f.read_only);
        scenario.faults(c.faults);
        // Passes on the key code alone, so steps in this table have to be plain key presses.
        for (const Step& s : c.steps)
            scenario.key(s.key);
        // If the error did not end the program, Esc and F10 would leave the page and then the
        // program with status 0, which the check for 1 tells apart.
        const auto out = scenario.key(kEsc).key(kF10).run();
        EXPECT_TRUE(out.ended);
        EXPECT_EQ(out.status, 1);
        EXPECT_EQ(out.last.console, std::string(c.message) + "\a");
    }
}

TEST(SetupPages, BytesArrivingWhileAPageIsShownWaitInTheRing)
{
    // 200 numbered lines, 1000 bytes: more than the 768 after which the
    // host is held back.
    std::string lines;
    // 100 to 299 are three digits each, five bytes a line with CR LF, which makes the 1000 checked
    // below.
    for (int i = 0; i < 200; ++i)
        lines += std::to_string(100 + i) + "\r\n";
    ASSERT_EQ(lines.size(), 1000u);
    harness::isolated({}, [&](Rig& rig) {
        run(rig, keys({kF7}) + Steps{settle(), host(lines), settle(), call([&](pc::Machine&) {
                                         // The byte after the 768th makes the port send XOFF,
                                         // 0x13, and the host stops there: 769 bytes in the ring
                                         // and 1000 - 769 = 231 still to come.
                                         EXPECT_EQ(koltra::ttchk(), 769);
                                         EXPECT_EQ(rig.line[0].received(), "\x13");
                                         EXPECT_EQ(rig.line[0].pending(), 231u);
                                     })} +
                     keys({kEsc}) + Steps{settle()});
        const harness::Snapshot s = rig.snapshot();
        EXPECT_EQ(s.host[0], "\x13\x11") << "XON once the ring drained";
        EXPECT_EQ(s.pending[0], 0u);
        EXPECT_EQ(koltra::ttchk(), 0);
        // The last CR LF leaves the cursor on the row below, so 299 is on row 23 and row 1, 22
        // lines above, shows 277. A lost line would shift these.
        EXPECT_EQ(s.text(23, 0, 4), "299 ");
        EXPECT_EQ(s.text(1, 0, 4), "277 ");
    });
}

}  // namespace
