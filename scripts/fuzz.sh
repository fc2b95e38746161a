#!/usr/bin/env bash
# Fuzzes the whole conversion with libFuzzer (clang), starting from the corpus in
# tests/fuzz/corpus; new inputs that reach new code are kept in build-fuzz/corpus.
#   bash scripts/fuzz.sh [SECONDS]      (default 1800)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-1800}

bash scripts/install-deps.sh clang libclang-rt-14-dev
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARVELIN_FUZZ=ON -DTARVELIN_BUILD_UI=OFF
cmake --build build-fuzz --target export_fuzzer
mkdir -p build-fuzz/corpus build-fuzz/crashes
./build-fuzz/tests/export_fuzzer -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -artifact_prefix=build-fuzz/crashes/ build-fuzz/corpus tests/fuzz/corpus
