// The setup file KOLTRA.SET: its 512-byte layout, reading it at start-up,
// mending a damaged one, and saving it so that a failed save keeps the old
// settings.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "driver/koltra.h"
#include "emulation/vttio.h"
#include "harness/rig.h"
#include "harness/scenario.h"
#include "keyboard/keyio.h"
#include "screen/vidio.h"
#include "serial/comio.h"
#include "settings/fileio.h"
#include "support/setup_file.h"

namespace {

using harness::kF10;

// Every settings variable the setup file keeps, with the program's defaults.
using Settings = support::SetupFile;

// Copies one value set into the program's own variables. parity is taken as five raw bytes, so a
// missing NUL or junk after it is carried over too.
void assign(const Settings& s)
{
    using namespace koltra;
    port = s.port;
    speed = s.speed;
    std::memcpy(parity, s.parity.data(), 5);
    databits = s.databits;
    stopbits = s.stopbits;
    retracemode = s.retracemode;
    forecolor = s.forecolor;
    backcolor = s.backcolor;
    keyclick = s.keyclick;
    backspace = s.backspace;
    applkeypad = s.applkeypad;
    originmode = s.originmode;
    insertmode = s.insertmode;
    autowrap = s.autowrap;
    newline = s.newline;
    cursorvisible = s.cursorvisible;
    reversebackground = s.reversebackground;
    screenwid = s.screenwid;
    log = s.log;
}

// Reads the variables back in the same form that assign takes. A field left out here would keep
// its Settings default, and comparisons with == would then miss a change to it.
Settings current()
{
    using namespace koltra;
    Settings s;
    s.port = port;
    s.speed = speed;
    std::memcpy(s.parity.data(), parity, 5);
    s.databits = databits;
    s.stopbits = stopbits;
    s.retracemode = retracemode;
    s.forecolor = forecolor;
    s.backcolor = backcolor;
    s.keyclick = keyclick;
    s.backspace = backspace;
    s.applkeypad = applkeypad;
    s.originmode = originmode;
    s.insertmode = insertmode;
    s.autowrap = autowrap;
    s.newline = newline;
    s.cursorvisible = cursorvisible;
    s.reversebackground = reversebackground;
    s.screenwid = screenwid;
    s.log = log;
    return s;
}

int getall()
{
    // The tests expect 5 when a file was found and 0 when none was. C++ leaves the order of the
    // calls in this sum open, so the getters must not depend on one another.
    return koltra::GetTTSetup() + koltra::GetVidSetup() + koltra::GetKeySetup() + koltra::GetVTSetup() +
           koltra::GetLogSetup();
}

std::string bytes(std::initializer_list<int> b)
{
    // Bytes are appended one at a time, so zeros inside the list are kept. Taking int lets callers
    // write values above 127, such as 0xFF, without a cast.
    std::string s;
    for (int v : b)
        s.push_back(static_cast<char>(v));
    return s;
}

// A setup file holding `Settings{}`, written out by hand.
std::string defaultimage()
{
    // The zero fill already stands for the fields whose default is 0, so only the others have to
    // be written below.
    std::string img(512, '\0');
    // Words are stored low byte first: port 1 at 0, speed 0x0960 = 2400 at 2, five parity bytes
    // with their NUL at 4, databits 8 at 9 and stopbits 1 at 11.
    img.replace(0, 13, bytes({0x01, 0x00, 0x60, 0x09, 'N', 'O', 'N', 'E', 0x00, 0x08, 0x00, 0x01, 0x00}));
    // One byte each for retracemode 0, forecolor 7 and backcolor 0.
    img.replace(128, 3, bytes({0x00, 0x07, 0x00}));
    // cursorvisible is a two-byte field here, with 1 in its low byte.
    img.replace(392, 2, bytes({0x01, 0x00}));
    // 0x50 is the default screenwid of 80 columns.
    img.replace(396, 2, bytes({0x50, 0x00}));
    return img;
}

std::string patched(std::string img, size_t offset, const std::string& patch)
{
    // The image came by value, so the caller's copy stays as it was. As many bytes are replaced as
    // the patch holds, which keeps the length as long as the patch ends inside the image; a longer
    // patch would make the image grow.
    img.replace(offset, patch.size(), patch);
    return img;
}

// Saves `s` in a run of its own and returns the directory afterwards.
harness::Outcome save(const Settings& s, harness::Scenario scenario = {})
{
    // The settings are captured by value, so the run works on its own copy. The 0 is returned only
    // when SaveSetup comes back; a save that gives up ends the run inside that call, and the
    // failure tests then expect status 1.
    return scenario.run([s] {
        assign(s);
        koltra::SaveSetup();
        return 0;
    });
}

std::string file(const harness::Rig& rig, const std::string& name)
{
    const auto files = harness::read_files(rig.machine.disk.dir());
    const auto it = files.find(name);
    // The marker stands in for a file that is not there, so a test fails on a readable difference
    // instead of an exception from the map.
    return it == files.end() ? std::string("<missing>") : it->second;
}

TEST(SetupFile, WithoutFileTheGettersReportNoFileAndChangeNothing)
{
    harness::isolated({}, [](harness::Rig& rig) {
        // The values set here differ from the defaults (port 1, forecolor 7, applkeypad 0,
        // screenwid 80), so a getter that put defaults in without a file would show up. They come
        // from the records at 0, 128, 256 and 384.
        Settings sentinel;
        sentinel.port = 77;
        sentinel.forecolor = 3;
        sentinel.applkeypad = 1;
        sentinel.screenwid = 132;
        assign(sentinel);
        koltra::FileInit();
        EXPECT_EQ(koltra::GetTTSetup(), 0);
        EXPECT_EQ(koltra::GetVidSetup(), 0);
        EXPECT_EQ(koltra::GetKeySetup(), 0);
        EXPECT_EQ(koltra::GetVTSetup(), 0);
        EXPECT_EQ(koltra::GetLogSetup(), 0);
        EXPECT_EQ(current(), sentinel);
        // Looking for the file must not create it.
        EXPECT_TRUE(harness::read_files(rig.machine.disk.dir()).empty());
    });
}

TEST(SetupFile, WithoutFileTheProgramRunsAndCreatesNothing)
{
    const auto out = harness::Scenario().key(kF10).run();
    EXPECT_TRUE(out.ended);
    EXPECT_EQ(out.status, 0);
    EXPECT_TRUE(out.files.empty());
}

TEST(SetupFile, StartUpStopsOnAShortOrUnreadableFile)
{
    struct Case {
        const char* what;
        std::string contents;
        pc::DiskFaults faults;
        const char* message;
    };
    // Each object carries a single fault, and its case below uses a complete image, so the fault
    // alone has to cause the stop.
    pc::DiskFaults unreadable, unclosable;
    unreadable.read_error = true;
    unclosable.close_error = true;
    // 511 bytes is the longest file that is still too short: one byte less than the layout needs
    // is refused just like an empty file.
    const Case cases[] = {
        {"empty", "", {}, "Number of bytes read error on Setup file"},
        {"511 bytes", defaultimage().substr(0, 511), {}, "Number of bytes read error on Setup file"},
        {"read error", defaultimage(), unreadable, "IO error reading Setup file"},
        {"close error", defaultimage(), unclosable, "File Close error on Setup file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // F10 waits in the keyboard so that a start-up that wrongly went through would end with
        // status 0 and fail the check, not sit waiting for a key.
        const auto out = harness::Scenario().file("KOLTRA.SET", c.contents).faults(c.faults).key(kF10).run();
        EXPECT_TRUE(out.ended);
        EXPECT_EQ(out.status, 1);
        // The comparison is exact: the message and one bell, with no other console output before
        // or after.
        EXPECT_EQ(out.last.console, std::string(c.message) + "\a");
        // It stops before the screen is set up, and leaves the file alone.
        EXPECT_EQ(out.last.row(0).find("F10"), std::string::npos);
        EXPECT_EQ(out.files, (std::map<std::string, std::string>{{"KOLTRA.SET", c.contents}}));
    }
}

TEST(SetupFile, ALongerFileIsReadFromItsFirst512Bytes)
{
    harness::Setup setup;
    // The two extra bytes make the file 514 bytes long. Port 2 differs from the default, which
    // shows that the values were read from the file and not merely left in place.
    setup.files = {{"KOLTRA.SET", patched(defaultimage(), 0, bytes({0x02, 0x00})) + "\xff\xff", false}};
    harness::isolated(setup, [](harness::Rig&) {
        koltra::FileInit();
        EXPECT_EQ(getall(), 5);
        Settings expected;
        expected.port = 2;
        EXPECT_EQ(current(), expected);
    });
}

TEST(SetupFile, SavingTheDefaultsWritesTheKnownImage)
{
    harness::isolated({}, [](harness::Rig& rig) {
        // The settings come from KOLTRAInit and not from assign, so the program's own defaults are
        // what is compared with the bytes written out here.
        koltra::KOLTRAInit();
        koltra::SaveSetup();
        const std::string img = file(rig, "KOLTRA.SET");
        // This has to stop the test, because substr throws when its start lies past the end, as it
        // would for the short "<missing>" text.
        ASSERT_EQ(img.size(), 512u);
        EXPECT_EQ(img.substr(0, 13),
                  bytes({0x01, 0x00, 0x60, 0x09, 0x4E, 0x4F, 0x4E, 0x45, 0x00, 0x08, 0x00, 0x01, 0x00}));
        // The expected bytes are read from the program's variables, so this line checks where the
        // three are stored, not which values they have.
        EXPECT_EQ(img.substr(128, 3), bytes({koltra::retracemode, koltra::forecolor, koltra::backcolor}));
        EXPECT_EQ(img.substr(256, 3), bytes({0, 0, 0}));
        // Seven two-byte fields and the single log byte make 15. Index 8 is cursorvisible at 392,
        // and index 12 is screenwid at 396.
        EXPECT_EQ(img.substr(384, 15), bytes({0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x50, 0x00, 0}));
        EXPECT_EQ(img.substr(396, 2), bytes({0x50, 0x00}));
        // Both ends are inclusive. These gaps hold 115 + 125 + 125 + 113 = 478 bytes, which with
        // the 34 bytes of the fields make up the 512.
        const std::pair<size_t, size_t> zero[] = {{13, 127}, {131, 255}, {259, 383}, {399, 511}};
        for (auto [from, to] : zero)
            EXPECT_EQ(img.substr(from, to - from + 1), std::string(to - from + 1, '\0')) << from;
    });
}

// A setting in every field different from its neighbours, and where it lands.
Settings distinct()
{
    Settings s;
    s.port = 2;
    // 19200 is 0x4B00: the low byte is 0 and the high byte is not, so swapped bytes would be seen
    // in the file.
    s.speed = 19200;
    s.parity = {'E', 'V', 'E', 'N', '\0'};
    s.databits = 7;
    s.stopbits = 2;
    s.retracemode = 1;
    s.forecolor = 14;
    s.backcolor = 5;
    s.keyclick = 1;
    s.backspace = 0;
    s.applkeypad = 1;
    s.originmode = 1;
    s.insertmode = 0;
    s.autowrap = 1;
    s.newline = 1;
    s.cursorvisible = 0;
    s.reversebackground = 1;
    s.screenwid = 132;
    s.log = 0;
    return s;
}

TEST(SetupFile, EveryFieldLandsAtItsOffsetLittleEndian)
{
    std::string expected(512, '\0');
    // The word at 2 is 0x4B00, stored as 00 4B, and parity fills its five bytes up to databits at
    // 9.
    expected.replace(0, 13, bytes({0x02, 0x00, 0x00, 0x4B, 'E', 'V', 'E', 'N', 0, 0x07, 0x00, 0x02, 0x00}));
    expected.replace(128, 3, bytes({1, 14, 5}));
    expected.replace(256, 3, bytes({1, 0, 1}));
    // screenwid 132 is 0x84, at index 12 of this record, and log is the last byte at 398.
    expected.replace(384, 15, bytes({1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0x84, 0x00, 0}));
    const auto out = save(distinct());
    EXPECT_EQ(out.status, 0);
    // The whole directory is compared, so a leftover file beside KOLTRA.SET fails the test as
    // well.
    EXPECT_EQ(out.files, (std::map<std::string, std::string>{{"KOLTRA.SET", expected}}));
}

TEST(SetupFile, SavedSettingsReadBackUnchanged)
{
    Settings meaningful;  // out of the usual ranges, each with its meaning elsewhere
    meaningful.port = 3;
    meaningful.speed = 134;
    // The Z after the NUL must survive, so the field has to be saved and loaded as five bytes and
    // not as a string that ends at the NUL.
    meaningful.parity = {'O', 'D', 'D', '\0', 'Z'};
    meaningful.databits = 4;
    meaningful.stopbits = 3;
    meaningful.applkeypad = 2;
    meaningful.backcolor = 15;
    meaningful.forecolor = 15;
    Settings signedport;
    // The top bit is set in port, databits and speed (38400 is 0x9600). Handling one of them as a
    // signed 16-bit value on the way would change it by sign extension.
    signedport.port = 0xFFFF;
    signedport.databits = 0x8000;
    signedport.speed = 38400;
    signedport.log = 1;
    signedport.cursorvisible = 0;
    const std::pair<const char*, Settings> cases[] = {
        {"defaults", Settings{}},
        {"distinct", distinct()},
        {"meaningful out of range", meaningful},
        {"high bits", signedport},
    };
    for (const auto& [what, s] : cases) {
        SCOPED_TRACE(what);
        const auto out = save(s);
        // A failed save may leave no file, and at() below would then throw, so the test stops here
        // first.
        ASSERT_EQ(out.status, 0);
        harness::Setup setup;
        setup.files = {{"KOLTRA.SET", out.files.at("KOLTRA.SET"), false}};
        // Only the saved file's bytes are handed to this second run, so the values compared must
        // have passed through the file.
        harness::isolated(setup, [&](harness::Rig&) {
            koltra::FileInit();
            EXPECT_EQ(getall(), 5);
            EXPECT_EQ(current(), s);
        });
    }
}

TEST(SetupFile, DamagedValuesAreMendedTheLeastAtLoad)
{
    struct Case {
        const char* what;
        size_t offset;
        std::string patch;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*expect)(Settings&);  // the settings' change from the defaults
    };
    // The colours keep their low four bits: 16 becomes 0, 255 becomes 15 and 0x2C becomes 12.
    // On/off fields turn any tested nonzero value into 1, judged on the whole word, so 0x0100 with
    // its zero low byte counts as on. A width other than 80 or 132 becomes 80; 132 with its bytes
    // swapped reads as 0x8400 = 33792. Parity whose fifth byte is not NUL becomes NONE, whatever
    // its letters say.
    const Case cases[] = {
        // Mended: these would take a reader out of its bounds.
        {"parity without NUL", 4, "NONEX", [](Settings& s) { s.parity = {'N', 'O', 'N', 'E', 0}; }},
        {"EVEN without NUL stays no parity", 4, "EVEN!", [](Settings& s) { s.parity = {'N', 'O', 'N', 'E', 0}; }},
        {"forecolor 16", 129, bytes({16}), [](Settings& s) { s.forecolor = 0; }},
        {"forecolor 255", 129, bytes({255}), [](Settings& s) { s.forecolor = 15; }},
        {"backcolor 0x2C", 130, bytes({0x2C}), [](Settings& s) { s.backcolor = 12; }},
        {"screenwid 100", 396, bytes({100, 0}), [](Settings& s) { s.screenwid = 80; }},
        {"screenwid 0", 396, bytes({0, 0}), [](Settings& s) { s.screenwid = 80; }},
        {"screenwid 132 big-endian", 396, bytes({0, 132}), [](Settings& s) { s.screenwid = 80; }},
        {"retracemode 255", 128, bytes({255}), [](Settings& s) { s.retracemode = 1; }},
        {"keyclick 2", 256, bytes({2}), [](Settings& s) { s.keyclick = 1; }},
        {"backspace 0x80", 257, bytes({0x80}), [](Settings& s) { s.backspace = 1; }},
        {"originmode 0x0100", 384, bytes({0, 1}), [](Settings& s) { s.originmode = 1; }},
        {"insertmode 2", 386, bytes({2, 0}), [](Settings& s) { s.insertmode = 1; }},
        {"autowrap 0xFFFF", 388, bytes({0xFF, 0xFF}), [](Settings& s) { s.autowrap = 1; }},
        {"newline 3", 390, bytes({3, 0}), [](Settings& s) { s.newline = 1; }},
        {"cursorvisible 7", 392, bytes({7, 0}), [](Settings& s) { s.cursorvisible = 1; }},
        {"reversebackground 2", 394, bytes({2, 0}), [](Settings& s) { s.reversebackground = 1; }},
        {"log 2", 398, bytes({2}), [](Settings& s) { s.log = 1; }},
        // Kept: each has its meaning where it is used.
        {"junk after the parity NUL", 4, bytes({'O', 'D', 'D', 0, 'Z'}),
         [](Settings& s) { s.parity = {'O', 'D', 'D', 0, 'Z'}; }},
        {"backcolor 9 blinks", 130, bytes({9}), [](Settings& s) { s.backcolor = 9; }},
        {"port 3", 0, bytes({3, 0}), [](Settings& s) { s.port = 3; }},
        {"port -1", 0, bytes({0xFF, 0xFF}), [](Settings& s) { s.port = 0xFFFF; }},
        {"speed 134", 2, bytes({134, 0}), [](Settings& s) { s.speed = 134; }},
        {"databits 4", 9, bytes({4, 0}), [](Settings& s) { s.databits = 4; }},
        {"stopbits 3", 11, bytes({3, 0}), [](Settings& s) { s.stopbits = 3; }},
        {"applkeypad 2", 258, bytes({2}), [](Settings& s) { s.applkeypad = 2; }},
        {"rest of a record", 200, "anything", [](Settings&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        harness::Setup setup;
        setup.files = {{"KOLTRA.SET", patched(defaultimage(), c.offset, c.patch), false}};
        harness::isolated(setup, [&](harness::Rig&) {
            koltra::FileInit();
            // A mended record still counts as found, so the sum stays 5.
            EXPECT_EQ(getall(), 5);
            // Starting from the defaults and changing just the one field also proves that a mend
            // leaves the neighbouring fields alone.
            Settings expected;
            c.expect(expected);
            EXPECT_EQ(current(), expected);
        });
    }
}

// The file and the reason a fatal message adds, without the directory:
// "KOLTRA.NEW: No space left on device".
std::string reason(const harness::Snapshot& s)
{
    const size_t in = s.failure.find(" in ");
    // The colon is looked for after " in ", so one that came earlier in the text would not be
    // taken for the end of the directory.
    const size_t colon = s.failure.find(": ", in == std::string::npos ? 0 : in);
    if (in == std::string::npos || colon == std::string::npos)
        return s.failure;
    // Drops the part from " in " up to the colon: "KOLTRA.NEW in /tmp/x: No space left on device"
    // becomes "KOLTRA.NEW: No space left on device". A text without both marks is returned whole
    // above.
    return s.failure.substr(0, in) + s.failure.substr(colon);
}

TEST(SetupFile, AFailedSaveSaysWhyAndLeavesTheOldFileIntact)
{
    struct Case {
        const char* what;
        bool old;  // a KOLTRA.SET is there before the save
        bool read_only;
        pc::DiskFaults faults;
        const char* message;
        const char* reason;
    };
    pc::DiskFaults full, unclosable, unrenamable, failing;
    // 100 bytes is less than the 512 a save needs, so the write can start but cannot finish.
    full.free_bytes = 100;
    unclosable.close_error = true;
    unrenamable.rename_error = true;
    // This fault takes an errno value, which decides the reason text; the close and rename faults
    // are plain flags.
    failing.write_error = EIO;
    const Case cases[] = {
        {"write-protected", true, true, {}, "IO error Opening setup file for output", "KOLTRA.SET: Permission denied"},
        // Without an old file there is nothing to rewrite in place.
        {"disk fills, no old file", false, false, full, "Number of bytes write error on Setup file",
         "KOLTRA.NEW: No space left on device"},
        {"write fails, no old file", false, false, failing, "Number of bytes write error on Setup file",
         "KOLTRA.NEW: Input/output error"},
        {"close of the new file fails", false, false, unclosable, "File Close error on Setup file",
         "KOLTRA.NEW: Input/output error"},
        {"rename fails, no old file", false, false, unrenamable, "IO error Opening setup file for output",
         "KOLTRA.SET: Input/output error"},
    };
    // 0x2580 is 9600, while the save tries to write 19200, so an old file that was touched can be
    // told from one that was not.
    const std::string old = patched(defaultimage(), 2, bytes({0x80, 0x25}));  // 9600 baud
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        harness::Scenario scenario;
        scenario.faults(c.faults);
        if (c.old)
            scenario.file("KOLTRA.SET", old, c.read_only);
        const auto out = save(distinct(), scenario);
        EXPECT_TRUE(out.ended);
        EXPECT_EQ(out.status, 1);
        EXPECT_EQ(out.last.console, std::string(c.message) + "\a");
        EXPECT_EQ(reason(out.last), c.reason);
        // Stays empty when there was no old file: a failed save must then leave no KOLTRA.SET and
        // no KOLTRA.NEW.
        std::map<std::string, std::string> expected;
        if (c.old)
            expected["KOLTRA.SET"] = old;
        EXPECT_EQ(out.files, expected);  // nothing written beside it is left
    }
}

// The save's own mend: a new file renamed into place. Where the new file
// cannot be made or written, the old file is rewritten in place.
TEST(SetupFile, ASaveThatCannotBeMadeBesideTheFileIsMadeInPlace)
{
    struct Case {
        const char* what;
        pc::DiskFaults faults;
        int status;
        const char* message;
    };
    pc::DiskFaults fills, full, unrenamable;
    // With 100 bytes free the new file can be begun and then runs short; with 0 there is no room
    // from the start. Both have to lead to the rewrite in place, which replaces 512 bytes with 512
    // and so needs no further room.
    fills.free_bytes = 100;
    full.free_bytes = 0;
    unrenamable.rename_error = true;
    const Case cases[] = {
        {"disk fills during the write", fills, 0, ""},
        {"disk full", full, 0, ""},
        {"rename fails", unrenamable, 0, ""},
    };
    const std::string old = patched(defaultimage(), 2, bytes({0x80, 0x25}));
    // The expected image comes from a save without faults, so the way through the old file must
    // give the same bytes as the normal way.
    const std::string saved = save(distinct()).files.at("KOLTRA.SET");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        harness::Scenario scenario;
        scenario.faults(c.faults).file("KOLTRA.SET", old);
        const auto out = save(distinct(), scenario);
        EXPECT_TRUE(out.ended);
        EXPECT_EQ(out.status, c.status);
        // The empty message means that the fallback is silent: the user is not told of a failure
        // that was made good.
        EXPECT_EQ(out.last.console, c.message);
        EXPECT_EQ(out.files, (std::map<std::string, std::string>{{"KOLTRA.SET", saved}}));
    }
    // A write error on every file: in place it fails too, and says so.
    pc::DiskFaults failing_everywhere;
    // Unlike the cases above, this fault also hits the second attempt, so no way to save is left.
    failing_everywhere.write_error = EIO;
    const auto out = save(distinct(), harness::Scenario().faults(failing_everywhere).file("KOLTRA.SET", old));
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.last.console, "Number of bytes write error on Setup file\a");
    // The reason names KOLTRA.SET and not KOLTRA.NEW: what is reported is the failure of the last
    // attempt, the one in place.
    EXPECT_EQ(reason(out.last), "KOLTRA.SET: Input/output error");
}

TEST(SetupFile, EachSaveReplacesTheWholeFileAndLeavesNothingBeside)
{
    // A KOLTRA.NEW cut short by a crash during an earlier save.
    const auto out = harness::Scenario()
                         .file("KOLTRA.SET", defaultimage())
                         .file("KOLTRA.NEW", "partial")
                         .run([] {
                             koltra::FileInit();
                             getall();
                             // This value is saved first and must be gone after the second save,
                             // which also has to replace a file that the program itself has just
                             // written.
                             koltra::speed = 300;
                             koltra::SaveSetup();
                             koltra::speed = 1200;
                             koltra::screenwid = 132;
                             koltra::SaveSetup();
                             return 0;
                         });
    EXPECT_EQ(out.status, 0);
    // 1200 is 0x04B0, stored as B0 04. The other fields keep the defaults that getall loaded, and
    // the exact comparison below requires the stale KOLTRA.NEW to be gone.
    std::string expected = patched(defaultimage(), 2, bytes({0xB0, 0x04}));
    expected = patched(expected, 396, bytes({0x84, 0x00}));
    EXPECT_EQ(out.files, (std::map<std::string, std::string>{{"KOLTRA.SET", expected}}));
}

TEST(SetupFile, ASaveCountsAsAFileFound)
{
    harness::isolated({}, [](harness::Rig&) {
        koltra::FileInit();
        // Fixes the starting point: the program has looked and found no file.
        EXPECT_EQ(koltra::GetTTSetup(), 0);
        assign(distinct());
        koltra::SaveSetup();
        // Overwrites the variables so that the distinct values can only return through the
        // getters. FileInit is not called again, so the save itself must have made the file count
        // as found.
        assign(Settings{});
        EXPECT_EQ(getall(), 5);
        EXPECT_EQ(current(), distinct());
    });
}

TEST(SetupFile, AnUnreadableWriteProtectedFileIsNotReplaced)
{
    // Mode 0000 as a user other than root: the file cannot be opened at all,
    // which must not make it count as missing.
    const std::string old = patched(defaultimage(), 2, bytes({0x80, 0x25}));
    const auto out = harness::Scenario().file("KOLTRA.SET", old).run([] {
        const std::string dir = pc::Machine::current().disk.dir();
        const std::string set = dir + "/KOLTRA.SET";
        // Root is not held back by permission bits, so mode 0 would prove nothing; the run gives
        // up root first.
        if (::geteuid() == 0) {
            constexpr uid_t kNobody = 65534;
            // The order matters: ownership is changed while still root, and the group is dropped
            // before the user, since after setuid the process may no longer change it. Owning the
            // directory lets the new user create and rename files there, so directory rights are
            // not what prevents the replacement. A failed step returns 99, which no check expects.
            if (::chown(dir.c_str(), kNobody, kNobody) != 0 || ::chown(set.c_str(), kNobody, kNobody) != 0 ||
                ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                return 99;
        }
        ::chmod(set.c_str(), 0);
        koltra::FileInit();
        assign(distinct());
        koltra::SaveSetup();
        return 0;
    });
    EXPECT_EQ(out.status, 1);
    // The one message comes from the save, so FileInit must get past the file it cannot open
    // without a message of its own.
    EXPECT_EQ(out.last.console, "IO error Opening setup file for output\a");
    EXPECT_EQ(out.files, (std::map<std::string, std::string>{{"KOLTRA.SET", old}}));
}

TEST(SetupFile, SavingAgainUnderAUmaskWithoutTheOwnersWriteBit)
{
    const auto out = harness::Scenario().run([] {
        ::umask(0200);
        // The mask takes the owner's write bit from newly created files, turning a requested 0666
        // into 0466. The first save makes the file under that mask, and the second has to replace
        // it all the same.
        assign(Settings{});
        koltra::SaveSetup();
        assign(distinct());
        koltra::SaveSetup();
        return 0;
    });
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.last.console, "");
    // Only the file's presence is checked here; its contents are not compared.
    EXPECT_EQ(out.files.count("KOLTRA.SET"), 1u);
}

}  // namespace
