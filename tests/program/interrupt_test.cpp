// The UART and PIC models deliver a received byte through the installed
// vector only while the PIC line is unmasked, IER bit 0 and OUT2 are set and
// the processor's interrupt flag is set.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "harness/rig.h"

namespace {

int g_calls;
uint8_t g_byte;

void handler()
{
    ++g_calls;
    g_byte = inportb(0x3F8);
    outportb(0x20, 0x20);
}

struct Gate {
    const char* name;
    uint8_t pic_mask;
    uint8_t ier;
    uint8_t mcr;
    bool interrupts;
    bool delivered;
};

TEST(Interrupts, ReceivedByteReachesHandlerOnlyThroughEveryGate)
{
    const Gate gates[] = {
        {"all open", 0xEF, 0x01, 0x0B, true, true},
        {"IRQ4 masked", 0xFF, 0x01, 0x0B, true, false},
        {"IER bit 0 clear", 0xEF, 0x00, 0x0B, true, false},
        {"OUT2 clear", 0xEF, 0x01, 0x03, true, false},
        {"interrupts disabled", 0xEF, 0x01, 0x0B, false, false},
        {"loopback", 0xEF, 0x01, 0x1B, true, false},
    };
    for (const Gate& g : gates) {
        SCOPED_TRACE(g.name);
        harness::isolated({}, [&](harness::Rig& rig) {
            g_calls = 0;
            setvect(0x0C, handler);
            outportb(0x3FC, g.mcr);
            outportb(0x3F9, g.ier);
            outportb(0x21, g.pic_mask);
            if (!g.interrupts)
                disable();
            rig.line[0].send("Z");
            inportb(0x3FD);  // a service point
            EXPECT_EQ(g_calls, g.delivered ? 1 : 0);
            if (g.delivered)
                EXPECT_EQ(g_byte, 'Z');
            else
                EXPECT_EQ(rig.machine.interrupts_delivered(), 0u);
        });
    }
}

TEST(Interrupts, HeldRequestIsDeliveredOnceTheGateOpens)
{
    harness::isolated({}, [](harness::Rig& rig) {
        g_calls = 0;
        setvect(0x0C, handler);
        outportb(0x3FC, 0x0B);
        outportb(0x3F9, 0x01);
        disable();
        rig.line[0].send("AB");
        outportb(0x21, 0xA8);
        EXPECT_EQ(g_calls, 0);
        enable();
        EXPECT_EQ(g_calls, 2);  // the second byte followed once RBR was read
        EXPECT_EQ(g_byte, 'B');
    });
}

TEST(Interrupts, NextByteWaitsUntilRbrIsRead)
{
    // A handler that does not read RBR gets no further byte: nothing is
    // overwritten on the way from the wire.
    harness::isolated({}, [](harness::Rig& rig) {
        static int calls;
        calls = 0;
        setvect(0x0C, [] { ++calls; outportb(0x20, 0x20); });
        outportb(0x3FC, 0x0B);
        outportb(0x3F9, 0x01);
        outportb(0x21, 0xA8);
        rig.line[0].send("XYZ");
        inportb(0x3FD);
        inportb(0x3FD);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(rig.line[0].pending(), 2u);
        EXPECT_EQ(inportb(0x3F8), 'X');
        EXPECT_EQ(inportb(0x3FD) & 0x02, 0);  // no overrun
    });
}

TEST(Interrupts, RequestThatFellWhileMaskedIsNotDeliveredAtTheUnmask)
{
    // A byte arrives while IRQ4 is masked, which latches its request; if
    // RBR is read before the unmask, the line falls and the request is gone.
    const struct {
        const char* name;
        bool read_rbr;
        int delivered;
    } cases[] = {
        {"RBR read while masked", true, 0},
        {"RBR left unread", false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        harness::isolated({}, [&](harness::Rig& rig) {
            g_calls = 0;
            setvect(0x0C, handler);
            outportb(0x3FC, 0x0B);
            outportb(0x3F9, 0x01);
            outportb(0x21, 0xB8 | 0x10);
            rig.line[0].send("Z");
            inportb(0x3FD);  // a service point: the byte reaches RBR
            EXPECT_EQ(rig.machine.pic.requests() & 0x10, 0x10);
            if (c.read_rbr)
                inportb(0x3F8);
            outportb(0x21, 0xB8 & 0xEF);
            inportb(0x3FD);
            EXPECT_EQ(g_calls, c.delivered);
        });
    }
}

}  // namespace

TEST(Interrupts, ByteArrivingDuringTheHandlerIsDeliveredAfterItNeverInside)
{
    // The handler turns interrupts on again (as the driver's does) and the
    // host sends its next byte while the handler still runs: that byte is
    // not delivered inside the handler, and the next service point after
    // the handler delivers it with nothing else happening in between.
    harness::isolated({}, [](harness::Rig& rig) {
        static int depth, deepest, calls;
        static std::string got;
        static pc::MemoryLine* line;
        depth = deepest = calls = 0;
        got.clear();
        line = &rig.line[0];
        setvect(0x0C, [] {
            deepest = std::max(deepest, ++depth);
            got.push_back(static_cast<char>(inportb(0x3F8)));
            if (++calls == 1)
                line->send("B");
            enable();
            disable();
            outportb(0x20, 0x20);
            inportb(0x3FD);  // a service point after the end of interrupt
            --depth;
        });
        outportb(0x3FC, 0x0B);
        outportb(0x3F9, 0x01);
        outportb(0x21, 0xA8);
        line->send("A");
        inportb(0x3FD);
        EXPECT_EQ(got, "AB");
        EXPECT_EQ(deepest, 1);
        line->send("C");
        inportb(0x3FD);
        EXPECT_EQ(got, "ABC");
        EXPECT_EQ(deepest, 1);
    });
}

TEST(Interrupts, ByteAnotherHandlerLetsInIsNotLeftWaiting)
{
    // COM1's byte waits on its wire while COM1 has no receive interrupt;
    // COM2's handler turns it on. The byte then reaches COM1's handler by the
    // next service point, with no further event to bring it.
    harness::isolated({}, [](harness::Rig& rig) {
        static std::string got;
        got.clear();
        setvect(0x0C, [] {
            got.push_back(static_cast<char>(inportb(0x3F8)));
            outportb(0x20, 0x20);
        });
        setvect(0x0B, [] {
            got.push_back(static_cast<char>(inportb(0x2F8)));
            outportb(0x3F9, 0x01);  // COM1's receive interrupt on
            outportb(0x20, 0x20);
        });
        outportb(0x3FC, 0x0B);
        outportb(0x2FC, 0x0B);
        outportb(0x2F9, 0x01);
        outportb(0x21, 0xB8 & 0xE7);  // IRQ3 and IRQ4
        rig.line[0].send("1");
        inportb(0x2FD);
        EXPECT_EQ(got, "");
        rig.line[1].send("2");
        inportb(0x2FD);  // COM2's byte
        inportb(0x2FD);
        EXPECT_EQ(got, "21");
    });
}

// IIR names the enabled source of highest priority whose condition holds:
// line status, then received data, then THRE, then modem status; reading
// IIR while it names THRE clears that one. The chip runs in loopback, where
// its own transmitter and modem outputs make every condition.
TEST(Interrupts, IdentificationNamesTheHighestPriorityEnabledCondition)
{
    enum Kind { Write, Read };
    struct Access {
        const char* what;
        Kind kind;
        uint16_t port;
        uint8_t value;  // written, or expected from a read of IIR
    };
    const Access script[] = {
        {"loopback", Write, 0x3FC, 0x10},
        {"modem deltas cleared", Read, 0x3FE, 0},
        {"nothing enabled", Read, 0x3FA, 0x01},
        {"all sources enabled", Write, 0x3F9, 0x0F},
        {"THR is empty", Read, 0x3FA, 0x02},
        {"that read cleared it", Read, 0x3FA, 0x01},
        {"a byte looped back", Write, 0x3F8, 'a'},
        {"received data before THRE", Read, 0x3FA, 0x04},
        {"a second byte", Write, 0x3F8, 'b'},
        {"the overrun before received data", Read, 0x3FA, 0x06},
        {"LSR read", Read, 0x3FD, 0},
        {"the error is gone", Read, 0x3FA, 0x04},
        {"RBR read", Read, 0x3F8, 0},
        {"THRE again", Read, 0x3FA, 0x02},
        {"received data disabled", Write, 0x3F9, 0x0E},
        {"a third byte", Write, 0x3F8, 'c'},
        {"THRE, not the data", Read, 0x3FA, 0x02},
        {"and then nothing", Read, 0x3FA, 0x01},
        {"RTS, looped back to CTS", Write, 0x3FC, 0x12},
        {"a modem status delta", Read, 0x3FA, 0x00},
        {"MSR read", Read, 0x3FE, 0},
        {"nothing left", Read, 0x3FA, 0x01},
    };
    harness::isolated({}, [&](harness::Rig&) {
        for (const Access& a : script) {
            SCOPED_TRACE(a.what);
            if (a.kind == Write)
                outportb(a.port, a.value);
            else if (a.port == 0x3FA)
                EXPECT_EQ(inportb(a.port), a.value);
            else
                inportb(a.port);
        }
    });
}

namespace {

// The end of interrupt that names no level ends only the highest-priority
// level in service: a nested handler's EOI leaves the one it interrupted in
// service, and that one's EOI ends it.
TEST(Interrupts, AnEndOfInterruptEndsOnlyTheHighestLevelInService)
{
    pc::Pic pic;
    pic.write(pc::Pic::kMaskPort, 0x00);
    pic.set_line(1u << 4, true);
    ASSERT_EQ(pic.acknowledge(), pc::Pic::kVectorBase + 4);
    pic.set_line(1u << 3, true);
    ASSERT_EQ(pic.acknowledge(), pc::Pic::kVectorBase + 3) << "a higher level interrupts a lower one";
    pic.set_line(1u << 5, true);
    EXPECT_EQ(pic.pending_vector(), -1) << "a lower level waits while a higher one is in service";

    const struct {
        uint8_t in_service;
        int pending;
    } after_each_eoi[] = {{1u << 4, -1}, {0, pc::Pic::kVectorBase + 5}};
    for (const auto& step : after_each_eoi) {
        pic.write(pc::Pic::kCommandPort, pc::Pic::kEoi);
        EXPECT_EQ(pic.in_service(), step.in_service);
        EXPECT_EQ(pic.pending_vector(), step.pending);
    }
}

}  // namespace
