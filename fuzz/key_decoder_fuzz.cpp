// The decoding of the user's terminal input: arbitrary bytes, in chunks of
// any size, as the terminal's descriptor delivers them, for several TERM
// values. A byte gives at most two keys (a terminal that sends Alt as the
// eighth bit gives Alt+Ctrl-T as 0x94, which goes to the host as Escape and
// Ctrl-T); a pending partial sequence is taken as keys once the wait for the
// rest has passed.
//
// Input: byte 0 picks TERM (low 3 bits) and the chunk size (the rest).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "world/key_decoder.h"

namespace {

const char* const kTerms[] = {"xterm-256color", "xterm", "vt100", "linux", "screen", "tmux-256color", "dumb", ""};

pc::KeyDecoder& decoder(int i)
{
    static std::unique_ptr<pc::KeyDecoder> decoders[8];
    if (!decoders[i])
        decoders[i] = std::make_unique<pc::KeyDecoder>(kTerms[i]);
    return *decoders[i];
}

size_t drain(pc::KeyDecoder& d)
{
    size_t n = 0;
    while (!d.empty()) {
        if (d.front() == 0)
            std::abort();  // a key the PC has no code for is not queued
        d.pop();
        ++n;
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    pc::KeyDecoder& d = decoder(data[0] & 7);
    const size_t chunk = (data[0] >> 3) + 1;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    size_t left = size - 1, keys = 0;
    while (left > 0) {
        const size_t n = left < chunk ? left : chunk;
        d.push(bytes, n);
        bytes += n;
        left -= n;
        keys += drain(d);
    }
    if (d.waiting())
        d.flush();
    keys += drain(d);
    if (d.waiting() || keys > 2 * (size - 1))
        std::abort();
    return 0;
}
