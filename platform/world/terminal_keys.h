// The user's keys: the terminal's bytes read and decoded (KeyDecoder) into a
// queue of keyboard BIOS codes, which the program's keyboard buffer takes as
// it has room. The queue holds at most kQueueLimit keys; beyond that the
// terminal is not read, and its own buffer holds the keys back. A lone ESC
// is taken as the Escape key once it has waited its time (escape_if_due).
// The machine key, and every key while the machine's prompt is open, go to
// the prompt instead (MachinePrompt), however full the program's buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devices/keyboard.h"
#include "world/key_decoder.h"
#include "world/machine_prompt.h"
#include "world/run_end.h"

namespace pc {

class TerminalKeys {
public:
    static constexpr size_t kQueueLimit = 4096;

    explicit TerminalKeys(const char* term) : decoder_(term) {}

    // True while the queue has room for what one read brings.
    bool room() const { return decoder_.size() < kQueueLimit; }
    // One read of the terminal on `fd`; false once the terminal is gone
    // (end of file, a failed read).
    bool read(int fd);
    // The queued keys into `keyboard` as far as it takes them, or into
    // `prompt` where it takes them.
    void feed(KeyboardBuffer& keyboard, MachinePrompt& prompt);
    // The queued keys into `prompt` as far as it takes them, up to the
    // first key that is the program's.
    void feed_prompt(MachinePrompt& prompt);
    // What drop() threw away.
    struct Dropped {
        bool f10 = false;     // F10 (RunEnd::kF10) was among them
        bool others = false;  // and keys other than F10
    };
    // Throws away every queued key.
    Dropped drop();
    // Milliseconds until a lone ESC is due to be taken as the Escape key,
    // -1 when none waits; at 0 it has been taken.
    int escape_if_due(uint64_t now);

private:
    KeyDecoder decoder_;
    uint64_t escape_since_ = 0;
};

}  // namespace pc
