#!/usr/bin/env bash
# Whole-process time of extracting every page's text in reading order: the
# bundled library (through folivox_extract, GetFolivox option 3) against
# pdftotext, on the same multi-page PDF written by make_test_pdf --dense.
# Runs are paired (both programs back to back, order alternating) and the
# median of the per-pair ratios is reported; below 1.0 means faster.
#
#   bench/folivox/folivox-vs-pdftotext.sh [BUILD_DIR [PAGES [RUNS]]]
#
# BUILD_DIR defaults to build/folivox-release, a Release build without
# sanitizers:
#   cmake -S . -B build/folivox-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLIVOX_SANITIZE=OFF
#   cmake --build build/folivox-release --target folivox_extract make_test_pdf
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build/folivox-release}
pages=${2:-500}
runs=${3:-7}
ours=$build/bin/folivox_extract
maker=$build/bin/make_test_pdf
for tool in "$ours" "$maker"; do
    [[ -x $tool ]] || { echo "missing $tool: build the targets folivox_extract and make_test_pdf" >&2; exit 2; }
done
command -v pdftotext >/dev/null || { echo "pdftotext is missing (apt-get install poppler-utils)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pdf=$work/bench.pdf
"$maker" --dense "$pdf" "$pages"

# Seconds, with nanoseconds, that one run of the command takes.
seconds() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    echo "$(( (end - start) / 1000 ))e-6"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Warm the page cache and the dynamic loader for both.
"$ours" "$pdf" >/dev/null
pdftotext "$pdf" /dev/null

ourTimes=() theirTimes=() ratios=()
for ((i = 0; i < runs; ++i)); do
    if ((i % 2 == 0)); then
        a=$(seconds "$ours" "$pdf"); b=$(seconds pdftotext "$pdf" /dev/null)
    else
        b=$(seconds pdftotext "$pdf" /dev/null); a=$(seconds "$ours" "$pdf")
    fi
    ourTimes+=("$a") theirTimes+=("$b")
    ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f", a / b }')")
    printf 'run %d: folivox %.3f s, pdftotext %.3f s, ratio %s\n' $((i + 1)) "$a" "$b" "${ratios[-1]}"
done

ourMedian=$(printf '%s\n' "${ourTimes[@]}" | median)
theirMedian=$(printf '%s\n' "${theirTimes[@]}" | median)
ratio=$(printf '%s\n' "${ratios[@]}" | median)
awk -v p="$pages" -v r="$runs" -v o="$ourMedian" -v t="$theirMedian" -v q="$ratio" -v c="$(nproc)" 'BEGIN {
    printf "%d pages, %d paired runs, %d cores\n", p, r, c
    printf "folivox   median %.3f s  %6.0f pages/s\n", o, p / o
    printf "pdftotext median %.3f s  %6.0f pages/s\n", t, p / t
    printf "median ratio folivox/pdftotext: %.3f\n", q
}'
