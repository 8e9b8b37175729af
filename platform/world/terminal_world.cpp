#include "world/terminal_world.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "world/clock.h"
#include "world/size_message.h"

namespace pc {

namespace {

constexpr size_t kMaxLines = 2;

// The earlier of two timeouts, -1 standing for none.
void earliest(int& timeout, int t)
{
    if (t >= 0 && (timeout < 0 || t < timeout))
        timeout = t;
}

Frame frame_of(const Display& d)
{
    return {d.cells(), d.rows(), d.columns(), d.cursor_row(), d.cursor_col(), d.cursor_visible(), d.monochrome()};
}

}  // namespace

TerminalWorld::TerminalWorld(UserTerminal& terminal, SignalPipe& signals, const char* term, ScreenRenderer renderer)
    : terminal_(terminal), signals_(signals), keys_(term), renderer_(std::move(renderer)), start_ms_(monotonic_ms())
{
}

uint64_t TerminalWorld::now_ms() { return monotonic_ms() - start_ms_; }

void TerminalWorld::tone(unsigned hz)
{
    tone_on_ = hz != 0;
    tone_since_ = monotonic_ms();
    rung_ = false;
}

bool TerminalWorld::any_dry() const
{
    for (const Wire& w : lines_)
        if (w.line->ran_dry())
            return true;
    return false;
}

void TerminalWorld::tick(Machine& m)
{
    if ((++ticks_ & 31) != 0 && !any_dry())
        return;
    const uint64_t now = monotonic_ms();
    if (now < next_io_ && !any_dry())
        return;
    service(m, 0);
    feed_keys(m);
    bell_if_due(now);
    draw_if_due(m, now, kBusyFrameMs);
}

void TerminalWorld::idle(Machine& m)
{
    const uint64_t now = monotonic_ms();
    int timeout = -1;
    earliest(timeout, draw_if_due(m, now, kFrameMs));
    earliest(timeout, bell_if_due(now));
    earliest(timeout, escape_if_due(now));
    feed_keys(m);
    if (ready_for_program(m))
        timeout = 0;
    service(m, timeout);
    feed_keys(m);
    draw_if_due(m, monotonic_ms(), kFrameMs);
}

void TerminalWorld::delay(Machine& m, unsigned ms)
{
    const uint64_t deadline = monotonic_ms() + ms;
    for (;;) {
        m.wait_point();
        const uint64_t now = monotonic_ms();
        if (now >= deadline)
            return;
        int timeout = static_cast<int>(deadline - now);
        earliest(timeout, draw_if_due(m, now, kFrameMs));
        earliest(timeout, bell_if_due(now));
        earliest(timeout, escape_if_due(now));
        if (ready_for_program(m))
            timeout = 0;
        service(m, timeout);
        feed_keys(m);
    }
}

void TerminalWorld::service(Machine& m, int timeout_ms)
{
    pollfd fds[2 + kMaxLines];
    fds[0] = {signals_.fd(), POLLIN, 0};
    const bool want_keys = !terminal_gone_ && keys_.size() < kKeyQueueLimit;
    fds[1] = {want_keys ? terminal_.in() : -1, POLLIN, 0};
    nfds_t n = 2;
    for (const Wire& w : lines_) {
        FdLine& l = *w.line;
        const short events = static_cast<short>((l.wants_input() ? POLLIN : 0) | (l.wants_output() ? POLLOUT : 0));
        fds[n++] = {events ? l.fd() : -1, events, 0};
    }
    const int r = ::poll(fds, n, timeout_ms);
    for (size_t i = 0; i < lines_.size(); ++i) {
        FdLine& l = *lines_[i].line;
        const short ev = r > 0 ? fds[2 + i].revents : 0;
        if (ev & POLLOUT)
            l.flush();
        if (ev & (POLLIN | POLLHUP | POLLERR))
            l.fill();
        else
            l.mark_checked();
        l.refresh();
    }
    if (r > 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
        read_keys();
    if (r > 0 && (fds[0].revents & POLLIN)) {
        signals_.drain();
        if (signals_.take_resize())
            sized_ = false;
    }
    if (!sized_)
        check_size(m);
    next_io_ = monotonic_ms() + kIoIntervalMs;
}

void TerminalWorld::read_keys()
{
    char buf[4096];
    const ssize_t n = ::read(terminal_.in(), buf, sizeof buf);
    if (n > 0) {
        keys_.push(buf, static_cast<size_t>(n));
        if (keys_.waiting())
            escape_since_ = monotonic_ms();
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        terminal_gone_ = true;  // nobody is left to press F10
    }
}

void TerminalWorld::feed_keys(Machine& m)
{
    while (!keys_.empty() && !m.keyboard.full()) {
        m.keyboard.push(keys_.front());
        keys_.pop();
    }
    if ((signals_.end_requested() || terminal_gone_) && m.keyboard.empty())
        m.keyboard.push(kF10);
}

bool TerminalWorld::ready_for_program(const Machine& m) const
{
    if (!m.keyboard.empty())
        return true;
    for (const Wire& w : lines_)
        if (w.line->has_byte() && w.uart->can_receive())
            return true;
    return false;
}

void TerminalWorld::check_size(const Machine& m)
{
    sized_ = true;
    const TerminalSize s = terminal_.size();
    too_small_ = s.columns < m.display.columns() || s.rows < m.display.rows();
    renderer_.invalidate();
    if (too_small_)
        terminal_.write(size_message(m.display.columns(), m.display.rows(), s.columns, s.rows));
}

int TerminalWorld::draw_if_due(Machine& m, uint64_t now, unsigned interval)
{
    if (!sized_)
        check_size(m);
    if (too_small_ || !m.display.video_enabled())
        return -1;
    const Frame f = frame_of(m.display);
    if (!renderer_.changed(f))
        return -1;
    if (now < last_draw_ + interval)
        return static_cast<int>(last_draw_ + interval - now);
    terminal_.write(renderer_.draw(f));
    last_draw_ = now;
    return -1;
}

int TerminalWorld::bell_if_due(uint64_t now)
{
    if (!tone_on_ || rung_)
        return -1;
    if (now < tone_since_ + kBellAfterMs)
        return static_cast<int>(tone_since_ + kBellAfterMs - now);
    terminal_.write(renderer_.bell());
    rung_ = true;
    return -1;
}

int TerminalWorld::escape_if_due(uint64_t now)
{
    if (!keys_.waiting())
        return -1;
    const uint64_t due = escape_since_ + static_cast<uint64_t>(keys_.wait_ms());
    if (now < due)
        return static_cast<int>(due - now);
    keys_.flush();
    return -1;
}

}  // namespace pc
