#!/bin/sh
# Peak resident memory of koltra: a shell at its prompt on COM1, a second of
# start-up and drawing, then the high-water mark of the process's resident
# set (VmHWM). The goal is below 4 MiB.
set -e
. "$(dirname "$0")/run_in_terminal.sh"

start_koltra
sleep 1   # start-up and the first screen
peak=$(awk '/^VmHWM:/ { print $2 }' /proc/"$KOLTRA_PID"/status)
screen=$(wc -c < "$WORK/screen")
stop_koltra
[ "$screen" -gt 1000 ] || { echo "koltra did not draw its screen" >&2; exit 1; }
awk -v kb="$peak" 'BEGIN { printf "peak RSS: %d KiB (%.2f MiB)\n", kb, kb / 1024 }'
