#!/bin/sh
# `make install`'s step: the binary and a man page that renders without
# warnings in an 80-column terminal.
set -e
build="$1"
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR="$dest" cmake --install "$build" --prefix /usr/local >/dev/null
test -x "$dest/usr/local/bin/koltra"
page="$dest/usr/local/share/man/man1/koltra.1"
test -f "$page"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
    echo "$warnings" >&2
    exit 1
fi
# Characters, not bytes: man hyphenates with a multibyte hyphen.
widest=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | LC_ALL=C.UTF-8 wc -L)
if [ "$widest" -gt 80 ]; then
    echo "a line is $widest columns wide" >&2
    exit 1
fi
