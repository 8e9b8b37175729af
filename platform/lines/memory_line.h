// A host in memory, for tests: bytes queued by the test arrive at the UART,
// bytes the UART sends are kept. By default the host honours XON/XOFF the
// way a host's line discipline does: after XOFF it sends nothing until XON;
// one that does not goes on sending (and the program's ring overflows).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lines/line.h"

namespace pc {

class MemoryLine : public Line {
public:
    void send(std::string_view bytes)
    {
        // What the UART took is dropped before the buffer grows.
        pending_.erase(0, taken());
        pending_.append(bytes);
        offer(data(), data());
        update_window();
        raise_attention();
    }
    // While held, no byte reaches the UART (a host that has not started
    // sending yet).
    void hold(bool on)
    {
        held_ = on;
        update_window();
        if (!on)
            raise_attention();
    }
    void honour_xoff(bool on) { honours_xoff_ = on; }
    void set_modem_status(uint8_t s) { modem_status_ = s; }

    const std::string& received() const { return received_; }  // what the terminal sent
    size_t pending() const { return pending_.size() - taken(); }
    bool stopped() const { return stopped_; }
    const std::vector<LineSettings>& settings() const { return settings_; }
    bool dtr() const { return dtr_; }
    bool rts() const { return rts_; }

    void transmit(uint8_t byte) override
    {
        received_.push_back(static_cast<char>(byte));
        if (honours_xoff_ && byte == 0x13) {
            stopped_ = true;
            update_window();
        } else if (byte == 0x11 && stopped_) {
            stopped_ = false;
            update_window();
            raise_attention();
        }
    }
    void line_settings(const LineSettings& s) override { settings_.push_back(s); }
    void modem_control(bool dtr, bool rts) override
    {
        dtr_ = dtr;
        rts_ = rts;
    }
    uint8_t modem_status() override { return modem_status_; }

private:
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(pending_.data()); }
    size_t taken() const { return next_byte() ? static_cast<size_t>(next_byte() - data()) : 0; }
    void update_window()
    {
        if (!stopped_ && !held_)
            offer(next_byte(), data() + pending_.size());
        else
            withhold();
    }

    std::string pending_;  // from taken() on, what the UART has still to take
    bool held_ = false;
    std::string received_;
    bool honours_xoff_ = true;
    bool stopped_ = false;
    uint8_t modem_status_ = MODEM_CTS | MODEM_DSR | MODEM_DCD;
    std::vector<LineSettings> settings_;
    bool dtr_ = false, rts_ = false;
};

}  // namespace pc
