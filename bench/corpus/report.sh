#!/usr/bin/env bash
# folivox-probe report: the time to write the report of two runs of SMALL
# and of LARGE documents, without page pictures and with them (the first 3
# differing pages of each differing document), the first time (every PDF
# read by the isolated reader) and again (their descriptions cached in the
# run folder); the report folder's size per document; and the time to open,
# filter and sort the table of LARGE and of HUGE documents in headless
# Chromium (corpus/report/web/test/large.test.mjs).
#
#   [PICTURES="0 3"] bench/corpus/report.sh [BUILD_DIR [SMALL [LARGE [HUGE|-]]]]
#
# BUILD_DIR defaults to build/release (cmake --build --preset release
# --target corpus_bench); the runs are made by bench/corpus/make_runs.mjs.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build/release}
small=${2:-2000}
large=${3:-20000}
huge=${4:-100000}
probe=$build/bin/folivox-probe
maker=$build/bin/make_test_pdf
for tool in "$probe" "$maker" "$build/bin/report/index.html"; do
    [[ -e $tool ]] || { echo "missing $tool: build the target corpus_bench" >&2; exit 2; }
done
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A few real PDFs (cairo's, as make_test_pdf writes them), each page of its
# own look, under many names: the pictures are drawn from PDFs of several
# kinds, and making them costs a copy each.
"$maker" "$work/plain.pdf" 3 >/dev/null
"$maker" --dense "$work/dense.pdf" 3 >/dev/null
"$maker" --marker 1:Regression --marker 2:Changed "$work/marked.pdf" 3 >/dev/null
"$maker" --dense --marker 1:Moved --marker 3:Gone "$work/dense-marked.pdf" 3 >/dev/null
pdfs="$work/plain.pdf,$work/dense.pdf,$work/marked.pdf,$work/dense-marked.pdf"

# "WALL CPU": seconds on the clock, and of processor time (user and system,
# children's included): on a machine shared with others the second is the
# figure to compare.
seconds() { # command...
    /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" >/dev/null
    awk '{ printf "%.2f %.2f", $1, $2 + $3 }' "$work/time"
}

load() { cut -d' ' -f1-3 /proc/loadavg; }

echo "folivox-probe report, $(nproc) cores, $build"
for n in "$small" "$large"; do
    node bench/corpus/make_runs.mjs "$pdfs" "$n" "$work/$n"
    for pictures in ${PICTURES:-0 3}; do
        # "first": no description nor measure kept from an earlier report.
        rm -rf "$work/$n/new/report-cache.jsonl" "$work/$n/new/measures" "$work/$n/base/measures" \
            "$work/$n/out"
        before=$(load)
        first=$(seconds "$probe" report "$work/$n/new" --base "$work/$n/base" -o "$work/$n/out" \
            --render-pages "$pictures")
        size=$(du -sk "$work/$n/out" | cut -f1)
        drawn=$(find "$work/$n/out/pages" -name '*.png' | wc -l)
        pngs=$(du -sk "$work/$n/out/pages" | cut -f1)
        again=$(seconds "$probe" report "$work/$n/new" --base "$work/$n/base" -o "$work/$n/out" \
            --render-pages "$pictures")
        read -r firstWall firstCpu <<<"$first"
        read -r againWall againCpu <<<"$again"
        printf '%6d documents, --render-pages %d: %7.2f s (%.2f s CPU), again %7.2f s (%.2f s CPU); %d kB a document, %d kB in all, %d pictures of %d kB; load %s\n' \
            "$n" "$pictures" "$firstWall" "$firstCpu" "$againWall" "$againCpu" $((size / n)) "$size" \
            "$drawn" "$pngs" "$before"
    done
    rm -rf "$work/$n"
done
# HUGE "-": the page's times are not measured.
[[ $huge == - ]] && exit 0
for n in "$large" "$huge"; do
    echo "the page, $n documents:"
    node corpus/report/web/test/large.test.mjs "$build/bin/report" "$work/page-$n" "$n" | sed 's/^/  /'
    rm -rf "$work/page-$n"
done
