#!/usr/bin/env bash
# ./dev run with no display to show the window on says what to do, at once,
# instead of building and then leaving the user with Qt's abort.
# Usage: dev.sh DEV_SCRIPT
source "$(dirname "$0")/lib.sh"
dev=$1

# A copy in a tree of its own: should the hint not come, it stops at the
# missing report sources rather than building this tree.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$dev" "$work/dev"
rc=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$work/dev" run >"$work/stdout" 2>"$work/stderr" || rc=$?
[ "$rc" -eq 1 ] || fail "exit code $rc, expected 1"
for hint in "no display" "xvfb-run -a ./dev run" "./dev build" "build/release/bin/folivox-probe"; do
    grep -qF -- "$hint" "$work/stderr" || fail "no '$hint' in what ./dev run said"
done
[ ! -e "$work/build" ] || fail "./dev run built before it gave up"
echo "ok: ./dev run without a display says what to do"
