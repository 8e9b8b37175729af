#include "world/port_title.h"

namespace pc {

namespace {

// True while the program uses the port: its receive interrupt reaches the
// processor. Closing a port masks its line at the PIC and leaves the UART
// as it is.
bool in_use(const Machine& m, const Uart& u)
{
    return u.receive_interrupts() && !(m.pic.mask() & (1u << u.irq()));
}

// What the title says of one port, "" for nothing. `known` is false until
// the program has opened a port.
std::string port_title(const std::string& name, bool known, bool used, bool attached, const std::string& note,
                       const std::string& where)
{
    if (!attached)
        return used ? name + " is in use and nothing is attached to it" : "";
    const std::string who = !known || used ? name : name + " (not in use)";
    if (!note.empty())
        return who + ": " + note;
    if (!where.empty())
        return who + " is on " + where;
    return {};
}

}  // namespace

bool PortTitle::notes_changed() const
{
    for (const Port& w : lines_)
        if (w.line->end_note() != w.shown)
            return true;
    return false;
}

bool PortTitle::check(const Machine& m)
{
    const bool changed = notes_changed();
    if (in_use_ && in_use(m, *in_use_))
        return changed;
    const Uart* now = nullptr;
    for (const Port& w : lines_)
        if (!now && in_use(m, *w.uart))
            now = w.uart;
    for (const EmptyPort& p : empty_ports_)
        if (!now && in_use(m, *p.uart))
            now = p.uart;
    if (!now)
        return changed;
    in_use_ = now;
    return true;
}

PortTitle::InUse PortTitle::port_in_use() const
{
    for (const Port& w : lines_)
        if (w.uart == in_use_)
            return {w.name, w.line};
    for (const EmptyPort& p : empty_ports_)
        if (p.uart == in_use_)
            return {p.name, nullptr};
    return {};
}

std::string PortTitle::text()
{
    const bool known = in_use_ != nullptr;
    std::string used, used_name, others;
    auto add = [&](const std::string& name, bool is_used, const std::string& part) {
        if (is_used) {
            used = part;
            used_name = name;
        } else if (!part.empty()) {
            others += (others.empty() ? "" : "; ") + part;
        }
    };
    for (Port& w : lines_) {
        w.shown = w.line->end_note();
        const bool is_used = w.uart == in_use_;
        add(w.name, is_used, port_title(w.name, known, is_used, true, w.shown, w.where));
    }
    for (const EmptyPort& p : empty_ports_) {
        const bool is_used = p.uart == in_use_;
        add(p.name, is_used, port_title(p.name, known, is_used, false, {}, {}));
    }
    // The port in use is named first, even with nothing more to say of it
    // when the others have something.
    if (used.empty() && !others.empty() && known)
        used = used_name + " is in use";
    std::string t = used.empty() ? others : others.empty() ? used : used + "; " + others;
    if (!message_.empty())
        t += (t.empty() ? "" : "; ") + message_;
    return t;
}

}  // namespace pc
