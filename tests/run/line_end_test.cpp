// Whole runs about a line's end and its reconnection: the terminal's title
// telling where a line is and that one has ended, a line that ended
// reconnected by closing and reopening the port, a server that does not
// answer, and a host that writes in small pieces.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/koltra.h"
#include "emulation/vttio.h"
#include "keyboard/keyio.h"
#include "platform/pc.h"
#include "serial/comio.h"
#include "support/keys.h"
#include "support/loopback.h"
#include "support/session_of.h"
#include "support/terminal_run.h"
#include "world/session.h"

namespace {

using support::Env;
using support::TerminalRun;

using namespace support::keys;

TEST(LineEnd, TheTitleTellsThatTheHostEndedAndHow)
{
    TerminalRun run(Env{{"KOLTRA_COM1", "exec:echo bye-now; exit 0"}});
    ASSERT_TRUE(run.wait_for("bye-now"));
    EXPECT_TRUE(run.wait_for("\x1b]0;COM1: host ended, status 0\a")) << run.output();
    EXPECT_EQ(run.wait_exit(300), -1) << "a named host ending leaves koltra running";
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
}

// A host that writes a byte at a time, faster than the line is read: what it
// wrote last still reaches the screen though nothing follows it.
TEST(LineReads, AHostWritingInSmallPiecesHasItsLastPieceShown)
{
    TerminalRun run(Env{{"KOLTRA_COM1",
                         "exec:i=0; while [ $i -lt 60 ]; do printf .; i=$((i+1)); done; printf last-piece; sleep 10"}});
    EXPECT_TRUE(run.wait_for("last-piece")) << run.output();
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
}

// The pids a host printed as "pid-N;" in `out`.
std::vector<std::string> pids(const std::string& out)
{
    std::vector<std::string> found;
    const std::regex pid("pid-([0-9]+);");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), pid); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1]);
    return found;
}

// On the Communications page (F5), F1 twice chooses COM2 and COM1 again;
// leaving the page (F10) with a change closes and opens the port again.
TEST(LineEnd, TheCommunicationsPageStartsAHostThatEndedAgainAndLeavesALiveOneAlone)
{
    const std::string f5 = "\x1b[15~", toggle = "\x1bOP\x1bOP\x1b[21~";
    const struct {
        const char* command;
        bool ends;
    } cases[] = {
        {"exec:echo pid-$$\\;; exit 0", true},
        {"exec:stty -echo; echo pid-$$\\;; read l; echo got-$l-pid-$$\\;; sleep 5", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        TerminalRun run(Env{{"KOLTRA_COM1", c.command}});
        for (int i = 0; i < 50 && pids(run.output()).empty(); ++i)
            run.wait_for("pid-", 100, run.output().size());
        ASSERT_FALSE(pids(run.output()).empty()) << run.output();
        const std::string first = pids(run.output()).front();
        if (c.ends) {
            ASSERT_TRUE(run.wait_for("COM1: host ended, status 0")) << run.output();
        }
        size_t mark = run.output().size();
        run.type(f5);
        ASSERT_TRUE(run.wait_for("Communications", 5000, mark)) << run.output().substr(mark);
        mark = run.output().size();
        run.type(toggle);
        if (c.ends) {
            // The old text comes back with the screen; a new host says its
            // own pid, waited for as such (the old pid is there at once).
            const bool again = run.wait_until([&] {
                for (const std::string& p : pids(run.output().substr(mark)))
                    if (p != first)
                        return true;
                return false;
            });
            EXPECT_TRUE(again) << "started again: " << run.output().substr(mark);
        } else {
            run.type("abc\r");
            EXPECT_TRUE(run.wait_for("got-abc-pid-" + first + ";", 5000, mark)) << "the same host";
        }
        run.type(kF10);
        EXPECT_EQ(run.wait_exit(), 0);
    }
}

TEST(LineEnd, TheDefaultShellEndingEndsKoltra)
{
    TerminalRun run(Env{{"SHELL", "/bin/sh"}});
    ASSERT_TRUE(run.wait_for(kModeLine));
    run.type("echo leaving; exit\r");
    EXPECT_EQ(run.wait_exit(), 0);
    EXPECT_EQ(run.errors(), "");
}

// The program's own port toggle, as the Communications page closes and
// opens the port: 't' closes and opens it, F10 ends, other keys are sent,
// received bytes are shown.
int toggling_terminal()
{
    koltra::KOLTRAInit();
    koltra::ttopen();
    for (;;) {
        if (bioskey(1) != 0) {
            const uint16_t key = koltra::GetKey();
            if (key == 0x4400)
                break;
            if ((key & 0xFF) == 't') {
                koltra::ttclose();
                koltra::ttopen();
            } else {
                koltra::ttoc(static_cast<uint8_t>(key & 0xFF));
            }
        }
        if (koltra::ttchk() != 0)
            koltra::ConOut(static_cast<unsigned char>(koltra::ttinc()));
    }
    koltra::ttclose();
    return 0;
}

TEST(LineEnd, ATcpLineClosedByItsServerIsReconnectedByAPortToggle)
{
    support::Loopback server(2);
    ASSERT_TRUE(server.ok);
    const int l = server.fd;
    const std::string wiring = server.wiring();
    TerminalRun run([wiring] {
        return support::session_of(toggling_terminal, wiring);
    });
    const int first = ::accept(l, nullptr, nullptr);
    ASSERT_GE(first, 0);
    ASSERT_EQ(::write(first, "first-server", 12), 12);
    ASSERT_TRUE(run.wait_for("first-server")) << run.output();
    ::close(first);
    ASSERT_TRUE(run.wait_for("\x1b]0;COM1: the server closed the connection\a")) << run.output();

    run.type("t");
    pollfd p{l, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1) << "connected again";
    const int second = ::accept(l, nullptr, nullptr);
    ASSERT_EQ(::write(second, "second-server", 13), 13);
    EXPECT_TRUE(run.wait_for("second-server")) << run.output();
    EXPECT_TRUE(run.wait_for("\x1b]0;koltra\a")) << "the title no longer says the line ended";

    // A toggle of a live line leaves it alone: the same connection goes on.
    run.type("t");
    run.type("k");
    char c = 0;
    p = {second, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    EXPECT_EQ(::read(second, &c, 1), 1);
    EXPECT_EQ(c, 'k');
    p = {l, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 100), 0) << "no new connection";
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
    ::close(second);
}

// Runs the port-toggling terminal in a session wired to `wiring` on COM1.
TerminalRun toggling_run(const std::string& wiring)
{
    return TerminalRun([wiring] {
        return support::session_of(toggling_terminal, wiring);
    });
}

std::string title(const std::string& text) { return "\x1b]0;" + text + "\a"; }

// Connected again, the line is live: the title says so at once, though
// the server sends nothing. The first server's flood before it closes
// leaves the world looking at the lines only every so many ticks of a busy
// program; the idle program's wait then must not hold the title back.
TEST(LineEnd, TheTitleSaysALineIsBackBeforeAByteArrives)
{
    support::Loopback server(2);
    ASSERT_TRUE(server.ok);
    TerminalRun run = toggling_run(server.wiring());
    const int first = ::accept(server.fd, nullptr, nullptr);
    ASSERT_GE(first, 0);
    const std::string flood = std::string(200000, 'x') + "\r\nflood-done\r\n";
    for (size_t at = 0; at < flood.size();) {
        const ssize_t n = ::write(first, flood.data() + at, flood.size() - at);
        ASSERT_GT(n, 0);
        at += static_cast<size_t>(n);
    }
    ASSERT_TRUE(run.wait_for("flood-done")) << "the flood shown";
    ::close(first);
    // Closed, or reset where the terminal's XOFF and XON are left unread.
    ASSERT_TRUE(run.wait_for("\x1b]0;COM1: ")) << run.output().substr(run.output().size() - 400);
    const size_t mark = run.output().size();
    run.type("t");
    const int second = ::accept(server.fd, nullptr, nullptr);
    ASSERT_GE(second, 0);
    EXPECT_TRUE(run.wait_for(title("koltra"), support::kWaitMs, mark)) << run.output().substr(mark);
    run.type(kF10);
    EXPECT_EQ(run.wait_exit(), 0);
    ::close(second);
}

// Makes a listener silent: its queue shortened to one place, which a
// connection of the test's own takes, so that connections to it go
// unanswered as to a server that is not there. The filler's descriptor.
int silence(const support::Loopback& l)
{
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(std::stoi(l.port)));
    if (::listen(l.fd, 0) != 0 || ::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(filler);
        return -1;
    }
    return filler;
}

// Waiting for a server that does not answer holds nothing up: the screen is
// there, the title says the line is connecting, and F10 ends koltra at once,
// at the start and when the port is opened again. A connection waited for
// while the program stood still would hold it for ten seconds.
constexpr int kUnderTenSeconds = 5000;

TEST(LineConnect, AServerThatDoesNotAnswerHoldsNothingUpAndF10EndsAtOnce)
{
    {
        SCOPED_TRACE("at the start");
        support::Loopback server;
        const int filler = silence(server);
        ASSERT_GE(filler, 0);
        TerminalRun run(Env{{"KOLTRA_COM1", server.wiring()}});
        EXPECT_TRUE(run.wait_for(kModeLine, kUnderTenSeconds)) << "the screen drawn while connecting: " << run.errors();
        EXPECT_TRUE(run.wait_for(title("COM1: connecting to 127.0.0.1:" + server.port), kUnderTenSeconds));
        run.type(kF10);
        EXPECT_EQ(run.wait_exit(kUnderTenSeconds), 0);
        ::close(filler);
    }
    {
        SCOPED_TRACE("the port opened again");
        support::Loopback server;
        TerminalRun run = toggling_run(server.wiring());
        const int first = ::accept(server.fd, nullptr, nullptr);
        ASSERT_GE(first, 0);
        ::close(first);
        ASSERT_TRUE(run.wait_for(title("COM1: the server closed the connection"))) << run.output();
        const int filler = silence(server);
        ASSERT_GE(filler, 0);
        const size_t mark = run.output().size();
        run.type("t");
        EXPECT_TRUE(run.wait_for(title("COM1: connecting to 127.0.0.1:" + server.port), kUnderTenSeconds, mark))
            << run.output().substr(mark);
        run.type(kF10);
        EXPECT_EQ(run.wait_exit(kUnderTenSeconds), 0);
        ::close(filler);
    }
}

}  // namespace
