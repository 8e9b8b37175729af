// The virtual PC's boot: reads the wiring from the environment, builds the
// machine with its ends in the user's terminal and starts the program. The
// program's command line is not read.
#include <cstdlib>

#include "driver/koltra.h"
#include "world/session.h"

int main()
{
    return pc::run_session([](const char* var) { return std::getenv(var); }, pc::SessionIo{}, koltra_main);
}
