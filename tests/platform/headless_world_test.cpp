// A real `exec:` host run through the headless world: the program's screen
// read back as text, with no user terminal, pty of the user's or tmux
// between.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "driver/koltra.h"
#include "harness/rig.h"
#include "setup/vtsetup.h"
#include "support/headless_world.h"
#include "world/program_run.h"
#include "world/wiring.h"

namespace {

// Splits at newlines and keeps blank rows in the middle, while a final newline adds no extra row:
// "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> rows_of(const std::string& screen)
{
    std::vector<std::string> rows;
    std::istringstream in(screen);
    for (std::string row; std::getline(in, row);)
        rows.push_back(row);
    return rows;
}

std::string without_trailing_blanks(std::string s)
{
    // For "ab  " the last non-blank is at 1, so erasing starts at 2. With nothing but blanks, npos
    // + 1 wraps to 0 and the whole string goes.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

TEST(HeadlessWorld, ShowsWhatARealExecHostWrote)
{
    harness::isolated({}, [](harness::Rig& rig) {
        const auto line = pc::open_line(pc::parse_line("exec:printf hello-headless"));
        support::HeadlessWorld world;
        rig.machine.com1.attach(line.get());
        world.add_line(line.get(), &rig.machine.com1);
        world.end_with(line.get());
        const pc::ProgramEnd end = pc::run_program(rig.machine, world, koltra_main);
        // The line is local to this lambda and the rig outlives it, so the port must let go of the
        // pointer before the line is destroyed.
        rig.machine.com1.attach(nullptr);
        EXPECT_EQ(end.status, 0) << "ended by F10 once the host had ended";
        const std::vector<std::string> rows = rows_of(world.screen());
        // Fatal on a wrong count, because the checks below index rows 0 and 1 directly.
        ASSERT_EQ(rows.size(), 25u) << world.screen();
        EXPECT_EQ(rows[0], without_trailing_blanks(koltra::modeline))
            << "the mode line";
        EXPECT_EQ(rows[1], "hello-headless");
        for (size_t r = 2; r < rows.size(); ++r)
            EXPECT_EQ(rows[r], "") << "row " << r;
    });
}

}  // namespace
