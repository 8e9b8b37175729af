// The display adapters the PC can have, one row of traits each: what sets
// one apart from another for the program's detection probes and the
// registers it uses. A new adapter is a row here.
#pragma once

#include <cstdint>
#include <span>

namespace pc {

enum class Adapter { Vga, Mcga, Ega, Cga, Mda };

struct AdapterTraits {
    Adapter adapter;
    const char* name;          // as KOLTRA_VIDEO names it
    uint8_t start_mode;        // the BIOS video mode at start unless one is given
    bool ega_information;      // answers INT 10h AH=12h BL=10h, and 0040:0087 marks it active
    uint8_t display_code;      // what INT 10h AX=1A00h reports in BL; 0: the call goes unanswered
    bool cga_ports;            // decodes the CGA status and mode-select registers
    bool video_enable_bit;     // bit 3 of the mode-select register switches the video signal
};

// In the order of the enum.
std::span<const AdapterTraits> adapters();
const AdapterTraits& traits(Adapter a);

}  // namespace pc
