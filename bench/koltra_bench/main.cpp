// The benchmark table of `make bench`: koltra beside tmux, a bare
// pseudo-terminal and libvterm, in the same run on the same machine, on the
// three streams of streams.h (32 MiB each unless said).
//
//   koltra_bench KOLTRA [MIB [ROUNDS]]  the whole table (table.h; bench/bench.sh runs it)
//   koltra_bench streams DIR [MIB]      writes DIR/text, DIR/app, DIR/scroll
//   koltra_bench host STREAM RESULT [ask]   the host side of a run (hosts.h)
//   koltra_bench keys N RESULT [FLOOD]  the host side of the key latency run
//   koltra_bench e2e KOLTRA [MIB [N [OTHER]]]   the end-to-end rows alone, N
//                                       times over (beside another koltra build)
//   koltra_bench bells KOLTRA [BELS [KIB]]  text with BELs among it (bells.h)
//
// How each figure is measured: end_to_end.h, in_process.h, resources.h.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "bells.h"
#include "end_to_end.h"
#include "hosts.h"
#include "setup.h"
#include "streams.h"
#include "table.h"

namespace {

constexpr long kDefaultMib = 32;
constexpr int kDefaultRounds = 3;

}  // namespace

int main(int argc, char** argv)
{
    using namespace koltra_bench;
    if (argc >= 4 && std::strcmp(argv[1], "host") == 0)
        return host(argv[2], argv[3], argc > 4 && std::strcmp(argv[4], "ask") == 0);
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "keys") == 0)
        return keys(std::atoi(argv[2]), argv[3], argc > 4 ? argv[4] : nullptr);
    if (argc >= 3 && std::strcmp(argv[1], "streams") == 0) {
        const size_t size = static_cast<size_t>(argc > 3 ? std::atol(argv[3]) : kDefaultMib) << 20;
        for (const bench::Stream& st : bench::kStreams) {
            const std::string b = st.make(size);
            std::ofstream(std::string(argv[2]) + "/" + st.name, std::ios::binary)
                .write(b.data(), static_cast<std::streamsize>(b.size()));
        }
        return 0;
    }
    const bool e2e = argc >= 3 && std::strcmp(argv[1], "e2e") == 0;
    const bool bell = argc >= 3 && std::strcmp(argv[1], "bells") == 0;
    if (e2e || bell) {
        ++argv;
        --argc;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: koltra_bench KOLTRA [MIB [ROUNDS]] | koltra_bench e2e KOLTRA [MIB [ROUNDS [OTHER]]]"
                             " | koltra_bench bells KOLTRA [BELS [KIB]]\n");
        return 2;
    }
    ::signal(SIGPIPE, SIG_IGN);
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 1;
    self[n] = '\0';
    char dir[] = "/tmp/koltra-bench-XXXXXX";
    if (!::mkdtemp(dir))
        return 1;
    char koltra[4096];
    if (!::realpath(argv[1], koltra))
        return 1;
    const Setup s{self, koltra, dir};
    if (bell) {
        const size_t count = static_cast<size_t>(argc > 2 ? std::atol(argv[2]) : kDefaultBels);
        const size_t kib = static_cast<size_t>(argc > 3 ? std::atol(argv[3]) : kDefaultBellKib);
        const int status = bells(s, std::max<size_t>(count, 1), kib << 10);
        std::system(("rm -rf '" + std::string(dir) + "'").c_str());
        return status;
    }
    const size_t size = static_cast<size_t>(argc > 2 ? std::atol(argv[2]) : kDefaultMib) << 20;
    char other[4096] = "";
    if (e2e && argc > 4 && !::realpath(argv[4], other))
        return 1;
    const int rounds = std::max(1, argc > 3 ? std::atoi(argv[3]) : kDefaultRounds);
    const int status = e2e ? end_to_end(s, size, rounds, other) : table(s, size, rounds);
    std::system(("rm -rf '" + std::string(dir) + "'").c_str());
    return status;
}
