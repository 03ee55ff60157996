#!/usr/bin/env bash
# The cost of `folivox-probe score`, old build against new:
#   - a text of 33 bytes against a reference of 400 pages and 2 MB (every
#     page of the reference but the first against an empty one);
#   - 36 documents of 2 KB to 200 KB in pages of 500 words, whose texts
#     differ from their references in 2 % of their words;
#   - a text of 300 MB against its reference, which differs in 2 %;
#   - a reference folder of 100 000 files, 36 of which match the run's
#     documents; and (new build only) 100 000 texts of another extractor
#     against 100 000 references.
# The texts are written by bench/corpus/texts.cpp: its BASE run's texts
# become the references, its NEW run is scored.
#
#   bench/corpus/score.sh [NEW_BUILD [OLD_BUILD]]
#
# NEW_BUILD defaults to build/release, OLD_BUILD to none (no old figures).
# Figures: wall seconds, user + system CPU seconds, peak resident MB (GNU
# time).
set -euo pipefail
cd "$(dirname "$0")/../.."

new=${1:-build/release}/bin/folivox-probe
old=${2:+$2/bin/folivox-probe}
[[ -x $new ]] || { echo "missing $new" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "GNU time is missing (apt-get install time)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
c++ -O2 -std=c++20 -I. -o "$work/texts" bench/corpus/texts.cpp -lnettle
echo "writing the texts..." >&2
# References from BASE's texts, named as NAME.pdf.txt.
references() { # folder count
    mkdir -p "$1/truth"
    for ((i = 0; i < $2; ++i)); do mv "$1/base/text/$i.txt" "$1/truth/doc$i.pdf.txt"; done
}
"$work/texts" "$work/short" 1 2 2 700 0.02
references "$work/short" 1
printf 'a short text of thirty-three byte' >"$work/short/new/text/0.txt"
"$work/texts" "$work/36" 36 0.002 0.2 500 0.02
references "$work/36" 36
"$work/texts" "$work/huge" 1 300 300 0 0.02
references "$work/huge" 1
cp -r "$work/36" "$work/wide"
(cd "$work/wide/truth" && for ((i = 36; i < 100000; ++i)); do echo "reference $i" >"doc$i.pdf.txt"; done)
mkdir -p "$work/many"
cp -r "$work/wide/truth" "$work/many/truth"
(cd "$work/many" && mkdir texts && for ((i = 0; i < 100000; ++i)); do echo "reference $i" >"texts/doc$i.txt"; done)

measure() { # label probe arguments...
    local label=$1 probe=$2 out
    shift 2
    /usr/bin/time -f "%e %U %S %M" "$probe" score "$@" >/dev/null 2>"$work/err" || true
    out=$(tail -n 1 "$work/err")
    read -r wall user sys kb <<<"$out"
    printf '%-58s %8.2f s wall %8.2f s cpu %8.0f MB\n' "$label" "$wall" \
        "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" "$(awk -v k="$kb" 'BEGIN { print k / 1024 }')"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for side in new old; do
    probe=${!side}
    [[ -n $probe ]] || continue
    measure "$side: 33 bytes against 400 pages, 2 MB" "$probe" "$work/short/new" --truth "$work/short/truth"
    measure "$side: 36 documents, 2-200 KB, 2 %" "$probe" "$work/36/new" --truth "$work/36/truth"
    measure "$side: a text of 300 MB, 2 %" "$probe" "$work/huge/new" --truth "$work/huge/truth"
    measure "$side: 36 documents, 100 000 references" "$probe" "$work/wide/new" --truth "$work/wide/truth"
done
measure "new: 100 000 texts against 100 000 references" "$new" --texts "$work/many/texts" --truth "$work/many/truth"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
