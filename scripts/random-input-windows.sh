#!/usr/bin/env bash
# Drives the Windows window (build-windows/tarvelin.exe, under Wine) with random input for
# longer than the tests do, on a large folder of 30 000 files by default.
#   bash scripts/random-input-windows.sh [--seed S] [--events N] [--files N] [--verbose]
# Without --seed, a new seed is drawn; it is printed, so that a failure can be played again.
set -euo pipefail
cd "$(dirname "$0")/.."

seed=$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')
events=20000
files=30000
extra=()
while [ $# -gt 0 ]; do
    case $1 in
        --seed) seed=$2; shift 2 ;;
        --events) events=$2; shift 2 ;;
        --files) files=$2; shift 2 ;;
        --verbose) extra+=(--verbose); shift ;;
        *) echo "usage: $0 [--seed S] [--events N] [--files N] [--verbose]" >&2; exit 2 ;;
    esac
done

bash scripts/install-deps.sh g++-mingw-w64-x86-64-posix wine wine64 nsis xvfb xauth
cmake -S . -B build-windows -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
cmake --build build-windows --target win32_random_input

# A prefix of its own may be given, so that a long run can go beside the tests.
export WINEPREFIX=${WINEPREFIX:-$PWD/build-windows/wineprefix} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    DISPLAY= wineboot -i
    wineserver -k || true
fi
trap 'wineserver -k 2>/dev/null || true' EXIT
run=(wine build-windows/win32_random_input.exe --seed "$seed" --events "$events" --files "$files"
     "${extra[@]}")
# Its own virtual display: the test's clicks and keys go to whatever window has the focus.
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "${run[@]}"
