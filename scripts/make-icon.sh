#!/usr/bin/env bash
# Makes the Windows program icon, win32/tarvelin.ico (16, 32, 48 and 256 px), from the SVG
# drawing the Linux window uses. Run it after changing ui/icons/tarvelin.svg.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh librsvg2-bin icoutils
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for size in 16 32 48 256; do
    rsvg-convert -w "$size" -h "$size" ui/icons/tarvelin.svg -o "$work/$size.png"
done
icotool -c -o win32/tarvelin.ico "$work"/16.png "$work"/32.png "$work"/48.png -r "$work"/256.png
