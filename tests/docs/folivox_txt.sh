#!/usr/bin/env bash
# folivox.txt lies beside the programs and is what docs/folivox.md makes of
# it now; docs/library.md holds that source's sections word for word; and the
# parameters the source lists are those of GetFolivox in Folivox.h, in order.
# Usage: folivox_txt.sh SOURCE_DIR FOLIVOX_TXT_TOOL PROGRAM_DIR
set -euo pipefail
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
src=$1 tool=$2 bin=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

[ -f "$bin/folivox.txt" ] || fail "no folivox.txt beside the programs in $bin"
[ -x "$bin/FolivoxDemo" ] && [ -x "$bin/FolivoxDemoConsole" ] || fail "$bin holds no programs"
"$tool" text "$src/docs/folivox.md" "$work/folivox.txt"
cmp -s "$work/folivox.txt" "$bin/folivox.txt" || fail "$bin/folivox.txt is not made from docs/folivox.md as it is now"
"$tool" readme "$src/docs/folivox.md" "$src/docs/library.md" check || fail "docs/library.md is not in step with docs/folivox.md"

# Plain text for a terminal: no Markdown tables, and no line wider than 78
# columns but the error texts, which stand whole.
! grep -q '^|' "$bin/folivox.txt" || fail "a Markdown table in folivox.txt"
widest=$(grep -v '^    ERROR: ' "$bin/folivox.txt" | LC_ALL=C.UTF-8 wc -L)
[ "$widest" -le 78 ] || fail "folivox.txt has lines of $widest columns"
for want in GetFolivox GetPDFPageCount __stdcall 'damaged beyond repair' 'hashAsResult' '-3'; do
    grep -qF -- "$want" "$bin/folivox.txt" || fail "folivox.txt does not mention $want"
done

# The parameters of GetFolivox as Folivox.h declares them, against the
# source's table (its rows "| n | `name` | `type` | ...").
declared=$(sed -n '/GetFolivox(const char\* pdfPath/,/;/p' "$src/library/Folivox.h" | tr ',()' '\n\n\n' |
    sed -n 's/^ *\(const char\*\|int32_t\) *\([A-Za-z]*\) *$/\1 \2/p')
listed=$(sed -n 's/^| [0-9]* | `\([A-Za-z]*\)` | `\([^`]*\)` |.*/\2 \1/p' "$src/docs/folivox.md")
[ "$(wc -l <<<"$declared")" -eq 13 ] || fail "read $(wc -l <<<"$declared") parameters from Folivox.h: $declared"
[ "$declared" = "$listed" ] || fail "docs/folivox.md lists other parameters than Folivox.h declares:
$(diff <(echo "$declared") <(echo "$listed"))"
echo "ok: folivox.txt beside the programs, in step with docs/folivox.md, docs/library.md and Folivox.h"
