// The virtual PC's own prompt, opened by the machine key (F12), which the
// program never sees, the way a virtual machine's own keys belong to the
// hypervisor and never reach the guest. While it is open it is drawn over
// the bottom rows of what the terminal shows of the display (over()), and
// it takes every key typed; the program keeps running and its host keeps
// sending meanwhile, and the display it draws under the prompt comes back
// as it stands once the prompt is left (Escape, or the machine key again).
//
// Principles of operation. The prompt is a small state machine fed one
// keyboard BIOS code at a time (take()): its commands, a number being
// typed (the pulse length), a protocol chosen (ZMODEM, YMODEM, XMODEM) for
// a file sent or received through lrzsz, a file name typed (with Tab's
// completion) for a file sent, received by XMODEM (which carries no name)
// or pasted as typed keys (KeyPaste, with the pauses typed next), and the
// transfer itself, which has the line to itself meanwhile (FileTransfer):
// the program runs on without its line's bytes, and the transfer's
// progress is shown until it ends and the line is handed back; files
// received are written into a ReceivingDir and moved in afterwards.
// Its commands are single keys, listed on its top row (kCommands, which
// --help lists too); its bottom row shows the line's DTR and RTS and says
// what the last command did, and until a command says something, what a
// serial device holds of the line the program asked for. They act on the
// line of the port the program uses (use_port()), beside what the program
// does with its UART, whose registers keep what the program wrote. A pulse
// of DTR or RTS ends at its time (serve(), due()), whether the prompt is
// still open or not. The prompt never changes the display itself: over()
// copies the frame and writes its rows into the copy, so the renderer's
// diff puts the display's own cells back when the prompt is gone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <memory>

#include "lines/fd_line.h"
#include "devices/keyboard.h"
#include "world/file_transfer.h"
#include "world/key_paste.h"
#include "world/receiving_dir.h"
#include "world/screen_renderer.h"

namespace pc {

class MachinePrompt {
public:
    static constexpr uint16_t kMachineKey = 0x8600;  // F12
    static constexpr uint16_t kEscape = 0x011B;
    static constexpr int kRows = 2;
    static constexpr uint8_t kAttribute = 0x70;  // black on grey, reverse on monochrome
    static constexpr unsigned kPulseMs = 100;    // as tio's
    static constexpr unsigned kLongestPulseMs = 10000;

    // The commands as the top row lists them.
    static constexpr const char* kCommands = "b BREAK  d/r D/R pulse/toggle DTR/RTS  l pulse  s/g send/get  p paste";

    // The port the program uses: its name ("COM1"; empty before it opened
    // one) and its line (nullptr where nothing is attached).
    void use_port(std::string name, FdLine* line)
    {
        port_ = std::move(name);
        line_ = line;
    }
    bool is_open() const { return open_; }
    // A key the user typed at `now` (milliseconds); true when the prompt
    // took it (the machine key, or any key while the prompt is open), false
    // when it is the program's.
    bool take(uint16_t code, uint64_t now);
    // Ends a pulse whose time has come.
    void serve(uint64_t now);
    // Milliseconds until a pulse ends, -1 when none runs.
    int due(uint64_t now) const;
    unsigned pulse_ms() const { return pulse_ms_; }
    // A pasted file's keys that are due into the program's keyboard.
    void paste_into(KeyboardBuffer& keyboard, uint64_t now);
    // Milliseconds until the paste's next key, -1 when none is pasted.
    int paste_due(uint64_t now) const { return paste_ ? paste_->due(now) : -1; }
    // The running transfer's progress pipe, for the world's poll; -1 when none runs.
    int transfer_fd() const { return transfer_ ? transfer_->progress_fd() : -1; }
    // Reads the transfer's progress; once it has ended, the line is handed back.
    void serve_transfer();
    // The running transfer's end of its relay, for the world's poll (-1
    // when none runs), the events it waits for, and what came.
    int relay_fd() const { return transfer_ ? transfer_->relay_fd() : -1; }
    short relay_events() const { return transfer_ ? transfer_->relay_events() : 0; }
    void serve_relay(short revents, uint64_t now)
    {
        if (transfer_)
            transfer_->serve_relay(revents, now);
    }
    // `f` with the prompt drawn over its bottom rows while the prompt is
    // open, `f` itself otherwise; valid until the next call.
    Frame over(const Frame& f);
    // The prompt's rows as text, for `columns` columns.
    std::vector<std::string> rows(int columns) const;

private:
    void open();
    void close();
    void command(char c, uint64_t now);
    // One key for the field being typed (typed_): Escape leaves it,
    // Backspace takes a character back, a character `allowed` is added up
    // to `longest`; true for Enter, which leaves it too, for its value to
    // be taken.
    bool field_key(uint16_t code, bool (*allowed)(char), size_t longest);
    void typing(uint16_t code);
    // The line the commands act on, or nullptr with said_ telling why not.
    FdLine* line_for(const char* what);
    // The same for DTR and RTS, where the line's kind must carry them.
    FdLine* modem_line_for(const char* what);
    void send_break();
    void pulse(bool dtr, uint64_t now);
    void toggle(bool dtr);
    void end_pulse();
    void choosing_protocol(uint16_t code);
    void typing_name(uint16_t code);
    void start_receive();
    void complete_name();
    void start_transfer(const std::vector<std::string>& argv);
    void typing_delays(uint16_t code);
    void start_paste();

    bool open_ = false;
    enum class Mode { Commands, PulseLength, Protocol, FileName, PasteDelays, Transfer };
    Mode mode_ = Mode::Commands;
    // What the protocol chosen and the file name typed are for, and the
    // protocol ('z' ZMODEM, 'y' YMODEM, 'x' XMODEM).
    enum class Job { Send, Receive, Paste };
    Job job_ = Job::Send;
    char protocol_ = 'z';
    std::string paste_name_;
    std::unique_ptr<KeyPaste> paste_;
    // Where a file received is written; declared first, so that a transfer
    // still running ends before it goes.
    std::unique_ptr<ReceivingDir> receiving_;
    std::unique_ptr<FileTransfer> transfer_;
    std::string typed_;  // the pulse length or the file name
    std::string said_;      // what the last command did
    std::string port_;
    FdLine* line_ = nullptr;
    unsigned pulse_ms_ = kPulseMs;
    FdLine* pulsed_ = nullptr;  // the line a pulse runs on
    uint64_t pulse_end_ = 0;
    std::vector<uint8_t> cells_;
};

}  // namespace pc
