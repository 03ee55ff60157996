#!/usr/bin/env bash
# Times the result field of the real window with large returned texts: the
# click until the text is painted, one keystroke at its end, two cursor moves.
#
#   bench/window/run.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build/winbench-release; it is configured (Release, no
# sanitizers, tests on for the stand-in) when it has no cache yet, and
# window_bench is brought up to date. Environment knobs:
#   RUNS=5  SIZES=1,10 (megabytes of 10^6 bytes)  FLAVOURS="demo console"
#   PLATFORMS="xcb offscreen"  (xcb runs under its own Xvfb through xvfb-run -a)
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=${1:-$source_dir/build/winbench-release}
runs=${RUNS:-5}
sizes=${SIZES:-1,10}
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

echo "window_bench: $runs runs per size, times in ms (median, min); library = recording stand-in"
printf '%-9s %-8s %6s  %-30s %10s %10s\n' platform flavour size measure median min
for platform in "${platforms[@]}"; do
    for flavour in "${flavours[@]}"; do
        args=(--flavour "$flavour" --runs "$runs" --sizes "$sizes")
        case $platform in
        xcb)
            QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" "$bench" "${args[@]}"
            ;;
        offscreen)
            QT_QPA_PLATFORM=offscreen "$bench" "${args[@]}"
            ;;
        *)
            echo "run.sh: unknown platform '$platform' (xcb or offscreen)" >&2
            exit 2
            ;;
        esac
    done
done
