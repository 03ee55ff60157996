#!/usr/bin/env bash
# A program whose library is missing, or lacks an entry point, does not start:
# the loader stops it before main(), so no window and no output of its own.
# Usage: startup.sh PROGRAM NO_PAGECOUNT_DIR NO_GETFOLIVOX_DIR
source "$(dirname "$0")/lib.sh"
program=$1 no_pagecount=$2 no_getfolivox=$3
export QT_QPA_PLATFORM=offscreen

expect_refused() { # what, expected stderr text, command...
    local what=$1 expected=$2
    shift 2
    local out rc=0
    out=$(timeout 20 "$@" 2>&1) || rc=$?
    [ "$rc" -eq 127 ] || fail "$what: exit code $rc, expected the loader's 127; output: $out"
    grep -q -- "$expected" <<<"$out" || fail "$what: no '$expected' in: $out"
    echo "ok: $what"
}

alone=$(mktemp -d)
trap 'rm -rf "$alone"' EXIT
cp "$program" "$alone/"
expect_refused "library missing" "libFolivox.so: cannot open shared object file" \
    env -u LD_LIBRARY_PATH "$alone/$(basename "$program")"
expect_refused "no GetPDFPageCount" "undefined symbol: GetPDFPageCount" \
    env LD_LIBRARY_PATH="$no_pagecount" "$program"
expect_refused "no GetFolivox" "undefined symbol: GetFolivox" \
    env LD_LIBRARY_PATH="$no_getfolivox" "$program"
