#!/usr/bin/env bash
# The same corpus run locally with --jobs 2 and as a 2-task Slurm array of
# --jobs 1 each (the batch guide's array script, on the one-node cluster the batch
# test starts), on the same machine: wall time of each, and what going
# through Slurm adds.
#
#   bench/corpus/slurm.sh [BUILD_DIR [DOCUMENTS]]
#
# BUILD_DIR defaults to build/release (cmake --build --preset release --target corpus_bench).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(cd "${1:-build/release}" && pwd)
documents=${2:-2000}
fail() { echo "bench/corpus/slurm.sh: $*" >&2; exit 2; }
for tool in "$build/bin/folivox-probe" "$build/bin/make_test_pdf" "$build/bin/libFolivox.so"; do
    [[ -e $tool ]] || fail "missing $tool: build the target corpus_bench"
done
work=$(mktemp -d)
# shellcheck source=../../tests/batch/cluster.sh
source tests/batch/cluster.sh
trap 'cluster_stop; rm -rf "$work"' EXIT
export PATH="$build/bin:$PATH"

mkdir -p "$work/made" "$work/corpus"
for ((i = 0; i < 12; ++i)); do "$build/bin/make_test_pdf" "$work/made/$i.pdf" $((i % 3 + 1)); done
for ((i = 0; i < documents; ++i)); do cp "$work/made/$((i % 12)).pdf" "$work/corpus/doc$i.pdf"; done
/usr/bin/python3 tests/batch/examples.py docs/batch.md slurm >"$work/probe.sh"
cluster_start "$work"

now() { date +%s.%N; }
# Warm the page cache and the loader.
folivox-probe run --quiet --jobs 2 -o "$work/warm" "$work/corpus" || [ $? -eq 1 ]
start=$(now)
folivox-probe run --quiet --jobs 2 -o "$work/local" "$work/corpus" || [ $? -eq 1 ]
local=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }')
start=$(now)
LIBRARY=$build/bin/libFolivox.so CORPUS=$work/corpus RUNS=$work/slurm SHARDS=2 \
    sbatch --wait --quiet --job-name=probe --array=1-2 --cpus-per-task=1 -o /dev/null "$work/probe.sh"
slurm=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }')
folivox-probe compare "$work/local" "$work/slurm" >/dev/null || fail "the two runs differ"

echo "$documents documents"
echo "local, folivox-probe run --jobs 2:                 $local s"
echo "Slurm, an array of 2 tasks of --jobs 1 (sbatch --wait): $slurm s"
awk -v l="$local" -v s="$slurm" 'BEGIN { printf "going through Slurm adds %.2f s (x%.2f)\n", s - l, s / l }'
uptime
