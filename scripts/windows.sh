#!/usr/bin/env bash
# Builds the Windows programs (tarvelin.exe, tarvelin-convert.exe) and their installer in
# build-windows/ with MinGW-w64, and runs the Windows tests under Wine, in a Wine prefix of
# their own and, for the windows, on a virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh g++-mingw-w64-x86-64-posix wine wine64 nsis wixl msitools xvfb xauth xdotool osslsigncode openssl
cmake -S . -B build-windows -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
cmake --build build-windows

export WINEPREFIX=$PWD/build-windows/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    # Made without a display, whose absence the prefix's running processes would keep: they
    # are stopped before the tests start them anew on the display.
    DISPLAY= wineboot -i
    wineserver -k || true
fi
trap 'wineserver -k 2>/dev/null || true' EXIT
# The window tests need a display: a virtual one, made ready by xvfb-run, when there is none.
if [ -n "${DISPLAY:-}" ]; then
    ctest --test-dir build-windows --output-on-failure
else
    xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
        ctest --test-dir build-windows --output-on-failure
fi
# The Linux and the Windows programs exclude each other under Wine: the Linux build's test of it,
# when there is one.
if [ -x build/tests/fault_tests ]; then
    TARVELIN_WINDOWS_CONVERT=$PWD/build-windows/tarvelin-convert.exe \
        build/tests/fault_tests --gtest_filter='BaseLockTest.LinuxAndWindowsRunsExcludeEachOtherUnderWine'
fi
