#!/usr/bin/env bash
# The manual page renders without warnings, and every option that a
# command's --help names is described in it.
# Usage: manual.sh FOLIVOX_PROBE MAN_PAGE
set -euo pipefail
probe=$1 page=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || fail "groff failed: $warnings"
[ -z "$warnings" ] || fail "groff warns: $warnings"
rendered=$(groff -man -Tutf8 -P-c -P-b -P-u "$page" 2>/dev/null)

for command in run compare summary score reduce report; do
    help=$("$probe" "$command" --help) || fail "$command --help failed"
    grep -q "^usage: folivox-probe $command" <<<"$help" || fail "$command --help has no usage line"
    options=$(grep -oE -- '--[a-z][a-z-]+' <<<"$help" | sort -u || true)
    for option in $options; do
        grep -qF -- "$option" <<<"$rendered" || fail "the manual does not describe $option ($command)"
    done
done
"$probe" --help | grep -q '^usage: folivox-probe COMMAND' || fail "no usage line in --help"
echo "ok: the manual describes every option"
