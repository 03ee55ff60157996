#!/usr/bin/env bash
# Texts in many languages for the measures' benchmark: the manual pages
# that this machine holds in translation (/usr/share/man/LANG), and as many
# in English, set as plain UTF-8 text by groff, the way a library returns a
# page of prose with commands and options in it (preconv, -k, reads the
# pages as the UTF-8 they are; without it groff takes them for Latin-1):
#
#   bench/corpus/manual_texts.sh OUT_DIR [PER_LANGUAGE]
#   build/release/bin/measures_bench 0 files OUT_DIR/*        (or OUT_DIR/de-*)
#
# Each text is OUT_DIR/LANG-NAME.txt; PER_LANGUAGE (60) pages a language at
# most, the first by name. A page that groff cannot set is
# left out.
set -euo pipefail
out=${1:?usage: manual_texts.sh OUT_DIR [PER_LANGUAGE]}
per=${2:-60}
command -v groff >/dev/null || { echo "groff is needed (apt-get install groff)" >&2; exit 2; }
mkdir -p "$out"
for lang in en de fr ru es it pt nl pl ja zh_CN ko; do
    dir=/usr/share/man/$lang
    [ "$lang" = en ] && dir=/usr/share/man
    [ -d "$dir" ] || continue
    mapfile -t pages < <(find "$dir" -maxdepth 2 -path '*/man[1-8]/*' -type f | sort)
    for page in "${pages[@]:0:$per}"; do
        text=$out/$lang-$(basename "$page").txt
        if ! zcat -f "$page" | groff -k -man -Tutf8 -P-c -P-b -P-u >"$text" 2>/dev/null ||
            [ ! -s "$text" ]; then
            rm -f "$text"
        fi
    done
    echo "$lang: $(ls "$out" | grep -c "^$lang-" || true) texts"
done
