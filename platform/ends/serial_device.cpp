#include "ends/serial_device.h"

#include <asm/ioctls.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace pc {

namespace {

std::runtime_error failure(const std::string& what, int err)
{
    return std::runtime_error(what + ": " + std::strerror(err));
}

// The device number of the terminal on `fd` (for /dev/tty, the terminal it
// stands for), or 0 when `fd` is no terminal.
unsigned terminal_device(int fd)
{
    unsigned dev = 0;
    if (::ioctl(fd, TIOCGDEV, &dev) == 0)
        return dev;
    return 0;
}

// Whether `dev` is the terminal koltra runs in: its standard descriptors'
// terminal or its controlling terminal.
bool own_terminal(unsigned dev)
{
    if (dev == 0)
        return false;
    for (int fd : {0, 1, 2})
        if (terminal_device(fd) == dev)
            return true;
    const int tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (tty < 0)
        return false;  // no controlling terminal
    const bool same = terminal_device(tty) == dev;
    ::close(tty);
    return same;
}

uint8_t status_of(int bits)
{
    return static_cast<uint8_t>(((bits & TIOCM_CTS) ? MODEM_CTS : 0) | ((bits & TIOCM_DSR) ? MODEM_DSR : 0) |
                                ((bits & TIOCM_RI) ? MODEM_RI : 0) | ((bits & TIOCM_CD) ? MODEM_DCD : 0));
}

}  // namespace

std::unique_ptr<SerialDevice> SerialDevice::open(const std::string& path, const SpeedOptions& speed)
{
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        if (errno == EBUSY)
            throw std::runtime_error("in use by another program (the device is held for exclusive use)");
        throw failure("cannot open", errno);
    }
    // Taking koltra's own terminal as a line would also take it for
    // exclusive use, and the user could not open it again.
    if (own_terminal(terminal_device(fd.get())))
        throw std::runtime_error("the terminal koltra runs in, not a serial line");
    termios2 original{};
    if (::ioctl(fd.get(), TCGETS2, &original) != 0)
        throw failure("not a serial device", errno);
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            throw std::runtime_error("in use by another program (the device is locked)");
        throw failure("cannot lock", errno);
    }
    if (::ioctl(fd.get(), TIOCEXCL) != 0)
        throw failure("cannot take for exclusive use", errno);
    std::unique_ptr<SerialDevice> dev(new SerialDevice(std::move(fd), speed, original));
    // Raw at once, in the device's present rate, until the program sets
    // its own line.
    dev->line_settings(LineSettings{0, 8, 'N', 1, false});
    dev->refresh();
    return dev;
}

SerialDevice::SerialDevice(UniqueFd fd, const SpeedOptions& speed, const termios2& original)
    : FdLine(std::move(fd)), speed_(speed), original_(original), current_(original)
{
}

SerialDevice::~SerialDevice()
{
    const int fd = descriptor().get();
    if (brk_)
        ::ioctl(fd, TIOCCBRK);
    ::ioctl(fd, TCSETS2, &original_);
    ::ioctl(fd, TIOCNXCL);
}

void SerialDevice::line_settings(const LineSettings& s)
{
    if (quiet())
        return;
    const termios2 next = line_termios(s, speed_, current_);
    if (std::memcmp(&next, &current_, sizeof next) != 0) {
        if (::ioctl(descriptor().get(), TCSETS2, &next) != 0 && errno == EIO) {
            go_quiet();
            return;
        }
        current_ = next;
    }
    if (s.brk != brk_) {
        brk_ = s.brk;
        ::ioctl(descriptor().get(), brk_ ? TIOCSBRK : TIOCCBRK);
    }
}

void SerialDevice::modem_lines(bool dtr, bool rts)
{
    if (quiet())
        return;
    const ModemBits bits = modem_bits(dtr, rts);
    // A device without modem lines refuses these; the line goes on without.
    ::ioctl(descriptor().get(), TIOCMBIS, &bits.raise);
    ::ioctl(descriptor().get(), TIOCMBIC, &bits.drop);
}

void SerialDevice::refresh()
{
    if (quiet())
        return;
    int bits = 0;
    if (::ioctl(descriptor().get(), TIOCMGET, &bits) == 0)
        status_ = status_of(bits);
    else if (errno == EIO)
        go_quiet();
    else
        status_ = MODEM_CTS | MODEM_DSR | MODEM_DCD;  // no modem lines: a three-wire cable
}

}  // namespace pc
