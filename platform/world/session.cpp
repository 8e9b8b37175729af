#include "world/session.h"

#include <unistd.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "machine.h"
#include "world/signals.h"
#include "world/screen_renderer.h"
#include "world/terminal_world.h"
#include "world/terminfo.h"
#include "world/user_terminal.h"
#include "ends/pty_line.h"

namespace pc {

namespace {

constexpr int kRefused = 2;

void say(int fd, const std::string& line)
{
    const std::string s = "koltra: " + line + "\n";
    [[maybe_unused]] ssize_t n = ::write(fd, s.data(), s.size());
}

struct Wiring {
    MachineConfig config;
    std::array<std::unique_ptr<FdLine>, 2> lines;
    std::array<std::string, 2> where;  // what the title says of a line's other end
    std::array<LineChoice::Kind, 2> kinds{LineChoice::None, LineChoice::None};
};

constexpr const char* kPortNames[2] = {"COM1", "COM2"};

// The TERM of an `exec:` host started now. The vt100 entry promises
// automatic margins, which hold only while the program's auto wrap is on;
// otherwise the host gets the entry without them, vt100-nam, or where the
// terminfo database lacks that one the vt100 entry all the same (a host
// that would not know its terminal at all is worse off than one that
// takes the last column for one that wraps).
std::string host_term(const std::function<bool()>& wraps)
{
    if (!wraps || wraps())
        return "vt100";
    return Terminfo("vt100-nam").found() ? "vt100-nam" : "vt100";
}

// Reads and opens everything the environment names; throws the one-line
// message of the first refusal.
Wiring wire(const Environment& env, int err, const std::function<bool()>& wraps)
{
    Wiring w;
    auto value = [&](const char* var, std::optional<std::string> fallback) -> std::optional<std::string> {
        // An empty value is the same as none at all.
        const char* v = env(var);
        if (v && *v)
            return std::string(v);
        return fallback;
    };
    auto refuse = [](const char* var, const std::string& v, const Refusal& r) {
        return std::runtime_error(std::string(var) + "=" + v + ": " + r.what());
    };
    if (auto v = value("KOLTRA_VIDEO", std::nullopt)) {
        try {
            w.config.video.adapter = parse_adapter(*v);
        } catch (const Refusal& r) {
            throw refuse("KOLTRA_VIDEO", *v, r);
        }
    }
    if (auto v = value("KOLTRA_MULTITASKER", std::nullopt)) {
        try {
            w.config.video.multitasker = parse_flag(*v);
        } catch (const Refusal& r) {
            throw refuse("KOLTRA_MULTITASKER", *v, r);
        }
    }
    const char* vars[2] = {"KOLTRA_COM1", "KOLTRA_COM2"};
    const std::string defaults[2] = {default_com1(env), "none"};
    for (int i = 0; i < 2; ++i) {
        const std::string v = *value(vars[i], defaults[i]);
        LineChoice choice;
        try {
            choice = parse_line(v);
            w.lines[i] = open_line(choice, [wraps] { return host_term(wraps); });
        } catch (const Refusal& r) {
            throw refuse(vars[i], v, r);
        }
        w.kinds[i] = choice.kind;
        if (choice.kind == LineChoice::Pty) {
            const PtyLine& pty = static_cast<PtyLine&>(*w.lines[i]);
            w.where[i] = pty.link().empty() ? pty.slave_path() : pty.link();
            say(err, std::string(kPortNames[i]) + " is on " +
                         (pty.link().empty() ? pty.slave_path() : pty.link() + " (" + pty.slave_path() + ")"));
        }
    }
    return w;
}

// Why a line's host program could not be started, if it could not.
std::string start_failure(const Wiring& w, int i)
{
    if (w.kinds[i] != LineChoice::Exec || !w.lines[i])
        return {};
    return static_cast<const PtyLine&>(*w.lines[i]).start_failure();
}

// What the DOS display-string service printed, as one line for stderr.
std::string console_line(const std::string& console)
{
    std::string s;
    for (char c : console)
        if (static_cast<unsigned char>(c) >= 0x20)
            s.push_back(c);
    return s;
}

}  // namespace

int run_session(const Environment& env, const SessionIo& io, const std::function<int()>& program)
{
    Wiring w;
    const char* term = env("TERM");
    const Terminfo ti(term);
    for (const char* const* e = io.entries; e && *e; ++e)
        if (const std::string warning = unknown_variable(*e); !warning.empty())
            say(io.err, warning);
    try {
        w = wire(env, io.err, io.wraps);
        if (!::isatty(io.in) || !::isatty(io.out))
            throw std::runtime_error("the standard input and output must be a terminal");
        if (ti.found() && !ti.has(Terminfo::cup))
            throw std::runtime_error(std::string("TERM=") + term + ": the terminal cannot place its cursor");
    } catch (const std::runtime_error& e) {
        say(io.err, e.what());
        return kRefused;
    }
    if (!ti.found())
        say(io.err, term && *term ? std::string("TERM=") + term + " has no terminfo entry; drawing with xterm's sequences"
                                  : std::string("TERM is not set; drawing with xterm's sequences"));
    ScreenRenderer renderer(ti, truecolor_from(env("COLORTERM")));

    int status = 0;
    std::string console;
    std::vector<std::string> errors;  // the program's standard error
    const char* com1 = env("KOLTRA_COM1");
    const bool own_shell = (!com1 || !*com1) && w.lines[0];
    // Caught until the lines are closed too: a signal while a device's
    // output drains must not cut short the putting back of its settings.
    SignalPipe signals;
    {
        UserTerminal terminal(io.in, io.out, renderer.enter(), renderer.leave());
        Machine machine(w.config);
        TerminalWorld world(terminal, signals, term, std::move(renderer));
        world.set_mode_line(io.mode_line);
        // The user's own shell, there because nothing else was named: its
        // end (exit, ^D) ends koltra, as it closes a terminal window.
        if (own_shell)
            world.end_with(w.lines[0].get());
        Uart* uarts[2] = {&machine.com1, &machine.com2};
        for (int i = 0; i < 2; ++i) {
            if (w.lines[i]) {
                uarts[i]->attach(w.lines[i].get());
                world.add_line(w.lines[i].get(), uarts[i], kPortNames[i], w.where[i]);
            } else {
                world.add_empty_port(uarts[i], kPortNames[i]);
            }
        }
        machine.speaker.on_change([&world](unsigned hz) { world.tone(hz); });
        machine.set_world(&world);
        Machine::set_current(&machine);
        try {
            status = program();
        } catch (const ProgramExit& e) {
            status = e.status;
        } catch (const std::exception& e) {
            // A fault of the virtual PC itself: the terminal is put back all the same.
            status = 1;
            console = std::string("internal error: ") + e.what();
        }
        Machine::set_current(nullptr);
        errors = machine.errors();
        console = console_line(machine.console()) + console;
        // The file a fatal error concerns, where the user can find it.
        if (status == 1 && !console.empty())
            if (const std::string f = machine.disk.failure(); !f.empty())
                console += " (" + f + ")";
        console += world.forced_end();
        for (Uart* u : uarts)
            u->attach(nullptr);
    }
    for (const std::string& line : errors)
        say(io.err, line);
    if (!console.empty())
        say(io.err, console);
    // A host that could not be started left nothing on the screen to tell
    // why; without the user's own shell there was nothing to run at all.
    for (int i = 0; i < 2; ++i) {
        if (const std::string why = start_failure(w, i); !why.empty()) {
            say(io.err, std::string(kPortNames[i]) + ": the host could not be started: " + why);
            if (i == 0 && own_shell && status == 0)
                status = 1;
        }
    }
    for (auto& line : w.lines)
        line.reset();
    return status;
}

}  // namespace pc
