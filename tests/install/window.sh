#!/usr/bin/env bash
# The installed program started from its prefix under a real X server, seen
# from outside with the X tools: title, client area, place and icon sizes.
# Usage: window.sh BUILD_DIR PROGRAM CLOSE_TOOL
source "$(dirname "$0")/lib.sh"
build=$1 name=$2 close_tool=$3
work=$(mktemp -d)
trap 'rm -rf "$work"; kill $(jobs -p) 2>/dev/null || true' EXIT
install_into "$build" "$work/prefix"

cd "$work"
env -u LD_LIBRARY_PATH "$work/prefix/bin/$name" 2>"$work/stderr" &
pid=$!
# The library is bound before main(), so it is mapped once the window shows.
window=$(wait_for_window "$CAPTION")
grep -q "^ *$work/prefix/lib/libFolivox.so\$" <<<"$(awk '{print $6}' "/proc/$pid/maps" | sort -u)" ||
    fail "the installed library is not loaded"

title=$(xprop -id "$window" -notype _NET_WM_NAME)
[ "$title" = "_NET_WM_NAME = \"$CAPTION\"" ] || fail "title: $title"
[ "$(xprop -id "$window" -notype WM_NAME)" = "WM_NAME = \"$CAPTION\"" ] || fail "WM_NAME differs"

info=$(xwininfo -id "$window")
field() { sed -n "s/^ *$1: *//p" <<<"$info"; }
[ "$(field Width)x$(field Height)" = "647x389" ] || fail "client area $(field Width)x$(field Height)"
if [ "$name" = FolivoxDemoConsole ]; then
    place="$(field 'Absolute upper-left X'),$(field 'Absolute upper-left Y')"
    [ "$place" = "206,136" ] || fail "placed at $place"
    want="256x256 128x128 64x64 48x48 32x32 16x16"
else
    want="32x32"
fi

# _NET_WM_ICON as numbers: width, height, then width*height pixels, for
# each image in turn; -len, since xprop cuts long properties short.
got=$(xprop -len 16777216 -id "$window" -notype 32c _NET_WM_ICON | sed 's/^_NET_WM_ICON = //' | tr -d ' \n' | tr ',' '\n' |
    awk 'NR == next_at { w = $1 } NR == next_at + 1 { printf "%sx%s ", w, $1; next_at += 2 + w * $1 }
         BEGIN { next_at = 1 }')
[ "$got" = "$want " ] || fail "icon sizes: $got, want $want"

"$close_tool" "$window"
wait_for_exit "$pid"
[ "$rc" -eq 0 ] || fail "closing gave exit code $rc; stderr: $(cat "$work/stderr")"
echo "ok: installed $name: title, client area 647x389, icon sizes $want"
