#!/usr/bin/env bash
# Times the result field of the real window with large returned texts (the
# library's return until the text is painted, keystrokes, cursor moves,
# selection, clipboard, undo, idle processor load, memory held for the text)
# and the window's start-up against a window of Qt's own widgets of the same
# kinds and number, each start-up a process of its own.
#
#   bench/window/run.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build/winbench-release; it is configured (Release, no
# sanitizers, tests on for the stand-in) when it has no cache yet, and
# window_bench is brought up to date. Environment knobs:
#   RUNS=3           runs of every field measure, per size
#   SIZES=1,10,100   megabytes (10^6 bytes) of returned text; each size runs in a process of its own
#   ONLY=return      measure the library's return alone
#   LIMIT=1800       seconds one size may take; past it the size is reported as not finished
#   STARTUP_RUNS=10  start-ups of each variant (0: no start-up comparison)
#   FIELDS=1         0: the start-up comparison alone
#   FLAVOURS="demo console"  PLATFORMS="xcb offscreen"  (xcb runs under an X server of its own, tests/support/with_xvfb.sh)
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=${1:-$source_dir/build/winbench-release}
runs=${RUNS:-3}
sizes=${SIZES:-1,10,100}
only=${ONLY:-}
limit=${LIMIT:-1800}
startup_runs=${STARTUP_RUNS:-10}
fields=${FIELDS:-1}
read -r -a flavours <<<"${FLAVOURS:-demo console}"
read -r -a platforms <<<"${PLATFORMS:-xcb offscreen}"

if [[ ! -f $build_dir/CMakeCache.txt ]]; then
    cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DFOLIVOX_SANITIZE=OFF -DFOLIVOX_TESTS=ON >/dev/null
fi
cmake --build "$build_dir" --target window_bench -j2 >/dev/null
bench=$build_dir/bin/window_bench

build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
sanitize=$(sed -n 's/^FOLIVOX_SANITIZE:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
if [[ $build_type != Release || $sanitize != OFF ]]; then
    echo "run.sh: warning: $build_dir is a $build_type build with FOLIVOX_SANITIZE=$sanitize;" \
        "the figures are not comparable to a release build" >&2
fi

# The same characters for every run, whatever the caller's locale.
export LC_ALL=${LC_ALL:-C.UTF-8}
runtime_dir=$(mktemp -d)
trap 'rm -rf -- "$runtime_dir"' EXIT
chmod 700 "$runtime_dir"
export XDG_RUNTIME_DIR=$runtime_dir

# Runs a command on the platform: under xcb with a display of its own.
on_platform() { # platform command...
    local platform=$1
    shift
    case $platform in
    xcb) QT_QPA_PLATFORM=xcb bash "$source_dir/tests/support/with_xvfb.sh" "$@" ;;
    offscreen) QT_QPA_PLATFORM=offscreen "$@" ;;
    *)
        echo "run.sh: unknown platform '$platform' (xcb or offscreen)" >&2
        exit 2
        ;;
    esac
}

# Rounds of start-ups, the variants in turn within each round, so that a
# change in the machine's speed falls on all of them alike. A first round,
# not printed, brings the program, its libraries and the fonts into the cache.
startup_series() { # bench flavour rounds
    local bench=$1 flavour=$2 rounds=$3 i v
    for ((i = 0; i <= rounds; i++)); do
        for v in window bare window+dialog bare+dialog; do
            if ((i == 0)); then
                "$bench" --startup "$v" --flavour "$flavour" >/dev/null
            else
                "$bench" --startup "$v" --flavour "$flavour" --launched-at "$(date +%s%N)"
            fi
        done
    done
}

median_min() { # numbers on standard input -> "median min"
    sort -g | awk '{ v[NR] = $1 } END {
        if (NR == 0) { print "nan nan"; exit }
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.2f %.2f\n", m, v[1] }'
}

row() { # platform flavour size measure median min
    printf '%-9s %-8s %6s  %-46s %10s %10s\n' "$@"
}

echo "window_bench: times in ms unless the measure says (median, min); library = recording stand-in"
echo "field measures: $runs runs per size; start-up: $startup_runs processes per variant"
row platform flavour size measure median min
for platform in "${platforms[@]}"; do
    for flavour in "${flavours[@]}"; do
        if ((fields)); then
            IFS=, read -r -a size_list <<<"$sizes"
            for size in "${size_list[@]}"; do
                args=(--flavour "$flavour" --runs "$runs" --sizes "$size")
                [[ -z $only ]] || args+=(--only "$only")
                status=0
                on_platform "$platform" timeout "$limit" "$bench" "${args[@]}" || status=$?
                if ((status == 124)); then
                    row "$platform" "${flavour^}" "${size}MB" "not finished within $limit s" - -
                elif ((status > 128)); then
                    row "$platform" "${flavour^}" "${size}MB" "crashed: signal $((status - 128))" - -
                elif ((status != 0)); then
                    echo "run.sh: window_bench failed ($status) on $platform, $flavour, $size MB" >&2
                    exit 1
                fi
            done
        fi
        if ((startup_runs > 0)); then
            out=$(on_platform "$platform" bash -c "$(declare -f startup_series); startup_series \"\$@\"" \
                _ "$bench" "$flavour" "$startup_runs")
            Flavour=$(awk 'NR == 1 { print $3 }' <<<"$out")
            for v in window bare window+dialog bare+dialog; do
                for col in 4:"main() -> first turn" 5:"main() -> painted" 6:"launch -> first turn"; do
                    read -r med min < <(awk -v v="$v" -v c="${col%%:*}" '$2 == v { print $c }' <<<"$out" | median_min)
                    row "$platform" "$Flavour" - "start-up $v: ${col#*:}" "$med" "$min"
                done
            done
            # Ratios within each round, of the times from main() to the first turn.
            for pair in window:bare window+dialog:bare bare+dialog:bare; do
                read -r med min < <(awk -v a="${pair%%:*}" -v b="${pair#*:}" '
                    $2 == a { ta[++na] = $4 } $2 == b { tb[++nb] = $4 }
                    END { for (i = 1; i <= na && i <= nb; i++) print ta[i] / tb[i] }' <<<"$out" | median_min)
                row "$platform" "$Flavour" - "start-up ratio ${pair%%:*} / ${pair#*:}" "$med" "$min"
            done
        fi
    done
done
