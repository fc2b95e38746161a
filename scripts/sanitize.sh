#!/usr/bin/env bash
# Builds the conversion core, the command line and their tests with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs those tests; then the core's tests with ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVELIN_SANITIZE=ON \
    -DTARVELIN_BUILD_UI=OFF
cmake --build build-sanitize
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure -j "$(nproc)"

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVELIN_SANITIZE_THREAD=ON \
    -DTARVELIN_BUILD_UI=OFF
cmake --build build-tsan --target conversion_tests fault_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$(nproc)" \
    -R 'PerRecord|Property|Hostile|RecordReader|Annuler|GiveTheirSpace'
