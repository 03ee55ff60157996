#!/usr/bin/env bash
# Wall time of `folivox-probe run` with the bundled library against a shell
# loop of `pdftotext -layout` (the bundled library's default is poppler's
# physical layout too) and against pdftotext run in parallel on the same
# cores, over SMALL small PDFs and over LARGE large ones; and the runner's
# own cost per document, over a library that does no work; what capturing
# a library's output costs, over one that prints 10 MB a document; and the
# runner's peak memory over MANY documents.
#
#   bench/corpus/run.sh [BUILD_DIR [SMALL [LARGE [LARGE_PAGES [MANY]]]]]
#
# BUILD_DIR defaults to build/release, a Release build without sanitizers:
#   cmake --preset release && cmake --build --preset release --target corpus_bench
# Parallel pdftotext uses GNU parallel when it is installed (apt-get install
# parallel), else xargs -P, which does the same here.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build/release}
small=${2:-1000}
large=${3:-20}
largePages=${4:-200}
many=${5:-20000}
probe=$build/bin/folivox-probe
maker=$build/bin/make_test_pdf
for tool in "$probe" "$build/bin/folivox-probe-worker" "$maker" "$build/bin/libFolivox.so"; do
    [[ -e $tool ]] || { echo "missing $tool: build the target corpus_bench" >&2; exit 2; }
done
command -v pdftotext >/dev/null || { echo "pdftotext is missing (apt-get install poppler-utils)" >&2; exit 2; }
cores=$(nproc)
if command -v parallel >/dev/null && parallel --version 2>/dev/null | grep -q GNU; then
    fanout="GNU parallel -j $cores"
    fan() { parallel -j "$cores" pdftotext -layout {} {}.txt ::: "$@"; }
else
    fanout="xargs -P $cores (GNU parallel is not installed: apt-get install parallel)"
    fan() { printf '%s\0' "$@" | xargs -0 -P "$cores" -I{} pdftotext -layout {} {}.txt; }
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "making $small small PDFs (1-3 pages) and $large large ones ($largePages dense pages)..." >&2
mkdir -p "$work/small" "$work/large"
for ((i = 0; i < small; ++i)); do
    "$maker" "$work/small/doc$i.pdf" $((i % 3 + 1))
done
for ((i = 0; i < large; ++i)); do
    "$maker" --dense "$work/large/doc$i.pdf" "$largePages"
done
cc -shared -fPIC -O2 -Ilibrary -Wl,-soname,libFolivox.so -o "$work/noop.so" bench/corpus/noop.c
cc -shared -fPIC -O2 -Ilibrary -Wl,-soname,libFolivox.so -o "$work/noisy.so" bench/corpus/noisy.c
mkdir -p "$work/noisy" "$work/many"
for ((i = 0; i < 100; ++i)); do ln -s "$work/small/doc$i.pdf" "$work/noisy/doc$i.pdf"; done
# Documents the library that does nothing never reads.
(cd "$work/many" && for ((i = 0; i < many; ++i)); do : >"doc$i.pdf"; done)

now() { date +%s%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'; }

# Seconds of one command, its output thrown away; every run gets a fresh
# copy of nothing: text files go to a folder made anew.
timed() {
    rm -rf "$work/out"
    mkdir -p "$work/out"
    local start end
    start=$(now)
    "$@" >/dev/null 2>&1 || [ $? -eq 1 ]
    end=$(now)
    seconds "$start" "$end"
}

loop() {
    for f in "$1"/*.pdf; do pdftotext -layout "$f" "$work/out/$(basename "$f").txt"; done
}
fanned() {
    local files=("$1"/*.pdf)
    fan "${files[@]}"
    rm -f "$1"/*.txt
}
probeRun() { # corpus jobs [library]
    "$probe" run --quiet --jobs "$2" ${3:+--library "$3"} -o "$work/out/run" "$1"
}

# Warm the page cache and the loader.
mkdir -p "$work/out"
loop "$work/small" >/dev/null 2>&1
probeRun "$work/small" "$cores" >/dev/null 2>&1 || true

printf '\n%-7s %-36s %9s %10s\n' corpus command seconds "per doc"
report() { # corpus count label seconds
    printf '%-7s %-36s %9s %8.2f ms\n' "$1" "$3" "$4" "$(awk -v s="$4" -v n="$2" 'BEGIN { print s * 1000 / n }')"
}
declare -A t
for corpus in small large; do
    n=$([ $corpus = small ] && echo "$small" || echo "$large")
    t[$corpus.loop]=$(timed loop "$work/$corpus")
    report $corpus "$n" "pdftotext loop" "${t[$corpus.loop]}"
    t[$corpus.fan]=$(timed fanned "$work/$corpus")
    report $corpus "$n" "parallel pdftotext ($cores)" "${t[$corpus.fan]}"
    for ((j = 1; j <= cores; ++j)); do
        t[$corpus.probe$j]=$(timed probeRun "$work/$corpus" "$j")
        report $corpus "$n" "folivox-probe run --jobs $j" "${t[$corpus.probe$j]}"
    done
done
t[noop]=$(timed probeRun "$work/small" 1 "$work/noop.so")
report small "$small" "folivox-probe, a library doing nothing" "${t[noop]}"

t[noisy]=$(timed probeRun "$work/noisy" 1 "$work/noisy.so")
report noisy 100 "folivox-probe, 10 MB printed a document" "${t[noisy]}"
t[pipe]=$(timed sh -c "head -c $((100 * 10 * 1024 * 1024)) /dev/zero | cat >/dev/null")
report noisy 100 "the same 1000 MB through a pipe" "${t[pipe]}"
peak="(GNU time is not installed: apt-get install time)"
if [[ -x /usr/bin/time ]]; then
    rm -rf "$work/out/many"
    /usr/bin/time -f %M -o "$work/peak" "$probe" run --quiet --jobs "$cores" \
        --library "$work/noop.so" -o "$work/out/many" "$work/many" >/dev/null 2>&1 || true
    peak="$(awk '{ printf "%.1f", $1 / 1024 }' "$work/peak") MB"
fi

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo
echo "runner overhead per document (isolation, record, text), --jobs 1: $(awk -v s="${t[noop]}" -v n="$small" 'BEGIN { printf "%.3f", s * 1000 / n }') ms (target <= 2 ms)"
echo "small corpus, folivox-probe --jobs $cores / pdftotext loop: $(ratio "${t[small.probe$cores]}" "${t[small.loop]}") (target <= 0.6)"
echo "small corpus, folivox-probe --jobs $cores / $fanout: $(ratio "${t[small.probe$cores]}" "${t[small.fan]}")"
echo "large corpus, folivox-probe --jobs $cores / pdftotext loop: $(ratio "${t[large.probe$cores]}" "${t[large.loop]}")"
for corpus in small large; do
    echo "$corpus corpus, throughput --jobs $cores over --jobs 1: $(ratio "${t[$corpus.probe1]}" "${t[$corpus.probe$cores]}")x"
done
echo "printing 10 MB a document, per document beyond the library doing nothing: $(awk -v a="${t[noisy]}" -v b="${t[noop]}" -v n="$small" 'BEGIN { printf "%.2f", a * 10 - b * 1000 / n }') ms; the same bytes through a pipe: $(awk -v p="${t[pipe]}" 'BEGIN { printf "%.2f", p * 10 }') ms"
echo "peak resident memory over $many documents, the runner or its largest worker: $peak (target <= 32 MB)"
uptime
