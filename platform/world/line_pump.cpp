/*
 * Carries bytes between the lines and their descriptors, either in one poll() shared with the
 * caller's own descriptors or, between polls, without waiting. The pump borrows its lines: they
 * must live until it is destroyed, because the destructor still calls them to take back the wake
 * pointer that add() gave out.
 */
#include "world/line_pump.h"

#include "world/clock.h"

namespace pc {

LinePump::~LinePump()
{
    for (Wire& w : lines_)
        w.line->wake_when_dry(nullptr);  // the lines may outlive the world
}

void LinePump::add(FdLine* line, const Uart* uart)
{
    lines_.push_back({line, uart});
    line->wake_when_dry(wake_);
}

bool LinePump::any_dry() const
{
    for (const Wire& w : lines_)
        if (w.line->ran_dry())
            return true;
    return false;
}

void LinePump::serve_between()
{
    // A read that finds nothing leaves the line to the next poll().
    for (Wire& w : lines_) {
        FdLine& l = *w.line;
        if (l.wants_output())
            l.flush();
        if (l.ran_dry()) {
            if (l.wants_input())
                l.fill();
            else
                l.mark_checked();
        }
    }
}

int LinePump::poll(std::span<pollfd> others, int timeout_ms, bool program_waits)
{
    // The caller's entries come first, so the entry of line i is at others.size() + i.
    fds_.assign(others.begin(), others.end());
    const uint64_t now = monotonic_ms();
    for (const Wire& w : lines_) {
        FdLine& l = *w.line;
        const int look = l.look_again_in(now);
        // A negative `look` asks for nothing, and a negative timeout is no limit: -1 with a look
        // in 500 gives 500, and 100 with a look in 30 gives 30.
        if (look >= 0 && (timeout_ms < 0 || look < timeout_ms))
            timeout_ms = look;
        l.read_ahead(program_waits);
        const short events = static_cast<short>((l.wants_input() ? POLLIN : 0) | (l.wants_output() ? POLLOUT : 0));
        // poll() skips a negative descriptor. The entry still keeps its place for the index below,
        // and a hung-up line that wants nothing cannot end the wait at once over and over.
        fds_.push_back({events ? l.fd() : -1, events, 0});
    }
    const int r = ::poll(fds_.data(), fds_.size(), timeout_ms);
    for (size_t i = 0; i < lines_.size(); ++i) {
        FdLine& l = *lines_[i].line;
        // After a timeout or a failure no line counts as ready, but each still gets its checks
        // below.
        const short ev = r > 0 ? fds_[others.size() + i].revents : 0;
        if (ev & POLLOUT)
            l.flush();
        // A hangup or an error is read too, as the read is what meets the line's end.
        if (ev & (POLLIN | POLLHUP | POLLERR))
            l.fill();
        else
            l.mark_checked();
        l.refresh();
    }
    // The clock is read again because the poll may have slept for long.
    const uint64_t after = monotonic_ms();
    for (const Wire& w : lines_)
        w.line->look_again(after);
    for (size_t i = 0; i < others.size(); ++i)
        others[i].revents = r > 0 ? fds_[i].revents : 0;
    return r;
}

unsigned LinePump::turns() const
{
    unsigned n = 0;
    for (const Wire& w : lines_)
        n += w.line->turns();
    return n;
}

bool LinePump::byte_for_program() const
{
    for (const Wire& w : lines_)
        if (w.line->has_byte() && w.uart->can_receive())
            return true;
    return false;
}

void LinePump::reap()
{
    for (const Wire& w : lines_)
        w.line->reap();
}

void LinePump::drop_output()
{
    for (const Wire& w : lines_)
        w.line->drop_output();
}

}  // namespace pc
