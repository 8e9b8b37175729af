// Parsing the wiring values of the environment.
#include <gtest/gtest.h>

#include "world/wiring.h"

namespace {

using pc::LineChoice;

// The other builders start from this one, so a field that they don't set keeps LineChoice's own
// default in the expected value.
LineChoice choice(LineChoice::Kind k) { LineChoice s; s.kind = k; return s; }

LineChoice exec(const char* cmd) { LineChoice s = choice(LineChoice::Exec); s.command = cmd; return s; }

// The default arguments are what a bare device path parses to: base 115200 and spd 0, the 0
// standing for no spd_ option given. A test row passes only what its options change.
LineChoice device(const char* path, unsigned base = 115200, unsigned spd = 0)
{
    LineChoice s = choice(LineChoice::Device);
    s.path = path;
    s.speed = {base, spd};
    return s;
}

// Telnet values carry the same host and port, so they are built here too with another kind. The
// speed is left at its default, which is what a telnet value without options has to compare equal
// to.
LineChoice tcp(const char* host, const char* port, LineChoice::Kind k = LineChoice::Tcp)
{
    LineChoice s = choice(k);
    s.host = host;
    s.port = port;
    return s;
}

// A terminal server's port with a device's speed options.
LineChoice telnet_port(const char* host, const char* port, unsigned base, unsigned spd)
{
    LineChoice s = tcp(host, port, LineChoice::Telnet);
    s.speed = {base, spd};
    return s;
}

LineChoice pty_link(const char* path)
{
    LineChoice s = choice(LineChoice::Pty);
    s.path = path;
    return s;
}

// Each row compares the whole parsed choice with one put together by the builders above. The
// command after exec: keeps its later colons, as in ssh host:22. An IPv6 host loses its brackets,
// so tcp:[::1]:23 gives host ::1 and port 23. The options are independent: baud_base=921600,spd_hi
// gives {921600, 57600}, with spd_hi the same 57600 as on the default base.
TEST(Wiring, LineValuesAreParsed)
{
    struct {
        const char* value;
        LineChoice expected;
    } const cases[] = {
        {"none", choice(LineChoice::None)},
        {"pty", choice(LineChoice::Pty)},
        {"pty:/tmp/board", pty_link("/tmp/board")},
        {"pty:relative/name", pty_link("relative/name")},
        {"exec:/bin/bash -l", exec("/bin/bash -l")},
        {"exec:ssh host:22", exec("ssh host:22")},
        {"/dev/ttyUSB0", device("/dev/ttyUSB0")},
        {"/dev/ttyUSB0,spd_vhi", device("/dev/ttyUSB0", 115200, 115200)},
        {"/dev/ttyS1,spd_hi", device("/dev/ttyS1", 115200, 57600)},
        {"/dev/ttyS1,spd_shi", device("/dev/ttyS1", 115200, 230400)},
        {"/dev/ttyS1,spd_warp", device("/dev/ttyS1", 115200, 460800)},
        {"/dev/ttyS1,baud_base=921600,spd_hi", device("/dev/ttyS1", 921600, 57600)},
        {"tcp:console.lab:2001", tcp("console.lab", "2001")},
        {"tcp:[::1]:23", tcp("::1", "23")},
        {"telnet:console.lab:23", tcp("console.lab", "23", LineChoice::Telnet)},
        {"telnet:[::1]:2001", tcp("::1", "2001", LineChoice::Telnet)},
        {"telnet:console.lab:2001,spd_vhi", telnet_port("console.lab", "2001", 115200, 115200)},
        {"telnet:[::1]:2001,baud_base=921600", telnet_port("::1", "2001", 921600, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(pc::parse_line(c.value), c.expected);
    }
}

// The reasons are compared word for word, so a change of wording in the parser, or a new option in
// its known list, has to be made here too. Options belong after the port: telnet:host,spd_hi:23
// fails as a malformed address. A tcp value takes none, so 23,spd_vhi is read as the port and
// refused as not a number.
TEST(Wiring, BadValuesAreRefusedWithTheReason)
{
    struct {
        const char* value;
        const char* reason;
    } const cases[] = {
        {"", "not one of exec:CMD, a device path, tcp:HOST:PORT, telnet:HOST:PORT, pty[:PATH] or none"},
        {"COM1", "not one of exec:CMD, a device path, tcp:HOST:PORT, telnet:HOST:PORT, pty[:PATH] or none"},
        // A kind's word without what must follow it, or with what must not.
        {"exec", "not one of exec:CMD, a device path, tcp:HOST:PORT, telnet:HOST:PORT, pty[:PATH] or none"},
        {"telnet", "not one of exec:CMD, a device path, tcp:HOST:PORT, telnet:HOST:PORT, pty[:PATH] or none"},
        {"none:", "not one of exec:CMD, a device path, tcp:HOST:PORT, telnet:HOST:PORT, pty[:PATH] or none"},
        {"ptyS0", "not one of exec:CMD, a device path, tcp:HOST:PORT, telnet:HOST:PORT, pty[:PATH] or none"},
        {"exec:", "no command after exec:"},
        {"pty:", "no path after pty:"},
        {"exec:  ", "no command after exec:"},
        {"/dev/ttyUSB0,fast", "unknown device option 'fast' (known: spd_normal, spd_hi, spd_vhi, spd_shi, "
                              "spd_warp, baud_base=N)"},
        {"/dev/ttyUSB0,baud_base=lots", "baud_base is not a number: 'lots'"},
        {"/dev/ttyUSB0,baud_base=0", "baud_base must not be 0"},
        {"tcp:host", "expected tcp:HOST:PORT"},
        {"tcp::23", "expected tcp:HOST:PORT"},
        {"tcp:host:telnet", "the port is not a number: 'telnet'"},
        {"tcp:host:70000", "the port must be 1 to 65535"},
        {"telnet:host", "expected telnet:HOST:PORT"},
        {"telnet:host:0", "the port must be 1 to 65535"},
        {"telnet:host:23,fast", "unknown device option 'fast' (known: spd_normal, spd_hi, spd_vhi, spd_shi, "
                                "spd_warp, baud_base=N)"},
        {"telnet:host,spd_hi:23", "expected telnet:HOST:PORT"},
        {"tcp:host:23,spd_vhi", "the port is not a number: '23,spd_vhi'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        try {
            pc::parse_line(c.value);
            // Reached only when parse_line returns without throwing. The failure is not fatal, so
            // the remaining rows still run.
            ADD_FAILURE() << "accepted";
        } catch (const pc::Refusal& r) {
            // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
            EXPECT_STREQ(r.what(), c.reason);
        }
    }
}

// Names match in lower case only, so VGA is refused just as an unknown adapter is.
TEST(Wiring, AdapterNames)
{
    EXPECT_EQ(pc::parse_adapter("vga"), pc::Adapter::Vga);
    EXPECT_EQ(pc::parse_adapter("mcga"), pc::Adapter::Mcga);
    EXPECT_EQ(pc::parse_adapter("ega"), pc::Adapter::Ega);
    EXPECT_EQ(pc::parse_adapter("cga"), pc::Adapter::Cga);
    EXPECT_EQ(pc::parse_adapter("mda"), pc::Adapter::Mda);
    EXPECT_THROW(pc::parse_adapter("hercules"), pc::Refusal);
    EXPECT_THROW(pc::parse_adapter("VGA"), pc::Refusal);
}

// The shell replaces /bin/sh, so that it is the session leader itself.
TEST(Wiring, Com1DefaultsToTheUsersShell)
{
    // An unset shell (null) and an empty one both fall back to /bin/sh. A path with a blank or an
    // apostrophe is quoted for the shell that will read the command: for o'brien the quote is
    // closed, an escaped apostrophe added and the quote opened again.
    struct {
        const char* shell;
        const char* value;
    } const cases[] = {
        {"/bin/zsh", "exec:exec /bin/zsh"},
        {nullptr, "exec:exec /bin/sh"},
        {"", "exec:exec /bin/sh"},
        {"/opt/my shell/fish", "exec:exec '/opt/my shell/fish'"},
        {"/home/o'brien/sh", "exec:exec '/home/o'\\''brien/sh'"},
    };
    for (const auto& c : cases) {
        const char* shell = c.shell;
        // The lookup is passed in as a function, so the test leaves the real environment alone;
        // this one gives the row's shell whatever name it is asked for.
        EXPECT_EQ(pc::default_com1([shell](const char*) { return shell; }), c.value) << (shell ? shell : "unset");
    }
}

}  // namespace
