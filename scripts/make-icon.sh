#!/usr/bin/env bash
# Makes the Windows program icon, win32/tarvelin.ico (16, 32, 48 and 256 px), and the picture of
# the installer's welcome and finish pages, packaging/windows/welcome.bmp (at twice the page's
# 164 x 314 pixels, so that it stays crisp at 200 %), from the SVG drawing the Linux window
# uses. Run it after changing ui/icons/tarvelin.svg.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh librsvg2-bin icoutils imagemagick
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for size in 16 32 48 256; do
    rsvg-convert -w "$size" -h "$size" ui/icons/tarvelin.svg -o "$work/$size.png"
done
icotool -c -o win32/tarvelin.ico "$work"/16.png "$work"/32.png "$work"/48.png -r "$work"/256.png

# The icon, drawn once at its size, on a plain band of the program's light blue, as a 24-bit
# bitmap, the kind NSIS shows: plain, so that the page's scaling leaves no bands or seams.
rsvg-convert -w 200 -h 200 ui/icons/tarvelin.svg -o "$work/welcome-icon.png"
convert -size 328x628 xc:'#dbe8f6' "$work/welcome-icon.png" -gravity north \
    -geometry +0+120 -composite -type TrueColor BMP3:packaging/windows/welcome.bmp
