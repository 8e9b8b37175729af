// A line to a pseudo-terminal: either a host program that runs on it
// (`exec:CMD`) or a bare pair whose other end another program attaches to
// (`pty`, `pty:PATH`); that end is readable and writable by the user alone.
// With a PATH, a symbolic link there names the other end while the line
// lives, so that another program can be pointed at a name known in
// advance. A link that an earlier run left at PATH (one of the user's own
// to a pseudo-terminal) is replaced, anything else there is refused; the
// link is removed at the end, a crash's way out included, unless something
// else has taken its place meanwhile.
//
// The host program is started when the UART raises DTR, since bytes it sent
// before the program opened the port would be thrown away by the program's
// open sequence. It runs `/bin/sh -c CMD` as a session leader with the
// pseudo-terminal as its controlling terminal, an 80x24 window and the
// environment host_environment.h describes, with the TERM that the line's
// owner names at that moment (by default vt100). When it ends it is reaped at once (SIGCHLD); when the
// pseudo-terminal closes, the line goes quiet. At the end the host and the
// job in the pseudo-terminal's foreground are hung up.
//
// The program's pacing XOFF and XON (fd_line.h) are the line's own and are
// not written to the pseudo-terminal: a host program in raw mode (an editor)
// would take them for keys (Ctrl-Q starts a block selection in vim), and
// with IXON set they would only stop and start the kernel's output, where
// Linux's pty can drop a CR LF that the host writes just as its output is
// stopped. A Ctrl-S or Ctrl-Q typed is a key and reaches the host as any.
#pragma once

#include <limits.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

#include "lines/crash_undo.h"
#include "lines/fd_line.h"

namespace pc {

class PtyLine : public FdLine {
public:
    // The TERM a host started now gets, asked at each start.
    using TermQuery = std::function<std::string()>;

    // Both throw std::runtime_error with the reason when no pseudo-terminal
    // can be had.
    static std::unique_ptr<PtyLine> host(std::string command, TermQuery term = {});
    static std::unique_ptr<PtyLine> pair(const std::string& link = {});
    ~PtyLine() override;

    const std::string& slave_path() const { return slave_path_; }
    const std::string& link() const { return link_; }
    pid_t host_pid() const { return pid_; }
    // Why the host program could not be started the last time it was to
    // be; empty when it was.
    const std::string& start_failure() const { return start_failure_; }

    uint8_t modem_status() override;
    void reap() override;

protected:
    void modem_lines(bool dtr, bool rts) override;
    bool started() const override { return command_.empty() || pid_ > 0; }
    bool sends_pacing() const override { return false; }
    void went_quiet() override;
    // A host that ended is started again on a new pseudo-terminal.
    UniqueFd reconnect() override;

private:
    void note_end();
    PtyLine(UniqueFd master, std::string slave_path, std::string command, TermQuery term);
    void start_host();
    // What the crash's way out needs to remove the link, in memory a signal
    // handler may read.
    struct CrashRestore {
        char link[PATH_MAX] = {};
        char target[128] = {};
    };
    static void remove_link_on_crash(const void* data);

    std::string slave_path_;
    std::string command_;  // empty for a bare pair
    TermQuery term_;
    std::string link_;     // the symbolic link to the slave, if any
    UniqueFd slave_;       // kept open by a bare pair, so it never hangs up
    pid_t pid_ = -1;
    bool reaped_ = false;  // pid_ no longer names the host
    int status_ = 0;       // the host's wait status, once reaped
    std::string start_failure_;
    CrashRestore crash_data_;
    CrashUndo crash_;  // armed while the link is there
};

}  // namespace pc
