#!/usr/bin/env bash
# The PDFs of the README's example of the text measures: 37 made from the
# system's documentation, manual pages in English, German, French and
# Russian set in PostScript by groff and turned into PDF by ps2pdf, and the
# PDFs under /usr/share/doc.
#
#   docs/example_pdfs.sh OUT_DIR
#
# Needs groff-base (groff, preconv) and ghostscript (ps2pdf). preconv (-k)
# reads a page as the UTF-8 it is; without it groff takes the bytes for
# Latin-1 and the PDF holds "fÃ¼r" for "für". groff's PostScript fonts have
# no Cyrillic: the Russian pages' PDFs keep only what is Latin in them, as
# a document whose font a library cannot map would.
set -euo pipefail
out=${1:?usage: example_pdfs.sh OUT_DIR}
mkdir -p "$out"
page() { # LANG NAME: the section-1 page NAME in LANG (en: the English one)
    local dir=/usr/share/man/$1/man1 name=$1-$2
    if [ "$1" = en ]; then dir=/usr/share/man/man1 name=$2; fi
    local src
    src=$(ls "$dir/$2".1* 2>/dev/null | head -n 1) || true
    [ -n "$src" ] || { echo "example_pdfs: no page $dir/$2.1" >&2; return 0; }
    zcat -f "$src" | groff -k -man -Tps 2>/dev/null | ps2pdf - "$out/$name.pdf"
}
for name in appstreamcli as FileCheck-14 JxrEncApp JxrDecApp apropos tar grep sed find; do
    page en "$name"
done
for lang in de fr; do
    for name in apropos apt-transport-http apt-transport-https chage chfn chsh dpkg-deb dpkg-query; do
        page "$lang" "$name"
    done
done
for name in apropos chage chfn chsh fuser gpasswd killall login; do
    page ru "$name"
done
find /usr/share/doc -name '*.pdf' -type f -exec cp {} "$out/" \;
echo "$(ls "$out"/*.pdf | wc -l) PDFs in $out"
