// The machine's prompt: opened by F12, which the program never sees, drawn
// over the bottom rows of the terminal and gone again with Escape or F12,
// the PC's screen back as it stands; the host's bytes reach the screen
// meanwhile, and the keys typed at the prompt never reach the host.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/drawn_screen.h"
#include "support/files.h"
#include "support/keys.h"
#include "support/temp_dir.h"
#include "support/terminal_run.h"
#include "world/machine_prompt.h"
#include "world/screen_renderer.h"

namespace {

using support::Env;
using support::TerminalRun;

using support::read_file;
using support::keys::kF10;
using support::keys::kF12;
using support::keys::kModeLine;
const std::string kPromptTitle = "Machine  b BREAK";

using support::TempDir;

// What reaches `fd` within `ms`.
std::string read_for(int fd, int ms)
{
    std::string got;
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, ms) == 1) {
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

struct Cells {
    explicit Cells(int rows) : cells(static_cast<size_t>(rows) * 160)
    {
        for (size_t i = 0; i < cells.size(); i += 2) {
            cells[i] = static_cast<uint8_t>('a' + (i / 2) % 26);
            cells[i + 1] = static_cast<uint8_t>(0x07 + (i / 160) % 8);
        }
    }
    pc::Frame frame(int rows) const { return {cells.data(), rows, 80, rows - 1, 3, true, false}; }
    std::vector<uint8_t> cells;
};

TEST(MachinePrompt, OnlyTheMachineKeyOpensItAndEscapeOrTheKeyAgainCloseIt)
{
    struct Case {
        const char* name;
        uint16_t closing;
    };
    for (const Case& c : {Case{"Escape", pc::MachinePrompt::kEscape}, Case{"F12", pc::MachinePrompt::kMachineKey}}) {
        pc::MachinePrompt p;
        EXPECT_FALSE(p.take(0x1E61, 0)) << "a plain key is the program's";
        EXPECT_FALSE(p.take(0x011B, 0)) << "so is Escape while the prompt is closed";
        EXPECT_TRUE(p.take(pc::MachinePrompt::kMachineKey, 0));
        EXPECT_TRUE(p.is_open());
        EXPECT_TRUE(p.take(0x1E61, 0)) << "every key is the prompt's while it is open";
        EXPECT_TRUE(p.take(c.closing, 0)) << c.name;
        EXPECT_FALSE(p.is_open()) << c.name;
    }
}

TEST(MachinePrompt, IsDrawnOverTheBottomRowsAndTheScreenComesBackExactly)
{
    for (const int rows : {24, 25}) {
        Cells screen(rows);
        const pc::Frame f = screen.frame(rows);
        const std::vector<uint8_t> before = screen.cells;

        pc::ScreenRenderer alone;
        support::DrawnScreen expected;
        expected.feed(alone.draw(f));

        pc::ScreenRenderer r;
        support::DrawnScreen drawn;
        drawn.feed(r.draw(f));
        pc::MachinePrompt p;
        p.take(pc::MachinePrompt::kMachineKey, 0);
        const pc::Frame over = p.over(f);
        EXPECT_EQ(over.rows, rows);
        EXPECT_FALSE(over.cursor_visible);
        drawn.feed(r.draw(over));
        EXPECT_EQ(drawn.row(rows - 2).substr(0, kPromptTitle.size() + 1), " " + kPromptTitle) << rows;
        EXPECT_EQ(drawn.row(rows - 3), expected.row(rows - 3)) << "the rows above are the screen's";
        EXPECT_EQ(screen.cells, before) << "the display itself is not written";

        p.take(pc::MachinePrompt::kEscape, 0);
        drawn.feed(r.draw(p.over(f)));
        EXPECT_EQ(drawn.text(), expected.text()) << rows;
    }
}

TEST(MachinePrompt, OnAnEightyByTwentyFourTerminalTheHostPrintsOnWhileItIsOpenAndEscapeRedrawsAtOnce)
{
    TempDir dir;
    const std::string link = dir.path + "/board";
    TerminalRun run(Env{{"KOLTRA_COM1", "pty:" + link}}, 80, 24);
    ASSERT_TRUE(run.wait_for("COM1 is on " + link)) << run.errors();
    const int host = ::open(link.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(host, 0);
    ASSERT_EQ(::write(host, "before\r\n", 8), 8);
    ASSERT_TRUE(run.wait_for("before"));

    size_t from = run.output().size();
    run.type(kF12);
    ASSERT_TRUE(run.wait_for(kPromptTitle, support::kWaitMs, from)) << run.output().substr(from);
    run.type("k\r");
    EXPECT_EQ(read_for(host, 300), "") << "keys typed at the prompt are not the host's, nor is F12";

    std::string lines;
    for (int i = 10; i < 40; ++i)
        lines += "line-" + std::to_string(i) + "\r\n";
    ASSERT_EQ(::write(host, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    // The rows above the prompt show the host's output as it comes.
    ASSERT_TRUE(run.wait_for("line-37", support::kWaitMs, from));
    // A lone ESC is the Escape key once it has waited its time; nothing
    // else arrives meanwhile to have the screen drawn again.
    from = run.output().size();
    run.type("\x1b");
    ASSERT_TRUE(run.wait_for("line-39", support::kWaitMs, from)) << "the rows under the prompt come back";

    // The terminal's 24 rows are the PC's terminal rows, the mode line left out.
    ASSERT_TRUE(support::eventually([&] {
        run.wait_for("\x01", 50);  // reads what came meanwhile
        const support::DrawnScreen s = support::drawn_from(run.output());
        return !s.shows(kPromptTitle) && s.row(22).rfind("line-39", 0) == 0;
    })) << support::drawn_from(run.output()).text();
    const support::DrawnScreen s = support::drawn_from(run.output());
    for (int r = 0; r < 23; ++r)
        EXPECT_EQ(s.row(r).substr(0, 7), "line-" + std::to_string(17 + r)) << r;

    run.type("k");
    EXPECT_EQ(read_for(host, 2000).substr(0, 1), "k") << "the keys are the host's again";
    ::close(host);
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
}

}  // namespace
