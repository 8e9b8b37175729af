// Serial port driver.
//
// Principles of operation. ttopen picks the port's registers and interrupt
// (coms), programs the divisor latch (dobaud), the line format and the modem
// lines, installs the receive handler and unmasks the port's interrupt
// request (serini). Every received byte interrupts; the handler serint moves
// it from RBR into the 1024-byte ring and sends XOFF once more than 768
// bytes are unread. The main loop takes bytes with ttchk and ttinc; ttinc
// sends XON when it is entered with fewer than 256 unread while XOFF is in
// force. Bytes go out one at a time by polling THRE (ttoc). ttclose masks
// the interrupt request again and puts the previous handler back (serrst);
// the UART itself is left as it is, DTR and RTS raised.
#include "serial/comio.h"

#include <cstring>

#include "platform/pc.h"
#include "settings/fileio.h"

namespace koltra {

uint16_t port;
uint16_t speed;
char parity[5];
uint16_t databits;
uint16_t stopbits;

namespace {

struct mdminfo {
    uint16_t mddat;   // RBR/THR, DLL while DLAB; +1 is IER (DLM while DLAB)
    uint16_t mdstat;  // LSR
    uint16_t mdcom;   // LCR; +1 is MCR
    uint8_t mden;     // ANDed into the 8259 mask to enable the port's IRQ
    uint8_t mddis;    // ORed into it to disable it
    uint8_t mdintv;   // interrupt vector of the port's IRQ
};

constexpr uint8_t XON = 0x11;
constexpr uint8_t XOFF = 0x13;
constexpr int kRingSize = 1024;
constexpr int kXoffAbove = 768;  // three quarters of the ring
constexpr int kXonBelow = 256;   // one quarter

constexpr uint16_t kPicCommand = 0x20;
constexpr uint16_t kPicMask = 0x21;
constexpr uint8_t kEoi = 0x20;

constexpr uint8_t LSR_THRE = 0x20;
constexpr uint8_t LCR_DLAB = 0x80;
constexpr uint8_t MCR_DTR_RTS_OUT2 = 0x0B;
constexpr uint8_t IER_RDI = 0x01;

constexpr mdminfo kPorts[2] = {
    {0x3F8, 0x3FD, 0x3FB, 0xEF, 0x10, 0x0C},  // COM1, IRQ4
    {0x2F8, 0x2FD, 0x2FB, 0xF7, 0x08, 0x0B},  // COM2, IRQ3
};

struct divisor_entry {
    uint16_t rate;
    uint8_t dlm, dll;
};

// 115200 / rate, to the nearest whole number.
constexpr divisor_entry kDivisors[14] = {
    {50, 0x09, 0x00},   {75, 0x06, 0x00},   {110, 0x04, 0x17},  {150, 0x03, 0x00},
    {300, 0x01, 0x80},  {600, 0x00, 0xC0},  {1200, 0x00, 0x60}, {1800, 0x00, 0x40},
    {2000, 0x00, 0x3A}, {2400, 0x00, 0x30}, {4800, 0x00, 0x18}, {9600, 0x00, 0x0C},
    {19200, 0x00, 0x06}, {38400, 0x00, 0x03},
};

mdminfo modem;

signed char buffer[kRingSize];
int inptr, outptr;
int16_t count;
int16_t portin;
int16_t xofsnt;
InterruptHandler oldvec;
unsigned long lost;    // bytes dropped on a full ring
int16_t inserint;      // 1 while the receive handler runs

void coms(int portid)
{
    if (portid == 1 || portid == 2)
        modem = kPorts[portid - 1];
}

int dobaud(uint16_t baudrate)
{
    const divisor_entry* e = nullptr;
    for (const divisor_entry& d : kDivisors)
        if (d.rate == baudrate)
            e = &d;
    if (e == nullptr)
        return -1;
    const uint8_t lcr = inportb(modem.mdcom);
    outportb(modem.mdcom, lcr | LCR_DLAB);
    outportb(modem.mddat, e->dll);
    outportb(static_cast<uint16_t>(modem.mddat + 1), e->dlm);
    outportb(modem.mdcom, lcr);
    return 0;
}

uint8_t line_control()
{
    uint8_t lcr = 0;
    if (std::strcmp(parity, "EVEN") == 0)
        lcr |= 0x18;
    else if (std::strcmp(parity, "ODD") == 0)
        lcr |= 0x08;
    if (stopbits == 2)
        lcr |= 0x04;
    switch (databits) {
    case 6: lcr |= 0x01; break;
    case 7: lcr |= 0x02; break;
    case 8: lcr |= 0x03; break;
    default: break;  // five data bits
    }
    return lcr;
}

void serint()
{
    inserint = 1;
    const signed char c = static_cast<signed char>(inportb(modem.mddat));
    if (count < kRingSize) {
        buffer[inptr++] = c;
        ++count;
    } else {
        ++lost;  // the host ignored XOFF: the unread bytes are kept, this one is dropped
    }
    if (count > kXoffAbove && xofsnt != 1) {
        ttoc(XOFF);
        xofsnt = 1;
    }
    disable();
    if (inptr >= kRingSize)
        inptr = 0;
    enable();
    outportb(kPicCommand, kEoi);
    inserint = 0;
}

void serini()
{
    if (portin)
        return;
    portin = 1;
    inptr = outptr = 0;
    count = 0;
    oldvec = getvect(modem.mdintv);
    setvect(modem.mdintv, serint);
    outportb(modem.mdcom, line_control());
    outportb(static_cast<uint16_t>(modem.mdcom + 1), MCR_DTR_RTS_OUT2);
    inportb(modem.mddat);
    outportb(static_cast<uint16_t>(modem.mddat + 1), IER_RDI);
    outportb(kPicMask, inportb(kPicMask) & modem.mden);
}

void serrst()
{
    if (!portin)
        return;
    portin = 0;
    outportb(kPicMask, inportb(kPicMask) | modem.mddis);
    setvect(modem.mdintv, oldvec);
}

}  // namespace

void TTInit()
{
    if (GetTTSetup() != 0)
        return;
    port = 1;
    speed = 2400;
    std::strcpy(parity, "NONE");
    databits = 8;
    stopbits = 1;
}

int ttopen()
{
    if (portin)
        return 0;
    if (port == 1)
        coms(1);
    else if (port == 2)
        coms(2);
    else
        return -1;
    dobaud(speed);
    serini();
    // A host still held by an XOFF from before the port was closed would
    // never hear from the emptied ring again: release it.
    if (xofsnt != 0) {
        xofsnt = 0;
        ttoc(XON);
    }
    return 0;
}

int ttclose()
{
    if (portin)
        serrst();
    return 0;
}

int ttchk() { return count; }

int ttinc()
{
    if (count < kXonBelow && xofsnt != 0) {
        xofsnt = 0;
        ttoc(XON);
    }
    // The wait halts, so that the machine goes on bringing bytes meanwhile.
    enable();
    while (count == 0)
        halt();
    const signed char c = buffer[outptr];
    const int next = outptr + 1 >= kRingSize ? 0 : outptr + 1;
    disable();
    outptr = next;
    --count;
    enable();
    return c;
}

int ttpeek()
{
    if (count == 0)
        return 0;
    return buffer[outptr];
}

void ttoc(uint8_t c)
{
    // Before any port was opened there is no UART to send to.
    if (modem.mddat == 0)
        return;
    // The handler's XOFF and the main loop's bytes share the transmitter:
    // the main loop waits and writes with interrupts off, so the handler
    // cannot put its byte into THR between that wait and that write. The
    // handler itself already runs with interrupts off.
    if (!inserint)
        disable();
    while ((inportb(modem.mdstat) & LSR_THRE) == 0) {
    }
    outportb(modem.mddat, c);
    if (!inserint)
        enable();
}

void ttflui()
{
    if (xofsnt != 0) {
        xofsnt = 0;
        ttoc(XON);
    }
    disable();
    inptr = outptr = 0;
    count = 0;
    enable();
}

unsigned long ttlost() { return lost; }

}  // namespace koltra
