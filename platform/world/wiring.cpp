/*
 * Turns the text of koltra's environment variables into typed choices and opens the line end that
 * a choice names. parse_line and open_line both walk the line_kinds() table, the first by spelling
 * and the second by kind. default_com1 builds its value in the spelling parse_line reads, and what
 * cannot be parsed ends in a Refusal.
 */
#include "world/wiring.h"

#include <utility>

#include "world/line_kinds.h"
#include "world/listing.h"

namespace pc {

namespace {

// `s` as one word of /bin/sh, quoted where it needs to be.
std::string shell_word(const std::string& s)
{
    // An empty word is quoted too, or the shell would drop it.
    if (!s.empty() && s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._+-") ==
                          std::string::npos)
        return s;
    std::string q = "'";
    for (char c : s) {
        // Nothing can be escaped inside single quotes, so the string is closed, an escaped quote
        // added and a new string opened: it's becomes 'it'\''s'.
        if (c == '\'')
            q += "'\\''";
        else
            q.push_back(c);
    }
    return q + "'";
}

// Whether `value` is of kind `k`; if so, `rest` is what its parse takes.
bool spelled_as(const LineKind& k, const std::string& value, std::string& rest, bool& bare)
{
    if (k.spelling == LineKind::Path) {
        rest = value;
        bare = false;
        return !value.empty() && value.front() == '/';
    }
    const std::string word = k.word;
    bare = value == word;
    if (bare) {
        rest.clear();
        // A Colon kind does not match on its word alone, so parse_line goes on to the next kind.
        return k.spelling != LineKind::Colon;
    }
    // The colon is part of the comparison: with the word exec, "exec:a:b" leaves the rest "a:b",
    // while "execs" does not match.
    if (k.spelling == LineKind::Word || value.compare(0, word.size() + 1, word + ":") != 0)
        return false;
    rest = value.substr(word.size() + 1);
    return true;
}

}  // namespace

LineChoice parse_line(const std::string& value)
{
    std::string rest;
    bool bare;
    for (const LineKind& k : line_kinds())
        if (spelled_as(k, value, rest, bare))
            return k.parse(rest, bare);
    throw Refusal("not one of " + listed_line_kinds(&LineKind::refused_as));
}

Adapter parse_adapter(const std::string& value)
{
    for (const AdapterTraits& a : adapters())
        if (value == a.name)
            return a.adapter;
    throw Refusal("not one of " + listed_adapters(false));
}

std::string listed_adapters(bool with_default)
{
    return listed(adapters(), [with_default](const AdapterTraits& a) {
        const bool is_default = with_default && a.adapter == VideoConfig{}.adapter;
        return std::string(a.name) + (is_default ? " (default)" : "");
    });
}

bool parse_flag(const std::string& value)
{
    if (value == "1")
        return true;
    if (value == "0" || value.empty())
        return false;
    throw Refusal("expected 1 or 0");
}

const char* const kVariables[4] = {"KOLTRA_COM1", "KOLTRA_COM2", "KOLTRA_VIDEO", "KOLTRA_MULTITASKER"};

std::string unknown_variable(const std::string& entry)
{
    // Without a '=', find() gives npos and the whole entry is taken as the name.
    const std::string name = entry.substr(0, entry.find('='));
    if (name.compare(0, 7, "KOLTRA_") != 0)
        return {};
    std::string known;
    for (const char* v : kVariables) {
        if (name == v)
            return {};
        if (!known.empty())
            known += ", ";
        known += v;
    }
    return name + " is not a variable koltra knows, and is ignored (koltra knows " + known + ")";
}

std::string default_com1(const Environment& env)
{
    const char* shell = env("SHELL");
    // exec: the shell itself is the session leader that the hang-up at the
    // end reaches, and it passes the hang-up on to its jobs.
    return "exec:exec " + shell_word(shell && *shell ? shell : "/bin/sh");
}

std::unique_ptr<FdLine> open_line(const LineChoice& choice, HostTerm host_term)
{
    try {
        for (const LineKind& k : line_kinds())
            if (k.kind == choice.kind)
                return k.open(choice, std::move(host_term));
    } catch (const Refusal&) {
        // Refusal is itself a runtime_error, so it is caught first and passed on unchanged; the
        // handler below turns the others into a Refusal with the same text.
        throw;
    } catch (const std::runtime_error& e) {
        throw Refusal(e.what());
    }
    return nullptr;
}

}  // namespace pc
