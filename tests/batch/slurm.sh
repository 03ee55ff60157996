#!/usr/bin/env bash
# The batch guide's examples run as they stand: its Slurm array script on a
# real one-node Slurm cluster that this test starts (munged, slurmctld and
# slurmd in a folder of its own, on ports of its own, stopped by their
# process ids on every way out), its GNU parallel line, and its Kubernetes
# Job's command once per index; each over 200 PDFs made here, compared with
# one local run of the same corpus.
#
# Usage: slurm.sh BIN_DIR STANDIN_DIR GUIDE
set -euo pipefail
bin=$1 standin=$2 readme=$3
here=$(cd "$(dirname "$0")" && pwd)
examples=("/usr/bin/python3" "$here/examples.py" "$readme")
fail() { echo "FAIL: $*" >&2; exit 1; }
say() { echo "batch.slurm: $(date +%T) $*"; }

command -v parallel >/dev/null || fail "parallel is missing: ./dev test installs it"
/usr/bin/python3 -c 'import yaml' 2>/dev/null || fail "python3-yaml is missing: ./dev test installs it"

work=$(mktemp -d)
# shellcheck source=cluster.sh
source "$here/cluster.sh"
cleanup() {
    local status=$?
    cluster_stop
    if ((status != 0)); then
        for log in "$work"/*.log; do
            [[ -f $log ]] && { echo "--- $(basename "$log")"; tail -n 15 "$log"; }
        done
    fi
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The probe as a user has it on PATH; the sanitized runner of the test build
# beside an unsanitized worker, as in the other corpus tests.
export PATH="$bin:$PATH"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
unset LD_LIBRARY_PATH

say "making 200 PDFs"
start=$SECONDS
# Twelve made by a real PDF writer, each under several names.
mkdir -p "$work/made" "$work/corpus/a" "$work/corpus/b"
for ((i = 0; i < 12; ++i)); do
    "$bin/make_test_pdf" "$work/made/$i.pdf" $((i % 3 + 1)) 2>/dev/null
done
for ((i = 0; i < 200; ++i)); do
    cp "$work/made/$((i % 12)).pdf" "$work/corpus/$([ $((i % 2)) = 0 ] && echo a || echo b)/doc$i.pdf"
done
folivox-probe run --quiet --jobs 2 -o "$work/local" "$work/corpus" || fail "the local run failed"

# The same documents, statuses and text hashes in RUN as in the local run,
# each document once.
same_as() { # base run
    /usr/bin/python3 - "$1" "$2" <<'PY' || fail "$2 differs from $1"
import json, os, sys
def load(top):
    seen = {}
    for folder, _, files in os.walk(top):
        if "results.jsonl" in files:
            for line in open(os.path.join(folder, "results.jsonl"), encoding="utf-8", errors="surrogateescape"):
                r = json.loads(line)
                if r["document"] in seen:
                    sys.exit("%s is recorded twice in %s" % (r["document"], top))
                seen[r["document"]] = (r["status"], r.get("sha256"))
    return seen
base, new = load(sys.argv[1]), load(sys.argv[2])
if base != new:
    missing = sorted(set(base) - set(new))[:5]
    other = sorted(d for d in base if d in new and base[d] != new[d])[:5]
    sys.exit("missing %s, different %s" % (missing, other))
if len(base) != 200:
    sys.exit("%d documents, not 200" % len(base))
PY
    local out
    out=$(folivox-probe compare "$1" "$2") || fail "compare $1 $2 exits $?: $out"
    grep -q "200 in both runs" <<<"$out" || fail "compare: $out"
}

# ---- the cluster
cluster_start "$work"
say "a one-node Slurm cluster on ports $cluster_ports is up"

"${examples[@]}" slurm >"$work/probe.sh"
submit() { # RUNS [sbatch option...]
    local runs=$1
    shift
    RUNS=$runs SHARDS=4 sbatch --job-name=probe --cpus-per-task=1 -o "$work/task-%A_%a.log" "$@" "$work/probe.sh"
}

# ---- the array as the guide has it, four tasks
LIBRARY=$bin/libFolivox.so CORPUS=$work/corpus submit "$work/slurm" --array=1-4 --wait >/dev/null ||
    fail "the array failed"
same_as "$work/local" "$work/slurm"
folivox-probe summary "$work/slurm" | grep -q "documents: 200" || fail "summary of the shards"
say "the array of 4 over 200 documents matches the local run"

# ---- a task cancelled mid-run and submitted again continues its shard. A
# stand-in library, slowed down, returns the same texts as it does at speed.
: >"$work/slow.rules"
: >"$work/fast.rules"
while IFS= read -r pdf; do
    name=$(basename "$pdf")
    printf '%s\tsleep\t150\n%s\ttext\ttext of %s\n' "$name" "$name" "$name" >>"$work/slow.rules"
    printf '%s\ttext\ttext of %s\n' "$name" "$name" >>"$work/fast.rules"
done < <(find "$work/corpus" -name '*.pdf')
FOLIVOX_STANDIN_BY_NAME=$work/fast.rules folivox-probe run --quiet --library "$standin" \
    -o "$work/local-standin" "$work/corpus" || fail "the local stand-in run failed"
export FOLIVOX_STANDIN_BY_NAME=$work/slow.rules
job=$(LIBRARY=$standin CORPUS=$work/corpus submit "$work/cancel" --array=1-4 --parsable)
job=${job%%;*}
for _ in $(seq 600); do
    (($(cat "$work/cancel/shard-2/results.jsonl" 2>/dev/null | wc -l) >= 3)) && break
    sleep 0.1
done
scancel "${job}_2"
for _ in $(seq 300); do [[ -z $(squeue -h -j "${job}_2" 2>/dev/null) ]] && break; sleep 0.1; done
[[ -z $(squeue -h -j "${job}_2" 2>/dev/null) ]] || fail "the cancelled task did not end"
grep -q '"interrupted"' "$work/cancel/shard-2/run.json" || fail "the cancelled shard is not interrupted"
before=$(wc -l <"$work/cancel/shard-2/results.jsonl")
LIBRARY=$standin CORPUS=$work/corpus submit "$work/cancel" --array=2 --wait >/dev/null ||
    fail "the task submitted again failed"
for _ in $(seq 600); do [[ -z $(squeue -h -j "$job" 2>/dev/null) ]] && break; sleep 0.1; done
after=$(wc -l <"$work/cancel/shard-2/results.jsonl")
((before < after)) || fail "the task submitted again did nothing ($before records before, $after after)"
unset FOLIVOX_STANDIN_BY_NAME
same_as "$work/local-standin" "$work/cancel"
say "task 2, cancelled after $before of its $after documents and submitted again, continued its shard"

# ---- a shard missing is an incomplete run
mv "$work/slurm/shard-4" "$work/shard-4-away"
set +e
out=$(folivox-probe compare "$work/local" "$work/slurm" 2>&1)
code=$?
set -e
((code == 1)) || fail "compare with a shard missing exits $code: $out"
grep -qi "shard" <<<"$out" || fail "compare does not say that a shard is missing: $out"
say "a run with shard 4 of 4 missing is incomplete (exit 1)"

# ---- GNU parallel, as the guide has it
(LIBRARY=$bin/libFolivox.so CORPUS=$work/corpus RUNS=$work/parallel bash -e <("${examples[@]}" parallel)) ||
    fail "the parallel example failed"
same_as "$work/local" "$work/parallel"
say "the GNU parallel example matches the local run"

# ---- the Kubernetes Job: its structure, then its command once per index
mapfile -t job < <("${examples[@]}" kubernetes-check) || fail "the Job manifest"
count=${job[0]}
for ((index = 0; index < count; ++index)); do
    JOB_COMPLETION_INDEX=$index LIBRARY=$bin/libFolivox.so CORPUS=$work/corpus \
        RUNS=$work/kubernetes JOBS=1 sh -c "${job[1]}" || fail "the Job's pod $index failed"
done
same_as "$work/local" "$work/kubernetes"
say "the Kubernetes Job's $count pods match the local run"
say "done in $((SECONDS - start)) s"
echo "ok: the guide's Slurm array ran on a real Slurm, and its other examples as written"
