// The virtual PC's boot: builds the machine, wires its ends and starts the
// program. Stand-in until the real ends land: no line is attached and the
// display is not shown.
#include <cstdio>

#include "driver/koltra.h"
#include "machine.h"

int main()
{
    std::fprintf(stderr, "koltra: the user's terminal is not wired yet\n");
    return 1;
}
