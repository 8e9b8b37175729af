#include "lines/serial_device.h"

#include <asm/ioctls.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <grp.h>
#include <sys/file.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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

std::string permission_denied(const std::string& path)
{
    // Serial devices belong to a group (dialout on Debian and Ubuntu,
    // uucp on others) whose members may open them.
    std::string name = "dialout";
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) {
        if (const struct group* g = ::getgrgid(st.st_gid); g && st.st_gid != 0)
            name = g->gr_name;
    }
    return "cannot open: Permission denied; join the device's group " + name + " (sudo adduser $USER " + name +
           ", then log in again)";
}

}  // namespace

UniqueFd SerialDevice::open_device(const std::string& path, termios2& original)
{
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        if (errno == EBUSY)
            throw std::runtime_error("in use by another program (the device is held for exclusive use)");
        if (errno == EACCES)
            throw std::runtime_error(permission_denied(path));
        throw failure("cannot open", errno);
    }
    // Taking koltra's own terminal as a line would also take it for
    // exclusive use, and the user could not open it again.
    if (own_terminal(terminal_device(fd.get())))
        throw std::runtime_error("the terminal koltra runs in, not a serial line");
    if (::ioctl(fd.get(), TCGETS2, &original) != 0)
        throw failure("not a serial device", errno);
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            throw std::runtime_error("in use by another program (the device is locked)");
        throw failure("cannot lock", errno);
    }
    if (::ioctl(fd.get(), TIOCEXCL) != 0)
        throw failure("cannot take for exclusive use", errno);
    return fd;
}

std::unique_ptr<SerialDevice> SerialDevice::open(const std::string& path, const SpeedOptions& speed)
{
    // Looked at before the device is opened: an open alone may change
    // the modem lines under the program that has it.
    UucpLock lock = UucpLock::take(path);
    termios2 original{};
    UniqueFd fd = open_device(path, original);
    std::unique_ptr<SerialDevice> dev(new SerialDevice(std::move(fd), path, speed, original));
    dev->lock_ = std::move(lock);
    // Raw at once, in the device's present rate, until the program sets
    // its own line. A device that cannot be made raw is no line to use.
    if (!dev->apply(line_termios(LineSettings{0, 8, 'N', 1, false}, speed, original)))
        throw failure("cannot set the line", errno);
    dev->refresh();
    return dev;
}

SerialDevice::SerialDevice(UniqueFd fd, std::string path, const SpeedOptions& speed, const termios2& original)
    : FdLine(std::move(fd)), path_(std::move(path)), speed_(speed), original_(original), current_(original)
{
    arm_crash_restore();
}

void SerialDevice::arm_crash_restore()
{
    crash_.disarm();
    crash_data_ = {descriptor().get(), original_};
    crash_ = CrashUndo(restore_on_crash, &crash_data_);
}

void SerialDevice::restore_on_crash(const void* data)
{
    const auto& c = *static_cast<const CrashRestore*>(data);
    // Not sent at the restored rate: what is still queued is thrown away.
    ::ioctl(c.fd, TCFLSH, TCOFLUSH);
    ::ioctl(c.fd, TIOCCBRK);
    ::ioctl(c.fd, TCSETS2, &c.original);
    ::ioctl(c.fd, TIOCNXCL);
}

SerialDevice::~SerialDevice()
{
    const int fd = descriptor().get();
    if (!quiet())
        drain();
    if (brk_)
        ::ioctl(fd, TIOCCBRK);
    // A device that is gone has nothing to put back. The message comes after
    // the user's terminal is back, when the lines are closed.
    if (!quiet()) {
        const bool back = apply(original_) && std::memcmp(&current_, &original_, sizeof original_) == 0;
        if (!back && !quiet()) {
            const std::string line = "koltra: " + path_ + ": its settings could not be put back\n";
            [[maybe_unused]] ssize_t n = ::write(2, line.data(), line.size());
        }
    }
    ::ioctl(fd, TIOCNXCL);
}

void SerialDevice::drain()
{
    // First what koltra still holds, then what the driver has queued.
    const int fd = descriptor().get();
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(drain_limit_ms_);
    auto left_ms = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        return static_cast<int>(std::max<long long>(0, left.count()));
    };
    while (wants_output() && left_ms() > 0) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, left_ms()) > 0)
            flush();
    }
    int queued = 0;
    while (!quiet() && ::ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0 && left_ms() > 0)
        ::poll(nullptr, 0, std::min(left_ms(), 10));
    // What could not go out in time is dropped, not sent at the restored rate.
    if (wants_output() || queued > 0)
        ::ioctl(fd, TCFLSH, TCOFLUSH);
}

bool SerialDevice::apply(const termios2& t)
{
    const int fd = descriptor().get();
    if (::ioctl(fd, TCSETS2, &t) != 0) {
        if (errno == EIO)
            go_quiet();
        return false;
    }
    // The driver may hold less than it was given (a rate it cannot make,
    // a format it does not have): keep what it holds.
    termios2 held{};
    if (::ioctl(fd, TCGETS2, &held) != 0)
        return false;
    current_ = held;
    return true;
}

void SerialDevice::went_quiet()
{
    // The descriptor is closed: its number may soon name something else.
    crash_.disarm();
    brk_ = false;
    lock_.release();  // the device is let go, and its name with it
    set_end_note((end_errno() ? std::string("device lost: ") + std::strerror(end_errno())
                              : std::string("device hung up")) +
                 ", waiting for it to come back");
}

bool SerialDevice::back_yet() const
{
    // A look at the path alone costs nothing while the adapter is out; its
    // lock file is looked at only once the device may be opened.
    struct stat st{};
    return ::stat(path_.c_str(), &st) == 0;
}

UniqueFd SerialDevice::reconnect()
{
    try {
        UucpLock lock = UucpLock::take(path_);
        termios2 original{};
        UniqueFd fd = open_device(path_, original);
        lock_ = std::move(lock);
        original_ = original;  // a device plugged in again has its own settings again
        current_ = original;
        return fd;
    } catch (const std::runtime_error& e) {
        set_end_note("device lost; " + path_ + ": " + e.what());
        return {};
    }
}

void SerialDevice::restarted()
{
    arm_crash_restore();
    // The line the program set, again; DTR and RTS follow (FdLine).
    line_settings(settings_);
    refresh();
}

void SerialDevice::line_settings(const LineSettings& s)
{
    settings_ = s;
    if (quiet())
        return;
    const termios2 next = line_termios(s, speed_, current_);
    if (std::memcmp(&next, &current_, sizeof next) != 0 && !apply(next))
        return;
    if (s.brk != brk_) {
        if (::ioctl(descriptor().get(), s.brk ? TIOCSBRK : TIOCCBRK) == 0)
            brk_ = s.brk;
        else if (errno == EIO)
            go_quiet();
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

std::string SerialDevice::send_break()
{
    if (quiet())
        return {};
    // tcsendbreak(fd, 0), which <termios.h> would declare beside termios2:
    // the kernel holds the line low for its own length (about 250 ms), and
    // what arrives meanwhile waits in its buffer.
    if (::ioctl(descriptor().get(), TCSBRK, 0) != 0)
        return std::string("no break: ") + std::strerror(errno);
    return "a break of 250 ms";
}

}  // namespace pc
