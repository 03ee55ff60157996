#!/usr/bin/env bash
# Regenerates the "MAINICON" pictures: a page with lines of text under a
# magnifying glass, in two colours on a transparent ground.
#   FolivoxDemo:        demo-32.png, 32x32, 16-colour palette
#   FolivoxDemoConsole: console-{256,128,64,48,32,16}.png, 32 bits per pixel
# Needs ImageMagick's convert. Run from anywhere; writes beside this script.
set -euo pipefail
cd "$(dirname "$0")"

ink='#1d3f8f'
paper='#ffffff'

# The picture is drawn on a 256 grid and scaled while drawing, so that every
# size gets sharp edges of its own instead of a blurred reduction.
draw() {
    local size=$1 out=$2
    local s
    s=$(awk -v n="$size" 'BEGIN { printf "%.6f", n / 256 }')
    # Small sizes get fewer, thicker text lines so that they stay readable.
    local lines
    if ((size <= 32)); then
        lines="line 60,84 150,84 line 60,124 130,124 line 60,164 100,164"
    else
        lines="line 60,76 156,76 line 60,104 150,104 line 60,132 120,132 line 60,160 104,160 line 60,188 96,188"
    fi
    local lw=10
    ((size <= 32)) && lw=18
    convert -size "${size}x${size}" xc:none \
        -draw "scale $s,$s
               stroke '$ink' stroke-width 12 fill '$paper'
               path 'M 30,14 L 156,14 L 196,54 L 196,242 L 30,242 Z'
               fill none path 'M 156,14 L 156,54 L 196,54'
               stroke-width $lw stroke-linecap round $lines" \
        -draw "scale $s,$s
               stroke '$ink' stroke-width 20 fill '$paper'
               circle 150,150 150,202
               stroke-width 34 stroke-linecap round
               line 190,190 234,234" \
        "$out"
}

draw 32 /tmp/folivox-demo-32.png
# A 16-colour palette with one transparent entry, like a classic icon.
convert /tmp/folivox-demo-32.png -channel A -threshold 50% +channel \
    +dither -colors 16 -define png:bit-depth=4 -define png:color-type=3 PNG8:demo-32.png
rm -f /tmp/folivox-demo-32.png

for size in 256 128 64 48 32 16; do
    draw "$size" "/tmp/folivox-console-$size.png"
    convert "/tmp/folivox-console-$size.png" -depth 8 "PNG32:console-$size.png"
    rm -f "/tmp/folivox-console-$size.png"
done
