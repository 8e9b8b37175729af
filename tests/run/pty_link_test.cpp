// Whole runs of a pseudo-terminal line reached through a link of a known
// name: another program talks through the link, which goes at the end, and
// what is already at the link's path when koltra starts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "support/keys.h"
#include "support/read_until.h"
#include "support/temp_dir.h"
#include "support/terminal_run.h"

namespace {

using support::Env;
using support::TempDir;
using support::TerminalRun;

using namespace support::keys;

// What `fd` gives within 5 s, until it holds `want` bytes.
std::string read_some(int fd, size_t want)
{
    return support::read_until(fd, [want](const std::string& got) { return got.size() >= want; });
}

TEST(PtyLink, AnotherProgramTalksThroughTheLinkWhichGoesAtTheEnd)
{
    TempDir dir;
    const std::string link = dir.path + "/board";
    TerminalRun run(Env{{"KOLTRA_COM1", "pty:" + link}});
    ASSERT_TRUE(run.wait_for(kModeLine)) << run.errors();
    // The title says where the line is while koltra runs, the terminal's
    // own title saved first.
    EXPECT_TRUE(run.wait_for("\x1b[22;0t\x1b]0;COM1 is on " + link + "\a")) << run.output();
    struct stat st{};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    const int other = ::open(link.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::write(other, "hello-through-the-link", 22), 22);
    EXPECT_TRUE(run.wait_for("hello-through-the-link"));
    run.type("k");
    EXPECT_EQ(read_some(other, 1), "k");
    ::close(other);

    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
    EXPECT_NE(run.errors().find("koltra: COM1 is on " + link + " (/dev/pts/"), std::string::npos) << run.errors();
    EXPECT_NE(::lstat(link.c_str(), &st), 0) << "the link is removed at the end";
    EXPECT_NE(run.output().rfind("\x1b[23;0t"), std::string::npos) << "the terminal's own title back";
}

TEST(PtyLink, WhatIsAlreadyAtThePath)
{
    TempDir dir;
    const std::string file = dir.path + "/file", stale = dir.path + "/stale";
    ::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    ASSERT_EQ(::symlink("/dev/pts/koltra-gone", stale.c_str()), 0);
    // A file that is not a link is kept and the wiring refused.
    const auto [status, err] = support::run_plain(Env{{"KOLTRA_COM1", "pty:" + file}});
    EXPECT_EQ(status, 2);
    EXPECT_EQ(err, "koltra: KOLTRA_COM1=pty:" + file + ": " + file + " exists and is not a symbolic link\n");
    // What blocks the link's temporary name is named, not the link.
    const std::string blocked = dir.path + "/blocked";
    ASSERT_EQ(::mkdir((blocked + ".koltra-new").c_str(), 0700), 0);
    const auto [blocked_status, blocked_err] = support::run_plain(Env{{"KOLTRA_COM1", "pty:" + blocked}});
    EXPECT_EQ(blocked_status, 2);
    EXPECT_EQ(blocked_err, "koltra: KOLTRA_COM1=pty:" + blocked + ": cannot make the link " + blocked + ": " +
                               blocked + ".koltra-new is in the way\n");
    // An old link is replaced.
    TerminalRun run(Env{{"KOLTRA_COM1", "pty:" + stale}});
    ASSERT_TRUE(run.wait_for(kModeLine)) << run.errors();
    char target[64] = {};
    ASSERT_GT(::readlink(stale.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target).rfind("/dev/pts/", 0), 0u) << target;
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
}

}  // namespace
