// What the user's terminal shows of the screen in whole runs: koltra runs in
// a pane of a tmux server of the test's own, and the pane's cells, colours
// and cursor are read back from tmux, a terminal independent of koltra's
// renderer.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "driver/koltra.h"
#include "harness/rig.h"
#include "screen/vidio.h"
#include "serial/comio.h"
#include "support/keys.h"
#include "support/session_of.h"
#include "support/shell.h"
#include "support/temp_dir.h"
#include "support/terminal_run.h"
#include "world/screen_renderer.h"
#include "world/session.h"
#include "world/terminfo.h"

namespace {

// What `command` writes.
std::string run(const std::string& command) { return support::shell(command).out; }

// koltra in a 100x30 pane, in an empty directory, with the given wiring.
class Pane {
public:
    Pane(const std::string& com1, const std::string& video = "vga")
        : socket_("/tmp/koltra-screen-" + std::to_string(::getpid()) + "-" + std::to_string(++serial_))
    {
        // TERM=screen: eight colours, so the pane's cells carry the colours' own numbers.
        const std::string program = "env -u KOLTRA_COM2 -u KOLTRA_MULTITASKER -u COLORTERM TERM=screen KOLTRA_VIDEO=" + video +
                                    " KOLTRA_COM1=" + support::shell_quoted(com1) + " " + support::koltra_binary();
        run(tmux() + " -f /dev/null new-session -d -x 100 -y 30 -c " + dir_.path + " " + support::shell_quoted(program));
    }
    ~Pane()
    {
        run(tmux() + " kill-server 2>/dev/null");
        ::unlink(socket_.c_str());  // tmux leaves its socket behind
    }

    // The pane's rows, plain or with the SGR of each change of attribute.
    std::string rows(bool escapes = false) const
    {
        return run(tmux() + " capture-pane -p" + (escapes ? " -e" : "") + " 2>/dev/null");
    }
    std::string row(int r) const
    {
        const std::string all = rows();
        size_t start = 0;
        for (int i = 0; i < r && start != std::string::npos; ++i)
            start = all.find('\n', start) + 1;
        return all.substr(start, all.find('\n', start) - start);
    }
    // "x,y,visible" of the terminal's cursor.
    std::string cursor() const { return run(tmux() + " display -p '#{cursor_x},#{cursor_y},#{cursor_flag}'"); }

    bool wait_for(const std::string& text) const
    {
        for (int i = 0; i < 100; ++i) {
            if (rows().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

private:
    std::string tmux() const { return "tmux -S " + socket_; }
    static inline int serial_ = 0;
    std::string socket_;
    support::TempDir dir_;  // removed once the server has ended
};

// tmux comes with the build dependencies (scripts/install-deps.sh).
void require_tmux() { ASSERT_EQ(std::system("tmux -V >/dev/null 2>&1"), 0) << "tmux is not installed"; }

using namespace support::keys;

TEST(ScreenSession, ModeLineAndHostTextOnEveryAdapter)
{
    require_tmux();
    // The mode line is reverse video: black on light grey (the pane's
    // TERM=screen has eight colours).
    for (const char* video : {"vga", "cga", "mda"}) {
        SCOPED_TRACE(video);
        Pane pane("exec:printf 'first line\\r\\nsecond'; sleep 30", video);
        ASSERT_TRUE(pane.wait_for("second")) << pane.rows();
        EXPECT_EQ(pane.row(0), kWholeModeLine);
        EXPECT_EQ(pane.row(1), "first line");
        EXPECT_EQ(pane.row(2), "second");
        const std::string shown = pane.rows(true);
        EXPECT_EQ(shown.substr(0, shown.find('F')), "\x1b[30m\x1b[47m") << shown;
        EXPECT_EQ(pane.cursor(), "6,2,1\n");
    }
}

TEST(ScreenSession, ScrolledTextKeepsTheModeLine)
{
    require_tmux();
    Pane pane("exec:i=1; while [ $i -le 40 ]; do echo \"line $i of a burst of text\"; i=$((i+1)); done; sleep 30");
    ASSERT_TRUE(pane.wait_for("line 40 of")) << pane.rows();
    EXPECT_EQ(pane.row(0), kWholeModeLine);
    for (int r = 1; r <= 23; ++r)
        EXPECT_EQ(pane.row(r), "line " + std::to_string(r + 17) + " of a burst of text") << r;
    EXPECT_EQ(pane.row(24), "");
    EXPECT_EQ(pane.cursor(), "0,24,1\n");
}

TEST(ScreenSession, LongLineIsCutAtTheMarginWithoutAutoWrap)
{
    require_tmux();
    Pane pane("exec:printf '%s' $(seq -s '' 1 60); printf '\\r\\nend'; sleep 30");
    ASSERT_TRUE(pane.wait_for("end")) << pane.rows();
    // 111 digits: the first 79 in columns 1 to 79, the last in column 80.
    std::string digits;
    for (int i = 1; i <= 60; ++i)
        digits += std::to_string(i);
    EXPECT_EQ(pane.row(1), digits.substr(0, 79) + digits.back());
    EXPECT_EQ(pane.row(2), "end");
}

// The last cursor mode the terminal was told before koltra put it back.
std::string cursor_mode_before_exit(const std::string& out)
{
    // Runs draw for xterm-256color; its leave sequence shows the cursor again.
    const std::string leave = pc::ScreenRenderer(pc::Terminfo("xterm-256color")).leave();
    const size_t end = out.rfind(leave);
    const std::string shown = out.substr(0, end == std::string::npos ? out.size() : end);
    const size_t hide = shown.rfind("\x1b[?25l");
    const size_t show = shown.rfind("\x1b[?25h");
    if (hide == std::string::npos && show == std::string::npos)
        return "none";
    if (show == std::string::npos)
        return "hidden";
    return hide != std::string::npos && hide > show ? "hidden" : "shown";
}

TEST(ScreenSession, CursorVisibilityReachesTheUsersTerminal)
{
    for (const int visible : {0, 1}) {
        SCOPED_TRACE(visible);
        support::TerminalRun run([visible] {
            return support::session_of([visible] {
                koltra::KOLTRAInit();
                koltra::SetCursorVisibility(visible);
                koltra::ttopen();
                koltra::terminal();
                koltra::ttclose();
                return 0;
            });
        });
        ASSERT_TRUE(run.wait_for(kWholeModeLine)) << run.output();
        run.wait_for("never", 300);
        run.type("\x1b[21~");  // F10
        EXPECT_EQ(run.wait_exit(), 0);
        EXPECT_EQ(cursor_mode_before_exit(run.output()), visible ? "shown" : "hidden");
    }
}

}  // namespace
