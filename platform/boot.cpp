// The virtual PC's boot: reads the wiring from the environment, builds the
// machine with its ends in the user's terminal and starts the program. The
// program's command line is not read.
//
// Bytes that the program's receive ring had to drop (a host that went on
// sending after XOFF while the ring was full) are told on stderr once the
// user's terminal is back: the screen itself belongs to the host.
#include <cstdio>
#include <cstdlib>

#include "driver/koltra.h"
#include "serial/comio.h"
#include "world/session.h"

int main()
{
    const int status =
        pc::run_session([](const char* var) { return std::getenv(var); }, pc::SessionIo{}, koltra_main);
    if (const unsigned long lost = koltra::ttlost())
        std::fprintf(stderr,
                     "koltra: %lu received bytes were dropped: the host went on sending after XOFF "
                     "while the receive buffer was full\n",
                     lost);
    return status;
}
