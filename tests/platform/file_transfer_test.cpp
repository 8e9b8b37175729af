// A transfer program's closing frame whose answer the far end lost (lrzsz
// on a pseudo-terminal flushes it away): the answer is given in the far
// end's place once the line has been silent or the far end has left the
// protocol (its shell's prompt, which is then the UART's), and only then. The program is
// a stand-in named rz, first on PATH, that sends ZMODEM's ZFIN and keeps
// what it gets back for a while after (past the silence, so that an
// answer given wrongly would show).
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/pty_pair.h"
#include "support/temp_dir.h"
#include "world/clock.h"
#include "world/file_transfer.h"

namespace {

constexpr const char* kZfin = "**\x18" "B0800000000022d\r\x8a";

struct StandInRz {
    StandInRz()
    {
        const std::string script = dir.path + "/rz";
        std::ofstream(script) << "#!/bin/sh\nprintf '**\\030B0800000000022d\\r\\212'\n"
                                 "timeout 2.6 dd bs=1 count=4 of=" << dir.path << "/answer 2>/dev/null\n";
        ::chmod(script.c_str(), 0755);
        const char* path = std::getenv("PATH");
        old_path = path ? path : "";
        ::setenv("PATH", (dir.path + ":" + old_path).c_str(), 1);
    }
    ~StandInRz() { ::setenv("PATH", old_path.c_str(), 1); }
    std::string answer() const { return support::read_file(dir.path + "/answer"); }

    support::TempDir dir;
    std::string old_path;
};

// Runs the line and the transfer as the world's poll loop does, the far
// end reading at `far`, until the transfer has ended; `answer` is written
// back by the far end as soon as it has read the whole frame. What the
// line hands to the UART meanwhile.
std::string run_until_ended(pc::FdLine& line, pc::FileTransfer& t, int far, const std::string& answer)
{
    std::string far_read, for_uart;
    const uint64_t until = pc::monotonic_ms() + 10000;
    while (!t.ended() && pc::monotonic_ms() < until) {
        while (line.has_byte())
            for_uart += static_cast<char>(line.take_byte());
        const uint64_t now = pc::monotonic_ms();
        t.serve(now);
        const short line_events =
            static_cast<short>((line.wants_input() ? POLLIN : 0) | (line.wants_output() ? POLLOUT : 0));
        pollfd fds[4] = {{line_events ? line.fd() : -1, line_events, 0},
                         {t.relay_events() ? t.relay_fd() : -1, t.relay_events(), 0},
                         {t.progress_fd(), POLLIN, 0},
                         {far, POLLIN, 0}};
        const int due = t.due(now);
        ::poll(fds, 4, due >= 0 && due < 10 ? due : 10);
        if (fds[0].revents & POLLOUT)
            line.flush();
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
            line.fill();
        if (fds[1].revents)
            t.serve_relay(fds[1].revents, pc::monotonic_ms());
        if (fds[2].revents)
            t.read_progress();
        if (fds[3].revents & POLLIN) {
            char buf[256];
            const ssize_t n = ::read(far, buf, sizeof buf);
            if (n > 0)
                far_read.append(buf, static_cast<size_t>(n));
            if (far_read == kZfin && !answer.empty())
                ::write(far, answer.data(), answer.size());
        }
    }
    while (line.has_byte())
        for_uart += static_cast<char>(line.take_byte());
    return for_uart;
}

TEST(ClosingFrame, ItsLostAnswerIsGivenAfterSilenceAndOnlyThen)
{
    const struct {
        const char* name;
        std::string far_answers;  // what the far end writes back to the frame
        std::string program_gets, uart_gets;
        long at_least_ms;  // before the transfer ends
    } cases[] = {
        {"the far end's answer lost", "", "OO", "", 2000},
        {"the far end answers", "OO", "OO", "", 0},
        {"the far end's shell prompts", "$ ", "OO", "$ ", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandInRz rz;
        support::PtyPair pty;
        pc::FdLine line(pc::UniqueFd(::open(pty.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)));
        termios raw{};
        ::tcgetattr(pty.master, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(pty.master, TCSANOW, &raw);
        std::string error;
        const auto started = std::chrono::steady_clock::now();
        auto t = pc::FileTransfer::start({"rz"}, line, "", error);
        ASSERT_TRUE(t) << error;
        EXPECT_TRUE(line.relayed());
        line.modem_control(true, true);  // the program's port is open
        const std::string for_uart = run_until_ended(line, *t, pty.master, c.far_answers);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_TRUE(t->ended());
        EXPECT_EQ(rz.answer(), c.program_gets) << "given once, and never over the far end's own";
        EXPECT_GE(took, std::chrono::milliseconds(c.at_least_ms));
        EXPECT_EQ(for_uart, c.uart_gets);
        t.reset();
        EXPECT_FALSE(line.relayed()) << "the line is handed back";
    }
}

}  // namespace
