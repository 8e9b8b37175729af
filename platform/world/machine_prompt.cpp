#include "world/machine_prompt.h"

#include <algorithm>
#include <cstring>

namespace pc {

namespace {

constexpr const char* kTitle = " Machine (F12)  ";

}  // namespace

bool MachinePrompt::take(uint16_t code)
{
    if (!open_) {
        if (code != kMachineKey)
            return false;
        open();
        return true;
    }
    if (code == kMachineKey || code == kEscape) {
        close();
        return true;
    }
    switch (code & 0xFF) {
    case 'b':
    case 'B':
        send_break();
        break;
    default:
        said_ = " Not a command: the keys are listed above.";
        break;
    }
    return true;
}

void MachinePrompt::send_break()
{
    if (port_.empty()) {
        said_ = " No BREAK: the program has not opened a port yet.";
        return;
    }
    if (!line_) {
        said_ = " No BREAK: nothing is attached to " + port_ + ".";
        return;
    }
    if (line_->quiet()) {
        said_ = " No BREAK: " + port_ + "'s line has ended.";
        return;
    }
    const std::string sent = line_->send_break();
    said_ = sent.empty() ? " No BREAK on " + port_ + ": only a serial device or a telnet: line carries one."
                         : " " + port_ + ": " + sent + " sent.";
}

void MachinePrompt::open()
{
    open_ = true;
    said_ = " The program runs on; its keys wait until you are back.";
}

void MachinePrompt::close()
{
    open_ = false;
    said_.clear();
}

std::vector<std::string> MachinePrompt::rows(int columns) const
{
    std::vector<std::string> r = {std::string(kTitle) + kCommands, said_};
    for (std::string& s : r)
        s.resize(static_cast<size_t>(std::max(columns, 0)), ' ');
    return r;
}

Frame MachinePrompt::over(const Frame& f)
{
    if (!open_ || f.rows < kRows)
        return f;
    const size_t columns = static_cast<size_t>(f.columns);
    const size_t size = 2 * columns * static_cast<size_t>(f.rows);
    cells_.assign(f.cells, f.cells + size);
    const std::vector<std::string> text = rows(f.columns);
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
