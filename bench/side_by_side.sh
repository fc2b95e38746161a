#!/usr/bin/env bash
# Two or more builds of tarvelin-convert side by side: wall time and peak RSS of each on one
# workload and one set of cores, run by run in turns, so that no build always runs in the same
# place of a round or after the same build. Usage:
#   bash bench/side_by_side.sh WORK_DIR WORKLOAD ROUNDS CORES CONVERT [CONVERT…]
# WORK_DIR holds WORKLOAD/export.txt (as bench/cores.sh); CORES is a taskset list ("0-1"), or
# "all" for every core: each run then holds the all-core lock (BENCH_ALL_LOCK, /tmp/bench-all.lock)
# exclusively, for itself alone, so that no other all-core run overlaps it and others' shared
# holders get their turn between runs.
# Each run converts a hard link of the export in a fresh folder of its own (under BENCH_RUN_DIR,
# WORK_DIR unless told; the same file system), after a sync. The first round prints, for each
# build, one checksum over every group file's name and bytes, which must be the same for all of
# them. With BENCH_DEFER_DELETE=1 the runs' folders are deleted only after the last round:
# deleting 100,000 files or a million takes longer than making them, and would otherwise take
# most of the benchmark's time. Prints one line a run: workload, cores, round, build, seconds,
# MiB, checksum.
set -euo pipefail
work=$1 workload=$2 rounds=$3 cores=$4
shift 4
builds=("$@")
lock=${BENCH_ALL_LOCK:-/tmp/bench-all.lock}
runs=${BENCH_RUN_DIR:-$work}
done_runs=()
limit=""
[[ $workload != A ]] && limit="ulimit -n 256;"
if [[ $cores == all ]]; then
    pin=(flock -x "$lock")
else
    pin=(taskset -c "$cores")
fi
# Every name and size, then every byte, in the names' order.
checksum() {
    (cd "$1" && find . -type f ! -name export.txt -printf '%P\0' | LC_ALL=C sort -z >../files.$$ &&
        { xargs -0 stat -c '%n %s' <../files.$$ && xargs -0 cat <../files.$$; } |
        sha256sum | cut -c1-16
        rm -f ../files.$$)
}
# The order of a round: with two builds AB then BA; with more, the rows of a Williams square
# (0 1 n-1 2 n-2 … shifted by the round), so that over n rounds each build takes every place
# once and follows every other build once. Run a multiple of n rounds.
count=${#builds[@]}
steps=(0)
for ((i = 1; i < count; ++i)); do
    if ((i % 2 == 1)); then
        steps+=($(((i + 1) / 2)))
    else
        steps+=($((count - i / 2)))
    fi
done
for ((round = 1; round <= rounds; ++round)); do
    order=()
    for ((i = 0; i < count; ++i)); do
        order+=("${builds[$(((round - 1 + steps[i]) % count))]}")
    done
    for convert in "${order[@]}"; do
        run=$(mktemp -d "$runs/run-$workload.XXXXXX")
        ln "$work/$workload/export.txt" "$run/export.txt"
        sync
        stats=$("${pin[@]}" bash -c "$limit exec /usr/bin/time -f '%e %M' \"$convert\" \
            \"$run/export.txt\"" 2>&1 >/dev/null)
        if grep -q 'exited with non-zero status' <<<"$stats"; then
            echo "$convert failed on $workload: $stats" >&2
            exit 1
        fi
        read -r seconds kib <<<"$(tail -1 <<<"$stats")"
        sum=""
        ((round == 1)) && sum=$(checksum "$run")
        printf '%s\t%s\t%d\t%s\t%s\t%d\t%s\n' "$workload" "$cores" "$round" "$convert" \
            "$seconds" $((kib / 1024)) "$sum"
        if [[ ${BENCH_DEFER_DELETE:-0} == 1 ]]; then
            done_runs+=("$run")
        else
            rm -rf "$run"
        fi
    done
done
((${#done_runs[@]} == 0)) || printf '%s\0' "${done_runs[@]}" | xargs -0 -n 1 -P 4 rm -rf
