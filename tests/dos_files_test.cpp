// The DOS file services: handles on the current directory, the read-only
// attribute (also for root), text mode and append mode, and a full disk.
#include <string>

#include <gtest/gtest.h>

#include "harness/rig.h"

namespace {

// Reads the directory anew at each call, so a test sees what is stored at that moment.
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
        ASSERT_GE(h, 5);
        // The LF gains a CR even though the caller wrote one before it: A, CR, CR, LF are stored,
        // four bytes, yet the result is the caller's 3.
        EXPECT_EQ(dos_write(h, "A\r\n", 3), 3);
        // Two bytes of room take B and the CR of the LF's pair. The LF is not counted, as its pair
        // is incomplete, but the CR stays in the file.
        rig.machine.disk.faults().free_bytes = 2;
        EXPECT_EQ(dos_write(h, "B\nC", 3), 1);  // "B" fits, its LF's CR LF does not
        EXPECT_EQ(dos_close(h), 0);
        EXPECT_EQ(contents(rig, "LOG"), "xA\r\r\nB\r");
    });
}

TEST(DosFiles, CreateTruncatesAndStoresBytesUnchanged)
{
    harness::Setup setup;
    // The old text is longer than the new, so a create that did not truncate would leave a tail.
    setup.files = {{"F", "old contents"}};
    harness::isolated(setup, [](harness::Rig& rig) {
        const int h = dos_creat("F", 0);
        ASSERT_GE(h, 5);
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
    // Root passes the host's permission bits, so the refusals below cannot rest on those alone.
    setup.files = {{"RO", "keep", true}};
    harness::isolated(setup, [](harness::Rig& rig) {
        EXPECT_EQ(dos_open("RO", DOS_O_RDWR), -1);
        EXPECT_EQ(dos_creat("RO", 0), -1);
        EXPECT_EQ(dos_unlink("RO"), -1);
        const int h = dos_open("RO", DOS_O_RDONLY);
        EXPECT_GE(h, 5);
        dos_close(h);
        EXPECT_EQ(contents(rig, "RO"), "keep");
    });
}

TEST(DosFiles, NamesStayInTheCurrentDirectory)
{
    harness::isolated({}, [](harness::Rig& rig) {
        const int h = dos_creat("../ESCAPE", 0);
        ASSERT_GE(h, 5);
        dos_close(h);
        // The slash is stored as an underscore, which leaves a plain name in this directory.
        EXPECT_EQ(harness::read_files(rig.machine.disk.dir()).count(".._ESCAPE"), 1u);
        EXPECT_EQ(dos_open("/etc/passwd", DOS_O_RDONLY), -1);
    });
}

}  // namespace
