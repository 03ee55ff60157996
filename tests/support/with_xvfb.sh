#!/usr/bin/env bash
# Runs a command under an X server of its own, 1280x1024 at 24 bits. Xvfb
# itself picks a free display number and reports it (-displayfd), so servers
# started at the same moment, by other tests or by other people's runs on the
# same machine, never end up sharing one; xvfb-run -a guesses the number from
# lock files, and two runs that guess alike may start a client on the other's
# server, which refuses it. Clients get in with a cookie of this run alone.
# The server never resets: by default Xvfb starts afresh whenever its last
# client leaves, and a test that closes one program and starts the next (or
# polls with xdotool between them) would connect in the middle of it.
# Usage: with_xvfb.sh COMMAND [ARG...]
set -euo pipefail
dir=$(mktemp -d)
xvfb=
cleanup() {
    if [ -n "$xvfb" ]; then
        kill "$xvfb" 2>/dev/null || true
        wait "$xvfb" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap cleanup EXIT

# The server takes every cookie of its file whatever display it names; the
# client's entry is written once the number is known.
cookie=$(mcookie)
touch "$dir/server" "$dir/client"
xauth -q -f "$dir/server" add :0 . "$cookie"
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset -auth "$dir/server" \
    3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
# Written once the server accepts clients; end of file if it failed to start.
read -r number <"$dir/display" || true
if [ -z "${number:-}" ]; then
    echo "with_xvfb.sh: Xvfb did not start: $(cat "$dir/xvfb.log")" >&2
    exit 1
fi
export DISPLAY=:$number XAUTHORITY=$dir/client
xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie"
if ! xdpyinfo >/dev/null 2>"$dir/client.log"; then
    echo "with_xvfb.sh: no client gets onto $DISPLAY: $(cat "$dir/client.log")" \
        "(Xvfb: $(cat "$dir/xvfb.log"))" >&2
    exit 1
fi
rc=0
"$@" || rc=$?
# A failure that comes from the server going away says so.
if [ "$rc" -ne 0 ] && ! kill -0 "$xvfb" 2>/dev/null; then
    echo "with_xvfb.sh: Xvfb on $DISPLAY ended during the command: $(cat "$dir/xvfb.log")" >&2
fi
exit "$rc"
