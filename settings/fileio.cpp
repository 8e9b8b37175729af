// Settings file KOLTRA.SET and the incoming-character log KOLTRA.LOG.
//
// How it works. The setup file is a 512-byte image of four 128-byte records
// (communications, video, keyboard, emulation), each holding its fields
// packed from the start of the record, 16-bit numbers little-endian, the
// rest of the record zero. The image is packed and unpacked here byte by
// byte, so the file is the same whatever the compiler or the machine.
// FileInit reads the image once at start-up and unpacks it into four
// records; each subsystem's initialisation then takes its own record into
// its settings variables (GetTTSetup ... GetVTSetup). Values that a damaged
// file could hold and that would lead another module past the end of a
// table are mended when the records are unpacked; every value the program
// itself writes passes unchanged.
//
// SaveSetup packs the current settings into a fresh image and writes it to
// KOLTRA.NEW beside the setup file, which it replaces only once the new
// file is complete and closed, so a full disk or a crash in the middle
// leaves the old settings as they were. KOLTRA.NEW is only ever a file of
// the save's own making. Where it cannot be made or written (a full disk,
// a directory the user may not write, a setup file that is a link of the
// user's), the existing setup file is rewritten in place instead.
//
// The log gathers received bytes in a 1024-byte buffer and appends it to
// KOLTRA.LOG, in binary, when the buffer is full and when the log is closed.
// A log write that fails turns logging off and says so on the standard
// error device; the session goes on. Every other failing file operation
// ends the program through badexit; the fatal exit does not write the
// buffer.
#include "settings/fileio.h"

#include <cstdint>
#include <cstring>

#include "driver/koltra.h"
#include "emulation/vttio.h"
#include "keyboard/keyio.h"
#include "platform/pc.h"
#include "screen/vidio.h"
#include "serial/comio.h"

namespace koltra {

char setupfile[11] = "KOLTRA.SET";
char logfile[11] = "KOLTRA.LOG";

namespace {

// The new setup file is written under this name, in the same directory.
const char newsetupfile[11] = "KOLTRA.NEW";

// Settings records: the values on their way between the image and the
// settings variables, in the order of their fields in the file.
struct com_struct {
    int16_t port;
    uint16_t speed;
    char parity[5];
    int16_t databits;
    int16_t stopbits;
};

struct vid_struct {
    uint8_t retracemode;
    uint8_t forecolor;
    uint8_t backcolor;
};

struct key_struct {
    uint8_t keyclick;
    uint8_t backspace;
    uint8_t applkeypad;
};

struct emul_struct {
    uint16_t originmode;
    uint16_t insertmode;
    uint16_t autowrap;
    uint16_t newline;
    uint16_t cursorvisible;
    uint16_t reversebackground;
    uint16_t screenwid;
    uint8_t log;
};

// The file image: four records of 128 bytes, all bytes.
struct setup_save_struct {
    uint8_t crecord[128];  // file offset 0
    uint8_t vrecord[128];  // file offset 128
    uint8_t krecord[128];  // file offset 256
    uint8_t erecord[128];  // file offset 384
};
static_assert(sizeof(setup_save_struct) == 512, "the setup file is 512 bytes");

setup_save_struct setup;
com_struct com;
vid_struct vid;
key_struct key;
emul_struct emul;
uint8_t initfilefound;

uint8_t logfileopen;
int loghandle;
char logbuff[1024];
int logcount;

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Record layouts. Offsets are from the start of each record.

void unpackcom(const uint8_t* r)
{
    com.port = static_cast<int16_t>(get16(r + 0));
    com.speed = get16(r + 2);
    std::memcpy(com.parity, r + 4, 5);
    com.databits = static_cast<int16_t>(get16(r + 9));
    com.stopbits = static_cast<int16_t>(get16(r + 11));
}

void packcom(uint8_t* r)
{
    put16(r + 0, static_cast<uint16_t>(com.port));
    put16(r + 2, com.speed);
    std::memcpy(r + 4, com.parity, 5);
    put16(r + 9, static_cast<uint16_t>(com.databits));
    put16(r + 11, static_cast<uint16_t>(com.stopbits));
}

void unpackvid(const uint8_t* r)
{
    vid.retracemode = r[0];
    vid.forecolor = r[1];
    vid.backcolor = r[2];
}

void packvid(uint8_t* r)
{
    r[0] = vid.retracemode;
    r[1] = vid.forecolor;
    r[2] = vid.backcolor;
}

void unpackkey(const uint8_t* r)
{
    key.keyclick = r[0];
    key.backspace = r[1];
    key.applkeypad = r[2];
}

void packkey(uint8_t* r)
{
    r[0] = key.keyclick;
    r[1] = key.backspace;
    r[2] = key.applkeypad;
}

void unpackemul(const uint8_t* r)
{
    emul.originmode = get16(r + 0);
    emul.insertmode = get16(r + 2);
    emul.autowrap = get16(r + 4);
    emul.newline = get16(r + 6);
    emul.cursorvisible = get16(r + 8);
    emul.reversebackground = get16(r + 10);
    emul.screenwid = get16(r + 12);
    emul.log = r[14];
}

void packemul(uint8_t* r)
{
    put16(r + 0, emul.originmode);
    put16(r + 2, emul.insertmode);
    put16(r + 4, emul.autowrap);
    put16(r + 6, emul.newline);
    put16(r + 8, emul.cursorvisible);
    put16(r + 10, emul.reversebackground);
    put16(r + 12, emul.screenwid);
    r[14] = emul.log;
}

// Mending a damaged file. Only what could take a reader out of bounds is
// touched, and each value becomes the one that means what it meant before:
// - a parity without its NUL would be read past its 5 bytes; the line
//   driver takes any string but "EVEN" and "ODD" as no parity, so it
//   becomes "NONE" (cutting it short could turn "EVEN?" into even parity);
// - a colour number above 15 indexes past the 16 colour names; its low
//   four bits are the colour the display shows for it, so those are kept;
// - a width other than 80 and 132 is one the screen does not take; the
//   terminal then keeps the width it starts with, 80;
// - a flag other than 0 and 1 is read as on everywhere, so it becomes 1,
//   which also lets the setup pages' toggles turn it off again.
// The port, the rate, the data and stop bits and the keypad mode are left
// as they are: each of their readers gives every value a meaning.
uint8_t flag8(uint8_t v) { return v != 0 ? 1 : 0; }
uint16_t flag16(uint16_t v) { return v != 0 ? 1 : 0; }

void mendcom()
{
    if (std::memchr(com.parity, '\0', sizeof com.parity) == nullptr)
        std::memcpy(com.parity, "NONE", 5);
}

void mendvid()
{
    vid.retracemode = flag8(vid.retracemode);
    vid.forecolor &= 0x0F;
    vid.backcolor &= 0x0F;
}

void mendkey()
{
    key.keyclick = flag8(key.keyclick);
    key.backspace = flag8(key.backspace);
}

void mendemul()
{
    emul.originmode = flag16(emul.originmode);
    emul.insertmode = flag16(emul.insertmode);
    emul.autowrap = flag16(emul.autowrap);
    emul.newline = flag16(emul.newline);
    emul.cursorvisible = flag16(emul.cursorvisible);
    emul.reversebackground = flag16(emul.reversebackground);
    if (emul.screenwid != 80 && emul.screenwid != 132)
        emul.screenwid = 80;
    emul.log = flag8(emul.log);
}

bool setupfileexists()
{
    unsigned attrib = 0;
    return dos_getfileattr(setupfile, &attrib) == 0;
}

// Whether the setup file may be replaced: it is missing, or it opens for
// writing (which a write-protected file does not). A file that exists
// counts as there even when it cannot be read. Opening it does not change
// it.
bool setupfilewritable()
{
    if (!setupfileexists())
        return true;
    const int handle = dos_open(setupfile, DOS_O_WRONLY | DOS_O_BINARY);
    if (handle < 0)
        return false;
    if (dos_close(handle) != 0)
        badexit("File Close error on Setup file");
    return true;
}

// Writes the image to a new file and puts it in the setup file's place.
// Returns nullptr, or the fatal message of the step that failed, with
// nothing left beside the setup file.
const char* savenew()
{
    int handle = dos_creatnew(newsetupfile, 0);
    if (handle < 0) {
        // A new file left by a save that was cut short, or a link by its
        // name: removed, never followed, and made again. Anything else by
        // the name stays, and the save goes another way.
        dos_unlink(newsetupfile);
        handle = dos_creatnew(newsetupfile, 0);
    }
    if (handle < 0)
        return "IO error Opening setup file for output";
    if (dos_write(handle, &setup, sizeof setup) != static_cast<int>(sizeof setup)) {
        dos_close(handle);
        dos_unlink(newsetupfile);
        return "Number of bytes write error on Setup file";
    }
    if (dos_close(handle) != 0) {
        dos_unlink(newsetupfile);
        return "File Close error on Setup file";
    }
    // Only a complete new file takes the old one's place.
    if (dos_rename(newsetupfile, setupfile) != 0) {
        dos_unlink(newsetupfile);
        return "IO error Opening setup file for output";
    }
    return nullptr;
}

// Rewrites the existing setup file: created anew, which truncates it, and
// written in one write.
void saveinplace()
{
    const int handle = dos_creat(setupfile, 0);
    if (handle < 0)
        badexit("IO error Opening setup file for output");
    if (dos_write(handle, &setup, sizeof setup) != static_cast<int>(sizeof setup))
        badexit("Number of bytes write error on Setup file");
    if (dos_close(handle) != 0)
        badexit("File Close error on Setup file");
}

// A log write that failed (a full disk, a file size limit, a device error)
// ends the log, not the session: what it stored stays in the file, the
// rest of the buffer is dropped, logging turns off as F2 would turn it off,
// and the user is told on the standard error device, while the reason is
// still the write's. F2 on the File page turns it on again.
void stoplog()
{
    static const char message[] = "IO error writing to log file; logging turned off\r\n";
    dos_write(DOS_STDERR, message, sizeof message - 1);
    dos_close(loghandle);  // after a failed write, its own error tells nothing more
    logfileopen = 0;
    log = 0;
}

}  // namespace

void FileInit()
{
    const int handle = dos_open(setupfile, DOS_O_RDONLY | DOS_O_BINARY);
    if (handle < 0) {
        // No setup file, or one the user may not read: every subsystem
        // takes its defaults. What may not be read at all (not a file, or
        // behind another user's link) is said, not passed over.
        const unsigned error = dos_exterror();
        if (error == DOS_E_FILE_NOT_FOUND || error == DOS_E_PATH_NOT_FOUND || error == DOS_E_ACCESS_DENIED)
            return;
        badexit("IO error reading Setup file");
    }
    const int got = dos_read(handle, &setup, sizeof setup);
    if (got < 0)
        badexit("IO error reading Setup file");
    if (got < static_cast<int>(sizeof setup))
        badexit("Number of bytes read error on Setup file");
    if (dos_close(handle) != 0)
        badexit("File Close error on Setup file");
    initfilefound = 1;
    unpackcom(setup.crecord);
    unpackvid(setup.vrecord);
    unpackkey(setup.krecord);
    unpackemul(setup.erecord);
    mendcom();
    mendvid();
    mendkey();
    mendemul();
}

void SaveSetup()
{
    com.port = static_cast<int16_t>(port);
    com.speed = speed;
    std::memcpy(com.parity, parity, 5);
    com.databits = static_cast<int16_t>(databits);
    com.stopbits = static_cast<int16_t>(stopbits);
    vid.retracemode = retracemode;
    vid.forecolor = forecolor;
    vid.backcolor = backcolor;
    key.keyclick = keyclick;
    key.backspace = backspace;
    key.applkeypad = applkeypad;
    emul.originmode = originmode;
    emul.insertmode = insertmode;
    emul.autowrap = autowrap;
    emul.newline = newline;
    emul.cursorvisible = cursorvisible;
    emul.reversebackground = reversebackground;
    emul.screenwid = screenwid;
    emul.log = log;

    std::memset(&setup, 0, sizeof setup);
    packcom(setup.crecord);
    packvid(setup.vrecord);
    packkey(setup.krecord);
    packemul(setup.erecord);

    // A write-protected setup file is refused before anything is written.
    if (!setupfilewritable())
        badexit("IO error Opening setup file for output");
    if (const char* failure = savenew(); failure != nullptr) {
        // Without a file to rewrite there is no other way.
        if (!setupfileexists())
            badexit(failure);
        saveinplace();
    }
    initfilefound = 1;
}

int GetTTSetup()
{
    if (initfilefound == 0)
        return 0;
    port = static_cast<uint16_t>(com.port);
    speed = com.speed;
    std::memcpy(parity, com.parity, 5);
    databits = static_cast<uint16_t>(com.databits);
    stopbits = static_cast<uint16_t>(com.stopbits);
    return 1;
}

int GetVidSetup()
{
    if (initfilefound == 0)
        return 0;
    retracemode = vid.retracemode;
    forecolor = vid.forecolor;
    backcolor = vid.backcolor;
    return 1;
}

int GetKeySetup()
{
    if (initfilefound == 0)
        return 0;
    backspace = key.backspace;
    keyclick = key.keyclick;
    applkeypad = key.applkeypad;
    return 1;
}

int GetVTSetup()
{
    if (initfilefound == 0)
        return 0;
    originmode = emul.originmode;
    insertmode = emul.insertmode;
    autowrap = emul.autowrap;
    newline = emul.newline;
    cursorvisible = emul.cursorvisible;
    reversebackground = emul.reversebackground;
    screenwid = emul.screenwid;
    return 1;
}

// The log's setting, taken at start-up only: the host's reset takes the
// emulation record again, but leaves the log as the user has it.
int GetLogSetup()
{
    if (initfilefound == 0)
        return 0;
    log = emul.log;
    if (log != 0)
        OpenLogFile();
    return 1;
}

void OpenLogFile()
{
    if (logfileopen == 1)
        return;
    // Binary whether the log exists or not: it keeps the bytes as received.
    loghandle = dos_open(logfile, DOS_O_RDWR | DOS_O_APPEND | DOS_O_BINARY);
    // Made only where nothing has the name: a log that is there but may
    // not be appended to is never truncated instead.
    if (loghandle < 0 && dos_exterror() == DOS_E_FILE_NOT_FOUND)
        loghandle = dos_creatnew(logfile, 0);
    if (loghandle < 0)
        badexit("IO error opening log file for output");
    logfileopen = 1;
    logcount = 0;
}

void WriteLog(char c)
{
    logbuff[logcount] = c;
    ++logcount;
    if (logcount == static_cast<int>(sizeof logbuff))
        FlushLogBuff();
}

void FlushLogBuff()
{
    if (logcount > 0 && dos_write(loghandle, logbuff, static_cast<unsigned>(logcount)) != logcount)
        stoplog();
    logcount = 0;
}

void CloseLogFile()
{
    if (logfileopen == 0)
        return;
    FlushLogBuff();
    if (logfileopen == 0)
        return;  // the last write failed, and the log is closed already
    if (dos_close(loghandle) != 0)
        badexit("IO error closing log file");
    logfileopen = 0;
}

}  // namespace koltra
