#!/usr/bin/env bash
# compare over real pairs of texts that hold the same words in another
# order and with other blanks: pdftotext -layout against pdftotext -raw of
# the system's own manual pages (the first COUNT, default 40, by name, of
# those in section 1 of 4 to 40 kB), their text set anew by groff in a
# table of two or three columns a row (tbl) and made a PDF by ps2pdf:
# -layout reads the columns across, -raw one after the other. Prints how
# many pairs hold the same words (and the same characters other than
# blanks), how many of those compare names a word dropped, added, garbled
# or changed, and the compare's wall time; the folders stay in KEEP, when
# given, for timing the compare alone:
#
#   bench/corpus/moved.sh BUILD_DIR [COUNT [KEEP]]
#   .../folivox-probe compare KEEP/runs/base KEEP/runs/new --json /tmp/c.json
set -euo pipefail
cd "$(dirname "$0")/../.."
probe=$1/bin/folivox-probe
count=${2:-40}
[[ -x $probe ]] || { echo "missing $probe" >&2; exit 2; }
if [[ -n ${3:-} ]]; then
    work=$3
    rm -rf "$work"
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/pdf"
made=0
while IFS= read -r page && ((made < count)); do
    name=$(basename "$page" .gz)
    zcat -f "$page" | groff -k -t -man -Tutf8 -P-cbou 2>/dev/null >"$work/page.txt" || continue
    python3 - "$work/page.txt" "$name" "$made" >"$work/page.man" <<'PY' || continue
import sys
text, name, k = open(sys.argv[1], encoding='utf-8', errors='replace').read(), sys.argv[2], int(sys.argv[3])
paragraphs = [' '.join(p.split()) for p in text.split('\n\n') if p.split()]
columns = 2 + k % 2
def escaped(p):
    return p.replace('\\', '\\e').replace('\t', ' ')
print('.TH %s 1 2026 bench "Columns"' % name.upper().replace('.', '_'))
print('.SH TEXT')
print('.TS')
print(' '.join(['lw(%.1fi)' % (6.0 / columns)] * columns) + '.')
for row in range(0, len(paragraphs), columns):
    cells = paragraphs[row:row + columns]
    cells += [''] * (columns - len(cells))
    print('\t'.join('T{\n\\&%s\nT}' % escaped(c) for c in cells))
print('.TE')
PY
    groff -k -t -man -Tps "$work/page.man" 2>/dev/null >"$work/page.ps" || continue
    ps2pdf "$work/page.ps" "$work/pdf/$name.pdf" 2>/dev/null || continue
    made=$((made + 1))
done < <(find /usr/share/man/man1 -name '*.1.gz' -size +4k -size -40k | sort)
python3 tests/corpus/layout_pairs.py "$work/runs" "$work"/pdf/*.pdf
start=$(date +%s.%N)
"$probe" compare "$work/runs/base" "$work/runs/new" --json "$work/compare.json" >/dev/null || true
end=$(date +%s.%N)
python3 - "$work/compare.json" "$work/runs/pairs.json" <<'PY'
import json, sys
compare = json.load(open(sys.argv[1]))
pairs = {p['document']: p for p in json.load(open(sys.argv[2]))}
for key in ('same_words', 'same_characters'):
    same = [d for d in compare['documents'] if pairs[d['document']][key]]
    named = {}
    for d in same:
        for c in d.get('causes') or []:
            if c['cause'] in ('dropped', 'added', 'garbled', 'changed'):
                named.setdefault(c['cause'], []).append(d['document'])
    wrong = {d for names in named.values() for d in names}
    print('%-16s %3d pairs, %d name a word dropped, added, garbled or changed %s' % (
        key.replace('_', ' '), len(same), len(wrong),
        {k: len(v) for k, v in sorted(named.items())} or ''))
    for d in sorted(wrong)[:5]:
        print('   ', d, [(c['cause'], c['examples']) for c in next(x for x in same if x['document'] == d)['causes']])
PY
echo "compare of $(wc -l <"$work/runs/base/results.jsonl") pairs: $(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", e - s }') s wall"
