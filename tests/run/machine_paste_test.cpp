// A text file pasted from the machine's prompt reaches the host as the
// keys that type it, with the pauses asked for after each line.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/drawn_screen.h"
#include "support/files.h"
#include "support/keys.h"
#include "support/temp_dir.h"
#include "support/screen_wait.h"
#include "support/terminal_run.h"

namespace {

using support::Env;
using support::TerminalRun;

using support::read_file;
using support::TempDir;
using support::keys::kF10;
using support::keys::kF12;

using support::shows;

TEST(Paste, ATextFileIsTypedLineByLineWithItsPauses)
{
    TempDir dir;
    // CRLF or LF lines alike: each line ends with the Enter key.
    std::ofstream(dir.path + "/commands.txt", std::ios::binary) << "echo one\r\nset x=\"a b\"\tend\nlast\n";
    TerminalRun run(Env{{"KOLTRA_COM1", "exec:stty raw -echo; printf ready; exec cat > got"}}, 100, 30, dir.path);
    ASSERT_TRUE(run.wait_for("ready")) << run.errors();
    run.type(kF12);
    ASSERT_TRUE(shows(run, " COM1 | "));
    const auto typed = std::chrono::steady_clock::now();
    run.type("pcomm\t\r0 150\r");
    const std::string expected = "echo one\rset x=\"a b\"\tend\rlast\r";
    EXPECT_TRUE(support::eventually([&] { return read_file(dir.path + "/got") == expected; }, 5000))
        << read_file(dir.path + "/got");
    // Three lines, a pause after each of the first two at least.
    EXPECT_GE(std::chrono::steady_clock::now() - typed, std::chrono::milliseconds(300));
    EXPECT_TRUE(shows(run, "pasted commands.txt"));
    run.type(kF12 + kF10);
    EXPECT_EQ(run.wait_exit(), 0);
}

}  // namespace
