#!/bin/sh
# Installs the Debian packages that building and testing koltra need, when
# any is missing. Run by `make run` and `make test`; safe to run again.
# Packages named as arguments are needed too (`make fuzz` asks for clang).
set -e

PACKAGES="
cmake
g++
make
pkg-config
libgtest-dev
libgmock-dev
libtermkey-dev
libncurses-dev
ncurses-term
libtelnet-dev
zlib1g-dev
socat
man-db
groff-base
tmux
libvterm-dev
vim
less
dialog
$*
"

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
