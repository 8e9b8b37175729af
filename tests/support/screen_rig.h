// Drives the screen module directly on a rig (inside harness::isolated):
// start-up as the program does it, received bytes through the serial ring
// (so that DisplayChar can look ahead) with a minimal interpreter of
// printables, CR, LF and BS, and readers of the display and of the trace.
#pragma once

#include <string>

#include "driver/koltra.h"
#include "emulation/vttio.h"
#include "harness/rig.h"
#include "screen/vidio.h"
#include "serial/comio.h"
#include "settings/fileio.h"

namespace screenrig {

// The program's start-up (settings, line, screen, keyboard, the terminal
// reset), then the port.
inline void start()
{
    koltra::KOLTRAInit();
    koltra::ttopen();
}

// The host sends `bytes`; each is taken from the ring and interpreted.
inline void host(harness::Rig& rig, const std::string& bytes)
{
    rig.line[0].send(bytes);
    rig.machine.service_point();
    while (koltra::ttchk() != 0) {
        const unsigned char c = static_cast<unsigned char>(koltra::ttinc());
        if (c >= 0x20 && c <= 0x7F)
            koltra::ChrWrite(c);
        else if (c == '\r')
            koltra::SetCurs(1, 0);
        else if (c == '\n')
            koltra::ScrollUp();
        else if (c == '\b')
            koltra::SetRelCurs(-1, 0);
    }
}

inline const uint8_t* cell(const harness::Rig& rig, int row, int col)
{
    const pc::Display& d = rig.machine.display;
    return d.cells() + (row * d.columns() + col) * 2;
}
inline uint8_t ch(const harness::Rig& rig, int row, int col) { return cell(rig, row, col)[0]; }
inline uint8_t attr(const harness::Rig& rig, int row, int col) { return cell(rig, row, col)[1]; }
inline std::string text(const harness::Rig& rig, int row, int col, int n)
{
    return rig.machine.display.row_text(row).substr(static_cast<size_t>(col), static_cast<size_t>(n));
}

// Every cell of the display, character and attribute bytes.
inline std::string all_cells(const harness::Rig& rig)
{
    const pc::Display& d = rig.machine.display;
    return std::string(reinterpret_cast<const char*>(d.cells()), 25u * static_cast<unsigned>(d.columns()) * 2);
}

// Trace lines starting with `prefix` from position `from` on.
inline int count(const harness::Rig& rig, const std::string& prefix, size_t from = 0)
{
    int n = 0;
    const auto& t = rig.machine.trace();
    for (size_t i = from; i < t.size(); ++i)
        n += t[i].compare(0, prefix.size(), prefix) == 0;
    return n;
}
inline size_t mark(const harness::Rig& rig) { return rig.machine.trace().size(); }

// A setup file holding the defaults with the given video record and line
// width and auto-wrap.
inline std::string setupfile(uint8_t retrace, uint8_t fore, uint8_t back, uint16_t width = 80,
                             uint16_t wrap = 0)
{
    std::string img(512, '\0');
    const char com[] = {0x01, 0x00, 0x60, 0x09, 'N', 'O', 'N', 'E', 0x00, 0x08, 0x00, 0x01, 0x00};
    img.replace(0, sizeof com, com, sizeof com);
    img[128] = static_cast<char>(retrace);
    img[129] = static_cast<char>(fore);
    img[130] = static_cast<char>(back);
    img[388] = static_cast<char>(wrap);
    img[392] = 0x01;  // cursor visible
    img[396] = static_cast<char>(width & 0xFF);
    img[397] = static_cast<char>(width >> 8);
    return img;
}

}  // namespace screenrig
