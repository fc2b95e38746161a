#!/usr/bin/env bash
# Builds everything and runs every test, without a display: the Linux build, then the Windows
# one under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

# Besides the build's own: a real X session for the window, with a window manager, typed keys
# and the accessibility bus a screen reader listens to; strace to inject errors, and ext4 for a
# loop-mounted disk to cut the power of.
bash scripts/install-deps.sh xvfb xauth openbox xdotool dbus-daemon at-spi2-core python3-pyatspi \
    strace e2fsprogs
cmake -S . -B build -G Ninja
cmake --build build
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j "$(nproc)"

# The Windows half: cross-built, run under Wine.
bash scripts/windows.sh
