// The setup-file loader fed arbitrary files of 0 to 1024 bytes: the whole
// start-up takes its settings from the file, the five setup pages are shown
// and left, text is drawn and F10 ends the run. A file of 512 bytes or more
// must never end the program with an error, and the settings it gave must
// come back unchanged from a file the program saves.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "driver/koltra.h"
#include "emulation/vttio.h"
#include "fuzz_pc.h"
#include "keyboard/keyio.h"
#include "screen/vidio.h"
#include "serial/comio.h"
#include "settings/fileio.h"

namespace {

enum : uint16_t { kF5 = 0x3F00, kF6 = 0x4000, kF7 = 0x4100, kF8 = 0x4200, kF9 = 0x4300, kF10 = 0x4400, kEsc = 0x011B };

struct Settings {
    uint16_t port, speed;
    char parity[5];
    uint16_t databits, stopbits;
    uint8_t retracemode, forecolor, backcolor, keyclick, backspace, applkeypad;
    uint16_t originmode, insertmode, autowrap, newline, cursorvisible, reversebackground, screenwid;
    uint8_t log;

    static Settings now()
    {
        Settings s;
        std::memset(&s, 0, sizeof s);
        s.port = koltra::port;
        s.speed = koltra::speed;
        std::memcpy(s.parity, koltra::parity, 5);
        s.databits = koltra::databits;
        s.stopbits = koltra::stopbits;
        s.retracemode = koltra::retracemode;
        s.forecolor = koltra::forecolor;
        s.backcolor = koltra::backcolor;
        s.keyclick = koltra::keyclick;
        s.backspace = koltra::backspace;
        s.applkeypad = koltra::applkeypad;
        s.originmode = koltra::originmode;
        s.insertmode = koltra::insertmode;
        s.autowrap = koltra::autowrap;
        s.newline = koltra::newline;
        s.cursorvisible = koltra::cursorvisible;
        s.reversebackground = koltra::reversebackground;
        s.screenwid = koltra::screenwid;
        s.log = koltra::log;
        return s;
    }
    bool operator==(const Settings& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

// Start-up from the file, each page shown and left, some text, then F10.
// Returns the exit status.
int run_program(fuzz::Pc& pc)
{
    pc::MemoryLine& line = pc.begin();
    pc.world.keys = {kF5, kEsc, kF6, kEsc, kF7, kEsc, kF8, kEsc, kF9, kEsc, kF10};
    line.send("koltra\r\n\x1b[1;31mred\x1b[m\r\n");
    try {
        return koltra_main();
    } catch (const pc::ProgramExit& e) {
        return e.status;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1024)
        return 0;
    const std::string dir = fuzz::work_dir();
    ::unlink((dir + "/KOLTRA.LOG").c_str());
    std::ofstream(dir + "/KOLTRA.SET", std::ios::binary).write(reinterpret_cast<const char*>(data),
                                                              static_cast<std::streamsize>(size));
    const int status = run_program(fuzz::Pc::get());
    if (status != (size < 512 ? 1 : 0))
        std::abort();  // only a short file is an error
    if (size < 512)
        return 0;

    // What the file gave survives a save and a load.
    const Settings loaded = Settings::now();
    koltra::SaveSetup();
    koltra::FileInit();
    koltra::GetTTSetup();
    koltra::GetVidSetup();
    koltra::GetKeySetup();
    koltra::GetVTSetup();
    koltra::GetLogSetup();
    koltra::CloseLogFile();
    if (!(Settings::now() == loaded))
        std::abort();
    return 0;
}
