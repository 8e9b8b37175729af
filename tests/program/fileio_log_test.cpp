// The incoming-character log KOLTRA.LOG: bytes kept exactly as received,
// appended, written when the 1024-byte buffer fills and when the log is
// closed, and lost from the buffer on a fatal error.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/setup_file.h"
#include "driver/koltra.h"
#include "harness/rig.h"
#include "harness/scenario.h"
#include "settings/fileio.h"

namespace {

using harness::kEsc;
using harness::kF10;
using harness::kF2;
using harness::kF9;
using Files = std::map<std::string, std::string>;

// A setup file with the default settings and logging switched on.
std::string loggingon()
{
    support::SetupFile f;
    f.log = 1;
    return f.bytes();
}

void writelog(const std::string& s)
{
    for (char c : s)
        koltra::WriteLog(c);
}

std::string pattern(size_t n)
{
    std::string s;
    // 7 is odd, so i * 7 passes through all 256 byte values before it repeats: LF comes at i = 38
    // (266 - 256) and CR at i = 75 (525 - 512). A shorter pattern is a prefix of a longer one,
    // which lets tests compare the stored part.
    for (size_t i = 0; i < n; ++i)
        s.push_back(static_cast<char>(i * 7));  // every byte value, LF and CR among them
    return s;
}

// Gives the whole directory, so comparing it with a map also catches a file that should not be
// there.
Files files(const harness::Rig& rig) { return harness::read_files(rig.machine.disk.dir()); }

TEST(Log, IsWrittenOnlyWhenTheBufferFills)
{
    harness::isolated({}, [](harness::Rig& rig) {
        const std::string bytes = pattern(1025);
        koltra::OpenLogFile();
        writelog(bytes.substr(0, 1023));
        // Opening has already made the file, and 1023 characters leave the buffer one short of
        // full.
        EXPECT_EQ(files(rig), (Files{{"KOLTRA.LOG", ""}}));
        writelog(bytes.substr(1023, 1));
        EXPECT_EQ(files(rig), (Files{{"KOLTRA.LOG", bytes.substr(0, 1024)}}));
        writelog(bytes.substr(1024));
        EXPECT_EQ(files(rig).at("KOLTRA.LOG").size(), 1024u);
    });
}

TEST(Log, KeepsTheBytesAsReceivedWhetherItExistedOrNot)
{
    const std::string received = "\x41\x0D\x0A";
    // A null pointer stands for no log before the run. The lone LF in the other case must stay as
    // it is, with no CR put before it on appending.
    const std::pair<const char*, const char*> cases[] = {
        {"created", nullptr},
        {"appended", "earlier\n"},
    };
    for (const auto& [what, before] : cases) {
        SCOPED_TRACE(what);
        harness::Setup setup;
        if (before)
            setup.files = {{"KOLTRA.LOG", before, false}};
        harness::isolated(setup, [&](harness::Rig& rig) {
            koltra::OpenLogFile();
            writelog(received);
            koltra::CloseLogFile();
            EXPECT_EQ(files(rig), (Files{{"KOLTRA.LOG", std::string(before ? before : "") + received}}));
        });
    }
}

TEST(Log, OpenedAgainInTheSameRunAppendsUnchanged)
{
    harness::isolated({}, [](harness::Rig& rig) {
        koltra::OpenLogFile();
        writelog("A\n");
        koltra::CloseLogFile();
        koltra::OpenLogFile();
        writelog("B\n");
        koltra::CloseLogFile();
        EXPECT_EQ(files(rig), (Files{{"KOLTRA.LOG", "A\nB\n"}}));
    });
}

TEST(Log, TurningItOffWritesAndClosesAtOnce)
{
    harness::isolated({}, [](harness::Rig& rig) {
        koltra::CloseLogFile();  // never opened: nothing happens
        EXPECT_TRUE(files(rig).empty());
        koltra::OpenLogFile();
        writelog("xyz");
        EXPECT_EQ(rig.machine.disk.open_handles(), 1);
        koltra::CloseLogFile();
        EXPECT_EQ(rig.machine.disk.open_handles(), 0);
        EXPECT_EQ(files(rig), (Files{{"KOLTRA.LOG", "xyz"}}));
        koltra::CloseLogFile();
        EXPECT_EQ(files(rig), (Files{{"KOLTRA.LOG", "xyz"}}));
    });
}

TEST(Log, OpeningWhileOpenChangesNothing)
{
    harness::isolated({}, [](harness::Rig& rig) {
        const std::string bytes = pattern(1024);
        koltra::OpenLogFile();
        writelog(bytes.substr(0, 10));
        koltra::OpenLogFile();  // the 10 bytes stay in the buffer
        EXPECT_EQ(rig.machine.disk.open_handles(), 1);
        // 10 + 1014 characters fill the buffer exactly, so the file is written with no close. Had
        // the second open emptied the buffer, it would hold 1014 now and the file would still be
        // empty.
        writelog(bytes.substr(10));
        EXPECT_EQ(files(rig), (Files{{"KOLTRA.LOG", bytes}}));
    });
}

TEST(Log, ProgramEndWritesTheRest)
{
    // These 11 bytes are far from filling the buffer, so the orderly exit has to write them.
    // Settling before F10 lets them all be taken first, since F10 ends the program after at most
    // one more waiting byte.
    const auto out = harness::Scenario()
                         .file("KOLTRA.SET", loggingon())
                         .host("hello\r\n\x1b[1m")
                         .settle()
                         .key(kF10)
                         .run();
    EXPECT_TRUE(out.ended);
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.files.at("KOLTRA.LOG"), "hello\r\n\x1b[1m");
}

TEST(Log, FatalErrorLeavesTheBufferUnwritten)
{
    // The save fails on the write-protected setup file while 3 bytes wait.
    const std::string bytes = pattern(1027);
    const auto out = harness::Scenario().file("KOLTRA.SET", loggingon(), true).run([&] {
        // Start-up reads the setup file, finds logging on and opens the log, so the 1027
        // characters that follow have somewhere to go: 1024 reach the disk and 3 stay in the
        // buffer.
        koltra::KOLTRAInit();
        writelog(bytes);
        koltra::SaveSetup();
        return 0;
    });
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.last.console, "IO error Opening setup file for output\a");
    EXPECT_EQ(out.files.at("KOLTRA.LOG"), bytes.substr(0, 1024));
}

TEST(Log, OpenAndCloseErrorsEndTheProgram)
{
    struct Case {
        const char* what;
        bool read_only;
        pc::DiskFaults faults;
        size_t received;
        const char* message;
        size_t stored;  // bytes of the log afterwards
    };
    pc::DiskFaults unclosable;
    unclosable.close_error = true;
    // In the first case the open ends the program, so the calls after it are not reached. In the
    // second the 5 characters are written before the close fails, and they stay in the file.
    const Case cases[] = {
        {"write-protected", true, {}, 0, "IO error opening log file for output", 0},
        {"close fails", false, unclosable, 5, "IO error closing log file", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto out = harness::Scenario().file("KOLTRA.LOG", "", c.read_only).faults(c.faults).run([&] {
            koltra::OpenLogFile();
            writelog(pattern(c.received));
            koltra::CloseLogFile();
            return 0;
        });
        EXPECT_TRUE(out.ended);
        EXPECT_EQ(out.status, 1);
        EXPECT_EQ(out.last.console, std::string(c.message) + "\a");
        EXPECT_EQ(out.files.at("KOLTRA.LOG"), pattern(c.stored));
    }
}

// The host's text as lines of their own, "line 0000\r\n" and on.
std::string lines(int from, int to)
{
    std::string s;
    char buf[16];
    for (int i = from; i < to; ++i) {
        std::snprintf(buf, sizeof buf, "line %04d\r\n", i);
        s += buf;
    }
    return s;
}

TEST(Log, AFailingWriteEndsTheLogNotTheSession)
{
    struct Case {
        const char* what;
        long free_bytes;  // -1: no limit
        int error;        // every write fails so
        size_t stored;
        const char* reason;
    };
    // The first write is tried at character 1024. With 1000 bytes free it stores 1000 and the
    // other 24 are lost; in the other cases nothing is stored. The 1176 characters still to come
    // find logging off.
    const Case cases[] = {
        {"disk fills", 1000, 0, 1000, "No space left on device"},
        {"disk full", 0, 0, 0, "No space left on device"},
        {"quota", -1, EDQUOT, 0, "Disk quota exceeded"},
        {"file size limit", -1, EFBIG, 0, "File too large"},
        {"device error", -1, EIO, 0, "Input/output error"},
    };
    const std::string before = lines(0, 200);  // 2200 bytes: two full buffers
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc::DiskFaults faults;
        if (c.free_bytes >= 0)
            faults.free_bytes = c.free_bytes;
        faults.write_error = c.error;
        const auto out = harness::Scenario()
                             .file("KOLTRA.SET", loggingon())
                             .faults(faults)
                             .host(before)
                             .settle()
                             .key(kF9)
                             .snapshot()
                             .call([](pc::Machine& m) { m.disk.faults() = {}; })
                             .keys({kF2, kEsc})  // on again, now that there is room
                             .host("again\r\n")
                             .settle()
                             .key(kF10)
                             .run();
        EXPECT_TRUE(out.ended);
        EXPECT_EQ(out.status, 0) << out.last.console;
        EXPECT_EQ(out.files.at("KOLTRA.LOG"), before.substr(0, c.stored) + "again\r\n");
        ASSERT_EQ(out.snapshots.size(), 1u);
        EXPECT_NE(out.snapshots[0].row(7).find("Logging of incoming characters is OFF"), std::string::npos)
            << out.snapshots[0].row(7);
        // One message, although the text would have filled the buffer twice: once logging is off
        // no second write is tried.
        ASSERT_EQ(out.last.errors.size(), 1u);
        const std::string& said = out.last.errors[0];
        EXPECT_EQ(said.rfind("IO error writing to log file; logging turned off (KOLTRA.LOG in /", 0), 0u) << said;
        // The 3 covers ": " and ")". For "File too large" the last 14 + 3 characters are compared;
        // the rest of the directory name in between is left unchecked.
        EXPECT_EQ(said.substr(said.size() - std::strlen(c.reason) - 3), std::string(": ") + c.reason + ")");
        EXPECT_EQ(out.last.row(22).substr(0, 9), "line 0199") << "the host's text was all shown";
        EXPECT_EQ(out.last.row(23).substr(0, 5), "again");
    }
}

TEST(Log, WriteProtectedLogStopsAStartUpWithLoggingOn)
{
    // The setup asks for logging, so the log is opened during start-up, and its failure ends the
    // program before the F10 can.
    const auto out = harness::Scenario()
                         .file("KOLTRA.SET", loggingon())
                         .file("KOLTRA.LOG", "kept", true)
                         .key(kF10)
                         .run();
    EXPECT_TRUE(out.ended);
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.last.console, "IO error opening log file for output\a");
    EXPECT_EQ(out.files.at("KOLTRA.LOG"), "kept");
}

TEST(Log, ReopensItsOwnFileUnderAUmaskWithoutTheOwnersWriteBit)
{
    const auto out = harness::Scenario().run([] {
        ::umask(0200);
        koltra::OpenLogFile();
        writelog("ab");
        koltra::CloseLogFile();
        // The mask 0200 takes the owner's write bit from new files, and a file without it counts
        // as read-only and refuses to be opened for writing. This open succeeds only if the first
        // one made the log writable all the same.
        koltra::OpenLogFile();
        writelog("c");
        koltra::CloseLogFile();
        return 0;
    });
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.last.console, "");
    EXPECT_EQ(out.files, (Files{{"KOLTRA.LOG", "abc"}}));
}

}  // namespace
