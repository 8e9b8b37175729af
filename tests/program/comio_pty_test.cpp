// The serial port driver on a real line: a host program on a pseudo-terminal
// floods the port while the driver paces it with XOFF and XON, and what the
// driver sends reaches the host.
#include <poll.h>

#include <string>

#include <gtest/gtest.h>

#include "ends/pty_line.h"
#include "harness/rig.h"
#include "machine.h"
#include "serial/comio.h"
#include "support/running_machine.h"

namespace {

// Serves one line's descriptor: polls at every idle pass of the program and
// every few hundred service points, as the real world does.
class LineWorld : public pc::World {
public:
  explicit LineWorld(pc::FdLine &line) : line_(line) {}
  void on_tick(pc::Machine &) override {
    if (++ticks_ % 256 == 0)
      serve(0);
  }
  void idle(pc::Machine &) override { serve(100); }
  uint64_t now_ms() override { return 0; }
  void delay(pc::Machine &m, unsigned) override { m.wait_point(); }

private:
  void serve(int timeout_ms) {
    const short ev = static_cast<short>((line_.wants_input() ? POLLIN : 0) |
                                        (line_.wants_output() ? POLLOUT : 0));
    pollfd p{ev ? line_.fd() : -1, ev, 0};
    ::poll(&p, 1, timeout_ms);
    if (p.revents & POLLOUT)
      line_.flush();
    if (p.revents & (POLLIN | POLLHUP | POLLERR))
      line_.fill();
  }
  pc::FdLine &line_;
  unsigned ticks_ = 0;
};

TEST(ComioOnAPty, FloodArrivesWholeAndKeysReachTheHost) {
  // The host prints 60000 numbered lines (about 400 KB) on a terminal that
  // honours XON/XOFF, or on one that does not, then waits for a line from
  // the terminal. The driver's XOFF holds it back either way.
  for (const char *mode : {"ixon", "-ixon"}) {
    SCOPED_TRACE(mode);
    harness::isolated({}, [mode](harness::Rig &) {
      auto line =
          pc::PtyLine::host(std::string("stty -echo ") + mode +
                            "; seq 1 60000; read reply; echo \"got <$reply>\"");
      pc::MachineConfig config;
      config.dir = "/tmp";
      pc::Machine machine(config);
      LineWorld world(*line);
      const support::RunningMachine running(machine, world, line.get());

      koltra::TTInit();
      ASSERT_EQ(koltra::ttopen(), 0);
      std::string expected;
      for (int i = 1; i <= 60000; ++i)
        expected += std::to_string(i) + "\r\n";

      // The main loop's shape: one key check, then at most one byte, per pass.
      std::string got;
      bool replied = false;
      while (!line->quiet() || koltra::ttchk() > 0) {
        bioskey(1);
        if (koltra::ttchk() != 0)
          got.push_back(static_cast<char>(koltra::ttinc()));
        if (!replied && got.size() == expected.size()) {
          for (char c : std::string("ok\r"))
            koltra::ttoc(static_cast<uint8_t>(c));
          replied = true;
        }
      }
      koltra::ttclose();

      ASSERT_GE(got.size(), expected.size());
      EXPECT_TRUE(got.compare(0, expected.size(), expected) == 0)
          << "the flood arrived damaged";
      // With -ixon the driver's XOFF and XON are data that the host reads
      // into its reply.
      std::string reply = got.substr(expected.size());
      std::erase_if(reply, [](char c) { return c == 0x11 || c == 0x13; });
      EXPECT_EQ(reply, "got <ok>\r\n");
      EXPECT_EQ(koltra::ttlost(), 0u);
    });
  }
}

} // namespace
