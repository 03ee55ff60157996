#!/usr/bin/env bash
# The default exception report of a running program, seen from outside: a
# library that throws is reported in a box; FolivoxDemoConsole first writes
# its diagnostic line and a stack trace to standard error, goes on after OK
# and ends with code 0 on Cancel. FolivoxDemo writes no line of its own.
# Usage: report.sh PROGRAM STANDIN_DIR CLOSE_TOOL
source "$(dirname "$0")/lib.sh"
program=$1 standin=$2 close_tool=$3
name=$(basename "$program")
work=$(mktemp -d)
trap 'rm -rf "$work"; kill $(jobs -p) 2>/dev/null || true' EXIT

LD_LIBRARY_PATH="$standin" FOLIVOX_STANDIN_FAULT=throw "$program" 2>"$work/stderr" &
pid=$!
window=$(wait_for_ready "$CAPTION")

press_option3_and_wait_for_box() {
    click "$window" 280 186
    wait_for_ready "$box" >/dev/null
}

if [ "$name" = FolivoxDemoConsole ]; then box='^FolivoxDemoConsole$'; else box='^Folivoxdemo$'; fi
press_option3_and_wait_for_box
xdotool key Return
wait_for_gone "$box"
# Going on: the window still answers, and takes the next press.
wait_for_ready "$CAPTION" >/dev/null
kill -0 "$pid" 2>/dev/null || fail "the program ended after OK"

if [ "$name" = FolivoxDemoConsole ]; then
    head -n 1 "$work/stderr" | grep -q '^TApplication.HandleException .*stand-in: deliberate failure' ||
        fail "no diagnostic line first on standard error: $(cat "$work/stderr")"
    [ "$(grep -c . "$work/stderr")" -ge 3 ] || fail "no stack trace: $(cat "$work/stderr")"
    press_option3_and_wait_for_box
    xdotool key Escape
    wait_for_exit "$pid"
    [ "$rc" -eq 0 ] || fail "Cancel gave exit code $rc"
    echo "ok: diagnostic line, stack trace, OK goes on, Cancel ends with 0"
else
    ! grep -q 'TApplication' "$work/stderr" || fail "FolivoxDemo wrote a diagnostic line"
    "$close_tool" "$window"
    wait_for_exit "$pid"
    [ "$rc" -eq 0 ] || fail "closing gave exit code $rc"
    echo "ok: box shown, nothing of its own on standard error, window goes on"
fi
