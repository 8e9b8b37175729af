// The DOS file services: handles on the current directory, the read-only
// attribute (also for root), text mode and append mode, and a full disk.
#include <sys/stat.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "harness/rig.h"

namespace {

// Reads the file straight from the host directory, not through the DOS services under test. The
// lookup uses operator[], so a missing name gives an empty string just as an empty file does.
std::string contents(harness::Rig& rig, const char* name)
{
    return harness::read_files(rig.machine.disk.dir())[name];
}

TEST(DosFiles, TextModeStoresLfAsCrLfAndCountsTheCallersBytes)
{
    harness::Setup setup;
    setup.files = {{"LOG", "x"}};
    harness::isolated(setup, [](harness::Rig& rig) {
        const int h = dos_open("LOG", DOS_O_RDWR | DOS_O_APPEND | DOS_O_TEXT);
        // Handles 0 to 4 are the DOS standard devices, so the first one a file can get is 5.
        ASSERT_GE(h, 5);
        // The CR already in the text is kept and the LF still gains one of its own: A CR LF goes
        // to disk as A CR CR LF. Four bytes are stored, yet the count is the caller's three.
        EXPECT_EQ(dos_write(h, "A\r\n", 3), 3);
        // Two free bytes take the B and the CR made for the LF, and the LF itself finds no room.
        // The file therefore ends in a lone CR, but the count stops at 1 because the caller's LF
        // was not stored whole.
        rig.machine.disk.faults().free_bytes = 2;
        EXPECT_EQ(dos_write(h, "B\nC", 3), 1);  // "B" fits, its LF's CR LF does not
        EXPECT_EQ(dos_close(h), 0);
        EXPECT_EQ(contents(rig, "LOG"), "xA\r\r\nB\r");
    });
}

TEST(DosFiles, CreateTruncatesAndStoresBytesUnchanged)
{
    harness::Setup setup;
    setup.files = {{"F", "old contents"}};
    harness::isolated(setup, [](harness::Rig& rig) {
        const int h = dos_creat("F", 0);
        ASSERT_GE(h, 5);
        // No text mode was asked for, so the LF gets no CR. The old contents were twelve bytes,
        // and nine of them would show as a leftover tail if the file were not cut to zero length.
        EXPECT_EQ(dos_write(h, "a\nb", 3), 3);
        EXPECT_EQ(dos_close(h), 0);
        EXPECT_EQ(contents(rig, "F"), "a\nb");
        char buf[8] = {};
        const int r = dos_open("F", DOS_O_RDONLY);
        EXPECT_EQ(dos_read(r, buf, sizeof buf), 3);
        EXPECT_EQ(dos_close(r), 0);
        EXPECT_EQ(dos_close(r), -1);  // no longer open
    });
}

TEST(DosFiles, ReadOnlyAttributeRefusesWritingEvenForRoot)
{
    harness::Setup setup;
    setup.files = {{"RO", "keep", true}};
    harness::isolated(setup, [](harness::Rig& rig) {
        EXPECT_EQ(dos_open("RO", DOS_O_RDWR), -1);
        EXPECT_EQ(dos_creat("RO", 0), -1);
        EXPECT_EQ(dos_unlink("RO"), -1);
        const int n = dos_creat("NEW", 0);
        dos_close(n);
        EXPECT_EQ(dos_rename("NEW", "RO"), -1);  // not replaced either
        // Opening for reading must still work, which ties the refusals above to the attribute and
        // not to a missing file.
        const int h = dos_open("RO", DOS_O_RDONLY);
        EXPECT_GE(h, 5);
        dos_close(h);
        EXPECT_EQ(contents(rig, "RO"), "keep");
    });
}

TEST(DosFiles, NamesStayInTheCurrentDirectory)
{
    harness::isolated({}, [](harness::Rig& rig) {
        // The slash becomes an underscore: "../ESCAPE" is made as ".._ESCAPE" in the current
        // directory, not as ESCAPE in its parent.
        const int h = dos_creat("../ESCAPE", 0);
        ASSERT_GE(h, 5);
        dos_close(h);
        EXPECT_EQ(harness::read_files(rig.machine.disk.dir()).count(".._ESCAPE"), 1u);
        EXPECT_EQ(dos_open("/etc/passwd", DOS_O_RDONLY), -1);
    });
}

TEST(DosFiles, HandlesReadAndWriteOnlyAsTheyWereOpened)
{
    // The read and write fields are the expected return values: 4 is the length of "data", 2 that
    // of "xy", and -1 a refusal.
    const struct {
        unsigned mode;
        int read, write;
    } cases[] = {
        {DOS_O_RDONLY, 4, -1},
        {DOS_O_WRONLY, -1, 2},
        {DOS_O_RDWR, 4, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        harness::Setup setup;
        setup.files = {{"F", "data"}};
        harness::isolated(setup, [&](harness::Rig& rig) {
            const int h = dos_open("F", c.mode);
            ASSERT_GE(h, 5);
            char buf[8];
            EXPECT_EQ(dos_read(h, buf, sizeof buf), c.read);
            // The handle has one position for both directions. After a full read the write starts
            // at offset 4 and gives "dataxy"; when the read was refused it starts at 0 and gives
            // "xyta".
            EXPECT_EQ(dos_write(h, "xy", 2), c.write);
            EXPECT_EQ(dos_close(h), 0);
            EXPECT_EQ(contents(rig, "F"), c.write < 0 ? "data" : (c.read < 0 ? "xyta" : "dataxy"));
        });
    }
}

TEST(DosFiles, CreatedFileTakesItsAttributeWhateverTheUmask)
{
    // Masks 0200 and 0777 would take the owner's write bit from a newly made file, which would
    // then look read-only. The attribute given at creation has to win over them.
    const struct {
        mode_t umask;
        unsigned attrib;
        bool writable_later;
    } cases[] = {
        {022, DOS_FA_NORMAL, true},
        {0200, DOS_FA_NORMAL, true},
        {0777, DOS_FA_NORMAL, true},
        {022, DOS_FA_RDONLY, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.umask << " attribute " << c.attrib);
        // The run is a child process, so the mask set in it does not reach the next case.
        harness::isolated({}, [&](harness::Rig& rig) {
            ::umask(c.umask);
            const int h = dos_creat("F", c.attrib);
            ASSERT_GE(h, 5);
            EXPECT_EQ(dos_write(h, "ab", 2), 2);  // the new handle writes either way
            EXPECT_EQ(dos_close(h), 0);
            unsigned attrib = 0xFF;
            EXPECT_EQ(dos_getfileattr("F", &attrib), 0);
            EXPECT_EQ(attrib, c.attrib);
            const int again = dos_open("F", DOS_O_RDWR);
            EXPECT_EQ(again >= 0, c.writable_later);
            dos_close(again);
            EXPECT_EQ(contents(rig, "F"), "ab");
        });
    }
}

TEST(DosFiles, AttributesTellAFileThatExistsEvenWhenItCannotBeRead)
{
    harness::Setup setup;
    setup.files = {{"RW", "a"}, {"RO", "b", true}, {"NONE", "c"}};
    harness::isolated(setup, [](harness::Rig& rig) {
        ::chmod(rig.machine.disk.path("NONE").c_str(), 0);
        unsigned attrib = 0xFF;
        EXPECT_EQ(dos_getfileattr("MISSING", &attrib), -1);
        EXPECT_EQ(dos_getfileattr("RW", &attrib), 0);
        EXPECT_EQ(attrib, DOS_FA_NORMAL);
        EXPECT_EQ(dos_getfileattr("RO", &attrib), 0);
        EXPECT_EQ(attrib, DOS_FA_RDONLY);
        // Mode 0 has no write bit, so the file counts as present and read-only, while the missing
        // name above gave -1.
        EXPECT_EQ(dos_getfileattr("NONE", &attrib), 0);
        EXPECT_EQ(attrib, DOS_FA_RDONLY);
    });
}

}  // namespace

namespace {

// What a fatal message adds on stderr: the file of the last failed
// operation and its directory; a success since, or a file that simply is
// not there, leaves nothing to tell.
TEST(DosFiles, TheLastFailureNamesTheFileAndTheReason)
{
    harness::Setup setup;
    setup.files = {{"LOG", "x"}};
    harness::isolated(setup, [](harness::Rig& rig) {
        pc::Disk& disk = rig.machine.disk;
        const std::string in = " in " + disk.dir() + ": ";
        ::mkdir(disk.path("DIR").c_str(), 0700);
        // The cases share one disk and run in order. "a success since" needs the failure before
        // it, and the last case has to clear the full disk left by the one ahead of it.
        const struct {
            const char* what;
            std::function<void()> op;
            std::string failure;
        } cases[] = {
            {"opening a file that is not there", [] { dos_open("NONE", DOS_O_RDONLY); }, ""},
            {"opening a directory", [] { dos_open("DIR", DOS_O_RDONLY); }, "DIR" + in + "Is a directory"},
            {"a success since", [] { dos_close(dos_open("LOG", DOS_O_RDONLY)); }, ""},
            {"creating over a directory", [] { dos_creat("DIR", 0); }, "DIR" + in + "Is a directory"},
            {"a full disk",
             [&] {
                 const int h = dos_open("LOG", DOS_O_RDWR | DOS_O_APPEND);
                 disk.faults().free_bytes = 1;
                 dos_write(h, "abc", 3);
             },
             "LOG" + in + "No space left on device"},
            {"a failing close",
             [&] {
                 disk.faults() = {};
                 disk.faults().close_error = true;
                 dos_close(dos_open("LOG", DOS_O_RDONLY));
             },
             "LOG" + in + "Input/output error"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            c.op();
            EXPECT_EQ(disk.failure(), c.failure);
        }
    });
}

}  // namespace

namespace {

// The program tells a file that is not there from one it may not use by
// the extended error, and makes a log only where nothing has its name.
TEST(DosFiles, TheExtendedErrorTellsWhatFailed)
{
    harness::Setup setup;
    setup.files = {{"F", "x"}, {"RO", "r", true}};
    harness::isolated(setup, [](harness::Rig& rig) {
        pc::Disk& disk = rig.machine.disk;
        ::mkfifo(disk.path("FIFO").c_str(), 0600);
        ::symlink("F", disk.path("LINK").c_str());
        const struct {
            const char* what;
            std::function<int()> op;
            unsigned error;
        } cases[] = {
            {"a file that is not there", [] { return dos_open("NONE", DOS_O_RDONLY); }, DOS_E_FILE_NOT_FOUND},
            {"the read-only attribute", [] { return dos_open("RO", DOS_O_RDWR); }, DOS_E_ACCESS_DENIED},
            {"a FIFO", [] { return dos_open("FIFO", DOS_O_RDONLY); }, DOS_E_GENERAL_FAILURE},
            {"a new file where one is", [] { return dos_creatnew("F", 0); }, DOS_E_FILE_EXISTS},
            {"a new file where a link is", [] { return dos_creatnew("LINK", 0); }, DOS_E_FILE_EXISTS},
            {"a full disk",
             [&] {
                 disk.faults().free_bytes = 0;
                 const int h = dos_open("F", DOS_O_WRONLY);
                 // A full disk is no error return from the write: it gives a count of 0. The
                 // lambda turns that into -1 so that the loop can check the cases alike.
                 return dos_write(h, "ab", 2) == 0 ? -1 : 0;
             },
             DOS_E_DISK_FULL},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(c.op(), -1);
            EXPECT_EQ(dos_exterror(), c.error);
        }
        // Removing a link removes the link only; a FIFO is not removed.
        EXPECT_EQ(dos_unlink("LINK"), 0);
        // Still "x": neither the refused creation nor the write on the full disk nor the removal
        // of the link touched the file.
        EXPECT_EQ(harness::read_files(disk.dir()).at("F"), "x");
        EXPECT_EQ(dos_unlink("FIFO"), -1);
    });
}

}  // namespace
