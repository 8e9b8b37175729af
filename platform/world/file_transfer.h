// A file transfer program (lrzsz's sz, rz, sx, rx, sb, rb) given a line for
// a while (FdLine::relay): its standard input and output are a socket pair
// whose other end koltra relays to and from the line, through the line's
// codec, so that a telnet: line carries a transfer as a device does; its
// standard error, where lrzsz tells its progress, comes back through a
// pipe, whose last line is the transfer's progress.
//
// A far end on a pseudo-terminal (a host's shell running sz) may lose its
// last answer: lrzsz writes it and at once throws away what its terminal
// holds (tcflush), which on a pseudo-terminal takes what it has just
// written with it. Where that answer is a formality after every file was
// acknowledged (ZMODEM's "OO" to the receiver's ZFIN; the ACK of YMODEM's
// empty header that ends a batch, and of XMODEM's EOT), the program would
// wait for it for 30 seconds or more, or send its frame again to a far end
// that has ended (a shell would take it as a command). So once the program
// has sent such a closing frame, and then the far end sends what is no
// answer of the protocol (its shell's prompt) or is silent for a while
// (2 s after ZMODEM's, 6 s after YMODEM's and XMODEM's), the answer lost is
// given to the program in the far end's place (kClosings), and what the
// far end sent from then on is the program's.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lines/byte_queue.h"
#include "lines/fd.h"
#include "lines/fd_line.h"
#include "lines/line_relay.h"

namespace pc {

class FileTransfer final : public LineRelay {
public:
    // A program's closing frame, and the far end's answer to it.
    struct Closing {
        const char* program = "";
        std::string_view frame, answer, replies;
        unsigned silence_ms = 0;
    };
    static constexpr size_t kRelayLimit = 256 * 1024;  // bytes from the line not yet taken

    // Starts `argv` in `dir` (empty: the current directory) on `line`,
    // which it is given until it ends; nullptr with `error` set when it
    // cannot.
    static std::unique_ptr<FileTransfer> start(const std::vector<std::string>& argv, FdLine& line,
                                               const std::string& dir, std::string& error);
    ~FileTransfer();
    FileTransfer(const FileTransfer&) = delete;
    FileTransfer& operator=(const FileTransfer&) = delete;

    // The pipe of its standard error, for the world's poll; -1 once it has
    // closed it.
    int progress_fd() const { return progress_.get(); }
    // One read of that pipe.
    void read_progress();
    // Its last line of progress.
    const std::string& progress() const { return last_; }
    // Its end of the socket pair, for the world's poll, and the events
    // waited for; serve_relay() with what came.
    int relay_fd() const { return relay_.get(); }
    short relay_events() const;
    void serve_relay(short revents, uint64_t now);
    // Answers its closing frame once it met silence; the milliseconds
    // until then, -1 when nothing waits.
    void serve(uint64_t now);
    int due(uint64_t now) const;
    // Asks it to stop (the user cancels).
    void cancel();
    // True once it has ended and closed its standard error; collects it.
    bool ended();
    // Its wait status, once ended.
    int status() const { return status_; }

    // LineRelay.
    size_t room() const override;
    size_t from_line(const uint8_t* data, size_t n) override;
    void line_ended() override { close_input(); }

private:
    FileTransfer(pid_t pid, UniqueFd progress, UniqueFd relay, FdLine& line, Closing closing);
    void close_input();
    // The far end's answer to the closing frame, given in its place; the
    // line is the program's from then on.
    void answer();

    pid_t pid_;
    UniqueFd progress_;
    UniqueFd relay_;
    FdLine& line_;
    Closing closing_;            // its frame is empty where none is watched
    uint64_t closed_at_ = 0;     // when it sent its closing frame, unanswered since; 0 if not
    bool input_closed_ = false;
    bool answered_ = false;      // its closing frame was answered in the far end's place
    bool output_ended_ = false;  // it closed its standard output
    ByteQueue to_program_{4096};
    std::string partial_, last_;
    bool reaped_ = false;
    int status_ = 0;
};

// True when `program` is found on PATH.
bool on_path(const std::string& program);

}  // namespace pc
