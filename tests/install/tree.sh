#!/usr/bin/env bash
# `cmake --install` into a fresh prefix: the layout, the programs' search
# path for the library, the desktop entries and icons, and the header with
# its pkg-config file and CMake package, used as a library developer would.
# Usage: tree.sh BUILD_DIR MAKE_TEST_PDF
source "$(dirname "$0")/lib.sh"
build=$1 make_pdf=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
install_into "$build" "$prefix"

for f in bin/FolivoxDemo bin/FolivoxDemoConsole lib/libFolivox.so include/Folivox.h \
    lib/pkgconfig/folivox.pc lib/cmake/Folivox/FolivoxConfig.cmake \
    lib/cmake/Folivox/FolivoxConfigVersion.cmake \
    share/applications/folivoxdemo.desktop share/applications/folivoxdemoconsole.desktop \
    share/folivox-probe/report/index.html share/folivox-probe/report/report.js; do
    [ -f "$prefix/$f" ] || fail "$f is not installed"
done
[ -x "$prefix/bin/FolivoxDemo" ] && [ -x "$prefix/bin/FolivoxDemoConsole" ] || fail "programs not executable"

# folivox.txt, which the window's information text names, where the manual
# says it is, as the build made it.
doc=share/doc/folivoxprobe/folivox.txt
cmp -s "$prefix/$doc" "$build/bin/folivox.txt" || fail "$doc is not installed as built"
for page in FolivoxDemo FolivoxDemoConsole; do
    manual=$prefix/share/man/man1/$page.1
    [ -f "$manual" ] || fail "no manual $page.1"
    text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$manual" 2>&1) || fail "$page.1 does not format: $text"
    grep -qF "/usr/share/doc/folivoxprobe/folivox.txt" <<<"$text" || fail "$page.1 does not name $doc"
done

# RUNPATH, not RPATH: LD_LIBRARY_PATH must still be able to come first.
# The library keeps its unversioned name so that any build drops in.
for program in FolivoxDemo FolivoxDemoConsole; do
    dyn=$(readelf -d "$prefix/bin/$program")
    grep -q 'RUNPATH.*\[\$ORIGIN:\$ORIGIN/\.\./lib\]' <<<"$dyn" || fail "$program: no RUNPATH \$ORIGIN:\$ORIGIN/../lib: $dyn"
    ! grep -q '(RPATH)' <<<"$dyn" || fail "$program carries an RPATH"
    grep -q 'NEEDED.*\[libFolivox\.so\]' <<<"$dyn" || fail "$program does not need libFolivox.so"
    resolved=$(env -u LD_LIBRARY_PATH ldd "$prefix/bin/$program" | grep 'libFolivox\.so')
    [[ $resolved == *"=> $prefix/bin/../lib/libFolivox.so "* ]] ||
        fail "$program does not find the installed library: $resolved"
done
readelf -d "$prefix/lib/libFolivox.so" | grep -q 'SONAME.*\[libFolivox\.so\]' || fail "soname is not libFolivox.so"
[ "$(find "$prefix/lib" -name 'libFolivox.so*' | wc -l)" -eq 1 ] || fail "versioned library names installed"

# Desktop entries: valid, naming the installed programs; the console
# flavour asks for a terminal, since one accompanies it for its whole run.
desktop-file-validate "$prefix"/share/applications/*.desktop || fail "desktop entries are not valid"
entry_value() { sed -n "s/^$2=//p" "$prefix/share/applications/$1.desktop"; }
for pair in folivoxdemo:FolivoxDemo:false folivoxdemoconsole:FolivoxDemoConsole:true; do
    IFS=: read -r entry program terminal <<<"$pair"
    [ "$(entry_value "$entry" Exec)" = "$prefix/bin/$program" ] || fail "$entry: Exec is $(entry_value "$entry" Exec)"
    [ "$(entry_value "$entry" Terminal)" = "$terminal" ] || fail "$entry: Terminal is not $terminal"
    [ "$(entry_value "$entry" Icon)" = "$entry" ] || fail "$entry: Icon is not $entry"
done

# Icons in the hicolor theme at exactly the sizes each program carries.
icon_sizes() {
    for png in "$prefix"/share/icons/hicolor/*/apps/"$1".png; do
        dir=$(basename "$(dirname "$(dirname "$png")")")
        [ "$(identify -format '%wx%h' "$png")" = "$dir" ] || fail "$png is not $dir"
        echo "$dir"
    done | sort -n | tr '\n' ' '
}
[ "$(icon_sizes folivoxdemo)" = "32x32 " ] || fail "FolivoxDemo icons: $(icon_sizes folivoxdemo)"
[ "$(icon_sizes folivoxdemoconsole)" = "16x16 32x32 48x48 64x64 128x128 256x256 " ] ||
    fail "FolivoxDemoConsole icons: $(icon_sizes folivoxdemoconsole)"

# pkg-config from the installed tree, wherever it lies.
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
cflags=$(pkg-config --cflags folivox | sed 's/ *$//')
libs=$(pkg-config --libs folivox | sed 's/ *$//')
[ "$cflags" = "-I$prefix/lib/pkgconfig/../../include" ] || fail "cflags: $cflags"
[ "$libs" = "-L$prefix/lib/pkgconfig/../../lib -lFolivox" ] || fail "libs: $libs"

# find_package(Folivox): a program linked to the bundled library counts the
# pages of a real PDF, and a module builds against the header alone.
cmake -S "$(dirname "$0")/consumer" -B "$work/consumer" -G Ninja \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >"$work/consumer.log" 2>&1 ||
    fail "find_package(Folivox) failed: $(cat "$work/consumer.log")"
cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1 || fail "consumer build failed: $(cat "$work/consumer.log")"
"$make_pdf" "$work/three.pdf" 3
# A sanitized build of the library carries its runtime; the consumer is
# plain C, so the runtime comes second in its load order.
count=$(ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0" "$work/consumer/page_count" "$work/three.pdf")
[ "$count" = 3 ] || fail "the consumer counted $count pages"
# folivox-probe from the installed tree: its worker in libexec, bound to the
# installed library, over a real PDF. The worker has no sanitizers, a
# sanitized library brings its runtime second in the worker's load order.
for f in bin/folivox-probe libexec/folivox-probe-worker libexec/folivox-pdf-reader share/man/man1/folivox-probe.1; do
    [ -f "$prefix/$f" ] || fail "$f is not installed"
done
ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0" \
    env -u LD_LIBRARY_PATH "$prefix/bin/folivox-probe" run --quiet -o "$work/probe-run" "$work/three.pdf" ||
    fail "the installed folivox-probe failed: $(cat "$work/probe-run/worker.log" 2>/dev/null)"
/usr/bin/python3 -c 'import json, sys; sys.exit(json.load(open(sys.argv[1]))["library"]["path"] != sys.argv[2])' \
    "$work/probe-run/run.json" "$prefix/lib/libFolivox.so" ||
    fail "the installed worker did not bind the installed library: $(cat "$work/probe-run/run.json")"
grep -q '"status":"ok","pages":3' "$work/probe-run/results.jsonl" || fail "no record of three.pdf"
echo "ok: installed layout, RUNPATH, desktop entries, icons, pkg-config and find_package"
