#!/usr/bin/env bash
# A library of one's own, built against the installed header with
# pkg-config and put first with LD_LIBRARY_PATH: the installed program
# starts with it, and both buttons that call the library show its answers.
# Usage: dropin.sh BUILD_DIR CLOSE_TOOL [C_COMPILER]
source "$(dirname "$0")/lib.sh"
build=$1 close_tool=$2 cc=${3:-cc}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"; kill $(jobs -p) 2>/dev/null || true' EXIT
install_into "$build" "$work/prefix"

mkdir "$work/mine"
export PKG_CONFIG_PATH=$work/prefix/lib/pkgconfig
# shellcheck disable=SC2046 # pkg-config's words are separate arguments
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror -shared -fPIC $(pkg-config --cflags folivox) \
    -Wl,-soname,libFolivox.so -o "$work/mine/libFolivox.so" "$here/dropin.c"

LD_LIBRARY_PATH=$work/mine "$work/prefix/bin/FolivoxDemo" 2>"$work/stderr" &
pid=$!
# The library is bound before main(), so it is mapped once the window shows.
window=$(wait_for_window "$CAPTION")
maps=$(awk '{print $6}' "/proc/$pid/maps" | grep 'libFolivox\.so' | sort -u)
[ "$maps" = "$work/mine/libFolivox.so" ] || fail "loaded instead: $maps"

click "$window" 220 218 # GetPDFPageCount
wait_for_field "$window" 340 218 4242
click "$window" 280 186 # Option=3
wait_for_field "$window" 200 77 "answer of a drop-in library"

"$close_tool" "$window"
wait_for_exit "$pid"
[ "$rc" -eq 0 ] || fail "closing gave exit code $rc; stderr: $(cat "$work/stderr")"
echo "ok: a library built with pkg-config against the installed header drops in"
