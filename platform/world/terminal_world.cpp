#include "world/terminal_world.h"

#include <poll.h>
#include <string.h>

#include <utility>

#include "world/clock.h"

namespace pc {

namespace {

// The earlier of two timeouts, -1 standing for none.
void earliest(int& timeout, int t)
{
    if (t >= 0 && (timeout < 0 || t < timeout))
        timeout = t;
}

}  // namespace

TerminalWorld::TerminalWorld(UserTerminal& terminal, SignalPipe& signals, const char* term, ScreenRenderer renderer)
    : terminal_(terminal), signals_(signals), keys_(term), renderer_(std::move(renderer)), start_ms_(monotonic_ms())
{
}

TerminalWorld::~TerminalWorld() { terminal_.write(renderer_.untitle()); }

void TerminalWorld::show_title()
{
    title_due_ = false;
    const std::string t = ports_.text();
    if (t == title_)
        return;
    title_ = t;
    terminal_.write(renderer_.title(t.empty() ? "koltra" : t));
}

void TerminalWorld::message(const std::string& line)
{
    ports_.set_message(line);
    title_due_ = true;
    next_io_ns_ = 0;  // shown at the next tick, not after the next key
}

uint64_t TerminalWorld::now_ms() { return monotonic_ms() - start_ms_; }

void TerminalWorld::tone(unsigned hz)
{
    tone_on_ = hz != 0;
    tone_since_ = monotonic_ms();
    rung_ = false;
}

void TerminalWorld::serve_lines()
{
    pump_.serve_between();
    if (ports_.notes_changed())
        next_io_ns_ = 0;  // the title and the run's end are seen to at once
}

void TerminalWorld::on_tick(Machine& m)
{
    const uint64_t now_ns = monotonic_ns();
    const bool woken = pump_.any_dry();
    serve_lines();
    plan_ticks(now_ns, !woken);
    if (now_ns < next_io_ns_)
        return;
    const uint64_t now = now_ns / 1000000u;
    service(m, 0, false);
    feed_keys(m);
    machine_due(now);
    bell_if_due(now);
    draw_if_due(m, now, kBusyFrameMs);
}

int TerminalWorld::due_while_waiting(Machine& m, uint64_t now)
{
    int timeout = -1;
    // A lone ESC taken as the Escape key now may leave the machine's
    // prompt: the frame drawn next must know.
    earliest(timeout, keys_.escape_if_due(now));
    feed_prompt();
    earliest(timeout, machine_due(now));
    earliest(timeout, draw_if_due(m, now, kFrameMs));
    earliest(timeout, bell_if_due(now));
    earliest(timeout, end_.due(now));
    return timeout;
}

void TerminalWorld::idle(Machine& m)
{
    const uint64_t now = monotonic_ms();
    int timeout = -1;
    earliest(timeout, due_while_waiting(m, now));
    if (m.watching_timer())
        earliest(timeout, 1);  // the program waits for its time to come
    feed_keys(m);
    earliest(timeout, prompt_.paste_due(now));
    if (ready_for_program(m))
        timeout = 0;
    service(m, timeout);
    feed_keys(m);
    const uint64_t after = monotonic_ns();
    draw_if_due(m, after / 1000000u, kFrameMs);
    plan_ticks(after, false);  // the wait is not the program's pace
}

void TerminalWorld::stalled(Machine& m)
{
    // The program can do nothing until a line takes bytes again: its keys
    // and its own frames wait meanwhile, and the lines hold the hosts'
    // bytes. The machine's prompt takes its keys all the same: a line that
    // takes nothing is when its user wants the line's own commands.
    const uint64_t now = monotonic_ms();
    int timeout = -1;
    earliest(timeout, due_while_waiting(m, now));
    service(m, timeout);
    feed_prompt();
    draw_if_due(m, monotonic_ms(), kFrameMs);
    plan_ticks(monotonic_ns(), false);
}

void TerminalWorld::delay(Machine& m, unsigned ms)
{
    const uint64_t deadline = monotonic_ms() + ms;
    for (;;) {
        m.wait_point();
        const uint64_t now_ns = monotonic_ns();
        const uint64_t now = now_ns / 1000000u;
        if (now >= deadline) {
            plan_ticks(now_ns, false);
            return;
        }
        int timeout = static_cast<int>(deadline - now);
        earliest(timeout, due_while_waiting(m, now));
        feed_keys(m);
        earliest(timeout, prompt_.paste_due(now));
        if (ready_for_program(m))
            timeout = 0;
        service(m, timeout);
        feed_keys(m);
    }
}

void TerminalWorld::service(Machine& m, int timeout_ms, bool program_waits)
{
    // What changed since the last poll (a line connected again inside the
    // program's port open) is told before a poll that may wait long.
    check_title(m);
    if (title_due_)
        show_title();
    const bool want_keys = !terminal_gone_ && !end_.ending() && keys_.room();
    const short relay_events = prompt_.relay_events();
    pollfd fds[5] = {
        {signals_.fd(), POLLIN, 0},
        {want_keys ? terminal_.in() : -1, POLLIN, 0},
        {terminal_.pending() ? terminal_.out() : -1, POLLOUT, 0},
        {prompt_.transfer_fd(), POLLIN, 0},
        {relay_events ? prompt_.relay_fd() : -1, relay_events, 0},
    };
    const int r = pump_.poll(fds, timeout_ms, program_waits);
    check_title(m);
    ring_for_turns();
    if (r > 0 && (fds[2].revents & (POLLOUT | POLLHUP | POLLERR)))
        terminal_.flush();
    if (title_due_)
        show_title();
    if (r > 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
        read_keys();
    if (r > 0 && (fds[0].revents & POLLIN))
        serve_signals();
    if (r > 0 && fds[4].revents)
        prompt_.serve_relay(fds[4].revents, monotonic_ms());
    if (r > 0 && (fds[3].revents & (POLLIN | POLLHUP | POLLERR)))
        prompt_.serve_transfer();
    if (!sized_)
        check_size(m);
    check_end(m);
    next_io_ns_ = monotonic_ns() + kIoIntervalUs * 1000u;
}

void TerminalWorld::ring_for_turns()
{
    // A terminal without a title hears that a device was lost or came back.
    const unsigned turns = pump_.turns();
    if (turns == turns_)
        return;
    turns_ = turns;
    if (!renderer_.has_title())
        terminal_.write(renderer_.bell());
}

void TerminalWorld::check_title(const Machine& m)
{
    if (ports_.check(m))
        title_due_ = true;
}

void TerminalWorld::serve_signals()
{
    signals_.drain();
    if (signals_.take_resize())
        sized_ = false;
    if (signals_.take_child())
        pump_.reap();
    if (const int stop = signals_.take_stop())
        stop_and_go_on(stop);
    else if (signals_.take_continued())
        go_on();  // stopped by SIGSTOP, which cannot be caught
}

void TerminalWorld::stop_and_go_on(int signo)
{
    // The shell gets its own title back while koltra is stopped.
    terminal_.write(renderer_.untitle());
    title_.clear();
    title_due_ = true;
    terminal_.suspend();
    signals_.stop_now(signo);
    // Here again after SIGCONT (or at once, where the kernel does not stop
    // an orphaned process group).
    signals_.drain();
    signals_.take_continued();
    go_on();
}

void TerminalWorld::go_on()
{
    terminal_.resume();
    renderer_.invalidate();
    sized_ = false;  // the size may have changed meanwhile
}

void TerminalWorld::check_end(Machine& m)
{
    if (terminal_.gone())
        terminal_gone_ = true;
    const bool host_ended = ends_run_ && ends_run_->quiet();
    if (!signals_.end_requested() && !terminal_gone_ && !f10_ended_ && !host_ended)
        return;
    const uint64_t now = monotonic_ms();
    if (end_.begin(now)) {
        keys_.drop();
        pump_.drop_output();
    }
    if (end_.due(now) != 0)
        return;
    const int signo = signals_.end_signal();
    end_.end_if_overdue(m, now,
                        signo            ? std::string("SIG") + ::sigabbrev_np(signo)
                        : terminal_gone_ ? std::string("the terminal was lost")
                        : f10_ended_     ? std::string("F10")
                                         : std::string("the shell ended"));
}

void TerminalWorld::read_keys()
{
    if (!keys_.read(terminal_.in()))
        terminal_gone_ = true;  // nobody is left to press F10
}

void TerminalWorld::hold_keys()
{
    // Keys typed at the message must not reach a host the user cannot see:
    // each is dropped with a bell, but F10 ends koltra as it does anywhere.
    const TerminalKeys::Dropped d = keys_.drop();
    if (d.f10)
        f10_ended_ = true;
    if (d.others)
        terminal_.write(renderer_.bell());
}

void TerminalWorld::feed_keys(Machine& m)
{
    const PortTitle::InUse port = ports_.port_in_use();
    prompt_.use_port(port.name, port.line);
    if (view_.too_small())
        hold_keys();
    keys_.feed(m.keyboard, prompt_);
    prompt_.paste_into(m.keyboard, monotonic_ms());
    end_.press_f10(m.keyboard);
}

int TerminalWorld::machine_due(uint64_t now)
{
    prompt_.serve(now);
    return prompt_.due(now);
}

void TerminalWorld::feed_prompt()
{
    const PortTitle::InUse port = ports_.port_in_use();
    prompt_.use_port(port.name, port.line);
    keys_.feed_prompt(prompt_);
}

bool TerminalWorld::ready_for_program(const Machine& m) const
{
    return !m.keyboard.empty() || pump_.byte_for_program();
}

void TerminalWorld::check_size(const Machine& m)
{
    sized_ = true;
    const TerminalSize s = terminal_.size();
    view_.fit(s.columns, s.rows, m.display);
    renderer_.invalidate();
    if (view_.too_small())
        terminal_.write(renderer_.notice(view_.too_small_message()));
}

int TerminalWorld::draw_if_due(Machine& m, uint64_t now, unsigned interval)
{
    if (!sized_)
        check_size(m);
    if (view_.too_small() || !m.display.video_enabled() || terminal_.pending())
        return -1;  // a frame still going out: the next one brings what changed meanwhile
    const Frame f = prompt_.over(view_.frame(m.display));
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

}  // namespace pc
