#!/usr/bin/env bash
# The cost of `folivox-probe compare` on big texts, old build against new:
# 50 one-page documents of 5 to 20 MB whose texts differ in 2 % of their
# words (a library that writes no form feeds), the same texts in pages of
# 500 words, one-page texts that differ entirely, and 20 000 small
# documents. The run folders are written by bench/corpus/texts.cpp, whose
# words are made up: no dictionary knows them, so the measures take their
# slowest path (each page asked its own language, every word looked up).
#
#   bench/corpus/compare.sh [NEW_BUILD [OLD_BUILD [ONE_PAGE_OLD]]]
#
# NEW_BUILD defaults to build/release, OLD_BUILD to none (no old figures);
# the old build compares only the first ONE_PAGE_OLD (default 5) one-page
# documents, as it takes minutes a document. Figures: wall seconds, user +
# system CPU seconds, peak resident MB (GNU time).
set -euo pipefail
cd "$(dirname "$0")/../.."

new=${1:-build/release}/bin/folivox-probe
old=${2:+$2/bin/folivox-probe}
oldOnePage=${3:-5}
[[ -x $new ]] || { echo "missing $new" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "GNU time is missing (apt-get install time)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
c++ -O2 -std=c++20 -I. -o "$work/texts" bench/corpus/texts.cpp -lnettle
echo "writing the texts..." >&2
"$work/texts" "$work/one" 50 5 20 0 0.02
"$work/texts" "$work/paged" 50 5 20 500 0.02
"$work/texts" "$work/different" 10 5 20 0 0.02 1
"$work/texts" "$work/similar" 10 5 20 0 0.02
"$work/texts" "$work/many" 20000 0.002 0.002 0 0.02
mkdir -p "$work/one5/base/text" "$work/one5/new/text"
for side in base new; do
    cp "$work/one/$side/run.json" "$work/one5/$side/"
    head -n "$oldOnePage" "$work/one/$side/results.jsonl" >"$work/one5/$side/results.jsonl"
    for ((i = 0; i < oldOnePage; ++i)); do cp "$work/one/$side/text/$i.txt" "$work/one5/$side/text/"; done
done

# Each case twice: first with no measures kept in the run folders (the
# texts are measured too, as on a first compare), then again with the
# measures the first run kept (as on every later compare, summary or report).
measure() { # label probe folder
    local out pass
    rm -rf "$3"/base/measures "$3"/new/measures
    for pass in "first" "again"; do
        /usr/bin/time -f "%e %U %S %M" "$2" compare "$3/base" "$3/new" --json "$work/c.json" \
            >/dev/null 2>"$work/err" || true
        out=$(tail -n 1 "$work/err")
        read -r wall user sys kb <<<"$out"
        printf '%-44s %-6s %8.2f s wall %8.2f s cpu %8.0f MB\n' "$1" "$pass" "$wall" "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" "$(awk -v k="$kb" 'BEGIN { print k / 1024 }')"
    done
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
measure "new: 50 one-page texts, 5-20 MB, 2 %" "$new" "$work/one"
measure "new: the same in pages of 500 words" "$new" "$work/paged"
measure "new: 10 one-page texts, similar" "$new" "$work/similar"
measure "new: 10 one-page texts, entirely different" "$new" "$work/different"
measure "new: 20 000 small documents" "$new" "$work/many"
measure "new: first $oldOnePage one-page texts" "$new" "$work/one5"
if [[ -n $old ]]; then
    measure "old: first $oldOnePage one-page texts" "$old" "$work/one5"
    measure "old: 50 texts in pages of 500 words" "$old" "$work/paged"
    measure "old: 10 one-page texts, similar" "$old" "$work/similar"
    measure "old: 10 one-page texts, entirely different" "$old" "$work/different"
    measure "old: 20 000 small documents" "$old" "$work/many"
fi
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
