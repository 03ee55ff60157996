#!/usr/bin/env bash
# folivox-probe run over SMALL small PDFs with the bundled library, plain and
# built with AddressSanitizer and UndefinedBehaviorSanitizer (the same
# optimisation), and the sanitized build again with --leaks: wall and CPU
# seconds of each sweep, and their ratios to the plain one.
#
#   bench/corpus/sanitizer.sh [BUILD_DIR [SANITIZED_DIR [SMALL]]]
#
# BUILD_DIR defaults to build/release; SANITIZED_DIR to build/asan, a
# Release build of the library alone with the sanitizers:
#   cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Release \
#         -DFOLIVOX_SANITIZE=ON -DFOLIVOX_TESTS=OFF
#   cmake --build build/asan --target Folivox
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build/release}
sanitized=${2:-build/asan}
small=${3:-1000}
probe=$build/bin/folivox-probe
maker=$build/bin/make_test_pdf
for tool in "$probe" "$maker" "$build/bin/libFolivox.so" "$sanitized/bin/libFolivox.so"; do
    [[ -e $tool ]] || { echo "missing $tool" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/pdfs"
for pages in 1 2 3; do
    "$maker" "$work/v$pages.pdf" "$pages" >/dev/null 2>&1
done
for ((i = 1; i <= small; ++i)); do
    cp "$work/v$(( i % 3 + 1 )).pdf" "$work/pdfs/doc$i.pdf"
done

sweep() { # NAME LIBRARY [OPTION...]
    local name=$1 library=$2
    shift 2
    /usr/bin/time -f "%e %U %S" -o "$work/$name.time" \
        "$probe" run --quiet --restart --library "$library" "$@" -o "$work/$name" "$work/pdfs" || true
    read -r wall user sys <"$work/$name.time"
    echo "$name $wall $user $sys"
}
{
    sweep plain "$build/bin/libFolivox.so"
    sweep sanitizer "$sanitized/bin/libFolivox.so"
    sweep leaks "$sanitized/bin/libFolivox.so" --leaks
} | awk -v n="$small" '
    { wall[$1] = $2; cpu[$1] = $3 + $4; order[NR] = $1 }
    END {
        printf "%d small PDFs, %s\n", n, "wall s, cpu s, ratio to plain (wall, cpu)"
        for (i = 1; i <= 3; ++i) {
            k = order[i]
            printf "  %-10s %8.2f %8.2f   %5.2f x %5.2f x\n", k, wall[k], cpu[k],
                   wall[k] / wall["plain"], cpu[k] / cpu["plain"]
        }
    }'
