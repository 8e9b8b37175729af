#!/bin/sh
# Installs the Debian packages that koltra's commands need, when any is
# missing; safe to run again. The first argument names what for:
#   run    building and running koltra (`make run`, `make install`)
#   test   that and the test suite's tools and reference programs (`make test`)
#   bench  that and the programs the benchmark table compares with (`make bench`)
# Further arguments are packages needed too (`make fuzz` asks for clang).
set -e

# Building koltra, and the terminfo entries its hosts are given.
RUN="
cmake
g++
make
pkg-config
libtermkey-dev
libncurses-dev
ncurses-term
libtelnet-dev
"
# GoogleTest, zlib for a test server's compressed stream, socat's pty pairs
# as serial devices, ser2net as a terminal server whose port follows the
# line (RFC 2217), minicom for its lock files, lrzsz for the file transfers
# (koltra runs without it; its prompt says so), man for the manual page's
# check, tmux as the reference terminal, libvterm and the programs compared
# inside koltra.
TEST="
libgtest-dev
libgmock-dev
zlib1g-dev
socat
ser2net
minicom
lrzsz
man-db
groff-base
tmux
libvterm-dev
vim
less
dialog
"
# tmux and libvterm stand beside koltra in the table.
BENCH="
tmux
libvterm-dev
"

what=${1:-run}
[ $# -gt 0 ] && shift
case "$what" in
run) PACKAGES="$RUN $*" ;;
test) PACKAGES="$RUN $TEST $*" ;;
bench) PACKAGES="$RUN $BENCH $*" ;;
*) echo "install-deps.sh: run, test or bench, not '$what'" >&2; exit 2 ;;
esac

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    SUDO=""
elif command -v sudo >/dev/null 2>&1; then
    SUDO="sudo"
else
    echo "koltra needs these packages:$missing" >&2
    echo "install them with: apt-get install -y$missing" >&2
    exit 1
fi

echo "installing:$missing" >&2
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing >&2
