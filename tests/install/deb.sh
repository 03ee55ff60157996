#!/usr/bin/env bash
# The Debian package of the build: `cpack -G DEB` into a fresh folder, its
# control fields and contents, dependencies that dpkg-shlibdeps found and
# that name real packages, and the unpacked programs finding their library.
# Usage: deb.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    fail "cpack failed: $(cat "$work/cpack.log")"
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] || fail "expected one package, got: ${debs[*]}"
deb=${debs[0]}
[ "$(dpkg-deb -f "$deb" Package)" = folivoxprobe ] || fail "package name: $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture"

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||' | grep -v '/$' | sort >"$work/contents"
cat "$work/contents"
sort >"$work/expected" <<'LIST'
usr/bin/FolivoxDemo
usr/bin/FolivoxDemoConsole
usr/bin/folivox-probe
usr/libexec/folivox-probe-worker
usr/libexec/folivox-pdf-reader
usr/share/man/man1/folivox-probe.1
usr/share/folivox-probe/report/index.html
usr/share/folivox-probe/report/report.css
usr/share/folivox-probe/report/report.js
usr/share/man/man1/FolivoxDemo.1
usr/share/man/man1/FolivoxDemoConsole.1
usr/share/doc/folivoxprobe/folivox.txt
usr/include/Folivox.h
usr/lib/libFolivox.so
usr/lib/pkgconfig/folivox.pc
usr/lib/cmake/Folivox/FolivoxConfig.cmake
usr/lib/cmake/Folivox/FolivoxConfigVersion.cmake
usr/lib/cmake/Folivox/FolivoxTargets.cmake
usr/share/applications/folivoxdemo.desktop
usr/share/applications/folivoxdemoconsole.desktop
usr/share/icons/hicolor/32x32/apps/folivoxdemo.png
usr/share/icons/hicolor/256x256/apps/folivoxdemoconsole.png
usr/share/icons/hicolor/128x128/apps/folivoxdemoconsole.png
usr/share/icons/hicolor/64x64/apps/folivoxdemoconsole.png
usr/share/icons/hicolor/48x48/apps/folivoxdemoconsole.png
usr/share/icons/hicolor/32x32/apps/folivoxdemoconsole.png
usr/share/icons/hicolor/16x16/apps/folivoxdemoconsole.png
LIST
# The per-configuration target file is named after the build type.
missing=$(comm -23 "$work/expected" "$work/contents")
[ -z "$missing" ] || fail "missing from the package: $missing"
extra=$(comm -13 "$work/expected" "$work/contents" | grep -v '^usr/lib/cmake/Folivox/FolivoxTargets-[a-z]*\.cmake$' || true)
[ -z "$extra" ] || fail "unexpected in the package: $extra"

# Every library the programs and libFolivox.so need, bar the package's own,
# comes from a dependency; and each dependency is a package of this system.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//')
for want in libc6 libstdc++6 libqt6widgets6 libqt6gui6 libqt6core6 libpoppler-cpp0v5 libnettle8 \
    qt6-qpa-plugins; do
    grep -qxF "$want" <<<"$names" || fail "no dependency on $want"
done
! grep -q -i folivox <<<"$names" || fail "the package depends on its own library"
recommends=$(dpkg-deb -f "$deb" Recommends)
grep -q 'fonts-wine' <<<"$recommends" && grep -q 'xclip' <<<"$recommends" ||
    fail "no recommendation of the fonts and a clipboard tool: $recommends"
while read -r pkg; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
        fail "dependency $pkg is no installed package"
done <<<"$names"

# Unpacked, the programs find the packaged library beside them and nothing
# is missing; the entries name the programs where the package puts them.
dpkg-deb -x "$deb" "$work/root"
for program in bin/FolivoxDemo bin/FolivoxDemoConsole libexec/folivox-probe-worker; do
    libs=$(env -u LD_LIBRARY_PATH ldd "$work/root/usr/$program")
    ! grep -q 'not found' <<<"$libs" || fail "$program: $(grep 'not found' <<<"$libs")"
    grep -q "libFolivox.so => $work/root/usr/${program%%/*}/../lib/libFolivox.so" <<<"$libs" ||
        fail "$program does not find the packaged library"
done
cmp -s "$work/root/usr/share/doc/folivoxprobe/folivox.txt" "$build/bin/folivox.txt" ||
    fail "the packaged folivox.txt is not the built one"
grep -qx 'Exec=/usr/bin/FolivoxDemo' "$work/root/usr/share/applications/folivoxdemo.desktop" || fail "FolivoxDemo entry"
grep -qx 'Exec=/usr/bin/FolivoxDemoConsole' "$work/root/usr/share/applications/folivoxdemoconsole.desktop" ||
    fail "FolivoxDemoConsole entry"
grep -qx 'Terminal=true' "$work/root/usr/share/applications/folivoxdemoconsole.desktop" || fail "no terminal"
echo "ok: $(basename "$deb") with its contents and dependencies"
