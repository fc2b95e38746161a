#!/usr/bin/env bash
# Wall time and peak RSS of two builds of tarvelin-convert side by side with `cat EXPORT > copy`
# and a floor, on one workload and one set of cores. Usage:
#   bash bench/stream.sh WORK_DIR WORKLOAD CPUS ROUNDS BEFORE AFTER [FLOOR...]
# WORK_DIR holds A/export.txt, B/export.txt and M/export.txt (bench/cores.sh's). CPUS is a
# taskset list ("11", "11-12"), or "all": then every run holds /tmp/bench-all.lock, so that no
# other benchmark runs meanwhile. A FLOOR is "stream" (bench/stream_floor, one thread), "stream2"
# (its writing thread), "write:DIR": bench/write_floor against the group files a run left in
# DIR (the seconds it prints), or "durable:DIR": the same with what a durable commit must add
# (the floors take the first DIR named). The binaries are taken from $STREAM_FLOOR and
# $WRITE_FLOOR. Every run converts a hard link of the export in a fresh folder under $TMPDIR (on
# the exports' file system), deleted after; the commands of a round take turns, every other round
# backwards.
# Prints one line a command: median, minimum and maximum seconds, largest peak RSS.
set -euo pipefail
work=$1 workload=$2 cpus=$3 rounds=$4 before=$5 after=$6
shift 6
commands=(cat "before:$before" "after:$after" "$@")
limit=""
[[ $workload != A ]] && limit="ulimit -n 256;"
results=$(mktemp)
plan=$(mktemp)
trap 'rm -f "$results" "$plan"' EXIT
# The floors read the group files of DIR once, not before every run.
for entry in "$@"; do
    if [[ $entry == write:* || $entry == durable:* ]]; then
        "$WRITE_FLOOR" plan "${entry#*:}" export- "$plan"
        break
    fi
done

run_one() {
    local entry=$1 dir command
    dir=$(mktemp -d "${TMPDIR:-/tmp}/stream-run.XXXXXX")
    ln "$work/$workload/export.txt" "$dir/export.txt"
    case $entry in
        cat) command="cat '$dir/export.txt' > '$dir/copy'" ;;
        before:* | after:*) command="'${entry#*:}' '$dir/export.txt'" ;;
        stream) command="'$STREAM_FLOOR' '$dir/export.txt' 1" ;;
        stream2) command="'$STREAM_FLOOR' '$dir/export.txt' 2" ;;
        write:* | durable:*)
            mkdir "$dir/out"
            command="'$WRITE_FLOOR' '$dir/export.txt' '$plan' '$dir/out'"
            [[ $entry == durable:* ]] && command+=" durable"
            ;;
    esac
    local pin="taskset -c $cpus" lock=""
    if [[ $cpus == all ]]; then
        pin=""
        lock="flock /tmp/bench-all.lock"
    fi
    local stats
    stats=$($lock bash -c "$limit exec /usr/bin/time -f '%e %M' $pin bash -c \"$command\"" \
        2>&1 >"$dir/printed" | tail -1)
    # write_floor reads its plan before its clock starts: its time is the one it prints.
    [[ $entry == write:* || $entry == durable:* ]] && stats="$(cat "$dir/printed") ${stats#* }"
    rm -rf "$dir"
    printf '%s %s\n' "${entry%%:*}" "$stats" >>"$results"
}

for ((round = 0; round < rounds; ++round)); do
    if ((round % 2 == 0)); then
        for entry in "${commands[@]}"; do run_one "$entry"; done
    else
        for ((i = ${#commands[@]} - 1; i >= 0; --i)); do run_one "${commands[i]}"; done
    fi
done

for entry in "${commands[@]}"; do
    name=${entry%%:*}
    awk -v name="$name" -v workload="$workload" -v cpus="$cpus" '
        $1 == name { t[++n] = $2; if ($3 > rss) rss = $3 }
        END {
            median = n % 2 ? t[(n + 1) / 2] : (t[n / 2] + t[n / 2 + 1]) / 2
            printf "%s\t%s\t%s\t%.3f\t%.3f\t%.3f\t%d MiB\t%d runs\n", workload, cpus, name,
                median, t[1], t[n], rss / 1024, n
        }' <(sort -k2,2n "$results")
done
