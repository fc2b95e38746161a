#!/usr/bin/env bash
# When a run's message comes over 30,000 old group files, against a first run: an export of
# 30,000 groups (BENCH_MIB, 390 MiB by default), converted on a fresh ext4 file system (a loop
# device), a sync before each run. As root:
#   bash bench/message_time.sh [WORK_DIR] [ROUNDS]     (default /tmp/tarvelin-message, 5)
set -euo pipefail
cd "$(dirname "$0")/.."
work=${1:-/tmp/tarvelin-message}
rounds=${2:-5}
mib=${BENCH_MIB:-390}

bash scripts/install-deps.sh util-linux e2fsprogs
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVELIN_BUILD_UI=OFF \
    -DTARVELIN_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench --target message_time generate_export >/dev/null

mnt=$work/mnt
image=$work/fs.img
cleanup() { mountpoint -q "$mnt" && umount "$mnt"; rm -f "$image"; }
trap cleanup EXIT
cleanup 2>/dev/null || true
mkdir -p "$mnt"
truncate -s $((mib * 3 + 1024))M "$image"
mkfs.ext4 -q -F "$image"
mount -o loop "$image" "$mnt"
build-bench/generate_export "$mnt/export.txt" $((mib << 20)) 30000 5
build-bench/message_time "$mnt/export.txt" "$rounds"
