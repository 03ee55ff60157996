#!/usr/bin/env bash
# The manual page renders without warnings; every option that a command's
# --help names is described in it; and each command's synopsis in the manual
# names the options of that command's usage line, and no option that its
# --help does not describe.
# Usage: manual.sh FOLIVOX_PROBE MAN_PAGE
set -euo pipefail
probe=$1 page=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || fail "groff failed: $warnings"
[ -z "$warnings" ] || fail "groff warns: $warnings"
rendered=$(groff -man -Tutf8 -P-c -P-b -P-u "$page" 2>/dev/null)
# Wide and unhyphenated, so that no option is broken across lines.
synopsis=$(groff -man -Tutf8 -rLL=400n -rHY=0 -P-c -P-b -P-u "$page" 2>/dev/null |
    sed -n '/^SYNOPSIS/,/^DESCRIPTION/p')

for command in run compare summary score reduce report; do
    help=$("$probe" "$command" --help) || fail "$command --help failed"
    wide=$(LC_ALL=C.UTF-8 awk 'length($0) > 80' <<<"$help")
    [ -z "$wide" ] || fail "$command --help has lines wider than 80 columns:
$wide"
    grep -q "^usage: folivox-probe $command" <<<"$help" || fail "$command --help has no usage line"
    options=$(grep -oE -- '--[a-z][a-z-]+' <<<"$help" | sort -u || true)
    for option in $options; do
        grep -qF -- "$option" <<<"$rendered" || fail "the manual does not describe $option ($command)"
    done
    usage=$(sed '/^$/q' <<<"$help" | grep -oE -- '--[a-z][a-z-]+' | sort -u || true)
    listed=$(awk -v c="$command" '/^ *folivox-probe /{p=($2==c)} p' <<<"$synopsis" |
        grep -oE -- '--[a-z][a-z-]+' | sort -u || true)
    for option in $usage; do
        grep -qx -- "$option" <<<"$listed" || fail "the manual's synopsis of $command lacks $option"
    done
    for option in $listed; do
        grep -qx -- "$option" <<<"$options" || fail "the manual's synopsis of $command names $option, which $command --help does not"
    done
done
"$probe" --help | grep -q '^usage: folivox-probe COMMAND' || fail "no usage line in --help"
echo "ok: the manual describes every option"
