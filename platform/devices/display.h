// The PC's text display: the adapter's display memory, the video BIOS
// (INT 10h) services the program uses, the CGA status and mode-select
// registers, and optionally a TopView-compatible multitasker's shadow buffer.
//
// The adapter kinds answer the detection probes as the real ones do: a VGA or
// MCGA answers the display combination call (AX=1A00h), an EGA (and a VGA)
// answers the EGA information call (AH=12h, BL=10h) and marks itself active
// in the BIOS data byte 0040:0087; a CGA or an MDA answers neither. What
// each adapter does is its row of traits (devices/adapters.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "devices/adapters.h"
#include "devices/memory.h"
#include "regs.h"

namespace pc {

struct VideoConfig {
    Adapter adapter = Adapter::Vga;
    int mode = -1;               // BIOS video mode; -1: the adapter's start mode
    bool multitasker = false;    // answer INT 10h FEh/FFh with a shadow buffer
    uint8_t initial_attr = 0x07; // the attribute DOS left on the screen
};

class Display {
public:
    static constexpr int kRows = 25;
    static constexpr int kMaxColumns = 80;  // the widest text mode
    static constexpr uint16_t kCgaMode = 0x3D8;
    static constexpr uint16_t kCgaStatus = 0x3DA;
    static constexpr uint8_t kCgaVideoEnable = 0x08;
    static constexpr uint16_t kShadowSeg = static_cast<uint16_t>(Memory::kShadow >> 4);

    Display(Memory& mem, const VideoConfig& config);

    // The calls a program makes for every character it writes (set cursor,
    // and the multitasker's get-buffer question) are answered here; the rest
    // in int10_other.
    [[gnu::always_inline]] void int10(Regs& r)
    {
        switch (hibyte(r.ax)) {
        case 0x02:  // set cursor position
            if (hibyte(r.bx) == 0)
                set_cursor(hibyte(r.dx), lobyte(r.dx));
            return;
        case 0xFE:  // multitasker: get video buffer
            if (config_.multitasker && r.es == segment())
                r.es = kShadowSeg;
            return;
        default:
            int10_other(r);
            return;
        }
    }
    bool decodes(uint16_t port) const { return port == kCgaMode || port == kCgaStatus; }
    uint8_t read_port(uint16_t port);
    void write_port(uint16_t port, uint8_t value);

    // DOS console output through the BIOS teletype: writes at the cursor,
    // CR, LF (scrolling at the bottom), BS, and BEL, which sounds the bell.
    void teletype(uint8_t c);
    void on_bell(std::function<void()> f) { bell_ = std::move(f); }

    Adapter adapter() const { return config_.adapter; }
    int mode() const { return mode_; }
    int columns() const { return columns_; }
    int rows() const { return kRows; }
    bool monochrome() const { return mode_ == 7; }
    uint16_t segment() const { return monochrome() ? 0xB000 : 0xB800; }
    // The cells of the visible display: character byte, attribute byte.
    const uint8_t* cells() const { return mem_.at(segment(), 0); }
    uint8_t* cells() { return mem_.at(segment(), 0); }
    // The cursor is where the BIOS data area says (0040:0050, page 0).
    int cursor_row() const { return bios_cursor_[1]; }
    int cursor_col() const { return bios_cursor_[0]; }
    bool cursor_visible() const { return cursor_row() < kRows && cursor_col() < columns_; }
    // False while the CGA's video signal is switched off through 0x3D8.
    bool video_enabled() const { return !traits_.video_enable_bit || (mode_select_ & kCgaVideoEnable); }
    // Number of multitasker update calls, for tests.
    unsigned shadow_updates() const { return shadow_updates_; }

    std::string row_text(int row) const;  // the character bytes of a row

private:
    void int10_other(Regs& r);
    // The column and row bytes of page 0 (0040:0050, 0040:0051). The
    // program places the cursor after every character it draws; the
    // compiler stores the two bytes as one word.
    void set_cursor(int row, int col)
    {
        bios_cursor_[0] = static_cast<uint8_t>(col);
        bios_cursor_[1] = static_cast<uint8_t>(row);
    }
    void mirror_to_shadow(int top, int left, int bottom, int right);
    void scroll(bool up, uint8_t lines, uint8_t attr, int top, int left, int bottom, int right);
    uint8_t* cell(int row, int col) { return cells() + (row * columns_ + col) * 2; }

    Memory& mem_;
    VideoConfig config_;
    const AdapterTraits& traits_;
    int mode_;
    int columns_;
    uint8_t* bios_cursor_;  // the cursor position of page 0 in the BIOS data area
    uint8_t mode_select_;
    unsigned status_reads_ = 0;
    unsigned shadow_updates_ = 0;
    std::function<void()> bell_;
};

}  // namespace pc
