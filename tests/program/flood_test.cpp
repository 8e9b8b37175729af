// A host that pays no heed to XOFF and sends as fast as it can: the program
// keeps drawing and answering keys, the receive ring holds at most 1024
// bytes and keeps the ones it holds in order, and every byte it had to drop
// is counted. KOLTRA_FLOOD_MIB sets the volume (1 MiB by default; CI runs
// 100), in memory and through a pseudo-terminal.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/koltra.h"
#include "ends/serial_end.h"
#include "harness/rig.h"
#include "machine.h"
#include "platform/pc.h"
#include "serial/comio.h"
#include "support/files.h"
#include "support/keys.h"
#include "support/setup_file.h"
#include "support/temp_dir.h"
#include "support/terminal_run.h"

namespace {

// The default settings with logging on.
support::SetupFile logging_on()
{
    support::SetupFile f;
    f.log = 1;
    return f;
}

// The host's text: numbered lines, some with renditions and cursor moves.
uint8_t flood_byte(uint64_t i)
{
    static const std::string line = "flood line: the quick brown fox \x1b[1mjumps\x1b[m over the lazy dog \x1b[K\r\n";
    return static_cast<uint8_t>(line[i % line.size()]);
}

const std::string kEnd = "\r\nEND OF FLOOD";

// Sends `total` bytes, `per_point` at each service point of the main loop
// whatever XOFF says, then the closing text only while the ring has room. It learns which
// of its bytes the ring dropped from the program's drop count right after
// each byte's interrupt.
class FloodHost : public pc::Line {
public:
    FloodHost(uint64_t total, int per_point) : total_(total), per_point_(per_point) {}

    void refill()
    {
        budget_ = per_point_;
        raise_attention();
    }
    bool flood_done() const { return next_ >= total_; }

    void transmit(uint8_t byte) override
    {
        if (byte == 0x13)
            ++xoffs;
        else if (byte != 0x11)
            keys.push_back({static_cast<char>(byte), next_});
    }
    // Nothing arrives before the port is open (its interrupt request
    // unmasked): the opening throws away what the UART held.
    void start() { open_ = true; }
    // Each byte is made as the UART asks for it.
    bool more() override
    {
        if (!open_)
            return false;
        note_drop();
        if (next_ < total_) {
            if (budget_ <= 0)
                return false;
            --budget_;
            byte_ = flood_byte(next_++);
        } else if (end_ < kEnd.size() && koltra::ttchk() < 512) {
            ++next_;
            byte_ = static_cast<uint8_t>(kEnd[end_++]);
        } else {
            return false;
        }
        lost_before_ = koltra::ttlost();
        offer(&byte_, &byte_ + 1);
        return true;
    }

    // Runs of dropped flood bytes: [first, last).
    std::vector<std::pair<uint64_t, uint64_t>> dropped;
    struct Key {
        char byte;
        uint64_t at;  // flood bytes sent when it arrived
    };
    std::vector<Key> keys;
    int xoffs = 0;

private:
    void note_drop()
    {
        if (next_ == 0 || koltra::ttlost() == lost_before_)
            return;
        lost_before_ = koltra::ttlost();
        const uint64_t i = next_ - 1;
        if (!dropped.empty() && dropped.back().second == i)
            ++dropped.back().second;
        else
            dropped.push_back({i, i + 1});
    }

    const uint64_t total_;
    const int per_point_;
    int budget_ = 0;
    uint64_t next_ = 0;
    size_t end_ = 0;
    unsigned long lost_before_ = 0;
    bool open_ = false;
    uint8_t byte_ = 0;
};

// Refills the host at every service point of the main loop, checks the ring's count there,
// presses a key whenever the keyboard buffer is empty, and F10 once the
// host has sent everything and the program has drawn it.
class FloodWorld : public pc::World {
public:
    explicit FloodWorld(FloodHost& host) : host_(host) {}
    void on_tick(pc::Machine& m) override
    {
        // Not inside the receive handler: a refill there would let the
        // whole flood in at one service point.
        if (!m.in_handler())
            host_.refill();
        if ((m.pic.mask() & 0x10) == 0)
            host_.start();
        const int count = koltra::ttchk();
        if (count < 0 || count > 1024)
            bad_count = count;
        if (!host_.flood_done() && m.keyboard.empty() && ++ticks_ % 4096 == 0) {
            m.keyboard.push(0x1E61);  // 'a'
            ++pressed;
        }
    }
    void idle(pc::Machine& m) override
    {
        if (host_.flood_done() && koltra::ttchk() == 0 && !host_.has_byte())
            m.keyboard.push(0x4400);
    }
    uint64_t now_ms() override { return 0; }
    void delay(pc::Machine& m, unsigned) override { m.wait_point(); }

    int bad_count = 0;
    int pressed = 0;

private:
    FloodHost& host_;
    uint64_t ticks_ = 0;
};

uint64_t flood_bytes()
{
    const char* v = std::getenv("KOLTRA_FLOOD_MIB");
    return (v ? std::strtoull(v, nullptr, 10) : 1) << 20;
}

TEST(Flood, HostIgnoringXoffLosesOnlyCountedBytesAndTheTerminalKeepsWorking)
{
    harness::Setup setup;
    setup.files.push_back({"KOLTRA.SET", logging_on().bytes()});
    harness::isolated(setup, [](harness::Rig& rig) {
        const uint64_t total = flood_bytes();
        FloodHost host(total, 3);
        FloodWorld world(host);
        const support::RunningMachine running(rig.machine, world, &host);
        int status = -1;
        try {
            status = koltra_main();
        } catch (const pc::ProgramExit& e) {
            status = e.status;
        }
        rig.machine.disk.close_all();
        EXPECT_EQ(status, 0);
        EXPECT_EQ(world.bad_count, 0) << "the ring's count left 0 to 1024";

        // Every byte was either taken, in order, or dropped and counted.
        uint64_t lost = 0;
        for (const auto& d : host.dropped)
            lost += d.second - d.first;
        EXPECT_GT(lost, 0u);
        EXPECT_EQ(lost, koltra::ttlost());
        const std::string log = support::read_file(rig.machine.disk.path("KOLTRA.LOG"));
        EXPECT_EQ(log.size(), total - lost + kEnd.size());
        size_t at = 0, run = 0;
        for (uint64_t i = 0; i < total; ++i) {
            if (run < host.dropped.size() && i == host.dropped[run].first) {
                i = host.dropped[run++].second - 1;
                continue;
            }
            if (at >= log.size() || static_cast<uint8_t>(log[at]) != flood_byte(i)) {
                ADD_FAILURE() << "flood byte " << i << " out of order or changed in the log at " << at;
                break;
            }
            ++at;
        }
        EXPECT_TRUE(log.compare(at, std::string::npos, kEnd) == 0) << "the log ends in " << log.substr(log.size() - 40);

        // Keys were answered while the flood went on, each one once.
        ASSERT_GT(world.pressed, 0);
        ASSERT_EQ(static_cast<int>(host.keys.size()), world.pressed);
        for (const auto& k : host.keys)
            EXPECT_EQ(k.byte, 'a');
        EXPECT_LT(host.keys.back().at, total);
        EXPECT_GE(host.xoffs, 1);

        // And it drew to the end: the closing text is on the screen.
        bool shown = false;
        for (int r = 1; r <= 24; ++r)
            shown = shown || rig.machine.display.row_text(r).find("END OF FLOOD") != std::string::npos;
        EXPECT_TRUE(shown);
    });
}

// A host that has more to send than the ring holds and stops at XOFF, as
// the real lines do for their hosts.
class EndlessHost : public pc::Line {
public:
    void transmit(uint8_t byte) override
    {
        if (byte == 0x13) {
            stopped = true;
            withhold();
        } else if (byte == 0x11) {
            stopped = false;
        }
    }
    bool more() override
    {
        if (stopped || taken >= (1u << 20))
            return false;
        byte_ = static_cast<uint8_t>('a' + taken++ % 26);
        offer(&byte_, &byte_ + 1);
        return true;
    }
    unsigned taken = 0;
    bool stopped = false;

private:
    uint8_t byte_ = 0;
};

// A key read with a key waiting once ran a wait point, which took an endless
// host's bytes into the ring beyond what it holds; a delay took them all the
// same way. A waiting key is read without a wait, and a wait takes bytes
// only until the program's XOFF stops the host.
TEST(Flood, WaitsDuringAFloodStopAtTheXoffAndDropNothing)
{
    harness::isolated({}, [](harness::Rig& rig) {
        EndlessHost host;
        rig.machine.com1.attach(&host);
        koltra::TTInit();
        koltra::ttopen();
        rig.machine.keyboard.push(0x1E61);
        EXPECT_EQ(bioskey(0), 0x1E61);
        EXPECT_LE(host.taken, 1u);  // at most the byte of one service point
        delay(5);
        EXPECT_GT(host.taken, 0u);
        EXPECT_TRUE(host.stopped);
        EXPECT_LE(host.taken, 1024u);
        EXPECT_EQ(koltra::ttlost(), 0u);
    });
}

long file_size(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return in ? static_cast<long>(in.tellg()) : -1;
}

// The same through the koltra binary on a pseudo-terminal: a host whose
// line discipline ignores XOFF floods the line while it reads what it is
// sent, and a line typed meanwhile reaches it. The line itself hands the
// program nothing from its XOFF to its XON, so nothing is dropped and
// nothing is reported on stderr; the two bytes are the line's own and never
// reach the host, which would take them for keys (Ctrl-S, Ctrl-Q).
TEST(Flood, PtyHostIgnoringXoffLosesNothingAndHearsTheKeys)
{
    const support::TempDir dir;
    const std::string heard = dir / "heard";
    support::TerminalRun run(support::Env{
        {"KOLTRA_COM1", "exec:stty -ixon -ixoff -icanon; (yes flood-line | head -c " + std::to_string(flood_bytes()) +
                            "; echo; echo ALL-SENT) & head -c 3 > " + heard + "; wait; sleep 30"}});
    ASSERT_TRUE(run.wait_for("flood-line", 10000));
    run.type("abc");
    EXPECT_TRUE(run.wait_for("ALL-SENT", 120000));
    // The host has all three bytes once its reader has ended.
    for (int i = 0; i < 100 && file_size(heard) < 3; ++i)
        run.wait_for("never", 50);
    run.type(support::keys::kF10);
    EXPECT_EQ(run.wait_exit(), 0);
    std::ifstream in(heard);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "abc");
    EXPECT_EQ(run.errors().find("dropped"), std::string::npos) << run.errors();
}

// A host that neither honours XOFF nor reads what it is sent: its input
// fills up, and what the program sends waits in the line while the program
// goes on taking the flood, so the flood ends and F10 ends koltra.
TEST(Flood, PtyHostThatNeitherStopsNorReadsCannotHoldTheTerminal)
{
    support::TerminalRun run(support::Env{
        {"KOLTRA_COM1", "exec:stty -icanon -echo -ixon; yes flood-line | head -c 67108864; echo; echo ALL-SENT; sleep 30"}});
    ASSERT_TRUE(run.wait_for("flood-line", 10000));
    EXPECT_TRUE(run.wait_for("ALL-SENT", 60000));
    run.type(support::keys::kF10);
    EXPECT_EQ(run.wait_exit(), 0);
}

}  // namespace
