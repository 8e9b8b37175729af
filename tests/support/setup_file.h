// The settings a setup file holds, written out as its 512 bytes: the
// communications, video, keyboard and emulation records at 0, 128, 256 and
// 384, each value little-endian in its own width. The defaults are the
// program's own defaults, with light gray on black.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include "harness/rig.h"

namespace support {

struct SetupFile {
    uint16_t port = 1, speed = 2400;
    std::array<char, 5> parity = {'N', 'O', 'N', 'E', '\0'};
    uint16_t databits = 8, stopbits = 1;
    uint8_t retracemode = 0, forecolor = 7, backcolor = 0;
    uint8_t keyclick = 0, backspace = 0, applkeypad = 0;
    uint16_t originmode = 0, insertmode = 0, autowrap = 0, newline = 0;
    uint16_t cursorvisible = 1, reversebackground = 0, screenwid = 80;
    uint8_t log = 0;
    bool operator==(const SetupFile&) const = default;

    std::string bytes() const
    {
        std::string img(512, '\0');
        auto put16 = [&img](size_t at, uint16_t v) {
            img[at] = static_cast<char>(v & 0xFF);
            img[at + 1] = static_cast<char>(v >> 8);
        };
        put16(0, port);
        put16(2, speed);
        std::memcpy(&img[4], parity.data(), ::strnlen(parity.data(), parity.size()));
        put16(9, databits);
        put16(11, stopbits);
        img[128] = static_cast<char>(retracemode);
        img[129] = static_cast<char>(forecolor);
        img[130] = static_cast<char>(backcolor);
        img[256] = static_cast<char>(keyclick);
        img[257] = static_cast<char>(backspace);
        img[258] = static_cast<char>(applkeypad);
        const uint16_t emul[7] = {originmode, insertmode, autowrap, newline, cursorvisible, reversebackground,
                                  screenwid};
        for (size_t i = 0; i < 7; ++i)
            put16(384 + 2 * i, emul[i]);
        img[398] = static_cast<char>(log);
        return img;
    }
};

// For failure messages.
inline std::ostream& operator<<(std::ostream& os, const SetupFile& s)
{
    return os << "port " << s.port << " speed " << s.speed << " parity "
              << std::string(s.parity.data(), 5) << " databits " << s.databits << " stopbits "
              << s.stopbits << " retrace " << +s.retracemode << " fore " << +s.forecolor
              << " back " << +s.backcolor << " click " << +s.keyclick << " bs " << +s.backspace
              << " keypad " << +s.applkeypad << " origin " << s.originmode << " insert "
              << s.insertmode << " wrap " << s.autowrap << " newline " << s.newline
              << " cursor " << s.cursorvisible << " reverse " << s.reversebackground
              << " width " << s.screenwid << " log " << +s.log;
}

// A virtual PC whose current directory holds `f` as KOLTRA.SET.
inline harness::Setup with_file(const SetupFile& f)
{
    harness::Setup s;
    s.files.push_back({"KOLTRA.SET", f.bytes(), false});
    return s;
}

}  // namespace support
