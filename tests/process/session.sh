#!/usr/bin/env bash
# A user's session with the bundled library and a real PDF: choose the file
# in the open dialog, extract its text as a returned string, ask for its page
# count, and leave the page-number field with a value above its limit and
# with letters. What the window shows is read back through the clipboard.
# Usage: session.sh PROGRAM MAKE_TEST_PDF CLOSE_TOOL [SCREENSHOT_DIR]
source "$(dirname "$0")/lib.sh"
program=$1 make_pdf=$2 close_tool=$3 shots=${4:-}
name=$(basename "$program")
work=$(mktemp -d)
trap 'rm -rf "$work"; kill $(jobs -p) 2>/dev/null || true' EXIT
shot() { [ -z "$shots" ] || import -window root "$shots/$name-$1.png"; }

"$make_pdf" "$work/sample report.pdf" 3
# The harness keeps nothing between runs: nothing may appear in the user's
# configuration, not even the file dialog's history.
mkdir "$work/config"
env -u LD_LIBRARY_PATH XDG_CONFIG_HOME="$work/config" "$program" 2>"$work/stderr" &
pid=$!
window=$(wait_for_ready "$CAPTION")

# "load a file ...": the dialog's file-name field has the focus.
click "$window" 60 147
if [ "$name" = FolivoxDemoConsole ]; then title='^Open existing file$'; else title='^Open$'; fi
wait_for_ready "$title" >/dev/null
shot dialog
xdotool type --delay 20 "$work/sample report.pdf"
shot typed
# The first Return may only take the completer's suggestion: Return again
# until the dialog goes.
for _ in $(seq 10); do
    xdotool search --onlyvisible --name "$title" >/dev/null 2>&1 || break
    xdotool key Return
    for _ in $(seq 10); do
        xdotool search --onlyvisible --name "$title" >/dev/null 2>&1 || break
        sleep 0.1
    done
done
wait_for_gone "$title"
wait_for_field "$window" 200 34 "$work/sample report.pdf"
shot chosen

# "Option=3 ... extract text to a returning string"
click "$window" 280 186
wait_for_field "$window" 200 77 $'Folivox test page 1\nFolivox test page 3' grep

# "GetPDFPageCount"
click "$window" 220 218
wait_for_field "$window" 340 218 3
shot extracted

# The page-number field above its limit is reset on leaving it.
click "$window" 245 299
xdotool key ctrl+a
xdotool type 100000
xdotool key Tab
wait_for_field "$window" 245 299 0

# Letters are reported, and the field keeps them.
xdotool key ctrl+a
xdotool type abc
xdotool key Tab
if [ "$name" = FolivoxDemoConsole ]; then report='^FolivoxDemoConsole$'; else report='^Folivoxdemo$'; fi
wait_for_ready "$report" >/dev/null
shot report
xdotool key Return
wait_for_gone "$report"
wait_for_field "$window" 245 299 abc

"$close_tool" "$window"
wait_for_exit "$pid"
[ "$rc" -eq 0 ] || fail "closing gave exit code $rc"
[ -z "$(ls -A "$work/config")" ] || fail "settings were written: $(ls -AR "$work/config")"
! grep -qi 'settings' "$work/stderr" || fail "settings complaints: $(cat "$work/stderr")"
echo "ok: dialog, extraction, page count and leave checks on a real PDF; no settings kept"
