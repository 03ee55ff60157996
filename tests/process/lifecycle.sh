#!/usr/bin/env bash
# Under a real X server: arguments change nothing (not even the ones Qt
# itself would read), and closing the window ends the program with code 0.
# Usage: lifecycle.sh PROGRAM CLOSE_TOOL
source "$(dirname "$0")/lib.sh"
program=$1 close_tool=$2
work=$(mktemp -d)
trap 'rm -rf "$work"; kill $(jobs -p) 2>/dev/null || true' EXIT

run_and_shoot() { # shot, args...
    local shot=$1
    shift
    "$program" "$@" 2>"$work/stderr" &
    local pid=$! window
    window=$(wait_for_window "$CAPTION")
    wait_for_paint "$window" "$work/$shot.png"
    xwininfo -id "$window" | grep -E 'Width|Height' >"$work/$shot.size"
    "$close_tool" "$window"
    wait_for_exit "$pid"
    [ "$rc" -eq 0 ] || fail "closing the window gave exit code $rc; stderr: $(cat "$work/stderr")"
}

run_and_shoot plain
run_and_shoot args -reverse -style fusion -geometry 100x100+5+5 -platform offscreen foo.pdf
diff "$work/plain.size" "$work/args.size" || fail "arguments changed the window's size"
differing=$(compare -metric AE "$work/plain.png" "$work/args.png" /dev/null 2>&1 || true)
[ "$differing" = "0" ] || fail "arguments changed the window: $differing pixels differ"
grep -E 'Width|Height' "$work/plain.size"
echo "ok: same window with and without arguments; closing gives exit code 0"
