// A line to a real serial device (/dev/ttyUSB0 and the like). What the
// program writes to the UART's registers is applied to the device: the line
// format and rate through termios2, DTR and RTS through the modem control
// ioctls, the break state through TIOCSBRK/TIOCCBRK; the modem status
// inputs are read back at the poll loop's regular points.
//
// The device is taken for exclusive use (TIOCEXCL, and an flock as other
// serial programs take it), with a UUCP lock file beside them for the
// programs that look there (minicom), held while the device is open; a
// device another program holds either way is refused. A device that is
// lost (unplugged, powered off: its reads fail or it hangs up) is let go
// and looked for again by its path until it is there again; then it is
// taken again, locks and all, and given the program's line settings, DTR
// and RTS (FdLine::comes_back). Its original
// settings are put back when the
// line is closed: once what was sent has gone out (for at most
// kDrainLimitMs; what is left then is thrown away rather than sent at the
// restored rate); should koltra crash, they are put back at once, what
// waits to go out thrown away (lines/crash_undo.h). Every settings call is checked and the settings are read
// back from the device, so settings() is what the device holds. The
// terminal koltra itself runs in (/dev/tty, or the
// device behind its standard descriptors) is refused.
#pragma once

#include <asm/termbits.h>

#include <memory>
#include <string>

#include "lines/crash_undo.h"
#include "lines/fd_line.h"
#include "lines/line_termios.h"
#include "lines/uucp_lock.h"

namespace pc {

class SerialDevice : public FdLine {
public:
    static constexpr int kDrainLimitMs = 2000;

    // Throws std::runtime_error with the reason when the device cannot be
    // opened or is held by another program.
    static std::unique_ptr<SerialDevice> open(const std::string& path, const SpeedOptions& speed);
    ~SerialDevice() override;

    void line_settings(const LineSettings& s) override;
    uint8_t modem_status() override { return status_; }
    void refresh() override;
    // tcsendbreak()'s break, about 250 ms; the program waits meanwhile.
    std::string send_break() override;
    bool has_modem_lines() const override { return true; }

    const termios2& settings() const { return current_; }
    // The format the device holds beside the one the program asked for.
    LineHeld held_line() const { return {asked_format(settings_, speed_), held_format(current_)}; }
    std::string held_note() const override { return describe(held_line()); }
    // How long the close waits for queued output (tests shorten it).
    void set_drain_limit(int ms) { drain_limit_ms_ = ms; }

private:
    // Opens, checks and takes the device; throws std::runtime_error.
    static UniqueFd open_device(const std::string& path, termios2& original);
    void modem_lines(bool dtr, bool rts) override;
    void went_quiet() override;
    // A device that was lost (an adapter pulled out and plugged in again)
    // is opened again and gets the program's line again.
    UniqueFd reconnect() override;
    void restarted() override;
    bool comes_back() const override { return true; }
    bool back_yet() const override;
    std::string back_note() const override { return path_ + " is back"; }
    SerialDevice(UniqueFd fd, std::string path, const SpeedOptions& speed, const termios2& original);
    void drain();
    bool apply(const termios2& t);
    // What the crash's way out needs, in memory a signal handler may read.
    struct CrashRestore {
        int fd = -1;
        termios2 original{};
    };
    static void restore_on_crash(const void* data);
    void arm_crash_restore();

    std::string path_;
    UucpLock lock_;
    int drain_limit_ms_ = kDrainLimitMs;

    SpeedOptions speed_;
    termios2 original_;
    termios2 current_;
    bool brk_ = false;
    LineSettings settings_{0, 8, 'N', 1, false};  // the program's line, as last set
    uint8_t status_ = 0;
    CrashRestore crash_data_;
    CrashUndo crash_;  // armed while the device is held
};

}  // namespace pc
