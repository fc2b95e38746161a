#!/usr/bin/env bash
# Takes the picture of the Windows window for the README, docs/windows-main-window.png: the
# program under Wine, in a Wine desktop that draws the window's frame, on a virtual display.
# Run scripts/windows.sh first.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh xvfb xauth imagemagick xdotool
export WINEPREFIX=$PWD/build-windows/wineprefix WINEDEBUG=-all
sample=/tmp/Exemple  # a fixed name, shown in the picture
rm -rf "$sample"
trap 'wineserver -k 2>/dev/null || true; rm -rf "$sample"' EXIT
mkdir -p "$sample/Exports/2025" "$sample/Exports/2026" "$sample/Exports/Archives"
printf 'Sourcename=CRM\r\n1;;;;;  Dupont (Jean) 12;Paris;;Nord;\r\n' >"$sample/Exports/clients.txt"
printf '1;Dupont (Jean)\r\n' >"$sample/Exports/clients-Nord-Paris.csv"
: >"$sample/Exports/lisez-moi.txt"

xvfb-run -a -s "-screen 0 390x330x24" bash -c '
    cd "$1/Exports"
    wine explorer /desktop=Tarvelin,390x330 "$2" &
    for _ in $(seq 50); do
        xdotool search --name "^Tarvelin v2.0$" >/dev/null 2>&1 && break
        sleep 0.2
    done
    sleep 2
    xdotool mousemove 60 80 click 1
    sleep 0.5
    import -window root "$3"
' _ "$sample" "$PWD/build-windows/tarvelin.exe" "$PWD/docs/windows-main-window.png"
