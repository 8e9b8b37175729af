/*
 * Runs a prompt over the bottom rows of the screen, from which the user works a port's line by
 * hand: BREAK, DTR and RTS, file transfers, and a file pasted as keys. Keys enter through take(),
 * where mode_ decides what a key means, and said_ carries the outcome to the rows that over()
 * draws into a copy of the frame. What outlasts a key press moves on only when the caller keeps
 * calling serve(), serve_transfer() and paste_into(); due() tells how long it may wait before
 * serve() is needed.
 */
#include "world/machine_prompt.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace pc {

namespace {

constexpr const char* kTitle = " Machine  ";
// These are compared as whole codes, so Ctrl-H, which shares character 08 with Backspace but has
// another scan code, does not count as Backspace.
constexpr uint16_t kEnter = 0x1C0D;
constexpr uint16_t kBackspace = 0x0E08;
constexpr uint16_t kTab = 0x0F09;

// Both texts are three characters wide, so the row does not shift when a line changes.
std::string on_off(bool on) { return on ? "on " : "off"; }

const char* protocol_name(char p) { return p == 'z' ? "ZMODEM" : p == 'y' ? "YMODEM" : "XMODEM"; }

}  // namespace

// Returns true when the prompt has used the key. While it is open it uses every key, so none
// reaches the program; while closed it takes only kMachineKey.
bool MachinePrompt::take(uint16_t code, uint64_t now)
{
    if (!open_) {
        if (code != kMachineKey)
            return false;
        open();
        return true;
    }
    // Tested before the key that closes the prompt, so the prompt stays open for as long as a
    // transfer runs. Cancelling does not leave this mode; serve_transfer() does that once the
    // transfer has ended.
    if (mode_ == Mode::Transfer) {
        // The transfer has the line: only its end is up to the user.
        if (code == kEscape || code == kMachineKey) {
            transfer_->cancel();
            said_ = "cancelling";
        }
        return true;
    }
    // Closes from any other mode, in the middle of typing too. A paste that is under way goes on.
    if (code == kMachineKey) {
        close();
        return true;
    }
    switch (mode_) {
    case Mode::PulseLength:
        typing(code);
        return true;
    case Mode::Protocol:
        choosing_protocol(code);
        return true;
    case Mode::FileName:
        typing_name(code);
        return true;
    case Mode::PasteDelays:
        typing_delays(code);
        return true;
    default:
        break;
    }
    // While a paste runs, the first Esc stops it and only the next one closes the prompt.
    if (code == kEscape && paste_) {
        paste_.reset();
        said_ = "paste stopped";
        return true;
    }
    if (code == kEscape) {
        close();
        return true;
    }
    // Only the character counts here. A key without one, such as a function key, gives 0 and ends
    // in the "not a command" answer.
    command(static_cast<char>(code & 0xFF), now);
    return true;
}

// Case matters for d and r alone: the small letter pulses the line, the capital one turns it over
// until pressed again.
void MachinePrompt::command(char c, uint64_t now)
{
    switch (c) {
    case 'b':
    case 'B':
        send_break();
        break;
    case 'd':
        pulse(true, now);
        break;
    case 'r':
        pulse(false, now);
        break;
    case 'D':
        toggle(true);
        break;
    case 'R':
        toggle(false);
        break;
    case 'l':
    case 'L':
        mode_ = Mode::PulseLength;
        typed_.clear();
        break;
    case 's':
    case 'S':
    case 'g':
    case 'G':
        job_ = c == 's' || c == 'S' ? Job::Send : Job::Receive;
        mode_ = Mode::Protocol;
        said_.clear();
        break;
    case 'p':
    case 'P':
        job_ = Job::Paste;
        mode_ = Mode::FileName;
        typed_.clear();
        said_.clear();
        break;
    default:
        said_ = "not a command: the keys are listed above";
        break;
    }
}

// Edits typed_ by one key and returns true only on Enter. By then mode_ is back at Commands, so a
// caller that wants a further field must set its mode after this call. Esc also goes back to
// Commands but returns false, and a key that is not allowed or would pass `longest` is ignored.
bool MachinePrompt::field_key(uint16_t code, bool (*allowed)(char), size_t longest)
{
    const char c = static_cast<char>(code & 0xFF);
    if (code == kEscape) {
        mode_ = Mode::Commands;
        said_.clear();
    } else if (code == kEnter) {
        mode_ = Mode::Commands;
        return true;
    } else if (code == kBackspace) {
        if (!typed_.empty())
            typed_.pop_back();
    } else if (allowed(c) && typed_.size() < longest) {
        typed_ += c;
    }
    return false;
}

void MachinePrompt::typing(uint16_t code)
{
    // Five digits keep the value to 99999, so stoul cannot throw for range.
    if (!field_key(code, [](char c) { return c >= '0' && c <= '9'; }, 5))
        return;
    const unsigned ms = typed_.empty() ? 0 : static_cast<unsigned>(std::stoul(typed_));
    // Enter on an empty field counts as 0 and is refused like any other bad length; pulse_ms_ then
    // keeps its old value.
    if (ms == 0 || ms > kLongestPulseMs) {
        said_ = "a pulse is 1 to " + std::to_string(kLongestPulseMs) + " ms";
    } else {
        pulse_ms_ = ms;
        said_.clear();
    }
}

void MachinePrompt::open()
{
    open_ = true;
    said_.clear();
}

// A pulse or a paste under way is left alone: serve() still ends the pulse, and paste_into() feeds
// the rest.
void MachinePrompt::close()
{
    open_ = false;
    mode_ = Mode::Commands;
    said_.clear();
}

// Returns the line if a command can use it now, or nullptr with the reason in said_, so callers
// just return. The null test must stay ahead of quiet(), which needs a line.
FdLine* MachinePrompt::line_for(const char* what)
{
    if (port_.empty())
        said_ = std::string("no ") + what + ": the program has not opened a port yet";
    else if (!line_)
        said_ = std::string("no ") + what + ": nothing is attached to " + port_;
    else if (line_->quiet())
        said_ = std::string("no ") + what + ": " + port_ + "'s line has ended";
    else
        return line_;
    return nullptr;
}

FdLine* MachinePrompt::modem_line_for(const char* what)
{
    FdLine* line = line_for(what);
    if (line && !line->has_modem_lines()) {
        said_ = std::string("no ") + what + ": this kind of line has no modem lines";
        return nullptr;
    }
    return line;
}

void MachinePrompt::send_break()
{
    FdLine* line = line_for("BREAK");
    if (!line)
        return;
    const std::string sent = line->send_break();
    // An empty answer from the line means that it sent no BREAK.
    said_ = sent.empty() ? "no BREAK: only serial devices and telnet: lines carry one" : sent + " sent";
}

void MachinePrompt::pulse(bool dtr, uint64_t now)
{
    const char* name = dtr ? "DTR" : "RTS";
    FdLine* line = modem_line_for(name);
    if (!line)
        return;
    // There is room for one pulse only. Pressing d and then r at once lets DTR go early and pulses
    // RTS; without this, a pulse on an earlier line would lose the pointer that ends it. It must
    // come before modem_hand() is read, or the copy would still hold the old low flag.
    if (pulsed_)
        end_pulse();
    FdLine::ModemHand hand = line->modem_hand();
    (dtr ? hand.low_dtr : hand.low_rts) = true;
    line->hand_on_modem(hand);
    pulsed_ = line;
    // The clock counts whole milliseconds, and `now` may be most of one
    // late already: the pulse ends a millisecond later, never short.
    pulse_end_ = now + pulse_ms_ + 1;
    said_ = std::string(name) + " pulsed low for " + std::to_string(pulse_ms_) + " ms";
}

void MachinePrompt::toggle(bool dtr)
{
    const char* name = dtr ? "DTR" : "RTS";
    FdLine* line = modem_line_for(name);
    if (!line)
        return;
    FdLine::ModemHand hand = line->modem_hand();
    // A reference into the local copy, so the flip takes effect only once the copy is handed back
    // to the line. The flag outlasts a pulse, since end_pulse() clears just the low flags.
    bool& invert = dtr ? hand.invert_dtr : hand.invert_rts;
    invert = !invert;
    line->hand_on_modem(hand);
    said_ = invert ? std::string(name) + " held against the program's" : std::string(name) + " as the program has it";
}

// Needs pulsed_ to be set. Clearing both low flags is right for either line, as only one pulse
// runs at a time.
void MachinePrompt::end_pulse()
{
    FdLine::ModemHand hand = pulsed_->modem_hand();
    hand.low_dtr = hand.low_rts = false;
    pulsed_->hand_on_modem(hand);
    pulsed_ = nullptr;
}

void MachinePrompt::serve(uint64_t now)
{
    if (pulsed_ && now >= pulse_end_)
        end_pulse();
    if (transfer_)
        transfer_->serve(now);
}

// Milliseconds until serve() has work, or -1 when nothing is pending. With a transfer due in 200
// and a pulse ending in 50 it gives 50; a pulse already past its end gives 0.
int MachinePrompt::due(uint64_t now) const
{
    int due = transfer_ ? transfer_->due(now) : -1;
    if (pulsed_) {
        const int pulse = now < pulse_end_ ? static_cast<int>(pulse_end_ - now) : 0;
        if (due < 0 || pulse < due)
            due = pulse;
    }
    return due;
}

void MachinePrompt::choosing_protocol(uint16_t code)
{
    const char c = static_cast<char>(code & 0xFF);
    if (code == kEscape) {
        mode_ = Mode::Commands;
        return;
    }
    if (c != 'z' && c != 'Z' && c != 'y' && c != 'Y' && c != 'x' && c != 'X')
        return;
    // Setting bit 0x20 makes an ASCII letter small: 'Z' is 0x5A and becomes 0x7A, 'z'.
    protocol_ = static_cast<char>(c | 0x20);
    // ZMODEM and YMODEM send the file's name along, so receiving can start at once. The mode is
    // set back first, so that a start that fails leaves the command list on show.
    if (job_ == Job::Receive && protocol_ != 'x') {
        mode_ = Mode::Commands;
        start_receive();
        return;
    }
    // A file to send, or, by XMODEM, the name to keep the file under.
    mode_ = Mode::FileName;
    typed_.clear();
}

void MachinePrompt::typing_name(uint16_t code)
{
    if (code == kTab) {
        complete_name();
        return;
    }
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and be refused
    // as control characters.
    const auto printable = [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7F; };
    // Enter on an empty name just returns to the command list, as field_key() has already set that
    // mode.
    if (!field_key(code, printable, 200) || typed_.empty())
        return;
    if (job_ == Job::Paste) {
        // The name is moved aside because the pauses are typed into the same typed_.
        paste_name_ = typed_;
        typed_.clear();
        mode_ = Mode::PasteDelays;
    } else if (job_ == Job::Receive) {
        // A received file may only land in the current directory, so anything that names another
        // place is refused before the program starts.
        if (typed_.find('/') != std::string::npos || typed_ == "." || typed_ == "..")
            said_ = "a name in this directory, not a path";
        else
            start_transfer({"rx", "--restricted", "--restricted", "--", typed_});
    } else {
        // The "--" ends the options, so a file name that begins with a dash is still taken as a
        // name.
        start_transfer({protocol_ == 'z' ? "sz" : protocol_ == 'y' ? "sb" : "sx", "--", typed_});
    }
}

void MachinePrompt::complete_name()
{
    // As far as the names in the directory that start so agree; a
    // directory gets its slash.
    const size_t slash = typed_.rfind('/');
    // The slash stays with the directory: "logs/ab" is looked up as "ab" in "logs/", and "/ab" as
    // "ab" in "/".
    const std::string dir = slash == std::string::npos ? "." : typed_.substr(0, slash + 1);
    const std::string start = slash == std::string::npos ? typed_ : typed_.substr(slash + 1);
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // Hidden names are offered only once something has been typed, which must then match their
        // leading dot.
        if (name != "." && name != ".." && name.compare(0, start.size(), start) == 0 &&
            (start.size() > 0 || name[0] != '.'))
            names.push_back(name);
    }
    ::closedir(d);
    if (names.empty())
        return;
    std::string common = names[0];
    for (const std::string& n : names) {
        size_t i = 0;
        while (i < common.size() && i < n.size() && common[i] == n[i])
            ++i;
        // Each name cuts `common` to the part it shares: "report1" and "report2" leave "report".
        // As every name begins with `start`, the typed text never gets shorter.
        common.resize(i);
    }
    const std::string base = slash == std::string::npos ? "" : typed_.substr(0, slash + 1);
    typed_ = base + common;
    struct stat st{};
    if (names.size() == 1 && ::stat(typed_.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        typed_ += '/';
}

void MachinePrompt::typing_delays(uint16_t code)
{
    if (field_key(code, [](char c) { return (c >= '0' && c <= '9') || c == ' '; }, 12))
        start_paste();
}

void MachinePrompt::start_paste()
{
    unsigned char_ms = 0, line_ms = 0;
    // "20 500" sets both pauses, "20" only the one after a character, and an empty field leaves
    // both 0. A number too large for unsigned is read as the largest one, so the limit below still
    // refuses it.
    std::istringstream(typed_) >> char_ms >> line_ms;
    if (char_ms > kLongestPulseMs || line_ms > kLongestPulseMs) {
        said_ = "a pause is at most " + std::to_string(kLongestPulseMs) + " ms";
        return;
    }
    std::ifstream in(paste_name_, std::ios::binary);
    if (!in) {
        said_ = "cannot read " + paste_name_ + ": " + std::strerror(errno);
        return;
    }
    std::ostringstream text;
    // The whole file is read now, so later changes to it do not affect the paste.
    text << in.rdbuf();
    // A paste still running is dropped in favour of the new one.
    paste_ = std::make_unique<KeyPaste>(text.str(), char_ms, line_ms);
    said_ = "pasting " + paste_name_ + " (Esc stops)";
}

void MachinePrompt::paste_into(KeyboardBuffer& keyboard, uint64_t now)
{
    if (!paste_)
        return;
    paste_->feed(keyboard, now);
    if (paste_->done()) {
        paste_.reset();
        said_ = "pasted " + paste_name_;
    }
}

void MachinePrompt::start_receive()
{
    // The sender names the files: lrzsz's restricted mode, asked for twice,
    // takes no path, no dot file and no directory; ReceivingDir sees to
    // their modes and to the files already here.
    start_transfer({protocol_ == 'z' ? "rz" : "rb", "--restricted", "--restricted"});
}

// Starts argv[0] on the port's line. A step that fails puts its reason in said_ and returns with
// mode_ unchanged; Transfer is set only once the program runs.
void MachinePrompt::start_transfer(const std::vector<std::string>& argv)
{
    if (!on_path(argv[0])) {
        said_ = argv[0] + " is not installed: the transfers need lrzsz";
        return;
    }
    FdLine* line = line_for("transfer");
    if (!line)
        return;
    std::string error;
    if (job_ == Job::Receive) {
        receiving_ = ReceivingDir::make(error);
        if (!receiving_) {
            said_ = error;
            return;
        }
    }
    transfer_ = FileTransfer::start(argv, *line, receiving_ ? receiving_->path() : std::string(), error);
    if (!transfer_) {
        // A directory left behind here would be passed to the next send, and its files reported as
        // received when that send ended.
        receiving_.reset();
        said_ = argv[0] + ": " + error;
        return;
    }
    mode_ = Mode::Transfer;
    said_ = argv[0] + " started";
}

void MachinePrompt::serve_transfer()
{
    if (!transfer_)
        return;
    // Progress is read before the end is tested, so that the program's last words are there for
    // the closing message.
    transfer_->read_progress();
    if (!transfer_->progress().empty())
        said_ = transfer_->progress();
    if (!transfer_->ended())
        return;
    const int status = transfer_->status();
    const std::string last = transfer_->progress();
    // Status and last message are copied out above because this destroys the transfer that holds
    // them.
    transfer_.reset();
    mode_ = Mode::Commands;
    // A program ended by a signal counts as failed, whatever its last message said.
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    said_ = (ok ? "done: " : "failed: ") + last;
    if (!receiving_)
        return;
    std::string got;
    // Files are moved in after a failed transfer too. Two of them add "; got a.txt, b.txt" to the
    // message. The directory object is let go only after this.
    for (const std::string& name : receiving_->move_in())
        got += (got.empty() ? "; got " : ", ") + name;
    receiving_.reset();
    said_ += got;
}

std::vector<std::string> MachinePrompt::rows(int columns) const
{
    // The port and, where its line has them, the modem lines and the pulse
    // length; then what the last command did.
    std::string state = " ";
    if (!port_.empty())
        state += port_ + " ";
    if (line_ && line_->has_modem_lines() && !line_->quiet())
        state += "DTR " + on_off(line_->dtr()) + " RTS " + on_off(line_->rts()) + " pulse " +
                 std::to_string(pulse_ms_) + " ms ";
    state += "| ";
    switch (mode_) {
    case Mode::PulseLength:
        state += "pulse length in ms (Enter, Esc): " + typed_ + "_";
        break;
    case Mode::Protocol:
        state += std::string(job_ == Job::Send ? "send" : "get") + " by z ZMODEM, y YMODEM, x XMODEM (Esc)";
        break;
    case Mode::FileName:
        state += std::string(job_ == Job::Paste  ? "paste"
                             : job_ == Job::Send ? std::string("send by ") + protocol_name(protocol_)
                                                 : "get by XMODEM as") +
                 " (Tab, Enter, Esc): " + typed_ + "_";
        break;
    case Mode::PasteDelays:
        state += "pause after a character, a line, in ms (Enter): " + typed_ + "_";
        break;
    case Mode::Transfer:
        state += "(Esc cancels) " + said_;
        break;
    default:
        if (!said_.empty()) {
            state += said_;
            break;
        }
        // Until a command says something: what a serial device holds of
        // the line, beside what the program asked for where the two
        // differ, as it stands now; on other lines, how to leave.
        if (line_ && !line_->quiet())
            state += line_->held_note();
        // The state still ends in the blank of "| " when there was no note to add, and only then
        // is the hint shown.
        if (state.back() == ' ')
            state += "Esc or F12 leaves; the program runs on, its keys wait";
        break;
    }
    std::vector<std::string> r = {std::string(kTitle) + kCommands, state};
    // Each row is padded or cut to exactly `columns` characters; over() relies on this when it
    // indexes them by column.
    for (std::string& s : r)
        s.resize(static_cast<size_t>(std::max(columns, 0)), ' ');
    return r;
}

// Returns the frame with the prompt over its last kRows rows, or unchanged when the prompt is
// closed or the screen has fewer rows than that. The result points into cells_, so it holds only
// until the next call that draws.
Frame MachinePrompt::over(const Frame& f)
{
    if (!open_ || f.rows < kRows)
        return f;
    const size_t columns = static_cast<size_t>(f.columns);
    // A cell is two bytes, the character and then its attribute, so 80 by 25 takes 4000 bytes.
    const size_t size = 2 * columns * static_cast<size_t>(f.rows);
    cells_.assign(f.cells, f.cells + size);
    const std::vector<std::string> text = rows(f.columns);
    // rows() gives two strings, so kRows must not be more than 2.
    for (int i = 0; i < kRows; ++i) {
        uint8_t* row = cells_.data() + 2 * columns * static_cast<size_t>(f.rows - kRows + i);
        for (size_t c = 0; c < columns; ++c) {
            row[2 * c] = static_cast<uint8_t>(text[static_cast<size_t>(i)][c]);
            row[2 * c + 1] = kAttribute;
        }
    }
    Frame g = f;
    g.cells = cells_.data();
    g.cursor_visible = false;  // the PC's cursor is not where the user types now
    return g;
}

}  // namespace pc
