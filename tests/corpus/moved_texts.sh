#!/usr/bin/env bash
# Real pairs of texts that hold the same words in another order and with
# other blanks: pdftotext -layout against pdftotext -raw of PDFs that groff
# and ps2pdf make (the manual page, and a page set in three columns, which
# -layout reads across and -raw column by column). compare names no word of
# them dropped or added, and blank lines alone judge no text worse; where a
# line of the columns really is gone, it is dropped.
# Usage: moved_texts.sh FOLIVOX_PROBE MAN_PAGE COLUMNS_PAGE WORK
set -euo pipefail
probe=$1 manual=$2 columns=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in groff ps2pdf pdftotext python3; do
    command -v "$tool" >/dev/null || fail "$tool is missing (./dev installs it)"
done
rm -rf "$work"
mkdir -p "$work/pdf"
groff -man -Tps "$manual" >"$work/manual.ps" 2>/dev/null
groff -t -man -Tps "$columns" >"$work/columns.ps" 2>/dev/null
ps2pdf "$work/manual.ps" "$work/pdf/manual.pdf"
ps2pdf "$work/columns.ps" "$work/pdf/columns.pdf"
cp "$work/pdf/columns.pdf" "$work/pdf/lost.pdf"
python3 "$here/layout_pairs.py" "$work/runs" "$work/pdf/manual.pdf" "$work/pdf/columns.pdf" \
    "$work/pdf/lost.pdf"
# lost.pdf's new text without one line of the middle column.
python3 - "$work/runs/new" <<'PY'
import hashlib, json, sys
folder = sys.argv[1]
records = [json.loads(l) for l in open(folder + '/results.jsonl')]
for r in records:
    if r['document'] == 'lost.pdf':
        path = folder + '/' + r['text']
        text = open(path, 'rb').read()
        line = b'where the fishermen mend their\n'
        assert line in text, text
        text = text.replace(line, b'')
        open(path, 'wb').write(text)
        r['length'] = len(text)
        r['sha256'] = hashlib.sha256(text).hexdigest()
with open(folder + '/results.jsonl', 'w') as f:
    f.writelines(json.dumps(r) + '\n' for r in records)
PY
status=0
"$probe" compare "$work/runs/base" "$work/runs/new" --json "$work/compare.json" >"$work/compare.txt" ||
    status=$?
((status <= 1)) || fail "compare ended with $status: $(cat "$work/compare.txt")"
python3 - "$work/compare.json" "$work/runs/pairs.json" <<'PY'
import json, sys
compare = json.load(open(sys.argv[1]))
pairs = {p['document']: p for p in json.load(open(sys.argv[2]))}
problems = []
for d in compare['documents']:
    name = d['document']
    causes = {c['cause']: c for c in d.get('causes') or []}
    named = sorted(set(causes) & {'dropped', 'added', 'garbled', 'changed'})
    judged = (d.get('judgement') or {}).get('side')
    if name == 'lost.pdf':
        dropped = causes.get('dropped', {}).get('words')
        if dropped != 5 or set(named) != {'dropped'}:
            problems.append('lost.pdf: the line lost is not the 5 words dropped: %s' % causes)
        continue
    if not pairs[name]['same_characters']:
        problems.append(name + ': the pair does not hold the same characters')
    if not causes:
        problems.append(name + ': no causes')
    if named:
        problems.append('%s: the same words named %s: %s' % (name, named, [causes[n]['examples'] for n in named]))
    if judged in ('better', 'worse'):
        problems.append('%s: judged %s for layout and order alone' % (name, judged))
if problems:
    print('FAIL: ' + '\nFAIL: '.join(problems), file=sys.stderr)
    sys.exit(1)
print('ok: %d pairs of the same words, none named dropped or added' % (len(compare['documents']) - 1))
PY
