// The serial port driver against the virtual PC's 8250 and 8259: what the
// registers see when the port opens and closes, and how the receive ring
// paces the host with XOFF and XON.
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/rig.h"
#include "harness/scenario.h"
#include "keyboard/keyio.h"
#include "serial/comio.h"

namespace {

using harness::Rig;
using pc::RegisterAccess;

void settings(uint16_t p, uint16_t rate, const char* par, uint16_t data, uint16_t stop)
{
    koltra::port = p;
    koltra::speed = rate;
    std::strcpy(koltra::parity, par);
    koltra::databits = data;
    koltra::stopbits = stop;
}

std::string pattern(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s.push_back(static_cast<char>(i % 251));
    return s;
}

TEST(Comio, DefaultsOpenCom1At2400EightNoneOne)
{
    harness::isolated({}, [](Rig& rig) {
        koltra::TTInit();
        EXPECT_EQ(koltra::ttopen(), 0);
        EXPECT_EQ(rig.machine.com1.divisor(), 48);
        EXPECT_EQ(rig.machine.com1.lcr(), 0x03);
        EXPECT_EQ(rig.machine.com1.mcr(), 0x0B);
        EXPECT_EQ(rig.machine.com1.ier(), 0x01);
        EXPECT_TRUE(rig.line[0].dtr());
        EXPECT_TRUE(rig.line[0].rts());
    });
}

TEST(Comio, OpenWritesTheRegistersInOrder)
{
    harness::isolated({}, [](Rig& rig) {
        koltra::TTInit();
        koltra::ttopen();
        const std::vector<RegisterAccess> expected = {
            {3, false, 0x00, false},  // LCR read and kept
            {3, true, 0x80, false},   // DLAB on
            {0, true, 0x30, true},    // DLL
            {1, true, 0x00, true},    // DLM
            {3, true, 0x00, true},    // kept LCR back
            {3, true, 0x03, false},   // line format, DLAB off
            {4, true, 0x0B, false},   // DTR, RTS, OUT2
            {0, false, 0x00, false},  // RBR read and discarded
            {1, true, 0x01, false},   // received-data interrupt only
        };
        EXPECT_EQ(rig.machine.com1.accesses(), expected);
    });
}

TEST(Comio, LineControlFromSettings)
{
    struct Case {
        const char* parity;
        uint16_t data, stop;
        uint8_t lcr;
    };
    const Case cases[] = {
        {"NONE", 8, 1, 0x03}, {"EVEN", 7, 2, 0x1E}, {"ODD", 8, 1, 0x0B}, {"EVEN", 7, 1, 0x1A},
        {"NONE", 5, 2, 0x04},  // STB with five data bits: 1.5 stop bits
        {"NONE", 6, 1, 0x01}, {"even", 8, 1, 0x03},  // parity names are case-sensitive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.parity) + " " + std::to_string(c.data) + " " + std::to_string(c.stop));
        harness::isolated({}, [&](Rig& rig) {
            settings(1, 9600, c.parity, c.data, c.stop);
            koltra::ttopen();
            EXPECT_EQ(rig.machine.com1.lcr(), c.lcr);
            EXPECT_EQ(rig.machine.com1.divisor(), 12);
        });
    }
}

TEST(Comio, DivisorTable)
{
    const std::pair<uint16_t, uint16_t> rates[] = {
        {50, 2304}, {75, 1536}, {110, 1047}, {150, 768},  {300, 384}, {600, 192},   {1200, 96},
        {1800, 64}, {2000, 58}, {2400, 48},  {4800, 24},  {9600, 12}, {19200, 6},   {38400, 3},
    };
    harness::isolated({}, [&](Rig& rig) {
        for (auto [rate, divisor] : rates) {
            settings(1, rate, "NONE", 8, 1);
            koltra::ttopen();
            EXPECT_EQ(rig.machine.com1.divisor(), divisor) << rate;
            koltra::ttclose();
        }
    });
}

TEST(Comio, UnknownRateKeepsTheDivisorTheUartHeld)
{
    harness::isolated({}, [](Rig& rig) {
        settings(1, 9600, "NONE", 8, 1);
        koltra::ttopen();
        koltra::ttclose();
        koltra::speed = 134;
        EXPECT_EQ(koltra::ttopen(), 0);
        EXPECT_EQ(rig.machine.com1.divisor(), 12);
        EXPECT_EQ(rig.machine.com1.lcr(), 0x03);
    });
}

TEST(Comio, OpenAndCloseUnmaskAndMaskThePortsIrqAndRestoreTheVector)
{
    struct Case {
        uint16_t port;
        int vector;
        uint8_t open_mask;
    };
    for (const Case& c : {Case{1, 0x0C, 0xB8 & 0xEF}, Case{2, 0x0B, 0xB8 & 0xF7}}) {
        SCOPED_TRACE(c.port);
        harness::isolated({}, [&](Rig& rig) {
            const InterruptHandler before = rig.machine.vector(c.vector);
            settings(c.port, 2400, "NONE", 8, 1);
            koltra::ttopen();
            EXPECT_EQ(rig.machine.pic.mask(), c.open_mask);
            EXPECT_NE(rig.machine.vector(c.vector), before);
            koltra::ttclose();
            EXPECT_EQ(rig.machine.pic.mask(), 0xB8);
            EXPECT_EQ(rig.machine.vector(c.vector), before);
        });
    }
}

TEST(Comio, SecondOpenAppliesNothing)
{
    harness::isolated({}, [](Rig& rig) {
        koltra::TTInit();
        koltra::ttopen();
        rig.machine.com1.clear_accesses();
        koltra::speed = 9600;
        EXPECT_EQ(koltra::ttopen(), 0);
        EXPECT_TRUE(rig.machine.com1.accesses().empty());
        EXPECT_EQ(rig.machine.com1.divisor(), 48);
    });
}

TEST(Comio, PortThreeIsRefusedAndTouchesNothing)
{
    harness::isolated({}, [](Rig& rig) {
        settings(3, 2400, "NONE", 8, 1);
        EXPECT_EQ(koltra::ttopen(), -1);
        EXPECT_EQ(koltra::ttclose(), 0);
        EXPECT_EQ(rig.machine.pic.mask(), 0xB8);
        // With no port ever opened there is nothing to send to: no hang.
        koltra::ttoc('x');
        EXPECT_TRUE(rig.machine.com1.accesses().empty());
        EXPECT_TRUE(rig.machine.com2.accesses().empty());
        EXPECT_EQ(koltra::ttchk(), 0);
    });
}

TEST(Comio, ReceivedBytesComeBackSignedAndPeekable)
{
    harness::isolated({}, [](Rig& rig) {
        koltra::TTInit();
        koltra::ttopen();
        EXPECT_EQ(koltra::ttpeek(), 0);  // empty ring
        rig.line[0].send(std::string("\xE9\0A", 3));
        enable();
        EXPECT_EQ(koltra::ttchk(), 3);
        EXPECT_EQ(koltra::ttpeek(), -23);
        EXPECT_EQ(koltra::ttinc(), -23);
        EXPECT_EQ(koltra::ttpeek(), 0);  // a received NUL
        EXPECT_EQ(koltra::ttinc(), 0);
        EXPECT_EQ(koltra::ttinc(), 'A');
        EXPECT_EQ(koltra::ttchk(), 0);
    });
}

TEST(Comio, XoffOnceAfterThe769thByte)
{
    harness::isolated({}, [](Rig& rig) {
        koltra::TTInit();
        koltra::ttopen();
        rig.line[0].send(pattern(1000));
        enable();
        // The host honours XOFF: it stopped right after the 769th byte.
        EXPECT_EQ(rig.line[0].received(), "\x13");
        EXPECT_EQ(koltra::ttchk(), 769);
        EXPECT_EQ(rig.line[0].pending(), 231u);
    });
}

TEST(Comio, HostIgnoringXoffGetsOneXoffAndCannotOverrunTheRing)
{
    harness::Setup setup;
    setup.ignores_xoff[0] = true;
    harness::isolated(setup, [](Rig& rig) {
        koltra::TTInit();
        koltra::ttopen();
        rig.line[0].send(pattern(1100));
        enable();
        EXPECT_EQ(rig.line[0].received(), "\x13");
        EXPECT_EQ(koltra::ttchk(), 1024);
        EXPECT_EQ(koltra::ttlost(), 76u);
        // The 1024 kept are the oldest ones, intact and in order.
        const std::string sent = pattern(1024);
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ(static_cast<char>(koltra::ttinc()), sent[i]) << i;
    });
}

TEST(Comio, XonFromTheTtincEnteredWith255Unread)
{
    harness::isolated({}, [](Rig& rig) {
        koltra::TTInit();
        koltra::ttopen();
        const std::string sent = pattern(3000);
        rig.line[0].send(sent);
        enable();
        std::string got;
        while (koltra::ttchk() > 255) {
            got.push_back(static_cast<char>(koltra::ttinc()));
            ASSERT_EQ(rig.line[0].received(), "\x13");
        }
        got.push_back(static_cast<char>(koltra::ttinc()));
        // XON went out first; the host resumed at once and filled the ring
        // again while that call ran, up to the next XOFF.
        EXPECT_EQ(rig.line[0].received().substr(0, 2), "\x13\x11");
        // Everything arrives once, in order, across the ring's wrap-around.
        while (koltra::ttchk() > 0)
            got.push_back(static_cast<char>(koltra::ttinc()));
        EXPECT_EQ(got, sent);
        EXPECT_EQ(koltra::ttlost(), 0u);
    });
}

TEST(Comio, ReopeningDiscardsUnreadBytesAndReleasesAHeldHost)
{
    harness::isolated({}, [](Rig& rig) {
        koltra::TTInit();
        koltra::ttopen();
        rig.line[0].send(pattern(800));
        enable();
        ASSERT_EQ(rig.line[0].received(), "\x13");
        koltra::ttclose();
        koltra::ttopen();
        // XON went out at the reopening, so the host sends again into the
        // emptied ring.
        EXPECT_EQ(rig.line[0].received(), "\x13\x11");
        enable();
        EXPECT_EQ(koltra::ttchk(), 31);
        EXPECT_EQ(koltra::ttinc(), pattern(800)[769]);
    });
}

TEST(Comio, FlushSendsOwedXonAndEmptiesTheRing)
{
    harness::isolated({}, [](Rig& rig) {
        koltra::TTInit();
        koltra::ttopen();
        rig.line[0].send(pattern(769));
        enable();
        koltra::ttflui();
        EXPECT_EQ(rig.line[0].received(), "\x13\x11");
        EXPECT_EQ(koltra::ttchk(), 0);
    });
}

TEST(Comio, SwitchingToCom2LeavesCom1Raised)
{
    harness::isolated({}, [](Rig& rig) {
        koltra::TTInit();
        koltra::ttopen();
        koltra::ttclose();
        koltra::port = 2;
        koltra::ttopen();
        EXPECT_EQ(rig.machine.com1.mcr(), 0x0B);
        EXPECT_EQ(rig.machine.com1.ier(), 0x01);
        EXPECT_TRUE(rig.line[0].dtr() && rig.line[0].rts());
        EXPECT_EQ(rig.machine.com2.mcr(), 0x0B);
        EXPECT_EQ(rig.machine.pic.mask(), (0xB8 | 0x10) & 0xF7);
        rig.line[1].send("B");
        rig.line[0].send("A");
        enable();
        EXPECT_EQ(koltra::ttchk(), 1);
        EXPECT_EQ(koltra::ttinc(), 'B');
        koltra::ttoc('k');
        EXPECT_EQ(rig.line[1].received(), "k");
        EXPECT_EQ(rig.line[0].received(), "");
    });
}

// A host line whose transmitter is busy for the first few LSR reads; its
// bytes start to arrive while the transmitter is busy.
class BusyLine : public pc::MemoryLine {
public:
    BusyLine() { hold(true); }
    int busy_reads = 0;
    bool arriving = false;
    bool ready_to_transmit() override
    {
        if (busy_reads > 0 && !arriving) {
            arriving = true;
            hold(false);  // raises the machine's flag, as every end that gets bytes
        }
        return busy_reads-- <= 0;
    }
};

TEST(Comio, HandlerDoesNotSendWhileTheMainLoopWaitsForTheTransmitter)
{
    // Bytes that arrive while the main loop waits for THRE are taken only
    // after its byte is in THR, so the handler's XOFF cannot be written
    // between the main loop's wait and its write.
    harness::isolated({}, [](Rig& rig) {
        BusyLine line;
        rig.machine.com1.attach(&line);
        koltra::TTInit();
        koltra::ttopen();
        line.busy_reads = 5;
        line.send(pattern(800));
        koltra::ttoc('q');
        EXPECT_EQ(line.received(), "q\x13");
        EXPECT_TRUE(rig.machine.interrupts_enabled());
        EXPECT_EQ(koltra::ttchk(), 769);
    });
}

// A host that notes which of the XOFF and XON bytes it gets the machine
// told it were the program's pacing, and which were keys.
class PacedLine : public pc::MemoryLine {
public:
    void transmit(uint8_t byte) override
    {
        if (byte == 0x13 || byte == 0x11)
            flow += byte == 0x13 ? "^S " : "^Q ";
        MemoryLine::transmit(byte);
    }
    void pace(bool stop) override
    {
        flow += stop ? "XOFF " : "XON ";
        MemoryLine::transmit(stop ? 0x13 : 0x11);
    }
    std::string flow;
};

// The handler's XOFF, the XON that ends its hold and the XON of a reopening
// are the program's pacing; a Ctrl-Q or Ctrl-S typed is a key, also while the
// host is held, and the hold still ends at the program's own XON.
TEST(Comio, PacingIsToldFromTypedXonXoffEvenWhileTheHostIsHeld)
{
    harness::isolated({}, [](Rig& rig) {
        PacedLine line;
        rig.machine.com1.attach(&line);
        koltra::TTInit();
        koltra::ttopen();
        line.send(pattern(800));
        enable();
        EXPECT_EQ(line.flow, "XOFF ");
        rig.machine.keyboard.push(0x1011);  // Ctrl-Q
        koltra::DoKey();
        rig.machine.keyboard.push(0x1F13);  // Ctrl-S
        koltra::DoKey();
        EXPECT_EQ(line.flow, "XOFF ^Q ^S ");
        while (koltra::ttchk() > 255)
            koltra::ttinc();
        koltra::ttinc();
        EXPECT_EQ(line.flow, "XOFF ^Q ^S XON ");
        line.send(pattern(1000));
        enable();
        koltra::ttclose();
        koltra::ttopen();
        EXPECT_EQ(line.flow, "XOFF ^Q ^S XON XOFF XON ");
    });
}

TEST(Comio, ByteArrivingWhileClosedIsThrownAwayByTheReopening)
{
    // The UART keeps its receive interrupt enabled after ttclose, so the
    // byte raises IRQ4 while it is masked; the reopening reads RBR before
    // it unmasks the line.
    harness::isolated({}, [](Rig& rig) {
        koltra::TTInit();
        koltra::ttopen();
        koltra::ttclose();
        rig.line[0].send("Z");
        enable();
        koltra::ttopen();
        enable();
        EXPECT_EQ(koltra::ttchk(), 0);
        rig.line[0].send("Y");
        enable();
        ASSERT_EQ(koltra::ttchk(), 1);
        EXPECT_EQ(koltra::ttinc(), 'Y');
    });
}

TEST(Comio, TtincWaitsForTheByteOnEveryKindOfLine)
{
    // ttinc entered with nothing unread waits until a byte is there.
    const struct {
        const char* name;
        bool sent_before;  // on the wire already, or sent by the host later
    } cases[] = {
        {"waiting", true},
        {"later", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        harness::Scenario scenario;
        if (!c.sent_before)
            scenario.host("Q");
        const auto out = scenario.run([&] {
            ::alarm(10);  // a wait that never ends fails the test instead of hanging it
            koltra::TTInit();
            koltra::ttopen();
            if (c.sent_before)
                static_cast<pc::MemoryLine*>(pc::Machine::current().com1.end())->send("Q");
            const int got = koltra::ttinc();
            ::alarm(0);
            return got;
        });
        EXPECT_FALSE(out.crashed);
        EXPECT_EQ(out.status, 'Q');
    }
}

}  // namespace
