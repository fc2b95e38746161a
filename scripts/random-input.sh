#!/usr/bin/env bash
# Random input in the window, at length: 20,000 events over a folder of 30,000 files by
# default, in a real X session (tests/desktop/random_input.py). Replays a run given its seed.
#   bash scripts/random-input.sh [--seed S] [--events N] [--files F] [--lines L]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh xvfb openbox xdotool dbus-daemon at-spi2-core python3-pyatspi
cmake -S . -B build -G Ninja
cmake --build build --target tarvelin tarvelin-convert
export QT_QPA_PLATFORM=xcb
exec bash tests/desktop/session.sh build/tarvelin tests/desktop/random_input.py \
    build/tarvelin-convert --events 20000 --files 30000 "$@"
