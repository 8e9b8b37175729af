// Whole runs about the terminal's title: it names the port in use first,
// and says when nothing is attached to it.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/keys.h"
#include "support/setup_file.h"
#include "support/terminal_run.h"
#include "support/temp_dir.h"

namespace {

using support::Env;
using support::TerminalRun;

using namespace support::keys;

TEST(Title, NamesThePortInUseAndSaysWhenNothingIsAttachedToIt)
{
    const struct {
        const char* what;
        Env env;
        uint16_t port;        // in the setup file
        std::string shown;    // the title, up to a pseudo-terminal's number
        std::string after;    // once the other port is chosen on the Communications page
    } cases[] = {
        {"COM2 saved, nothing on it", Env{}, 2, "COM2 is in use and nothing is attached to it", "koltra"},
        {"COM2 in use, COM1 on a pseudo-terminal", Env{{"KOLTRA_COM1", "pty"}, {"KOLTRA_COM2", "exec:sleep 10"}}, 2,
         "COM2 is in use; COM1 (not in use) is on /dev/pts/", "COM1 is on /dev/pts/"},
        {"COM1 in use, COM2 on a pseudo-terminal", Env{{"KOLTRA_COM2", "pty"}}, 1,
         "COM1 is in use; COM2 (not in use) is on /dev/pts/", "COM2 is on /dev/pts/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const support::TempDir dir;
        support::SetupFile f;
        f.port = c.port;
        std::ofstream(dir / "KOLTRA.SET", std::ios::binary) << f.bytes();
        TerminalRun run(c.env, 100, 30, dir);
        ASSERT_TRUE(run.wait_for(kModeLine)) << run.errors();
        EXPECT_TRUE(run.wait_for("\x1b]0;" + c.shown)) << run.output();
        size_t mark = run.output().size();
        run.type(kF5);
        ASSERT_TRUE(run.wait_for("Communications", support::kWaitMs, mark));
        mark = run.output().size();
        // The page's F1 steps through COM1 and COM2 from COM1, whichever
        // port is in use.
        run.type(c.port == 1 ? kF1 + kF10 : kF1 + kF1 + kF10);
        EXPECT_TRUE(run.wait_for("\x1b]0;" + c.after, support::kWaitMs, mark)) << run.output().substr(mark);
        run.type(kF10);
        EXPECT_EQ(run.wait_exit(), 0);
    }
}

}  // namespace
