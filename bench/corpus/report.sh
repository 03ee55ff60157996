#!/usr/bin/env bash
# folivox-probe report: the time to write the report of two runs of SMALL
# and of LARGE documents, without page pictures and with them (the first 3
# differing pages of each differing document), the first time (every PDF
# read by the isolated reader) and again (their descriptions cached in the
# run folder); the report folder's size per document; and the time to open,
# filter and sort the table of LARGE and of HUGE documents in headless
# Chromium (corpus/report/web/test/large.test.mjs).
#
#   bench/corpus/report.sh [BUILD_DIR [SMALL [LARGE [HUGE]]]]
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
"$maker" "$work/one.pdf" 3 >/dev/null

seconds() { # command...
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}

echo "folivox-probe report, $(nproc) cores, $build"
for n in "$small" "$large"; do
    node bench/corpus/make_runs.mjs "$work/one.pdf" "$n" "$work/$n"
    for pictures in 0 3; do
        rm -f "$work/$n/new/report-cache.jsonl"
        first=$(seconds "$probe" report "$work/$n/new" --base "$work/$n/base" -o "$work/$n/out" \
            --render-pages "$pictures")
        again=$(seconds "$probe" report "$work/$n/new" --base "$work/$n/base" -o "$work/$n/out" \
            --render-pages "$pictures")
        size=$(du -sk "$work/$n/out" | cut -f1)
        printf '%6d documents, --render-pages %d: %6.2f s, again %6.2f s; %5d kB a document... %d kB in all\n' \
            "$n" "$pictures" "$first" "$again" $((size / n)) "$size"
    done
    rm -rf "$work/$n"
done
for n in "$large" "$huge"; do
    echo "the page, $n documents:"
    node corpus/report/web/test/large.test.mjs "$build/bin/report" "$work/page-$n" "$n" | sed 's/^/  /'
    rm -rf "$work/page-$n"
done
