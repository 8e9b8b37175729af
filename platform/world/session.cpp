#include "world/session.h"

#include <unistd.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "machine.h"
#include "world/program_run.h"
#include "world/signals.h"
#include "world/screen_renderer.h"
#include "world/terminal_world.h"
#include "world/terminfo.h"
#include "world/user_terminal.h"
#include "lines/pty_line.h"

namespace pc {

namespace {

constexpr int kRefused = 2;
constexpr const char* kPortNames[2] = {"COM1", "COM2"};
constexpr const char* kPortVariables[2] = {"KOLTRA_COM1", "KOLTRA_COM2"};

void say(int fd, const std::string& line)
{
    const std::string s = "koltra: " + line + "\n";
    [[maybe_unused]] ssize_t n = ::write(fd, s.data(), s.size());
}

// What a run takes from the environment, read once before anything is
// opened. An empty value is the same as none at all.
struct RunEnvironment {
    const char* term = nullptr;  // TERM, nullptr when it is not set
    bool truecolor = false;      // COLORTERM
    std::optional<std::string> video, multitasker;
    std::array<std::string, 2> lines;  // what KOLTRA_COM1 and KOLTRA_COM2 name, or their defaults
    // COM1 gets the user's own shell because nothing else was named: its
    // end (exit, ^D) ends koltra, as it closes a terminal window.
    bool own_shell = false;
};

RunEnvironment read_environment(const Environment& env)
{
    auto value = [&](const char* var) -> std::optional<std::string> {
        const char* v = env(var);
        if (v && *v)
            return std::string(v);
        return std::nullopt;
    };
    RunEnvironment e;
    e.term = env("TERM");
    e.truecolor = truecolor_from(env("COLORTERM"));
    e.video = value("KOLTRA_VIDEO");
    e.multitasker = value("KOLTRA_MULTITASKER");
    const std::optional<std::string> com1 = value(kPortVariables[0]);
    e.own_shell = !com1;
    e.lines = {com1 ? *com1 : default_com1(env), value(kPortVariables[1]).value_or("none")};
    return e;
}

// The warnings for KOLTRA_ variables koltra does not know.
void warn_unknown_variables(const SessionIo& io)
{
    for (const char* const* e = io.entries; e && *e; ++e)
        if (const std::string warning = unknown_variable(*e); !warning.empty())
            say(io.err, warning);
}

struct Wiring {
    MachineConfig config;
    std::array<std::unique_ptr<FdLine>, 2> lines;
    std::array<std::string, 2> where;  // what the title says of a line's other end
    std::array<LineChoice::Kind, 2> kinds{LineChoice::None, LineChoice::None};
};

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

// Parses and opens everything the environment names; throws the one-line
// message of the first refusal.
Wiring wire(const RunEnvironment& e, int err, const std::function<bool()>& wraps)
{
    Wiring w;
    auto refuse = [](const char* var, const std::string& v, const Refusal& r) {
        return std::runtime_error(std::string(var) + "=" + v + ": " + r.what());
    };
    if (e.video) {
        try {
            w.config.video.adapter = parse_adapter(*e.video);
        } catch (const Refusal& r) {
            throw refuse("KOLTRA_VIDEO", *e.video, r);
        }
    }
    if (e.multitasker) {
        try {
            w.config.video.multitasker = parse_flag(*e.multitasker);
        } catch (const Refusal& r) {
            throw refuse("KOLTRA_MULTITASKER", *e.multitasker, r);
        }
    }
    for (int i = 0; i < 2; ++i) {
        const std::string& v = e.lines[i];
        LineChoice choice;
        try {
            choice = parse_line(v);
            w.lines[i] = open_line(choice, [wraps] { return host_term(wraps); });
        } catch (const Refusal& r) {
            throw refuse(kPortVariables[i], v, r);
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

// Throws why the user's terminal cannot hold the run.
void check_terminal(const SessionIo& io, const Terminfo& ti, const char* term)
{
    if (!::isatty(io.in) || !::isatty(io.out))
        throw std::runtime_error("the standard input and output must be a terminal");
    if (ti.found() && !ti.has(Terminfo::cup))
        throw std::runtime_error(std::string("TERM=") + term + ": the terminal cannot place its cursor");
}

// The lines attached to their UARTs and to the world; the UARTs are
// detached again when it goes.
class Assembly {
public:
    Assembly(Machine& machine, Wiring& w, TerminalWorld& world) : uarts_{&machine.com1, &machine.com2}
    {
        for (int i = 0; i < 2; ++i) {
            if (w.lines[i]) {
                uarts_[i]->attach(w.lines[i].get());
                world.add_line(w.lines[i].get(), uarts_[i], kPortNames[i], w.where[i]);
            } else {
                world.add_empty_port(uarts_[i], kPortNames[i]);
            }
        }
        machine.speaker.on_change([&world](unsigned hz) { world.tone(hz); });
    }
    ~Assembly()
    {
        for (Uart* u : uarts_)
            u->attach(nullptr);
    }
    Assembly(const Assembly&) = delete;
    Assembly& operator=(const Assembly&) = delete;

private:
    std::array<Uart*, 2> uarts_;
};

// Why a line's host program could not be started, if it could not.
std::string start_failure(const Wiring& w, int i)
{
    if (w.kinds[i] != LineChoice::Exec || !w.lines[i])
        return {};
    return static_cast<const PtyLine&>(*w.lines[i]).start_failure();
}

// Tells on stderr, the terminal back as it was, what the run left to say;
// returns the run's exit status.
int report(const SessionIo& io, const ProgramEnd& end, const Wiring& w, bool own_shell)
{
    int status = end.status;
    for (const std::string& line : end.errors)
        say(io.err, line);
    if (!end.console.empty())
        say(io.err, end.console);
    // A host that could not be started left nothing on the screen to tell
    // why; without the user's own shell there was nothing to run at all.
    for (int i = 0; i < 2; ++i) {
        if (const std::string why = start_failure(w, i); !why.empty()) {
            say(io.err, std::string(kPortNames[i]) + ": the host could not be started: " + why);
            if (i == 0 && own_shell && status == 0)
                status = 1;
        }
    }
    return status;
}

}  // namespace

int run_session(const Environment& env, const SessionIo& io, const std::function<int()>& program)
{
    const RunEnvironment e = read_environment(env);
    const Terminfo ti(e.term);
    warn_unknown_variables(io);
    Wiring w;
    try {
        w = wire(e, io.err, io.wraps);
        check_terminal(io, ti, e.term);
    } catch (const std::runtime_error& x) {
        say(io.err, x.what());
        return kRefused;
    }
    if (!ti.found())
        say(io.err, e.term && *e.term
                        ? std::string("TERM=") + e.term + " has no terminfo entry; drawing with xterm's sequences"
                        : std::string("TERM is not set; drawing with xterm's sequences"));
    ScreenRenderer renderer(ti, e.truecolor);
    const bool own_shell = e.own_shell && w.lines[0];

    ProgramEnd end;
    // Caught until the lines are closed too: a signal while a device's
    // output drains must not cut short the putting back of its settings.
    SignalPipe signals;
    {
        UserTerminal terminal(io.in, io.out, renderer.enter(), renderer.leave());
        Machine machine(w.config);
        // The world of a real run: the user's terminal.
        TerminalWorld world(terminal, signals, e.term, std::move(renderer));
        world.set_mode_line(io.mode_line);
        if (own_shell)
            world.end_with(w.lines[0].get());
        const Assembly assembly(machine, w, world);
        end = run_program(machine, world, program);
        end.console += world.forced_end();
    }
    const int status = report(io, end, w, own_shell);
    for (auto& line : w.lines)
        line.reset();
    return status;
}

}  // namespace pc
