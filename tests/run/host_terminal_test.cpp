// Whole runs: what an `exec:` host is told of the terminal it runs in. TERM
// follows the program's auto wrap as it stands when the host starts, the
// character set is ASCII, and nothing tells of the terminal koltra itself
// runs in.
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/keys.h"
#include "support/setup_file.h"
#include "support/terminal_run.h"
#include "support/temp_dir.h"

namespace {

using support::Env;
using support::TerminalRun;

using namespace support::keys;

// The "NAME=value" lines of a file as a map.
std::map<std::string, std::string> variables(const std::string& path)
{
    std::map<std::string, std::string> v;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (const size_t eq = line.find('='); eq != std::string::npos)
            v[line.substr(0, eq)] = line.substr(eq + 1);
    return v;
}

TEST(HostTerminal, AHostIsToldTheTerminalItRunsInAndNotTheOneKoltraRunsIn)
{
    const struct {
        const char* what;
        bool setup_file;  // one with auto wrap on
        const char* term;
    } cases[] = {
        {"auto wrap off, as without a setup file", false, "vt100-nam"},
        {"auto wrap on in the setup file", true, "vt100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const support::TempDir dir;
        if (c.setup_file) {
            support::SetupFile f;
            f.autowrap = 1;
            std::ofstream(dir / "KOLTRA.SET", std::ios::binary) << f.bytes();
        }
        TerminalRun run(Env{{"KOLTRA_COM1", "exec:env > env.txt; locale charmap > charmap.txt; echo written; sleep 10"},
                            {"LC_ALL", "C.UTF-8"},
                            {"LC_TIME", "POSIX"},
                            {"LANG", "C.UTF-8"},
                            {"TMUX", "/tmp/tmux-0/default,1,0"},
                            {"TMUX_PANE", "%1"},
                            {"STY", "1.pts-0.host"},
                            {"TERM_PROGRAM", "tmux"},
                            {"COLORTERM", "truecolor"},
                            {"KONSOLE_VERSION", "230800"},
                            {"COLUMNS", "132"},
                            {"KOLTRA_PLAIN", "kept"}},
                        80, 25, dir);
        ASSERT_TRUE(run.wait_for("written")) << run.output();
        const auto env = variables(dir / "env.txt");
        EXPECT_EQ(env.count("TERM") ? env.at("TERM") : "", c.term);
        EXPECT_EQ(support::read_file(dir / "charmap.txt"), "ANSI_X3.4-1968\n") << "an ASCII character set";
        EXPECT_EQ(env.count("LC_ALL"), 0u);
        EXPECT_EQ(env.count("LC_TIME") ? env.at("LC_TIME") : "", "C.UTF-8") << "LC_ALL's value, as it was in force";
        EXPECT_EQ(env.count("LANG") ? env.at("LANG") : "", "C.UTF-8");
        for (const char* gone : {"TMUX", "TMUX_PANE", "STY", "TERM_PROGRAM", "COLORTERM", "KONSOLE_VERSION",
                                 "COLUMNS", "KOLTRA_COM1", "KOLTRA_PLAIN"})
            EXPECT_EQ(env.count(gone), 0u) << gone;
        run.type(kF10);
        EXPECT_EQ(run.wait_exit(), 0);
    }
}

// The host's own ESC [ ? 7 h turns auto wrap on: a host started after that
// (the port closed and opened again on the Communications page) is told.
TEST(HostTerminal, AHostStartedAgainIsToldTheAutoWrapOfThatMoment)
{
    const std::string f5 = "\x1b[15~", toggle = "\x1bOP\x1bOP\x1b[21~";
    TerminalRun run(Env{{"KOLTRA_COM1", "exec:echo term-$TERM-end; printf '\\033[?7h'; exit 0"}});
    ASSERT_TRUE(run.wait_for("term-vt100-nam-end")) << run.output();
    ASSERT_TRUE(run.wait_for("COM1: host ended")) << run.output();
    size_t mark = run.output().size();
    run.type(f5);
    ASSERT_TRUE(run.wait_for("Communications", support::kWaitMs, mark));
    mark = run.output().size();
    run.type(toggle);
    EXPECT_TRUE(run.wait_for("term-vt100-end", support::kWaitMs, mark)) << run.output().substr(mark);
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
}

}  // namespace
