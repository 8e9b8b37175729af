// The host side of the end-to-end runs: this program, started again on the
// terminal's line (koltra's COM1, tmux's pane, the bare pseudo-terminal).
//
//   koltra_bench host STREAM RESULT [ask]   writes STREAM and times it
//   koltra_bench keys N RESULT [FLOOD]      times the arrival of N keys
//
// Each leaves the pseudo-terminal in its default modes but for canonical
// input and echo (so that it can read an answer that ends without a
// newline) and writes its figures to RESULT whole. A host that waits for the
// terminal's answer then waits to be killed: a host that ends would change
// the terminal's state.
#pragma once

namespace koltra_bench {

// Writes the stream, then with `ask` asks for the terminal's identification
// (CAN, ESC [ c) and waits for the answer: only then has every byte been
// interpreted. RESULT: the time of the first write and of the answer (of the
// last write without `ask`), in nanoseconds.
int host(const char* stream, const char* result, bool ask);

// The time each of `n` keys arrives, one line each. With a `flood` stream it
// writes that stream over and over meanwhile, as fast as the terminal takes
// it. RESULT.ready is written when it is ready for the first key.
int keys(int n, const char* result, const char* flood);

}  // namespace koltra_bench
