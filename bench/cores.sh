#!/usr/bin/env bash
# Peak RSS and wall time of tarvelin-convert on A, B and 1,000,000 groups, on 1, 2, 4, 8 and all
# the machine's cores (taskset), for one or more builds side by side. Usage:
#   bash bench/cores.sh WORK_DIR CONVERT [CONVERT…]
# WORK_DIR holds A/export.txt, B/export.txt and M/export.txt, as bench/generate_export makes
# them (bench/run.sh's A, B and C2); every run converts a copy in a folder of its own, so that
# none meets another's group files. Prints one line a run: workload, cores, build, seconds, MiB.
set -euo pipefail
work=$1
shift
all=$(nproc)
cores_list=$(printf '%s\n' 1 2 4 8 "$all" | awk -v all="$all" '$1 <= all' | sort -nu)
for workload in A B M; do
    limit=""
    [[ $workload != A ]] && limit="ulimit -n 256;"
    for cores in $cores_list; do
        for convert in "$@"; do
            run=$work/run-$workload
            rm -rf "$run"
            mkdir -p "$run"
            ln "$work/$workload/export.txt" "$run/export.txt" 2>/dev/null ||
                cp "$work/$workload/export.txt" "$run/export.txt"
            sync
            stats=$(bash -c "$limit exec /usr/bin/time -f '%e %M' taskset -c 0-$((cores - 1)) \
                \"$convert\" \"$run/export.txt\"" 2>&1 >/dev/null | tail -1)
            read -r seconds kib <<<"$stats"
            printf '%s\t%s\t%s\t%s\t%d\n' "$workload" "$cores" "$convert" "$seconds" \
                $((kib / 1024))
            rm -rf "$run"
        done
    done
done
