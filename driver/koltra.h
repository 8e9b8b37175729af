// Program driver: start-up order, the main polling loop, orderly and fatal exit.
#pragma once

namespace koltra {

int main();  // the program's entry; its command line is not read
void KOLTRAInit();
void terminal();
[[noreturn]] void badexit(const char* message);

}  // namespace koltra

// Entry point for the virtual PC's boot code and the test harness.
inline int koltra_main() { return koltra::main(); }
