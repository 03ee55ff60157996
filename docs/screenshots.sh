#!/usr/bin/env bash
# Makes the README's screenshots from the real programs under a virtual X
# server: a PDF from make_test_pdf in the file field, its text returned by
# "Option=3" and its page count shown.
# Usage: tests/support/with_xvfb.sh docs/screenshots.sh BUILD_DIR
source "$(dirname "$0")/../tests/process/lib.sh"
build=$(cd "$1" && pwd)
docs=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"; kill $(jobs -p) 2>/dev/null || true' EXIT
export QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0
mkdir "$work/pdfs"
"$build/bin/make_test_pdf" "$work/pdfs/sample.pdf" 3

for name in FolivoxDemo FolivoxDemoConsole; do
    (cd "$work" && env -u LD_LIBRARY_PATH "$build/bin/$name" 2>/dev/null) &
    pid=$!
    window=$(wait_for_window "$CAPTION")
    sleep 0.5
    click "$window" 200 34 # the file field
    xdotool type --delay 10 "$work/pdfs/sample.pdf"
    click "$window" 280 186 # Option=3
    click "$window" 220 218 # GetPDFPageCount
    click "$window" 200 77  # the result field, shown from its start
    xdotool key Home
    sleep 0.5
    import -window "$window" "$docs/$name.png"
    "$build/bin/x11_close_window" "$window"
    wait_for_exit "$pid"
done
