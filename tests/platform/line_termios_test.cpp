// The termios a serial device receives for the UART's line settings, and
// the modem control bits for MCR's DTR and RTS.
#include <asm/termbits.h>
#include <asm/termios.h>

#include <gtest/gtest.h>

#include "ends/line_termios.h"

namespace {

using pc::LineSettings;
using pc::SpeedOptions;

// The expected values are compared field by field after masking: baud against the CBAUD bits, rate
// against both speed members and format against the kFormat bits. The divisor 7 row expects BOTHER
// in baud and 16457 in rate, because no B constant names that speed.
struct Case {
    const char* name;
    LineSettings line;
    SpeedOptions speed;
    tcflag_t baud;      // the CBAUD field
    unsigned rate;      // c_ospeed and c_ispeed
    tcflag_t format;    // CSIZE | PARENB | PARODD | CMSPAR | CSTOPB
};

// Comparing through the whole mask makes a stray bit fail as well as a missing one: 7E2 must come
// out as CS7, PARENB and CSTOPB, and a PARODD left set would break the match.
constexpr tcflag_t kFormat = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;

// The rate is the baud base divided by the divisor, so 115200 / 12 gives 9600. The second speed
// option replaces a result of 38400 and no other, which is why divisor 3 becomes 57600 under
// spd_hi while divisor 12 stays at 9600.
TEST(LineTermios, SettingsGiveRateAndFormat)
{
    const SpeedOptions plain;
    const Case cases[] = {
        {"default 2400 8N1 (divisor 48)", {48, 8, 'N', 1, false}, plain, B2400, 2400, CS8},
        {"9600 7E2", {12, 7, 'E', 2, false}, plain, B9600, 9600, CS7 | PARENB | CSTOPB},
        {"odd parity, 5 bits", {12, 5, 'O', 1, false}, plain, B9600, 9600, CS5 | PARENB | PARODD},
        {"mark parity", {12, 7, 'M', 1, false}, plain, B9600, 9600, CS7 | PARENB | PARODD | CMSPAR},
        {"space parity", {12, 7, 'S', 1, false}, plain, B9600, 9600, CS7 | PARENB | CMSPAR},
        {"2000 baud: divisor 58 (1986 bit/s) has no constant", {58, 8, 'N', 1, false}, plain, BOTHER, 2000, CS8},
        {"110 baud: divisor 1047", {1047, 8, 'N', 1, false}, plain, B110, 110, CS8},
        {"divisor 7: 16457 bit/s as it is", {7, 8, 'N', 1, false}, plain, BOTHER, 16457, CS8},
        {"38400 as it is", {3, 8, 'N', 1, false}, plain, B38400, 38400, CS8},
        {"38400 with spd_hi", {3, 8, 'N', 1, false}, {115200, 57600}, B57600, 57600, CS8},
        {"38400 with spd_vhi", {3, 8, 'N', 1, false}, {115200, 115200}, B115200, 115200, CS8},
        {"38400 with spd_warp", {3, 8, 'N', 1, false}, {115200, 460800}, B460800, 460800, CS8},
        {"spd_vhi leaves 9600 alone", {12, 8, 'N', 1, false}, {115200, 115200}, B9600, 9600, CS8},
        {"baud_base 1000000, divisor 3", {3, 8, 'N', 1, false}, {1000000, 0}, BOTHER, 333333, CS8},
        {"baud_base 921600, divisor 8", {8, 8, 'N', 1, false}, {921600, 0}, B115200, 115200, CS8},
    };
    // The base is a cooked terminal without CREAD or CLOCAL, so the checks below prove that
    // line_termios turns echo, line editing and CR/LF translation off and adds those two flags
    // itself.
    termios2 base{};
    base.c_cflag = B9600 | CS8 | HUPCL;
    base.c_iflag = ICRNL | IXON;
    base.c_oflag = OPOST | ONLCR;
    base.c_lflag = ICANON | ECHO | ISIG;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const termios2 t = pc::line_termios(c.line, c.speed, base);
        EXPECT_EQ(t.c_cflag & CBAUD, c.baud);
        EXPECT_EQ(t.c_ospeed, c.rate);
        EXPECT_EQ(t.c_ispeed, c.rate);
        EXPECT_EQ(t.c_cflag & kFormat, c.format);
        EXPECT_TRUE(t.c_cflag & CREAD);
        EXPECT_TRUE(t.c_cflag & CLOCAL);
        // Raw both ways: the program does its own flow control and framing.
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    }
}

// A divisor whose exact rate is within 1% of a nominal rate runs at the
// nominal rate, and one just outside runs at its own.
TEST(LineTermios, ANominalRateIsTakenWithinOnePercentAndNoFurther)
{
    // The edges lie exactly at 1%: 9600 * 0.99 is 9504 and 9600 * 1.01 is 9696, both taken as
    // 9600, while 9503 and 9697 are kept.
    struct {
        unsigned baud_base;
        uint16_t divisor;
        unsigned rate;
    } const cases[] = {
        {9504, 1, 9600},  {9503, 1, 9503},     {9696, 1, 9600},      {9697, 1, 9697},
        {19008, 2, 9600}, {19006, 2, 9503},    {115200, 58, 2000},   {114048, 1, 115200},
        {114047, 1, 114047}, {116352, 1, 115200}, {116353, 1, 116353},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.baud_base << " / " << c.divisor);
        EXPECT_EQ(pc::line_rate(c.divisor, {c.baud_base, 0}), c.rate);
    }
}

// Divisor 0 gives no rate to compute, so both the CBAUD field and the speed come from the base.
// The format is still applied, and CS7 in the base becomes CS8.
TEST(LineTermios, UnprogrammedDivisorKeepsTheDevicesRate)
{
    termios2 base{};
    base.c_cflag = B19200 | CS7;
    base.c_ispeed = base.c_ospeed = 19200;
    const termios2 t = pc::line_termios({0, 8, 'N', 1, false}, {}, base);
    EXPECT_EQ(t.c_cflag & CBAUD, static_cast<tcflag_t>(B19200));
    EXPECT_EQ(t.c_ospeed, 19200u);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
}

// The first mask holds the lines to raise and the second those to drop. Each line is in exactly
// one of them, so a line that is off is named for dropping and not just left out.
TEST(LineTermios, ModemControlFollowsDtrAndRts)
{
    struct {
        bool dtr, rts;
        pc::ModemBits bits;
    } const cases[] = {
        {true, true, {TIOCM_DTR | TIOCM_RTS, 0}},
        {true, false, {TIOCM_DTR, TIOCM_RTS}},
        {false, true, {TIOCM_RTS, TIOCM_DTR}},
        {false, false, {0, TIOCM_DTR | TIOCM_RTS}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "DTR " << c.dtr << " RTS " << c.rts);
        EXPECT_EQ(pc::modem_bits(c.dtr, c.rts), c.bits);
    }
}

}  // namespace
