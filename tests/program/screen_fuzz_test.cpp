// Random operations on the screen, with random arguments, widths, modes
// and received bytes: the cursor stays on the terminal screen, nothing is
// written beyond the display, and (under a sanitizer) no buffer is overrun.
// KOLTRA_SCREEN_FUZZ_STEPS makes the run longer; KOLTRA_SCREEN_FUZZ_SEED
// picks another sequence.
#include <cstdlib>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "emulation/vttio.h"
#include "harness/rig.h"
#include "screen/vidio.h"
#include "support/screen_rig.h"

namespace {

using namespace screenrig;

// An unset variable gives the fallback. A set one goes through atol, which reads the leading
// number and gives 0 for text that has none, so such a step count runs no steps.
long env_or(const char* name, long fallback)
{
    const char* v = std::getenv(name);
    return v ? std::atol(v) : fallback;
}

TEST(ScreenFuzz, RandomOperationsStayOnTheScreenAndInsideTheirBuffers)
{
    const long steps = env_or("KOLTRA_SCREEN_FUZZ_STEPS", 20000);
    const long seed = env_or("KOLTRA_SCREEN_FUZZ_SEED", 1);
    for (const int mode : {3, 7, 1, 0x13}) {
        SCOPED_TRACE(mode);
        harness::Setup setup;
        // Mode 7 is the monochrome text mode and needs the MDA; the other modes run on a CGA. Mode
        // 1 also turns the multitasker on, so its writes go through the shadow buffer.
        setup.video.adapter = mode == 7 ? pc::Adapter::Mda : pc::Adapter::Cga;
        setup.video.mode = mode;
        setup.video.multitasker = mode == 1;
        harness::isolated(setup, [&](harness::Rig& rig) {
            // The mode is mixed into the seed, so the four runs draw different sequences and can
            // still be repeated: seed 1 gives 34 for mode 3 and 50 for mode 0x13.
            std::mt19937 rnd(static_cast<unsigned>(seed * 31 + mode));
            auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rnd); };
            start();
            const pc::Display& d = rig.machine.display;
            // Two bytes to a cell, character and attribute, in 25 rows: 80 columns make 4000
            // bytes.
            const unsigned size = 25u * static_cast<unsigned>(d.columns()) * 2;
            const uint8_t* after = d.cells() + size;  // display memory past the screen
            // Copied after start(), so it holds what lies past the last cell before the first
            // random step; the comparison after each step is against this copy.
            const std::string untouched(reinterpret_cast<const char*>(after), 512);
            for (long i = 0; i < steps; ++i) {
                switch (any(0, 24)) {
                case 0: {
                    std::string bytes;
                    // Three bytes in four are printable and build up runs. The fourth may have any
                    // value, so control and escape bytes cut into runs and begin sequences at
                    // random places.
                    for (int n = any(1, 300); n > 0; --n)
                        bytes.push_back(static_cast<char>(any(0, 3) ? any(0x20, 0x7E) : any(0, 255)));
                    host(rig, bytes);
                    break;
                }
                case 1: koltra::ChrWrite(static_cast<unsigned char>(any(0x20, 0x7F))); break;
                // The ranges go past the screen on both sides, so refused requests are mixed with
                // accepted ones. Zero is included because it keeps the present column or row.
                case 2: koltra::SetCurs(any(-3, 300), any(-3, 30)); break;
                case 3: koltra::SetRelCurs(any(-140, 140), any(-30, 30)); break;
                case 4: koltra::SetScroll(any(-2, 27), any(-2, 27)); break;
                case 5: koltra::ScrollUp(); break;
                case 6: koltra::ScrollDown(); break;
                case 7: koltra::ClearEOS(); break;
                case 8: koltra::ClearBOS(); break;
                case 9: koltra::ClearEOL(); koltra::ClearBOL(); break;
                case 10: koltra::SaveCursor(); break;
                case 11: koltra::RestoreCursor(); break;
                case 12: koltra::DoTab(); break;
                case 13: any(0, 1) ? koltra::SetTabStop() : koltra::ClearTabStop(); break;
                case 14: koltra::SetScreenWidth(any(0, 1) ? 80 : 132); break;
                case 15:
                    // A width no setup page gives, as a damaged setting would.
                    koltra::screenwid = static_cast<uint16_t>(any(1, 400));
                    break;
                case 16: koltra::insertmode = static_cast<uint16_t>(any(0, 1)); break;
                case 17: koltra::autowrap = static_cast<uint16_t>(any(0, 1)); break;
                case 18: koltra::originmode = static_cast<uint16_t>(any(0, 1)); break;
                case 19: koltra::SetBackGround(any(0, 1)); break;
                case 20: {
                    const unsigned char codes[] = {0x07, 0x08, 0x0A, 0x70, 0x80, 0x33};
                    const unsigned char c = codes[any(0, 5)];
                    // One third each: SetVattr when the first draw is 0, otherwise an even choice
                    // between AddVattr and SubVattr.
                    any(0, 2) == 0 ? koltra::SetVattr(c) : any(0, 1) ? koltra::AddVattr(c) : koltra::SubVattr(c);
                    break;
                }
                case 21: {
                    koltra::forecolor = static_cast<uint8_t>(any(0, 15));
                    koltra::backcolor = static_cast<uint8_t>(any(0, 15));
                    koltra::SetColor();
                    break;
                }
                case 22: {
                    // Up to 400 characters, well over the 131 that vtprintf keeps, to press on its
                    // formatting buffer and on the end of the display.
                    const std::string t(static_cast<size_t>(any(0, 400)), 'v');
                    koltra::vtprintf(any(0, 24), any(0, d.columns() - 1), any(0, 1), "%s", t.c_str());
                    break;
                }
                case 23: koltra::SaveScreen(); koltra::RestoreScreen(); break;
                case 24:
                    // Slots -1 and 2 do not exist and 'C' names no set, so the unknown cases are
                    // drawn along with the valid ones.
                    koltra::SetCharSet(any(-1, 2), static_cast<unsigned char>("BA0C"[any(0, 3)]));
                    koltra::MapCharSet(any(-1, 2));
                    break;
                }
                // Row 0 is the mode line, so the cursor's rows are 1 to 24. The column has no
                // upper check because it may lie beyond the margin, as in a pending wrap. The step
                // number in the message, with the seed and the mode, finds the failing operation
                // again.
                ASSERT_GE(koltra::cursy, 1) << i;
                ASSERT_LE(koltra::cursy, 24) << i;
                ASSERT_GE(koltra::cursx, 1) << i;
                ASSERT_LE(koltra::scrolltop, koltra::scrollbot) << i;
                ASSERT_EQ(std::string(reinterpret_cast<const char*>(after), 512), untouched) << i;
                // A batch on the CGA may switch the video signal off while it writes; it has to be
                // on again when the operation returns.
                ASSERT_TRUE(d.video_enabled()) << i;
            }
        });
    }
}

}  // namespace
