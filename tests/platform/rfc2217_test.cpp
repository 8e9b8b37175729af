// A terminal server's serial port that follows the line (RFC 2217,
// COM-PORT-OPTION): the commands a telnet line sends, the answers the
// filter reads, and Debian's ser2net in front of a pseudo-terminal, whose
// settings must be those the UART asked for.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lines/telnet_filter.h"
#include "lines/telnet_line.h"
#include "support/line_loop.h"
#include "support/loopback.h"
#include "support/ser2net.h"

namespace {

using Clock = std::chrono::steady_clock;

enum { IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240, COM_PORT = 44 };

std::string bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int c : b)
        s.push_back(static_cast<char>(c));
    return s;
}

// One COM-PORT-OPTION command as koltra sends it.
std::string command(std::initializer_list<int> body)
{
    return bytes({IAC, SB, COM_PORT}) + bytes(body) + bytes({IAC, SE});
}

// Runs the line as the world's poll loop does until `done` holds or `ms`
// have passed; what reached the UART is dropped.
bool pump(pc::FdLine& line, const std::function<bool()>& done, int ms = 3000)
{
    return support::run_line(line, [](uint8_t) {}, done, ms);
}

// What the server has received, read without waiting.
std::string take(int peer)
{
    std::string got;
    char buf[1024];
    ssize_t n;
    while ((n = ::recv(peer, buf, sizeof buf, MSG_DONTWAIT)) > 0)
        got.append(buf, static_cast<size_t>(n));
    return got;
}

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

TEST(TelnetFilter, ReadsTheComPortAnswersAndStillDropsThem)
{
    const struct {
        const char* what;
        std::string read;
        pc::RemotePort port;
        std::string passed;
    } cases[] = {
        {"the rate", std::string("a") + command({101, 0, 0, 0x25, 0x80}) + "b", {9600, 0, 0, 0}, "ab"},
        {"a rate with 0xFF escaped", command({101, 0, 0, IAC, IAC, 0}), {0xFF00, 0, 0, 0}, ""},
        {"the format", command({102, 7}) + command({103, 3}) + command({104, 2}), {0, 7, 3, 2}, ""},
        {"koltra's own commands are no answers", command({1, 0, 0, 0x25, 0x80}) + command({2, 7}), {}, ""},
        {"another option's", bytes({IAC, SB, 24, 102, 7, IAC, SE}), {}, ""},
        {"too long for an answer", command({101, 0, 0, 0x25, 0x80, 0, 0, 0, 0}), {}, ""},
        {"cut short by a command", bytes({IAC, SB, COM_PORT, 102, 7, IAC, DO, 3}), {}, bytes({IAC, DO, 3})},
        {"a modem state", command({107, 0xB0}), {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pc::TelnetFilter f;
        std::vector<uint8_t> out(c.read.size() + 1);
        const size_t n = f.strip(reinterpret_cast<const uint8_t*>(c.read.data()), c.read.size(), out.data());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), n), c.passed);
        EXPECT_EQ(f.remote_port(), c.port);
        EXPECT_FALSE(f.compressing());
    }
}

// A telnet line with its port open, the server's end, and what the line
// sent before the server answered.
struct ComPortServer {
    explicit ComPortServer(const pc::SpeedOptions& speed = {})
        : line(pc::TelnetLine::connect("127.0.0.1", l.port, speed))
    {
        peer = ::accept(l.fd, nullptr, nullptr);
        line->flush();
        opening = read_for(200);
    }
    ~ComPortServer() { ::close(peer); }
    void say(const std::string& s)
    {
        [[maybe_unused]] ssize_t n = ::write(peer, s.data(), s.size());
        pump(*line, [] { return false; }, 50);
    }
    // What the line sends within `ms`.
    std::string read_for(int ms = 50)
    {
        pump(*line, [] { return false; }, ms);
        line->flush();
        return take(peer);
    }
    support::Loopback l;
    std::unique_ptr<pc::TelnetLine> line;
    int peer = -1;
    std::string opening;
};

TEST(Telnet, AServerThatAgreesToTheComPortOptionIsToldTheLineAsItChanges)
{
    ComPortServer server(pc::SpeedOptions{115200, 115200});
    auto& line = *server.line;
    EXPECT_TRUE(contains(server.opening, bytes({IAC, WILL, COM_PORT}))) << "asked for at once";
    // Before the server agrees nothing goes; then the line as the program set it.
    line.line_settings({48, 8, 'N', 1, false});
    line.modem_control(true, true);
    EXPECT_EQ(server.read_for(), "");
    server.say(bytes({IAC, DO, COM_PORT}));
    EXPECT_TRUE(line.com_port());
    EXPECT_EQ(server.read_for(), command({5, 1}) + command({1, 0, 0, 0x09, 0x60}) + command({2, 8}) +
                                     command({3, 1}) + command({4, 1}) + command({5, 8}) + command({5, 11}));

    const struct {
        const char* what;
        std::function<void()> change;
        std::string sent;
    } cases[] = {
        {"the same line again", [&] { line.line_settings({48, 8, 'N', 1, false}); }, ""},
        {"9600 7E2", [&] { line.line_settings({12, 7, 'E', 2, false}); },
         command({1, 0, 0, 0x25, 0x80}) + command({2, 7}) + command({3, 3}) + command({4, 2})},
        {"2000, as a local device gets it", [&] { line.line_settings({58, 7, 'E', 2, false}); },
         command({1, 0, 0, 0x07, 0xD0})},
        {"38400 with spd_vhi", [&] { line.line_settings({3, 7, 'E', 2, false}); }, command({1, 0, 1, 0xC2, 0x00})},
        {"5 data bits, 1.5 stop bits, mark parity", [&] { line.line_settings({3, 5, 'M', 2, false}); },
         command({2, 5}) + command({3, 4}) + command({4, 3})},
        {"the line control's break", [&] { line.line_settings({3, 5, 'M', 2, true}); }, command({5, 5})},
        {"its end", [&] { line.line_settings({3, 5, 'M', 2, false}); }, command({5, 6})},
        {"a break asked for apart", [&] { EXPECT_TRUE(line.set_break(true)); }, command({5, 5})},
        {"and ended", [&] { EXPECT_TRUE(line.set_break(false)); }, command({5, 6})},
        {"DTR dropped", [&] { line.modem_control(false, true); }, command({5, 9})},
        {"RTS dropped", [&] { line.modem_control(false, false); }, command({5, 12})},
        {"the same modem lines again", [&] { line.modem_control(false, false); }, ""},
        {"both raised", [&] { line.modem_control(true, true); }, command({5, 8}) + command({5, 11})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_EQ(server.read_for(), c.sent);
    }
    // The server's answers are read, and are no data.
    server.say(command({101, 0, 1, 0xC2, 0x00}) + "x");
    EXPECT_TRUE(pump(line, [&] { return line.remote_port().rate == 115200; }));
    EXPECT_EQ(line.held_note(), "115200 bit/s 5M2") << "what the server has not answered counts as told";
    // A port that keeps 8 data bits is shown so beside what it was told.
    server.say(command({102, 8}));
    EXPECT_TRUE(pump(line, [&] { return line.remote_port().data_bits == 8; }));
    EXPECT_EQ(line.held_note(), "115200 bit/s 8M2 (asked 115200 bit/s 5M2)");
}

TEST(Telnet, AServerThatRefusesTheComPortOptionIsAPlainTelnetLine)
{
    ComPortServer server;
    auto& line = *server.line;
    server.say(bytes({IAC, DONT, COM_PORT}));
    line.line_settings({12, 7, 'E', 2, false});
    line.modem_control(true, true);
    EXPECT_FALSE(line.com_port());
    EXPECT_FALSE(line.set_break(true));
    EXPECT_EQ(server.read_for(), "") << "nothing of the serial port";
    // Agreed later after all: told the whole line then.
    server.say(bytes({IAC, DO, COM_PORT}));
    EXPECT_TRUE(contains(server.read_for(), command({1, 0, 0, 0x25, 0x80})));
}

struct Ser2netPort : testing::Test {
    void SetUp() override
    {
        if (!server.ok)
            GTEST_SKIP() << server.why;
    }
    support::Ser2net server;
};

TEST_F(Ser2netPort, FollowsTheLineSettingsAndTheModemLines)
{
    auto line = pc::TelnetLine::connect("127.0.0.1", server.port, pc::SpeedOptions{115200, 115200});
    line->modem_control(true, true);
    ASSERT_TRUE(pump(*line, [&] { return line->com_port(); })) << "ser2net agrees to COM-PORT-OPTION";
    const struct {
        pc::LineSettings line;
        unsigned rate;
        int data_bits;
        bool two_stop_bits;
        std::string note;
    } cases[] = {
        {{48, 8, 'N', 1, false}, 2400, 8, false, "2400 bit/s 8N1"},
        {{12, 7, 'E', 2, false}, 9600, 7, true, "9600 bit/s 7E2"},
        {{3, 8, 'N', 1, false}, 115200, 8, false, "115200 bit/s 8N1"},  // 38400 with spd_vhi
        {{96, 8, 'O', 1, false}, 1200, 8, false, "1200 bit/s 8O1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        line->line_settings(c.line);
        EXPECT_TRUE(pump(*line, [&] { return server.rate() == c.rate && line->remote_port().rate == c.rate; }))
            << "the pseudo-terminal holds " << server.rate() << ", ser2net says " << line->remote_port().rate;
        // A pseudo-terminal keeps 8 data bits without parity whatever it is
        // told; the stop bits show that the format was applied.
        EXPECT_EQ(server.two_stop_bits(), c.two_stop_bits);
        EXPECT_EQ(line->remote_port().data_bits, c.data_bits) << "ser2net's answer";
        EXPECT_EQ(line->held_note(), c.note) << "what the machine prompt shows";
    }
    // Modem lines and a break: a pseudo-terminal has neither, ser2net goes on.
    line->modem_control(false, false);
    EXPECT_TRUE(line->set_break(true));
    EXPECT_TRUE(line->set_break(false));
    line->line_settings({12, 8, 'N', 1, false});
    EXPECT_TRUE(pump(*line, [&] { return server.rate() == 9600; }));
    EXPECT_FALSE(line->quiet());
}

}  // namespace
