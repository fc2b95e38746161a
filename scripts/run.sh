#!/usr/bin/env bash
# Builds the programs, the window and tarvelin-convert (build/tarvelin-convert), and starts the
# window.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build --target tarvelin tarvelin-convert
exec ./build/tarvelin "$@"
