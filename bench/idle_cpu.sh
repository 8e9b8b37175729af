#!/bin/sh
# Idle CPU of koltra: a shell waits at its prompt on COM1, nobody types, and
# the process's processor time is read over 5 seconds. The goal is well
# under 1% of a core.
set -e
. "$(dirname "$0")/run_in_terminal.sh"

start_koltra
sleep 1   # start-up and the first screen
before=$(cpu_ns "$KOLTRA_PID")
sleep 5
after=$(cpu_ns "$KOLTRA_PID")
screen=$(wc -c < "$WORK/screen")
stop_koltra
[ "$screen" -gt 1000 ] || { echo "koltra did not draw its screen" >&2; exit 1; }
awk -v ns=$((after - before)) 'BEGIN { printf "idle CPU over 5 s: %.3f%% of one core (%d us)\n", ns / 5e9 * 100, ns / 1000 }'
