// The PC speaker: a tone on at a frequency, or off. Every change is kept with
// the machine's time so that tests can read the tones and their lengths.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace pc {

struct Tone {
    uint64_t at_ms;  // machine time of the change
    unsigned hz;     // 0: off
    bool operator==(const Tone&) const = default;
};

class Speaker {
public:
    void set(uint64_t now_ms, unsigned hz)
    {
        if (hz == hz_)
            return;
        hz_ = hz;
        if (recording_)
            tones_.push_back({now_ms, hz});
        if (listener_)
            listener_(hz);
    }
    unsigned hz() const { return hz_; }
    const std::vector<Tone>& tones() const { return tones_; }
    void record(bool on) { recording_ = on; }
    void on_change(std::function<void(unsigned)> f) { listener_ = std::move(f); }

private:
    unsigned hz_ = 0;
    bool recording_ = false;
    std::vector<Tone> tones_;
    std::function<void(unsigned)> listener_;
};

}  // namespace pc
