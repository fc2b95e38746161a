#!/usr/bin/env bash
# Takes the pictures of the Windows window for the README, docs/windows-main-window.png and, at
# 150 %, docs/windows-main-window-150.png: the program under Wine, in a Wine desktop that draws
# the window's frame, on a virtual display.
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

# The window at 100 % and at 150 % (144 DPI, Wine's LogPixels), each on a desktop of its size;
# `click` selects a file.
shoot() {
    local dpi=$1 size=$2 click=$3 picture=$4
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
    wineserver -w
    xvfb-run -a -s "-screen 0 ${size}x24" bash -c '
        cd "$1/Exports"
        wine explorer /desktop=Tarvelin,$4 "$2" &
        for _ in $(seq 50); do
            xdotool search --name "^Tarvelin v2.0$" >/dev/null 2>&1 && break
            sleep 0.2
        done
        sleep 2
        xdotool mousemove $5 click 1
        sleep 0.5
        import -window root "$3"
        wineserver -k 2>/dev/null || true
    ' _ "$sample" "$PWD/build-windows/tarvelin.exe" "$picture" "$size" "$click"
}
# The click selects clients.txt, the second file.
shoot 96 390x330 "60 80" "$PWD/docs/windows-main-window.png"
shoot 144 585x495 "90 124" "$PWD/docs/windows-main-window-150.png"
wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null
