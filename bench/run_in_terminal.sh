# Helpers for the benchmarks: start build/koltra on a pseudo-terminal of its
# own (through script(1)), find its pid, type into it, read its CPU time.
# Sourced, not run.

KOLTRA=${KOLTRA:-$(cd "$(dirname "$0")/.." && pwd)/build/koltra}
WORK=$(mktemp -d /tmp/koltra-bench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT

# start_koltra: runs koltra in the background with the caller's environment;
# sets KOLTRA_PID.
start_koltra() {
    mkfifo "$WORK/keys"
    # A writer that stays, so that the terminal's input never reaches its end.
    sleep 600 > "$WORK/keys" &
    HOLDER=$!
    stty_size="stty cols 100 rows 30 2>/dev/null;"
    script -qfec "$stty_size exec '$KOLTRA'" /dev/null < "$WORK/keys" > "$WORK/screen" 2>&1 &
    SCRIPT_PID=$!
    KOLTRA_PID=""
    for _ in $(seq 50); do
        KOLTRA_PID=$(grep -l "^PPid:[[:space:]]*$SCRIPT_PID\$" /proc/[0-9]*/status 2>/dev/null | head -1 | cut -d/ -f3)
        [ -n "$KOLTRA_PID" ] && [ "$(readlink /proc/"$KOLTRA_PID"/exe)" = "$KOLTRA" ] && break
        sleep 0.1
    done
}

# Read-write, so that it never waits for a reader that has gone.
type_keys() { printf "$1" 1<> "$WORK/keys"; }

# cpu_ns PID: nanoseconds the process has run on a processor.
cpu_ns() { cut -d' ' -f1 /proc/"$1"/schedstat; }

stop_koltra() {
    type_keys '\033[21~'   # F10
    wait "$SCRIPT_PID" 2>/dev/null
    kill "$HOLDER" 2>/dev/null
}
