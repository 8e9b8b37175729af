// The setup file and the log where they are not plain files in the user's
// own directory: a save where the new file cannot be made beside the old one
// (a read-only directory, another user's directory, a full filesystem, the
// user's own link), and a shared directory in which another user planted
// links, FIFOs and devices under the files' names. Real files, as root
// where a test needs another user's; each run is a child process of its own.
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "driver/koltra.h"
#include "emulation/vttio.h"
#include "harness/rig.h"
#include "serial/comio.h"
#include "settings/fileio.h"
#include "support/files.h"
#include "support/setup_file.h"

namespace {

constexpr uid_t kOther = 4242;  // a user who is not the one running
constexpr uid_t kThird = 4243;

bool root() { return ::geteuid() == 0; }

// Becomes `uid`, in a group of the same number, for the rest of this child.
void become(uid_t uid)
{
    ASSERT_EQ(::setgroups(0, nullptr), 0);
    ASSERT_EQ(::setgid(uid), 0);
    ASSERT_EQ(::setuid(uid), 0);
}

using support::read_file;
using support::write_file;

// The rate a setup file holds (bytes 2 and 3), 0 when it is no setup file.
unsigned saved_speed(const std::string& path)
{
    const std::string s = read_file(path);
    if (s.size() != 512)
        return 0;
    return static_cast<uint8_t>(s[2]) | static_cast<uint8_t>(s[3]) << 8;
}

// The file and the reason of the disk's last failure, without the
// directory: "KOLTRA.LOG: not a regular file".
std::string reason(const pc::Disk& disk)
{
    const std::string f = disk.failure();
    const size_t in = f.find(" in ");
    const size_t colon = f.find(": ", in == std::string::npos ? 0 : in);
    if (in == std::string::npos || colon == std::string::npos)
        return f;
    return f.substr(0, in) + f.substr(colon);
}

std::string setupfile(uint8_t log)
{
    support::SetupFile f;
    f.log = log;
    return f.bytes();
}

// Saving at 9600 baud over a setup file of 2400 baud, in places where the
// new file cannot be made beside it.
struct InPlace {
    const char* what;
    bool needs_root;
    std::function<void(const std::string& dir)> prepare;  // may become another user
    std::function<void(const std::string& dir)> check;
};

void make_tmpfs_full(const std::string& dir)
{
    // A 64 KiB tmpfs of this child's own mount namespace over the
    // directory, holding the setup file and then filled to the last block.
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    ASSERT_EQ(::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k"), 0);
    write_file(dir + "/KOLTRA.SET", setupfile(0));
    const int fd = ::open((dir + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
    ASSERT_LT(::write(::open((dir + "/probe").c_str(), O_WRONLY | O_CREAT, 0600), "x", 1), 1) << "not full";
}

TEST(SavePlaces, WhereTheNewFileCannotBeMadeTheOldIsRewrittenInPlace)
{
    const InPlace cases[] = {
        {"a read-only directory holding a writable setup file", false,
         [](const std::string& dir) {
             if (root()) {
                 ASSERT_EQ(::chown(dir.c_str(), kOther, kOther), 0);
                 ASSERT_EQ(::chown((dir + "/KOLTRA.SET").c_str(), kOther, kOther), 0);
                 become(kOther);
             }
             ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
         },
         [](const std::string& dir) { ::chmod(dir.c_str(), 0755); }},
        {"another user's file in their own directory", true,
         [](const std::string& dir) {
             ASSERT_EQ(::chown(dir.c_str(), kOther, kOther), 0);
             ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
             ASSERT_EQ(::chown((dir + "/KOLTRA.SET").c_str(), kOther, kOther), 0);
             ASSERT_EQ(::chmod((dir + "/KOLTRA.SET").c_str(), 0666), 0);
             become(kThird);
         },
         [](const std::string& dir) {
             struct stat st {};
             ASSERT_EQ(::stat((dir + "/KOLTRA.SET").c_str(), &st), 0);
             EXPECT_EQ(st.st_uid, kOther) << "still the other user's";
             EXPECT_EQ(st.st_mode & 07777, 0666u);
         }},
        {"a full filesystem", true, make_tmpfs_full, [](const std::string&) {}},
        {"the user's own link, written through", false,
         [](const std::string& dir) {
             ASSERT_EQ(::mkdir((dir + "/real").c_str(), 0700), 0);
             ASSERT_EQ(::rename((dir + "/KOLTRA.SET").c_str(), (dir + "/real/settings").c_str()), 0);
             ASSERT_EQ(::symlink("real/settings", (dir + "/KOLTRA.SET").c_str()), 0);
         },
         [](const std::string& dir) {
             struct stat st {};
             ASSERT_EQ(::lstat((dir + "/KOLTRA.SET").c_str(), &st), 0);
             EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is not replaced by a plain file";
             EXPECT_EQ(saved_speed(dir + "/real/settings"), 9600u);
         }},
    };
    for (const InPlace& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_root && !root())
            continue;
        harness::Setup setup;
        setup.files = {{"KOLTRA.SET", setupfile(0), false}};
        harness::isolated(setup, [&](harness::Rig& rig) {
            const std::string dir = rig.machine.disk.dir();
            c.prepare(dir);
            if (::testing::Test::HasFatalFailure())
                return;
            koltra::FileInit();
            koltra::GetTTSetup();
            EXPECT_EQ(koltra::speed, 2400u);
            koltra::speed = 9600;
            try {
                koltra::SaveSetup();
            } catch (const pc::ProgramExit&) {
                ADD_FAILURE() << "the save ended the program: " << rig.machine.console() << " ("
                              << rig.machine.disk.failure() << ")";
            }
            EXPECT_EQ(saved_speed(dir + "/KOLTRA.SET"), 9600u);
            EXPECT_NE(::access((dir + "/KOLTRA.NEW").c_str(), F_OK), 0) << "nothing left beside it";
            c.check(dir);
        });
    }
}

TEST(SavePlaces, AReplacedFileKeepsItsModeOwnerAndGroup)
{
    harness::Setup setup;
    setup.files = {{"KOLTRA.SET", setupfile(0), false}};
    harness::isolated(setup, [](harness::Rig& rig) {
        const std::string set = rig.machine.disk.dir() + "/KOLTRA.SET";
        if (root()) {
            ASSERT_EQ(::chown(set.c_str(), kOther, kThird), 0);
        }
        ASSERT_EQ(::chmod(set.c_str(), 0640), 0);
        struct stat before {};
        ASSERT_EQ(::stat(set.c_str(), &before), 0);
        koltra::speed = 9600;
        koltra::SaveSetup();
        struct stat after {};
        ASSERT_EQ(::stat(set.c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino) << "replaced, not rewritten";
        EXPECT_EQ(after.st_mode & 07777, 0640u);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(saved_speed(set), 9600u);
    });
}

// Koltra run as root in a directory everyone may write (a lab's shared
// folder, /tmp), where another user made what is under the files' names.
// Nothing reaches through another user's link, nothing that is not a
// regular file is read or written or waited on, and a root session is not
// logged where another user reads it.
enum class Action { StartUp, Save };

struct Planted {
    const char* what;
    bool needs_root;
    std::function<void(const std::string& dir)> plant;
    Action action;
    int status;
    const char* message;  // the fatal message, "" when none
    std::string reason;   // what the message adds on stderr
    std::function<void(const std::string& dir)> check;
};

// `name` in `dir` made a link to `target` that `owner` owns.
void link_of(uid_t owner, const std::string& target, const std::string& dir, const char* name)
{
    const std::string link = dir + "/" + name;
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), owner, owner), 0);
}

void fifo_of(uid_t owner, const std::string& dir, const char* name)
{
    const std::string fifo = dir + "/" + name;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    if (root()) {
        ASSERT_EQ(::chown(fifo.c_str(), owner, owner), 0);
    }
}

const char* const kSecret = "root's own, 0600";

void secret_unchanged(const std::string& dir) { EXPECT_EQ(read_file(dir + "/secret"), kSecret); }

TEST(PlantedFiles, AreNeitherFollowedNorWaitedOn)
{
    const std::string not_followed = "a symbolic link another user owns, not followed";
    const Planted cases[] = {
        {"another user's link as the log", true,
         [](const std::string& dir) {
             write_file(dir + "/KOLTRA.SET", setupfile(1));
             link_of(kOther, "secret", dir, "KOLTRA.LOG");
         },
         Action::StartUp, 1, "IO error opening log file for output", "KOLTRA.LOG: " + not_followed,
         secret_unchanged},
        {"another user's dangling link as the log", true,
         [](const std::string& dir) {
             write_file(dir + "/KOLTRA.SET", setupfile(1));
             ASSERT_EQ(::mkdir((dir + "/private").c_str(), 0700), 0);
             link_of(kOther, dir + "/private/made", dir, "KOLTRA.LOG");
         },
         Action::StartUp, 1, "IO error opening log file for output", "KOLTRA.LOG: " + not_followed,
         [](const std::string& dir) {
             EXPECT_NE(::access((dir + "/private/made").c_str(), F_OK), 0) << "no file made behind the link";
         }},
        {"another user's link as the setup file", true,
         [](const std::string& dir) {
             write_file(dir + "/secret", setupfile(1));  // a root file that would read as settings
             link_of(kOther, "secret", dir, "KOLTRA.SET");
         },
         Action::StartUp, 1, "IO error reading Setup file", "KOLTRA.SET: " + not_followed,
         [](const std::string& dir) { EXPECT_EQ(read_file(dir + "/secret"), setupfile(1)); }},
        {"another user's link as the new file", true,
         [](const std::string& dir) {
             write_file(dir + "/KOLTRA.SET", setupfile(0));
             link_of(kOther, "secret", dir, "KOLTRA.NEW");
         },
         Action::Save, 0, "", "",
         [](const std::string& dir) {
             secret_unchanged(dir);
             EXPECT_EQ(saved_speed(dir + "/KOLTRA.SET"), 9600u);
             EXPECT_NE(::access((dir + "/KOLTRA.NEW").c_str(), F_OK), 0);
         }},
        {"a FIFO as the setup file", false, [](const std::string& dir) { fifo_of(kOther, dir, "KOLTRA.SET"); },
         Action::StartUp, 1, "IO error reading Setup file", "KOLTRA.SET: not a regular file", {}},
        {"a FIFO as the log", false,
         [](const std::string& dir) {
             write_file(dir + "/KOLTRA.SET", setupfile(1));
             fifo_of(kOther, dir, "KOLTRA.LOG");
         },
         Action::StartUp, 1, "IO error opening log file for output", "KOLTRA.LOG: not a regular file", {}},
        {"a FIFO as the new file, somebody reading it", false,
         [](const std::string& dir) {
             write_file(dir + "/KOLTRA.SET", setupfile(0));
             fifo_of(kOther, dir, "KOLTRA.NEW");
             // Held open for reading, so that a writer would not wait but write.
             ASSERT_GE(::open((dir + "/KOLTRA.NEW").c_str(), O_RDONLY | O_NONBLOCK), 0);
         },
         Action::Save, 0, "", "",
         [](const std::string& dir) {
             EXPECT_EQ(saved_speed(dir + "/KOLTRA.SET"), 9600u) << "saved in place";
             char buf[16];
             const int fd = ::open((dir + "/KOLTRA.NEW").c_str(), O_RDONLY | O_NONBLOCK);
             EXPECT_LE(::read(fd, buf, sizeof buf), 0) << "nothing written into the FIFO";
             ::close(fd);
         }},
        {"a FIFO as the new file, no setup file", false,
         [](const std::string& dir) { fifo_of(kOther, dir, "KOLTRA.NEW"); }, Action::Save, 1,
         "IO error Opening setup file for output", "KOLTRA.NEW: File exists", {}},
        {"root's link to a block device as the setup file", true,
         [](const std::string& dir) {
             // A node of the loop driver's major, only ever opened for
             // reading, and refused at that.
             ASSERT_EQ(::mknod((dir + "/disk").c_str(), S_IFBLK | 0600, makedev(7, 0)), 0);
             ASSERT_EQ(::symlink("disk", (dir + "/KOLTRA.SET").c_str()), 0);
         },
         Action::StartUp, 1, "IO error reading Setup file", "KOLTRA.SET: not a regular file", {}},
        {"root's link to a character device as the log", true,
         [](const std::string& dir) {
             write_file(dir + "/KOLTRA.SET", setupfile(1));
             ASSERT_EQ(::symlink("/dev/null", (dir + "/KOLTRA.LOG").c_str()), 0);
         },
         Action::StartUp, 1, "IO error opening log file for output", "KOLTRA.LOG: not a regular file", {}},
        {"root's link to a character device as the setup file, saved", true,
         [](const std::string& dir) { ASSERT_EQ(::symlink("/dev/null", (dir + "/KOLTRA.SET").c_str()), 0); },
         Action::Save, 1, "IO error Opening setup file for output", "KOLTRA.SET: not a regular file",
         [](const std::string& dir) {
             struct stat st {};
             ASSERT_EQ(::lstat((dir + "/KOLTRA.SET").c_str(), &st), 0);
             EXPECT_TRUE(S_ISLNK(st.st_mode)) << "left as it was";
         }},
        {"another user's log that they can read", true,
         [](const std::string& dir) {
             write_file(dir + "/KOLTRA.SET", setupfile(1));
             write_file(dir + "/KOLTRA.LOG", "theirs");
             ASSERT_EQ(::chown((dir + "/KOLTRA.LOG").c_str(), kOther, kOther), 0);
             ASSERT_EQ(::chmod((dir + "/KOLTRA.LOG").c_str(), 0666), 0);
         },
         Action::StartUp, 1, "IO error opening log file for output",
         "KOLTRA.LOG: another user owns it and can read it",
         [](const std::string& dir) { EXPECT_EQ(read_file(dir + "/KOLTRA.LOG"), "theirs"); }},
        {"root's own link to its log", true,
         [](const std::string& dir) {
             write_file(dir + "/KOLTRA.SET", setupfile(1));
             write_file(dir + "/root.log", "earlier ");
             ASSERT_EQ(::symlink("root.log", (dir + "/KOLTRA.LOG").c_str()), 0);
         },
         Action::StartUp, 0, "", "",
         [](const std::string& dir) { EXPECT_EQ(read_file(dir + "/root.log"), "earlier logged"); }},
    };
    for (const Planted& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_root && !root())
            continue;
        harness::isolated({}, [&](harness::Rig& rig) {
            ::alarm(5);  // a wait on a FIFO ends the run rather than the test suite
            const std::string dir = rig.machine.disk.dir();
            ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
            write_file(dir + "/secret", kSecret);
            ASSERT_EQ(::chmod((dir + "/secret").c_str(), 0600), 0);
            c.plant(dir);
            if (::testing::Test::HasFatalFailure())
                return;
            int status = 0;
            try {
                if (c.action == Action::Save) {
                    koltra::speed = 9600;
                    koltra::SaveSetup();
                } else {
                    koltra::KOLTRAInit();
                    if (koltra::log != 0) {
                        for (char ch : std::string("logged"))
                            koltra::WriteLog(ch);
                        koltra::CloseLogFile();
                    }
                }
            } catch (const pc::ProgramExit& e) {
                status = e.status;
            }
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(rig.machine.console(), *c.message ? std::string(c.message) + "\a" : "");
            if (*c.message) {
                EXPECT_EQ(reason(rig.machine.disk), c.reason);
            }
            if (c.check)
                c.check(dir);
        });
    }
}

}  // namespace
