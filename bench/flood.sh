#!/bin/sh
# Throughput of a host flooding output: the host on COM1 writes 20 MB of
# text lines as fast as it can, and the time until it has written all of it
# (koltra has taken all but what the kernel's buffer holds) is measured.
set -e
. "$(dirname "$0")/run_in_terminal.sh"

BYTES=${BYTES:-20000000}
export KOLTRA_COM1="exec:stty -opost; sleep 0.5; date +%s%N > '$WORK/start'; yes 'The quick brown fox jumps over the lazy dog. 0123456789 ABCDEFGHIJ' | head -c $BYTES; date +%s%N > '$WORK/end'; sleep 600"
start_koltra
cpu0=$(cpu_ns "$KOLTRA_PID")
while [ ! -s "$WORK/end" ]; do sleep 0.1; done
cpu1=$(cpu_ns "$KOLTRA_PID")
stop_koltra
ns=$(( $(cat "$WORK/end") - $(cat "$WORK/start") ))
echo "flood: $BYTES bytes in $(( ns / 1000000 )) ms: $(( BYTES * 1000 / (ns / 1000000) / 1024 )) KiB/s; koltra's CPU $(( (cpu1 - cpu0) / 1000000 )) ms; screen output $(wc -c < "$WORK/screen") bytes"
