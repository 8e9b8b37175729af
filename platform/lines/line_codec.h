// A protocol spoken over a line's descriptor (telnet). The line calls it
// for every byte the UART sends and for every read; it answers through the
// line's Link. A line without one passes the bytes as they are.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lines/line.h"

namespace pc {

class LineCodec {
public:
    // What a codec may do on its line.
    class Link {
    public:
        // Bytes for the other end as they are, sent after what waits.
        virtual void queue(const char* bytes, size_t n) = 0;
        // The stream cannot be followed: the line goes quiet with `err`.
        virtual void fail(int err) = 0;
        virtual bool quiet() const = 0;
        // Bytes waiting to be sent to the other end.
        virtual size_t unsent() const = 0;

    protected:
        ~Link() = default;
    };

    virtual ~LineCodec() = default;
    // Puts a byte the UART sent on the way out, encoded.
    virtual void send(uint8_t byte) = 0;
    // What one read brought, `n` bytes at `data`, decoded in place (they
    // may only shrink); returns how many are data.
    virtual size_t received(uint8_t* data, size_t n) = 0;
    // True while the descriptor is not to be read even though the UART has
    // taken what was: a peer that does not take the answers it asks for.
    virtual bool holds_input() const { return false; }
    // The line's other end was reached again: the protocol starts afresh.
    virtual void restarted() {}
    // The UART's line settings and its DTR and RTS, for a protocol that
    // carries them to the other end's own serial port.
    virtual void line_settings(const LineSettings&) {}
    virtual void modem_lines(bool /*dtr*/, bool /*rts*/) {}
};

}  // namespace pc
