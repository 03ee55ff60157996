#!/usr/bin/env bash
# folivox-probe reduce on a PAGES-page PDF of running text (make_test_pdf
# --dense) with one page, PAGE, that crashes the library (the tests'
# marked library, on the word CRASHMARK): trials and time to that page, then
# trials to the content stream's least; then the same on real documentation,
# the largest manual pages set in PostScript by man and turned into one PDF
# by ps2pdf, the crash on a word that one page alone holds.
#
#   bench/corpus/reduce.sh [BUILD_DIR [PAGES [PAGE]]]
#
# BUILD_DIR defaults to build/release, a Release build without sanitizers:
#   cmake --preset release -DFOLIVOX_TESTS=ON && cmake --build --preset release --target reduce_bench
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build/release}
pages=${2:-1000}
page=${3:-637}
probe=$build/bin/folivox-probe
maker=$build/bin/make_test_pdf
library=$build/marked
for tool in "$probe" "$build/bin/folivox-probe-worker" "$maker" "$library/libFolivox.so"; do
    [[ -e $tool ]] || { echo "missing $tool: build the target reduce_bench" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=$(nproc)

# The report's figures: to the page (the whole file's tries, the catalog and
# the pages), and after it.
figures() { # report.json
    python3 - "$1" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
first = {"the whole file", "catalog", "pages"}
to_page = [s for s in r["stages"] if s["name"] in first]
after = [s for s in r["stages"] if s["name"] not in first]
print("  pages kept:          %s of %d" % (r["pages_kept"], r["pages_before"]))
print("  to the page:         %d trials, %.1f s" % (sum(s["trials"] for s in to_page),
                                                    sum(s["seconds"] for s in to_page)))
print("  within the page:     %d trials, %.1f s" % (sum(s["trials"] for s in after),
                                                    sum(s["seconds"] for s in after)))
share = 100.0 * r["content_after"] / r["content_before"] if r["content_before"] else 0
print("  content stream:      %d -> %d bytes (%.1f %%)" % (r["content_before"],
                                                          r["content_after"], share))
print("  file:                %d -> %d bytes" % (r["size_before"], r["size_after"]))
print("  total:               %d trials, %.1f s" % (r["trials"], r["seconds"]))
PY
}

echo "== $pages dense pages, CRASHMARK on page $page, $jobs jobs"
"$maker" --dense --marker "$page:CRASHMARK" "$work/dense.pdf" "$pages"
"$probe" reduce --quiet --jobs "$jobs" --library "$library" "$work/dense.pdf" \
    -o "$work/dense-reduced.pdf" --json "$work/dense.json" >/dev/null
figures "$work/dense.json"

if command -v man >/dev/null && command -v ps2pdf >/dev/null; then
    # The largest manual pages, each set by groff and ps2pdf, joined by qpdf
    # until there are $pages pages.
    total=0
    parts=()
    for m in $(ls -S /usr/share/man/man1/*.1.gz 2>/dev/null | head -200); do
        k=${#parts[@]}
        zcat "$m" 2>/dev/null | groff -man -Tps >"$work/$k.ps" 2>/dev/null || continue
        ps2pdf "$work/$k.ps" "$work/$k.pdf" 2>/dev/null || continue
        n=$(pdfinfo "$work/$k.pdf" 2>/dev/null | awk '/^Pages:/ {print $2}')
        [[ -n $n ]] || continue
        parts+=("$work/$k.pdf")
        total=$((total + n))
        ((total < pages)) || break
    done
    if ((${#parts[@]})); then
        qpdf --empty --pages "${parts[@]}" -- "$work/joined.pdf"
        qpdf --empty --pages "$work/joined.pdf" "1-$((total < pages ? total : pages))" -- \
            "$work/manuals.pdf"
        count=$(pdfinfo "$work/manuals.pdf" | awk '/^Pages:/ {print $2}')
        # A word of the middle page that no other page holds.
        word=$(python3 - "$work/manuals.pdf" "$count" <<'PY'
import collections, subprocess, sys
pdf, count = sys.argv[1], int(sys.argv[2])
text = subprocess.run(["pdftotext", pdf, "-"], capture_output=True).stdout.decode("utf-8", "replace")
pages = text.split("\f")
seen = collections.Counter()
for p in pages:
    seen.update(set(p.split()))
for k in range(count // 2, count):
    for w in pages[k].split():
        if seen[w] == 1 and w.isalpha() and len(w) > 6:
            print(w)
            sys.exit(0)
PY
)
        echo "== $count pages of manuals, a crash on \"$word\", $jobs jobs"
        MARKED_CRASH_FONT="" MARKED_CRASH_WORD="$word" "$probe" reduce --quiet --jobs "$jobs" \
            --library "$library" "$work/manuals.pdf" -o "$work/manuals-reduced.pdf" \
            --json "$work/manuals.json" >/dev/null
        figures "$work/manuals.json"
    fi
fi
