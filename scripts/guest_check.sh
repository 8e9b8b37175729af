#!/bin/sh
# koltra on a real serial console, end to end: the Linux guest of guest.sh
# booted in qemu, koltra in a tmux pane of its own.
#   1. On a telnet serial port (qemu turns a telnet BREAK into a serial
#      break): the machine key's BREAK, then h, brings the guest kernel's
#      SysRq help.
#      Then a file sent by ZMODEM from the machine prompt arrives whole in
#      the guest (its md5 checked there), telnet's escapes on its way. (Not
#      the other way: qemu's telnet server passes the guest's 0xFF bytes
#      on without doubling them, which telnet's IAC needs.)
#   2. On a pty serial port: a file by YMODEM into the guest, and by ZMODEM
#      and XMODEM from it.
# Slow (two boots without KVM) and needs qemu, so it is not part of
# `make test`: run it after a build with `sh scripts/guest_check.sh`.
set -eu
cd "$(dirname "$0")/.."
KOLTRA=$(pwd)/build/koltra
[ -x "$KOLTRA" ] || { echo "guest_check: build koltra first (make test)" >&2; exit 2; }
[ -f build/guest/initramfs.gz ] || sh scripts/guest.sh build >/dev/null
sh scripts/install-deps.sh test >/dev/null
WORK=$(mktemp -d)
SOCK=$WORK/tmux
QEMU=
cleanup() {
    tmux -S "$SOCK" kill-server 2>/dev/null || true
    [ -n "$QEMU" ] && kill "$QEMU" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
screen() { tmux -S "$SOCK" capture-pane -p -t k; }
keys() { tmux -S "$SOCK" send-keys -t k "$@"; }
# Waits up to $2 seconds for the pane to show $1.
wait_for() {
    i=0
    while ! screen | grep -q -- "$1"; do
        i=$((i + 1))
        [ $i -gt $(($2 * 5)) ] && { echo "guest_check: no '$1' on the screen:" >&2; screen >&2; return 1; }
        sleep 0.2
    done
}
boot() {
    sh scripts/guest.sh run "$1" >"$WORK/qemu.out" 2>&1 &
    QEMU=$!
}
start_koltra() {
    tmux -S "$SOCK" -f /dev/null new-session -d -x 80 -y 25 -s k \
        "cd '$WORK' && KOLTRA_COM1='$1' '$KOLTRA'; sleep 30"
}
stop() {
    keys F10
    sleep 0.5
    tmux -S "$SOCK" kill-server 2>/dev/null || true
    kill "$QEMU" 2>/dev/null || true
    wait "$QEMU" 2>/dev/null || true
    QEMU=
}

# 1. BREAK, then h: the kernel's SysRq help.
port=$((4600 + $$ % 300))
boot "telnet:127.0.0.1:$port,server,nowait"
i=0
until ss -ltn | grep -q ":$port "; do i=$((i + 1)); [ $i -gt 100 ] && exit 1; sleep 0.1; done
start_koltra "telnet:127.0.0.1:$port"
sleep 8
keys Enter
wait_for '/root #' 30
keys F12 b
wait_for "BREAK sent" 5
keys Escape
sleep 0.5
keys h
wait_for 'sysrq: HELP' 10
echo "guest_check: BREAK and h gave the guest kernel's SysRq help"

head -c 30000 /dev/urandom >"$WORK/blob.bin"
sum=$(md5sum <"$WORK/blob.bin" | cut -d' ' -f1)
# Sends blob.bin by protocol $1 (z, y or x) to the guest's receiver $2.
send_to_guest() {
    keys "cd /tmp; rm -f blob.bin; busybox timeout 20 $2; echo rx\"\"-ended" Enter
    sleep 1
    keys F12 s "$1"
    sleep 0.3
    keys blob.bin Enter
    wait_for 'done: Transfer complete' 30
    keys Escape
    wait_for 'rx-ended' 10
    keys "md5sum /tmp/blob.bin" Enter
    wait_for "$sum" 10
}
# The guest sends its copy by $2 (back.bin, the first 30000 bytes of it
# compared: XMODEM fills up its last block); koltra gets it by protocol $1.
get_from_guest() {
    rm -f "$WORK/back.bin"
    keys Enter
    keys "cp /tmp/blob.bin /tmp/back.bin; $2 /tmp/back.bin" Enter
    sleep 1
    keys F12 g "$1"
    [ "$1" = x ] && { sleep 0.3; keys back.bin Enter; }
    wait_for 'got back.bin' 30
    keys Escape
    [ "$(head -c 30000 "$WORK/back.bin" | md5sum | cut -d' ' -f1)" = "$sum" ] || {
        echo "guest_check: the file got by $1 is not the one sent" >&2
        exit 1
    }
}
sleep 1
keys Enter
send_to_guest z rz
echo "guest_check: a file sent by ZMODEM over telnet arrived whole in the guest"
stop

# 2. YMODEM into the guest, ZMODEM and XMODEM from it, on a pty.
boot pty
i=0
until grep -q 'redirected to /dev/pts/' "$WORK/qemu.out"; do i=$((i + 1)); [ $i -gt 100 ] && exit 1; sleep 0.1; done
pts=$(sed -n 's#.*redirected to \(/dev/pts/[0-9]*\).*#\1#p' "$WORK/qemu.out")
start_koltra "$pts"
sleep 8
keys Enter
wait_for '/root #' 30
send_to_guest y rb
echo "guest_check: a file sent by YMODEM arrived whole in the guest"
get_from_guest z sz
echo "guest_check: a file the guest sent by ZMODEM arrived whole"
get_from_guest x sx
echo "guest_check: a file the guest sent by XMODEM arrived whole"
stop
