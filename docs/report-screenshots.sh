#!/usr/bin/env bash
# Makes the README's screenshots of a report: the bundled library's default
# request against --fast over the PDFs of the system's documentation, the
# overview, and the worst regression reached from it in two clicks (the
# count of regressed documents, then the first row of the table it opens,
# sorted by agreement).
# Usage: docs/report-screenshots.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
docs=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0
mapfile -t pdfs < <(find /usr/share/doc -name '*.pdf' | sort)
((${#pdfs[@]})) || { echo "no PDF in /usr/share/doc" >&2; exit 2; }
"$build/bin/folivox-probe" run --quiet -o "$work/default" "${pdfs[@]}" || true
"$build/bin/folivox-probe" run --quiet --fast -o "$work/fast" "${pdfs[@]}" || true
"$build/bin/folivox-probe" report "$work/fast" --base "$work/default" -o "$work/report"
node "$docs/../corpus/report/web/test/screenshots.mjs" "$work/report" "$docs"
