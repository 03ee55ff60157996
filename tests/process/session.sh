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
window=$(wait_for_window "$CAPTION")
sleep 0.5

# "load a file ...": the dialog's file-name field has the focus.
click "$window" 60 147
if [ "$name" = FolivoxDemoConsole ]; then title='^Open existing file$'; else title='^Open$'; fi
wait_for_window "$title" >/dev/null
sleep 1
shot dialog
xdotool type --delay 20 "$work/sample report.pdf"
sleep 0.5
shot typed
# The first Return may only take the completer's suggestion.
for _ in 1 2 3; do
    xdotool search --onlyvisible --name "$title" >/dev/null 2>&1 || break
    xdotool key Return
    sleep 1
done
chosen=$(field_text "$window" 200 34)
shot chosen
[ "$chosen" = "$work/sample report.pdf" ] || fail "the chosen file is not in the file field: $chosen"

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
sleep 0.5
[ "$(field_text "$window" 245 299)" = "0" ] || fail "100000 was not reset to 0"

# Letters are reported, and the field keeps them.
xdotool key ctrl+a
xdotool type abc
xdotool key Tab
if [ "$name" = FolivoxDemoConsole ]; then report='^FolivoxDemoConsole$'; else report='^Folivoxdemo$'; fi
wait_for_window "$report" >/dev/null
sleep 0.5
shot report
xdotool key Return
sleep 0.5
[ "$(field_text "$window" 245 299)" = "abc" ] || fail "the field lost its text"

"$close_tool" "$window"
wait_for_exit "$pid"
[ "$rc" -eq 0 ] || fail "closing gave exit code $rc"
[ -z "$(ls -A "$work/config")" ] || fail "settings were written: $(ls -AR "$work/config")"
! grep -qi 'settings' "$work/stderr" || fail "settings complaints: $(cat "$work/stderr")"
echo "ok: dialog, extraction, page count and leave checks on a real PDF; no settings kept"
