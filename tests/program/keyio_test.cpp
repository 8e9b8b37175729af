// The keyboard module: what each PC key sends to the host in each keyboard
// mode, the setup hot keys, F10, and the key click.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "emulation/vttio.h"
#include "harness/rig.h"
#include "harness/scenario.h"
#include "keyboard/keyio.h"
#include "screen/vidio.h"
#include "serial/comio.h"
#include "settings/fileio.h"

namespace {

using namespace std::literals;
using harness::Rig;

// The keyboard modes a key is pressed in.
struct Modes {
    // With 0 the Backspace key (0x0E08) sends DEL, 0x7F; with 1 it sends BS, 0x08. Ctrl+H and
    // Ctrl+Backspace send the same byte under either value.
    uint8_t backspace = 0;
    // 0 makes the numeric keypad send plain characters and 1 makes it send ESC O sequences. The
    // arrow keys do not depend on it.
    uint8_t applkeypad = 0;
    int cursorkeys = 0;  // cursor key mode (private mode 1)
    // Set to 1 to show that Enter and keypad + still send a lone CR: new-line mode adds no LF to
    // what the keyboard sends.
    uint16_t newline = 0;
};

// The initialisers of these constants are positional, in the order backspace, applkeypad,
// cursorkeys, newline, so reordering the fields of Modes would silently change what the cases
// test.
constexpr Modes kDefaults{};
constexpr Modes kBsSetting{1, 0, 0, 0};
constexpr Modes kAppl{0, 1, 0, 0};
constexpr Modes kCursorSet{0, 0, 1, 0};
constexpr Modes kApplCursorSet{0, 1, 1, 0};
// With 2 a keypad key sends the character in the low byte of its code. Keypad * (0x372A) then
// gives "*", where mode 0 gives "-" and mode 1 gives ESC O m.
constexpr Modes kDamaged{0, 2, 0, 0};  // applkeypad 2: only a damaged setup file holds it
constexpr Modes kNewline{0, 0, 0, 1};

// One key press: the code put in the keyboard queue, the modes in force, and the exact bytes the
// host must get.
struct Case {
    const char* key;
    // The scan code is in the high byte and the character in the low byte, as the PC BIOS returns
    // a key: 0x1E61 is scan code 0x1E with 'a' (0x61). Keys without a character have a low byte of
    // 0.
    uint16_t code;
    Modes modes;
    // A string_view built with the sv suffix keeps its length, so "\0"sv is one NUL byte and
    // differs from ""sv, which means nothing is sent. A plain C string could not tell Ctrl+@ from
    // Home.
    std::string_view sent;
};

// Several entries share a character and differ only in scan code, which is how the module tells
// the keys apart: 0x4737 is the keypad 7 and follows applkeypad, while 0x0837 is the main 7 and
// does not.
const Case kCases[] = {
    {"Backspace", 0x0E08, kDefaults, "\x7f"sv},
    {"Backspace, setting BACKSPACE", 0x0E08, kBsSetting, "\x08"sv},
    {"Ctrl+H", 0x2308, kDefaults, "\x08"sv},
    {"Ctrl+H, setting BACKSPACE", 0x2308, kBsSetting, "\x08"sv},
    {"Ctrl+Backspace", 0x0E7F, kDefaults, "\x7f"sv},
    {"Ctrl+Backspace, setting BACKSPACE", 0x0E7F, kBsSetting, "\x7f"sv},

    {"Up", 0x4800, kDefaults, "\x1b[A"sv},
    {"Down", 0x5000, kDefaults, "\x1b[B"sv},
    {"Right", 0x4D00, kDefaults, "\x1b[C"sv},
    {"Left", 0x4B00, kDefaults, "\x1b[D"sv},
    {"Up, cursor key mode", 0x4800, kCursorSet, "\x1bOA"sv},
    {"Down, cursor key mode", 0x5000, kCursorSet, "\x1bOB"sv},
    {"Right, cursor key mode", 0x4D00, kCursorSet, "\x1bOC"sv},
    {"Left, cursor key mode", 0x4B00, kCursorSet, "\x1bOD"sv},
    {"Up, application keypad", 0x4800, kAppl, "\x1b[A"sv},
    {"Left, both modes set", 0x4B00, kApplCursorSet, "\x1bOD"sv},

    {"keypad 7", 0x4737, kDefaults, "7"sv},
    {"keypad 8", 0x4838, kDefaults, "8"sv},
    {"keypad 9", 0x4939, kDefaults, "9"sv},
    {"keypad *", 0x372A, kDefaults, "-"sv},
    {"keypad 4", 0x4B34, kDefaults, "4"sv},
    {"keypad 5", 0x4C35, kDefaults, "5"sv},
    {"keypad 6", 0x4D36, kDefaults, "6"sv},
    {"keypad -", 0x4A2D, kDefaults, ","sv},
    {"keypad 1", 0x4F31, kDefaults, "1"sv},
    {"keypad 2", 0x5032, kDefaults, "2"sv},
    {"keypad 3", 0x5133, kDefaults, "3"sv},
    {"keypad 0", 0x5230, kDefaults, "0"sv},
    {"keypad .", 0x532E, kDefaults, "."sv},
    {"keypad +", 0x4E2B, kDefaults, "\r"sv},
    {"keypad + with new-line mode", 0x4E2B, kNewline, "\r"sv},
    {"keypad 7, application", 0x4737, kAppl, "\x1bOw"sv},
    {"keypad 8, application", 0x4838, kAppl, "\x1bOx"sv},
    {"keypad 9, application", 0x4939, kAppl, "\x1bOy"sv},
    {"keypad *, application", 0x372A, kAppl, "\x1bOm"sv},
    {"keypad 4, application", 0x4B34, kAppl, "\x1bOt"sv},
    {"keypad 5, application", 0x4C35, kAppl, "\x1bOu"sv},
    {"keypad 6, application", 0x4D36, kAppl, "\x1bOv"sv},
    {"keypad -, application", 0x4A2D, kAppl, "\x1bOl"sv},
    {"keypad 1, application", 0x4F31, kAppl, "\x1bOq"sv},
    {"keypad 2, application", 0x5032, kAppl, "\x1bOr"sv},
    {"keypad 3, application", 0x5133, kAppl, "\x1bOs"sv},
    {"keypad 0, application", 0x5230, kAppl, "\x1bOp"sv},
    {"keypad ., application", 0x532E, kAppl, "\x1bOn"sv},
    {"keypad +, application", 0x4E2B, kAppl, "\x1bOM"sv},
    {"keypad 5, application and cursor key mode", 0x4C35, kApplCursorSet, "\x1bOu"sv},
    {"keypad 7, applkeypad 2", 0x4737, kDamaged, "7"sv},
    {"keypad *, applkeypad 2", 0x372A, kDamaged, "*"sv},
    {"keypad -, applkeypad 2", 0x4A2D, kDamaged, "-"sv},
    {"keypad +, applkeypad 2", 0x4E2B, kDamaged, "+"sv},
    {"keypad ., applkeypad 2", 0x532E, kDamaged, "."sv},
    {"keypad 8 without NumLock is Up", 0x4800, kAppl, "\x1b[A"sv},
    {"keypad / is the main /", 0x352F, kAppl, "/"sv},
    {"keypad Enter is the main Enter", 0x1C0D, kAppl, "\r"sv},

    {"Enter", 0x1C0D, kDefaults, "\r"sv},
    {"Enter with new-line mode", 0x1C0D, kNewline, "\r"sv},
    {"Ctrl+Enter", 0x1C0A, kDefaults, "\n"sv},
    {"Escape", 0x011B, kDefaults, "\x1b"sv},
    {"Tab", 0x0F09, kDefaults, "\t"sv},
    {"a", 0x1E61, kDefaults, "a"sv},
    {"main 7, application keypad", 0x0837, kAppl, "7"sv},
    {"main -, application keypad", 0x0C2D, kAppl, "-"sv},
    {"Ctrl+C", 0x2E03, kDefaults, "\x03"sv},
    {"Ctrl+[", 0x1A1B, kDefaults, "\x1b"sv},
    {"Ctrl+\\", 0x2B1C, kDefaults, "\x1c"sv},
    {"Ctrl+]", 0x1B1D, kDefaults, "\x1d"sv},
    {"Ctrl+^", 0x071E, kDefaults, "\x1e"sv},
    {"Ctrl+_", 0x0C1F, kDefaults, "\x1f"sv},
    {"Ctrl+@ (Ctrl+2, Ctrl+Space)", 0x0300, kDefaults, "\0"sv},
    {"Ctrl+@, application modes", 0x0300, kApplCursorSet, "\0"sv},

    // Keys a VT100 does not have send nothing: they once sent a NUL, which
    // the host takes for Ctrl-@ (vim's insert mode re-inserted its text).
    {"Home", 0x4700, kDefaults, ""sv},
    {"End", 0x4F00, kDefaults, ""sv},
    {"PgUp", 0x4900, kDefaults, ""sv},
    {"PgDn", 0x5100, kDefaults, ""sv},
    {"Ins", 0x5200, kDefaults, ""sv},
    {"Del", 0x5300, kApplCursorSet, ""sv},
    {"Ctrl+Home", 0x7700, kDefaults, ""sv},
    {"Alt+PgDn", 0xA100, kDefaults, ""sv},
    {"Ctrl+Up", 0x8D00, kCursorSet, ""sv},
    {"Ctrl+Left", 0x7300, kDefaults, ""sv},
    {"Alt+Up", 0x9800, kDefaults, ""sv},
    {"Alt+Right", 0x9D00, kDefaults, ""sv},
    {"Alt+X", 0x2D00, kDefaults, ""sv},
    {"Alt+Enter", 0x1C00, kDefaults, ""sv},
    {"Shift+Tab", 0x0F00, kDefaults, ""sv},
    {"Ctrl+Tab", 0x9400, kDefaults, ""sv},
    {"keypad 5 without NumLock", 0x4C00, kAppl, ""sv},
    {"Ctrl+keypad *", 0x9600, kAppl, ""sv},
    {"Alt+keypad -", 0x4A00, kAppl, ""sv},
    {"F11", 0x8500, kDefaults, ""sv},
    {"F12", 0x8600, kAppl, ""sv},
    {"Shift+F1", 0x5400, kDefaults, ""sv},
    {"Alt+F2", 0x6900, kDefaults, ""sv},
    {"Ctrl+F4", 0x6100, kAppl, ""sv},
    {"Shift+F5 is no hot key", 0x5800, kDefaults, ""sv},
    {"Ctrl+F9 is no hot key", 0x6600, kDefaults, ""sv},
    {"Alt+F10 does not end the terminal", 0x7100, kDefaults, ""sv},
    {"Shift+F10 does not end the terminal", 0x5D00, kDefaults, ""sv},
    {"Ctrl+F12", 0x8A00, kDefaults, ""sv},
};

// Writes all four modes, so a case does not inherit a mode from the case before it on the same
// rig.
void apply(const Modes& m)
{
    koltra::backspace = m.backspace;
    koltra::applkeypad = m.applkeypad;
    // Cursor key mode is set through its function, the other three by assigning the module's
    // variables. Assigning directly is what lets kDamaged store a 2, since SetKeyPad turns any
    // non-zero mode into 1.
    koltra::SetCursorKey(m.cursorkeys);
    koltra::newline = m.newline;
}

// Presses `code` and runs it through the main loop's two calls; the bytes
// sent to the host are returned.
std::string press(Rig& rig, uint16_t code, int& conchk, int& dokey)
{
    // received() keeps growing over the life of the rig, so the length before the press marks
    // where this key's bytes begin.
    const size_t before = rig.line[0].received().size();
    rig.machine.keyboard.push(code);
    // The setup page a hot key shows is left with ESC.
    if (code >= 0x3F00 && code <= 0x4300)
        rig.machine.keyboard.push(0x011B);
    // ConChk gives 1 when a key is left for DoKey, and 0 when there was no key or it dealt with a
    // hot key itself.
    conchk = koltra::ConChk();
    // DoKey is called only after a 1, as a hot key leaves it nothing to handle. A dokey of 0 can
    // therefore also mean that DoKey did not run, and callers check conchk to tell the two apart.
    dokey = conchk == 1 ? koltra::DoKey() : 0;
    // For a hot key this also proves that the setup page took the ESC. A key left in the queue
    // would be read by the next press and spoil its result.
    EXPECT_TRUE(rig.machine.keyboard.empty()) << "the key was taken";
    return rig.line[0].received().substr(before);
}

void with_open_port(const std::function<void(Rig&)>& body)
{
    harness::isolated({}, [&](Rig& rig) {
        koltra::TTInit();
        koltra::VidInit();  // the setup pages draw on the screen
        koltra::KeyInit();
        // ASSERT_EQ returns from this lambda only: if the port does not open, the body is skipped
        // and the failure is recorded.
        ASSERT_EQ(koltra::ttopen(), 0);
        body(rig);
    });
}

// The whole table runs on one rig, so it also shows that one key leaves nothing behind that
// changes the next.
TEST(Keyio, KeysSendTheirVt100Bytes)
{
    with_open_port([](Rig& rig) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.key);
            apply(c.modes);
            int conchk = 0, dokey = 0;
            // The comparison takes in the length, so an unwanted NUL fails a case that expects
            // nothing.
            EXPECT_EQ(press(rig, c.code, conchk, dokey), c.sent);
            // Keys that send nothing still pass through ConChk to DoKey. Shift+F5 (0x5800) gives 1
            // here, whereas plain F5 (0x3F00) would give 0.
            EXPECT_EQ(conchk, 1);
            // 0 keeps the main loop going; F10 is the key that returns -1.
            EXPECT_EQ(dokey, 0);
        }
    });
}

// PF1 to PF4 once sent the VT52's ESC P to ESC S; in vim F1 was ESC, then P.
TEST(Keyio, PfKeysSendEscOAndTheirLetterInEveryMode)
{
    struct Pf {
        uint16_t code;
        std::string_view sent;
    };
    // F1 to F4 are 0x3B00 to 0x3E00, just below the hot keys that start at 0x3F00, so press()
    // queues no ESC after them.
    const Pf pfs[] = {{0x3B00, "\x1bOP"sv}, {0x3C00, "\x1bOQ"sv}, {0x3D00, "\x1bOR"sv}, {0x3E00, "\x1bOS"sv}};
    const Modes modes[] = {kDefaults, kBsSetting, kAppl, kCursorSet, kApplCursorSet, kDamaged};
    with_open_port([&](Rig& rig) {
        for (const Modes& m : modes) {
            apply(m);
            for (const Pf& pf : pfs) {
                // The unary plus promotes applkeypad from uint8_t to int; without it the stream
                // would print a raw control character.
                SCOPED_TRACE(testing::Message() << std::hex << pf.code << " applkeypad " << +m.applkeypad
                                                << " cursor keys " << m.cursorkeys);
                int conchk = 0, dokey = 0;
                EXPECT_EQ(press(rig, pf.code, conchk, dokey), pf.sent);
            }
        }
    });
}

TEST(Keyio, F10SendsNothingAndEndsTheTerminal)
{
    with_open_port([](Rig& rig) {
        for (const Modes& m : {kDefaults, kApplCursorSet}) {
            apply(m);
            int conchk = 0, dokey = 0;
            // 0x4400 is one step past the last hot key, 0x4300, so press() queues no ESC and the
            // key goes on to DoKey.
            EXPECT_EQ(press(rig, 0x4400, conchk, dokey), "");
            EXPECT_EQ(conchk, 1);
            EXPECT_EQ(dokey, -1);
        }
    });
}

TEST(Keyio, HotKeysAreTakenByConChkAndSendNothing)
{
    with_open_port([](Rig& rig) {
        for (uint16_t code : {0x3F00, 0x4000, 0x4100, 0x4200, 0x4300}) {
            SCOPED_TRACE(code);
            // Starting at -1 shows that the 0 checked below was really returned by ConChk and is
            // not the initial value.
            int conchk = -1, dokey = 0;
            EXPECT_EQ(press(rig, code, conchk, dokey), "");
            EXPECT_EQ(conchk, 0);
        }
        // No key waiting: nothing is read.
        EXPECT_EQ(koltra::ConChk(), 0);
    });
}

TEST(Keyio, ClickIsMadeAfterTheKeyIsReadAndBeforeItIsSent)
{
    with_open_port([](Rig& rig) {
        // Set after with_open_port has called KeyInit, which would otherwise put the setting back
        // to its default of 0.
        koltra::keyclick = 1;
        struct Moment {
            unsigned hz;
            bool key_waiting;
            size_t sent;
        };
        std::vector<Moment> moments;
        // The callback runs at the moment the speaker changes, so it captures the state of the
        // queue and the line in the middle of press(), which a check after the call could not see.
        rig.machine.speaker.on_change([&](unsigned hz) {
            moments.push_back({hz, !rig.machine.keyboard.empty(), rig.line[0].received().size()});
        });
        const uint64_t t0 = rig.machine.now_ms();
        int conchk = 0, dokey = 0;
        EXPECT_EQ(press(rig, 0x1E61, conchk, dokey), "a");
        // One click is two changes: the tone starts at 250 Hz and then stops, reported as 0 Hz.
        // The ASSERT guards the indexing that follows.
        ASSERT_EQ(moments.size(), 2u);
        EXPECT_EQ(moments[0].hz, 250u);
        EXPECT_FALSE(moments[0].key_waiting) << "the key was read first";
        EXPECT_EQ(moments[1].hz, 0u);
        // The line is new in this rig, so a count of 0 means that 'a' had not gone out when the
        // tone stopped.
        EXPECT_EQ(moments[1].sent, 0u) << "the key is sent after the click";
        const auto& tones = rig.machine.speaker.tones();
        ASSERT_EQ(tones.size(), 2u);
        EXPECT_EQ(tones[1].at_ms - tones[0].at_ms, 5u);
        EXPECT_GE(tones[0].at_ms, t0);

        // A hot key clicks too, and so does the ESC that leaves its page;
        // F10 as well.
        EXPECT_EQ(press(rig, 0x3F00, conchk, dokey), "");
        EXPECT_EQ(press(rig, 0x4400, conchk, dokey), "");
        // The first click left 2 changes; the hot key and its ESC add 4 and F10 adds 2, which
        // makes 8.
        EXPECT_EQ(rig.machine.speaker.tones().size(), 8u);

        // A key that sends nothing clicks all the same.
        EXPECT_EQ(press(rig, 0x4700, conchk, dokey), "");
        EXPECT_EQ(rig.machine.speaker.tones().size(), 10u);

        // Without the setting no key clicks.
        koltra::keyclick = 0;
        EXPECT_EQ(press(rig, 0x1E61, conchk, dokey), "a");
        EXPECT_EQ(rig.machine.speaker.tones().size(), 10u);
    });
}

TEST(Keyio, KeyInitWaitsFirstThenSetsTheDefaults)
{
    harness::isolated({}, [](Rig& rig) {
        koltra::FileInit();
        // 9 is neither the default nor a valid setting, so finding 0 afterwards proves that the
        // variables were written.
        koltra::keyclick = koltra::backspace = koltra::applkeypad = 9;
        const size_t before = rig.machine.trace().size();
        koltra::KeyInit();
        ASSERT_GT(rig.machine.trace().size(), before);
        // The entry at the old length is the first thing KeyInit did, which pins the wait ahead of
        // its other traced work.
        EXPECT_EQ(rig.machine.trace()[before], "delay 1");
        EXPECT_EQ(koltra::keyclick, 0);
        EXPECT_EQ(koltra::backspace, 0);
        EXPECT_EQ(koltra::applkeypad, 0);
    });
}

TEST(Keyio, KeyInitKeepsTheStoredSettings)
{
    // A settings file of zeros apart from the three keyboard bytes at offsets 256 to 258. The 1s
    // differ from the defaults, so the checks cannot pass unless the file was used.
    std::string file(512, '\0');
    file[256] = 1;  // keyclick
    file[257] = 1;  // backspace
    file[258] = 1;  // applkeypad
    harness::Setup setup;
    setup.files = {{"KOLTRA.SET", file}};
    harness::isolated(setup, [](Rig&) {
        // FileInit comes first because it brings in the settings file; KeyInit then has to leave
        // the stored values standing.
        koltra::FileInit();
        koltra::KeyInit();
        EXPECT_EQ(koltra::keyclick, 1);
        EXPECT_EQ(koltra::backspace, 1);
        EXPECT_EQ(koltra::applkeypad, 1);
    });
}

TEST(Keyio, HostSwitchesTheKeyboardModes)
{
    with_open_port([](Rig& rig) {
        struct Step {
            // A pointer to the setter lets one table drive both keypad and cursor key mode.
            void (*set)(int);
            int mode;
            uint16_t key;
            std::string_view sent;
        };
        // The steps run in order with no apply() between them, so a mode stays until a later step
        // changes it. The third step returns the keypad to numeric before the cursor key steps
        // start.
        const Step steps[] = {
            {koltra::SetKeyPad, 1, 0x4C35, "\x1bOu"sv},
            {koltra::SetKeyPad, 7, 0x4C35, "\x1bOu"sv},  // any non-zero mode is application mode
            {koltra::SetKeyPad, 0, 0x4C35, "5"sv},
            {koltra::SetCursorKey, 1, 0x4800, "\x1bOA"sv},
            {koltra::SetCursorKey, 2, 0x5000, "\x1bOB"sv},
            {koltra::SetCursorKey, 0, 0x4800, "\x1b[A"sv},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(testing::Message() << "mode " << s.mode << " key " << std::hex << s.key);
            s.set(s.mode);
            int conchk = 0, dokey = 0;
            EXPECT_EQ(press(rig, s.key, conchk, dokey), s.sent);
        }
        // The stored value must be 1 and not 5, because a value other than 0 or 1 behaves like
        // kDamaged and gives neither keypad mode.
        koltra::SetKeyPad(5);
        EXPECT_EQ(koltra::applkeypad, 1);
    });
}

// Runs the program itself and not single calls: two hot keys, each left with ESC, are mixed with
// the letters a (0x1E61) and b (0x3062).
TEST(Keyio, MainLoopGoesOnAfterAHotKey)
{
    const auto out = harness::Scenario()
                         .key(harness::kF5)
                         .key(harness::kEsc)
                         .key(0x1E61)
                         .key(harness::kF9)
                         .key(harness::kEsc)
                         .key(0x3062)
                         .snapshot()
                         .key(harness::kF10)
                         .run();
    ASSERT_TRUE(out.ended);
    EXPECT_EQ(out.status, 0);
    ASSERT_EQ(out.snapshots.size(), 1u);
    // The host holds just the two letters, so neither the hot keys nor the ESCs that closed their
    // pages were sent.
    EXPECT_EQ(out.snapshots[0].host[0], "ab");
}

}  // namespace
