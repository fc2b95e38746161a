#!/usr/bin/env bash
# Renders pictures of the main window and the About box into docs/, without a display.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build --target tarvelin-screenshots
./build/tarvelin-screenshots docs
