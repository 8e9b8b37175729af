/*
 * Queues the keys decoded from the terminal and hands them on strictly from the front, so a key
 * that nobody takes yet holds back all those behind it.
 */
#include "world/terminal_keys.h"

#include <unistd.h>

#include <cerrno>

#include "world/clock.h"

namespace pc {

bool TerminalKeys::read(int fd)
{
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
        decoder_.push(buf, static_cast<size_t>(n));
        // Each read that leaves an ESC undecided starts its wait afresh.
        if (decoder_.waiting())
            escape_since_ = monotonic_ms();
        return true;
    }
    // A read of 0 bytes is end of file and gives false; an interrupted or empty read only means
    // trying again later.
    return n < 0 && (errno == EINTR || errno == EAGAIN);
}

void TerminalKeys::feed(KeyboardBuffer& keyboard, MachinePrompt& prompt)
{
    while (!decoder_.empty()) {
        const uint16_t code = decoder_.front();
        // A key is popped only once taken: with the keyboard full it stays in front and is offered
        // to the prompt again next time.
        if (!prompt.take(code, monotonic_ms())) {
            if (keyboard.full())
                return;
            keyboard.push(code);
        }
        decoder_.pop();
    }
}

void TerminalKeys::feed_prompt(MachinePrompt& prompt)
{
    while (!decoder_.empty() && prompt.take(decoder_.front(), monotonic_ms()))
        decoder_.pop();
}

TerminalKeys::Dropped TerminalKeys::drop()
{
    Dropped d;
    while (!decoder_.empty()) {
        if (decoder_.front() == RunEnd::kF10)
            d.f10 = true;
        else
            d.others = true;
        decoder_.pop();
    }
    return d;
}

int TerminalKeys::escape_if_due(uint64_t now)
{
    if (!decoder_.waiting())
        return -1;
    const uint64_t due = escape_since_ + static_cast<uint64_t>(decoder_.wait_ms());
    if (now < due)
        return static_cast<int>(due - now);
    decoder_.flush();
    return -1;
}

}  // namespace pc
