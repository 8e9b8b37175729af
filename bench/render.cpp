// The cost of drawing for each kind of user's terminal: frames of 80x25
// cells where every cell changes and every other cell changes attribute
// (the worst a frame can be), and frames where one row scrolled in.
//
//   build/bench/koltra_render [frames]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "world/screen_renderer.h"
#include "world/terminfo.h"

namespace {

double draw_ms(pc::ScreenRenderer& r, int frames, bool worst, size_t& bytes)
{
    std::vector<uint8_t> cells(25 * 80 * 2);
    pc::Frame f;
    f.cells = cells.data();
    bytes = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int n = 0; n < frames; ++n) {
        for (size_t i = 0; i < cells.size(); i += 2) {
            const size_t cell = i / 2;
            if (worst) {
                cells[i] = static_cast<uint8_t>('A' + (cell + n) % 26);
                cells[i + 1] = static_cast<uint8_t>((cell + n) % 2 ? 0x1E : 0x07);
            } else {  // the text moves up a row, as under a scrolling host
                cells[i] = static_cast<uint8_t>('a' + (cell / 80 + n) % 26);
                cells[i + 1] = 0x07;
            }
        }
        f.cursor_col = n % 80;
        bytes += r.draw(f).size();
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 2000;
    struct {
        const char* term;
        bool truecolor;
    } const terms[] = {{"xterm-256color", false}, {"xterm-256color", true}, {"linux", false},
                       {"screen", false},         {"vt100", false},         {"koltra-made-up", false}};
    for (const auto& t : terms) {
        for (bool worst : {true, false}) {
            pc::ScreenRenderer r(pc::Terminfo(t.term), t.truecolor);
            size_t bytes = 0;
            const double ms = draw_ms(r, frames, worst, bytes);
            std::printf("%-16s%-10s %-9s %8.1f us/frame %8zu bytes/frame\n", t.term, t.truecolor ? "truecolor" : "",
                        worst ? "worst" : "scrolling", ms * 1000 / frames, bytes / static_cast<size_t>(frames));
        }
    }
}
