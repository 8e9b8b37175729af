/*
 * Lets a program run on real line descriptors without a terminal. Its waits all go through the
 * same LinePump, so line bytes keep moving while it idles, stalls or delays. Idle and stalled
 * waits also check whether the run should end; ticks and delays only serve the lines.
 */
#include "support/headless_world.h"

#include <algorithm>

#include "world/clock.h"
#include "world/cp437.h"

namespace support {

namespace {

constexpr unsigned kTicksSkipped = 256;  // between two looks at the lines from a busy program

}  // namespace

std::string screen_text(const pc::Display& d)
{
    std::string text;
    const uint8_t* cells = d.cells();
    for (int r = 0; r < d.rows(); ++r) {
        std::string row;
        size_t shown = 0;  // the row's length up to its last non-blank
        for (int c = 0; c < d.columns(); ++c) {
            // Two bytes a cell, the character first: row 1, column 2 of 80 columns is at 2 * 82 =
            // 164.
            const uint8_t ch = cells[2 * (r * d.columns() + c)];
            if (ch == 0 || ch == ' ') {
                row += ' ';
                continue;
            }
            pc::append_utf8(row, pc::kCp437[ch]);
            shown = row.size();
        }
        // Cuts by bytes, not columns, as one glyph may take several in UTF-8; a row of blanks
        // becomes an empty line.
        row.resize(shown);
        text += row + "\n";
    }
    return text;
}

HeadlessWorld::HeadlessWorld(unsigned limit_ms) : start_ms_(pc::monotonic_ms()), limit_ms_(limit_ms) {}

uint64_t HeadlessWorld::now_ms() { return pc::monotonic_ms() - start_ms_; }

void HeadlessWorld::on_tick(pc::Machine&)
{
    pump_.serve_between();
    pump_.poll({}, 0, false);
    ticks_to_skip_ = kTicksSkipped;
}

void HeadlessWorld::idle(pc::Machine& m)
{
    check_end(m);
    int timeout = static_cast<int>(kWaitMs);
    if (m.watching_timer())
        timeout = 1;
    // Something already waits for the program, so the poll must not sleep, even where a watched
    // timer asked for 1 ms.
    if (!m.keyboard.empty() || pump_.byte_for_program())
        timeout = 0;
    pump_.poll({}, timeout, true);
}

void HeadlessWorld::stalled(pc::Machine& m)
{
    check_end(m);
    pump_.poll({}, static_cast<int>(kWaitMs), true);
}

void HeadlessWorld::delay(pc::Machine& m, unsigned ms)
{
    // Waits in slices of at most kWaitMs: a 25 ms delay first polls for up to 10, and the last
    // slice is cut to what remains.
    const uint64_t deadline = pc::monotonic_ms() + ms;
    for (uint64_t now = pc::monotonic_ms(); now < deadline; now = pc::monotonic_ms()) {
        m.wait_point();
        pump_.poll({}, static_cast<int>(std::min<uint64_t>(deadline - now, kWaitMs)), true);
    }
}

void HeadlessWorld::check_end(pc::Machine& m)
{
    // Idle with the line quiet and nothing left on it: the program has
    // shown all the host sent.
    if (ends_run_ && ends_run_->quiet() && ends_run_->unread() == 0 && end_.begin(pc::monotonic_ms())) {
        screen_ = screen_text(m.display);
        pump_.drop_output();
    }
    end_.press_f10(m.keyboard);
    if (now_ms() > limit_ms_)
        m.exit(1);
}

}  // namespace support
