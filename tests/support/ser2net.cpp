/*
 * Runs ser2net as a child process between a loopback port and a pseudo-terminal, and stops it when
 * the object goes. The constructor finds the program, picks a port, forks, then tries to connect
 * until the child listens. The settings queries ask the kernel at each call, so they follow later
 * changes.
 */
#include "support/ser2net.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asm/termbits.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/loopback.h"

namespace support {

namespace {

termios2 settings_of(int fd)
{
    termios2 t{};
    ::ioctl(fd, TCGETS2, &t);
    return t;
}

}  // namespace

Ser2net::Ser2net()
{
    // The loop does not stop at a match, so /usr/bin wins when both exist.
    for (const char* p : {"/usr/sbin/ser2net", "/usr/bin/ser2net"})
        if (::access(p, X_OK) == 0)
            program_ = p;
    if (program_.empty()) {
        why = "ser2net is not installed (scripts/install-deps.sh test installs it)";
        return;
    }
    master = pty_.master;
    slave = pty_.path;
    {
        // The inner block closes this listener before the fork, so that ser2net can bind the port;
        // only its number is kept.
        const Loopback free_port;  // a port nobody listens on, for ser2net to take
        port = free_port.port;
    }
    const std::string config = "connection: &koltra#  accepter: telnet(rfc2217),tcp,127.0.0.1," + port +
                               "#  connector: serialdev," + slave + ",9600n81,local";
    pid_ = ::fork();
    if (pid_ == 0) {
        // Keeps ser2net's output out of the test's. execl returns only on failure, and _exit then
        // skips the exit handlers copied from the test.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(program_.c_str(), "ser2net", "-n", "-u", "-Y", config.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Listening once a connection is taken; that one is closed at once.
    for (int i = 0; i < 200 && !ok; ++i) {
        // A new socket for each try; 200 refused tries with 10 ms pauses take about 2 seconds.
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
        ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(s);
        if (!ok)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ok)
        why = "ser2net did not listen on port " + port;
    // Its port closed again after that connection, before the test's.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

Ser2net::~Ser2net()
{
    // Without a child pid_ is -1, which kill would take as every process it may signal.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

// termios2 holds the speed as a plain number, so 9600 baud reads as 9600.
unsigned Ser2net::rate() const { return settings_of(master).c_ospeed; }

bool Ser2net::two_stop_bits() const { return settings_of(master).c_cflag & CSTOPB; }

}  // namespace support
