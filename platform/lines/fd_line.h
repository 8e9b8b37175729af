// A line whose other end is reached through a file descriptor: a host
// program on a pseudo-terminal, a serial device, a TCP connection.
//
// Principles of operation: the world's poll loop reads and writes the
// descriptor; the line's own buffers stand between it and the UART.
// - Reads are large, into the receive buffer, once the UART has taken what
//   it held; the line then wakes the world's next tick, which reads again at
//   once.
// - Received bytes wait until the UART first raises DTR: the program's open
//   sequence would throw away what arrived before the port was opened.
// - Bytes reach the UART as fast as it takes them.
// - The program's pacing is honoured at the line: from its pacing XOFF until
//   its XON (Line::pace) no byte reaches the UART. Where the line goes out
//   (sends_pacing) the two bytes go out as well.
// - The host is never held back by koltra meanwhile, so that a host that
//   ignores XOFF (a kernel's console) is not stalled and loses nothing.
//   While the UART is held (that XOFF, DTR not yet raised) or the program
//   waits to send, the line reads on into its own buffer, up to kHoldLimit,
//   and hands it over in order afterwards; only beyond that does the
//   kernel's buffer hold the host back.
// - The world lets the line read ahead only while the program waits
//   (read_ahead): a flood's own pacing holds are short and read nothing
//   ahead.
// - What the UART sends waits in the line's own buffer for the other end as
//   long as it takes (a far end that stops reading only delays it), up to
//   kSendLimit, beyond which THRE stays low and the program waits.
// - A descriptor that fails (a host that ended, a device unplugged, a
//   connection closed) makes the line quiet: the bytes already received are
//   still handed over, nothing more arrives, and bytes sent to it are
//   dropped. Its descriptor is closed at once, so that a peer that closed is
//   not kept waiting (no socket left in CLOSE-WAIT, no device name held).
// - DTR raised again while the line has ended, after the port was open
//   before (the program closing and opening its port), reconnects the line
//   where its kind can (reconnect()), as raising DTR again redials a modem;
//   a live line is left exactly as it is.
// - A line whose other end may come back by itself (comes_back(): a serial
//   device unplugged and plugged in again) is also looked at every
//   kLookAgainMs while it has ended (look_again_in, look_again: the world's
//   poll waits until then, so that waiting costs no processor time). It is
//   reconnected as soon as its other end is there again, with DTR and RTS as
//   the program last wrote them; its note then says so for kBackNoteMs.
// - The line can be given to another program for a while (relay(): a file
//   transfer from the machine's prompt): what it reads goes to that
//   program, decoded, instead of the UART (but for what the relay leaves,
//   once the far end has left the transfer), what that program writes goes
//   out through the codec, and the UART's bytes wait (THRE low) until
//   end_relay().
// - Once the run is ending, bytes sent are dropped too (drop_output), so
//   that a line that takes nothing more cannot hold up the program's orderly
//   exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lines/byte_queue.h"
#include "lines/fd.h"
#include "lines/line_codec.h"
#include "lines/line.h"
#include "lines/line_relay.h"

namespace pc {

class FdLine : public Line {
public:
    static constexpr size_t kReadSize = 64 * 1024;
    // What the line holds for the program while the UART is held, and for
    // the other end; both are taken only while they are needed.
    static constexpr size_t kHoldLimit = 8 * 1024 * 1024;
    static constexpr size_t kSendLimit = 4 * 1024 * 1024;  // THRE stays low beyond this

    explicit FdLine(UniqueFd fd);

    // For the world's poll loop.
    int fd() const { return quiet_ ? -1 : fd_.get(); }
    bool quiet() const { return quiet_; }
    // Once quiet: what happened, in a few words for the user ("host
    // ended, status 0"); while its connection is being made, that it is
    // ("connecting to HOST:PORT"); empty while the line lives.
    const std::string& end_note() const { return end_note_; }
    // True while a read is due: the UART has taken all there was, or it is
    // held (or the program waits to send), the line may read ahead, and it
    // has room to hold more.
    bool wants_input() const
    {
        if (quiet_ || !started() || (codec_ && codec_->holds_input()))
            return false;
        if (relay_)
            return relay_->room() > 0;
        return unread() < (uart_held() && read_ahead_ ? kHoldLimit : 1);
    }
    // Whether the line reads on while the UART is held (it does unless told
    // otherwise): the world allows it only while the program waits, not
    // for the short holds of the program's pacing in a flood.
    void read_ahead(bool on) { read_ahead_ = on; }
    bool wants_output() const { return !quiet_ && (!sending_.empty() || connecting()); }
    // True once the receive buffer was taken to its end and not read since.
    bool ran_dry() const { return dry_; }
    // The world's count of ticks to pass over (World::ticks_to_skip_): set
    // to 0 whenever the line runs dry, so that the next tick reads it again.
    void wake_when_dry(unsigned* ticks_to_skip) { wake_ = ticks_to_skip; }
    void fill();   // one read of the descriptor
    void mark_checked() { dry_ = false; }  // polled, nothing to read
    // One write of what is waiting to be sent; while the line is
    // connecting(), a look at whether the connection stands.
    void flush();
    // Called at the poll loop's regular points (modem status and the like).
    virtual void refresh() {}
    // Called when a child process ended (SIGCHLD): collects the line's own.
    virtual void reap() {}
    // Bytes waiting to be sent to the other end, and received bytes the
    // UART has not taken yet.
    size_t unsent() const { return sending_.size(); }
    size_t unread() const { return static_cast<size_t>(received_.data() + received_.size() - next_byte()); }
    // Throws away what waits to be sent, and from now on what is sent.
    void drop_output()
    {
        dropping_ = true;
        sending_.clear();
    }

    // Line.
    void transmit(uint8_t byte) override;
    void pace(bool stop) override;
    bool ready_to_transmit() override { return !relay_ && sending_.size() < kSendLimit; }
    // True from the program's pacing XOFF until its XON.
    bool stopped() const { return stopped_; }
    // Told to the codec, if any; a line that follows them itself (a serial
    // device) overrides it.
    void line_settings(const LineSettings& s) override
    {
        if (codec_)
            codec_->line_settings(s);
    }
    void modem_control(bool dtr, bool rts) final;
    // A BREAK asked for by the user (the machine's prompt), beside what the
    // program does with the UART: what was sent, in a few words ("a break
    // of 250 ms"), or empty where the line's kind cannot carry one.
    virtual std::string send_break() { return {}; }
    // The user's hand on DTR and RTS (the machine's prompt), over what the
    // program drives through the UART's MCR, which keeps what the program
    // wrote: each line inverted while `invert_*`, held low while `low_*`
    // (a pulse).
    struct ModemHand {
        bool invert_dtr = false, invert_rts = false;
        bool low_dtr = false, low_rts = false;
    };
    void hand_on_modem(const ModemHand& hand);
    const ModemHand& modem_hand() const { return hand_; }
    // DTR and RTS as the line drives them now.
    bool dtr() const { return (program_dtr_ != hand_.invert_dtr) && !hand_.low_dtr; }
    bool rts() const { return (program_rts_ != hand_.invert_rts) && !hand_.low_rts; }
    // The line given to another program for a while (a file transfer from
    // the machine's prompt, see LineRelay): from relay() to end_relay() what
    // the line receives is the relay's, the UART gets only what the relay
    // leaves of it, and what the program sends waits (THRE stays low) and
    // goes out afterwards. False where the line cannot be given: it is
    // quiet, its connection is still being made, or it is given already.
    bool relay(LineRelay* relay);
    void end_relay();
    bool relayed() const { return relay_ != nullptr; }
    // True while the line takes the relay's bytes; send_relayed() puts them
    // on the way out, through the codec.
    bool takes_relayed() const { return !quiet_ && sending_.size() < kSendLimit; }
    void send_relayed(const uint8_t* bytes, size_t n);
    // What the other end holds of the line the program asked for, in a few
    // words, where the line can tell (a serial device); empty elsewhere.
    virtual std::string held_note() const { return {}; }
    // True where the line's kind carries DTR and RTS to its other end.
    virtual bool has_modem_lines() const { return false; }

    static constexpr unsigned kLookAgainMs = 300;
    static constexpr unsigned kBackNoteMs = 3000;
    // The milliseconds from `now_ms` until look_again() is due: while a
    // line that comes back by itself has ended, or says it came back; -1
    // when nothing waits.
    int look_again_in(uint64_t now_ms);
    void look_again(uint64_t now_ms);
    // How often a line that comes back by itself was lost or came back.
    unsigned turns() const { return turns_; }

protected:
    // False while the other end is not there yet (a host not yet started).
    virtual bool started() const { return true; }
    // True while the descriptor is a connection still being made: the
    // world polls it for writing, which tells that the connection stands
    // or failed, and flush() then calls connection_ready() instead of
    // writing.
    virtual bool connecting() const { return false; }
    virtual void connection_ready() {}
    // DTR and RTS as the UART's MCR drives them (the codec is told too).
    virtual void modem_lines(bool /*dtr*/, bool /*rts*/) {}
    // False where the program's pacing XOFF and XON are the line's alone
    // and are not written to the descriptor.
    virtual bool sends_pacing() const { return true; }
    // The protocol the line speaks from now on (see LineCodec), reaching
    // the line through codec_link(); the line owns it.
    template <class Codec>
    Codec& speak(std::unique_ptr<Codec> codec)
    {
        Codec& spoken = *codec;
        codec_ = std::move(codec);
        return spoken;
    }
    LineCodec::Link& codec_link() { return link_; }
    // Bytes for the other end as they are, sent in order after what is
    // already waiting.
    void queue(const char* bytes, size_t n)
    {
        if (!quiet_)
            sending_.append(bytes, n);
    }
    // Called once the line has gone quiet; end_errno() is the failure that
    // made it so, 0 for an orderly end (end of file).
    virtual void went_quiet() {}
    void go_quiet(int err = 0);
    // A new descriptor to the other end of a line that has ended, or none
    // (with set_end_note() saying why); restarted() follows a success, and
    // then the codec's.
    virtual UniqueFd reconnect() { return {}; }
    virtual void restarted() {}
    // True where the line is reconnected by itself (look_again); its
    // other end is tried only once it seems there again (back_yet), and
    // back_note() then says that it came back.
    virtual bool comes_back() const { return false; }
    virtual bool back_yet() const { return true; }
    virtual std::string back_note() const { return "back"; }
    int end_errno() const { return end_errno_; }
    void set_end_note(std::string note) { end_note_ = std::move(note); }
    const UniqueFd& descriptor() const { return fd_; }
    // The other end reached through a new descriptor (another address
    // tried) while the line lives.
    void replace_descriptor(UniqueFd fd) { fd_ = std::move(fd); }

private:
    // The codec's way to the line.
    class Link final : public LineCodec::Link {
    public:
        explicit Link(FdLine& line) : line_(line) {}
        void queue(const char* bytes, size_t n) override { line_.queue(bytes, n); }
        void fail(int err) override { line_.go_quiet(err); }
        bool quiet() const override { return line_.quiet(); }
        size_t unsent() const override { return line_.unsent(); }

    private:
        FdLine& line_;
    };

    bool take_back();  // a new descriptor from reconnect(), if there is one
    void fill_relay();  // fill() while the line is relayed
    void run_dry()
    {
        dry_ = true;
        if (wake_)
            *wake_ = 0;
    }
    void window_taken() override { run_dry(); }
    // The UART takes nothing now, or cannot: the line reads ahead for it.
    bool uart_held() const { return !opened_ || stopped_ || sending_.size() >= kSendLimit; }
    // The received bytes from the next one the UART takes reach the UART
    // once DTR has been raised, and not from the program's XOFF until its
    // XON. What the UART took is dropped from the buffer first.
    void update_window()
    {
        received_.drop_front(static_cast<size_t>(next_byte() - received_.data()));
        offer_window();
    }
    // The same once nothing has been taken since (the buffer may have moved).
    void offer_window()
    {
        const uint8_t* from = received_.data();
        offer(from, opened_ && !stopped_ ? from + received_.size() : from);
    }

    UniqueFd fd_;
    bool quiet_ = false;
    int end_errno_ = 0;
    std::string end_note_;
    bool opened_ = false;  // DTR has been raised
    bool modem_written_ = false;  // the program wrote the modem control register
    uint64_t look_at_ = 0;     // the next look_again(); 0 until planned
    uint64_t back_until_ = 0;  // the end of the note that the line came back
    unsigned turns_ = 0;
    bool program_dtr_ = false, program_rts_ = false;  // as the program last wrote them
    LineRelay* relay_ = nullptr;
    ByteQueue held_back_{64};  // what the program sent while the line was relayed
    std::vector<uint8_t> relay_buffer_;
    ModemHand hand_;
    bool dry_ = false;
    unsigned* wake_ = nullptr;
    bool dropping_ = false;
    bool stopped_ = false;
    bool read_ahead_ = true;
    ByteQueue received_{kReadSize};  // from next_byte() on, not yet taken by the UART
    ByteQueue sending_{4096};
    Link link_{*this};
    std::unique_ptr<LineCodec> codec_;  // none: the bytes as they are
};

}  // namespace pc
