#!/usr/bin/env bash
# Benchmarks tarvelin-convert against its floors (cat for A and C; for B, creating and writing
# the same group files once), awk and the per-record loop, on generated exports, and prints a
# table of medians and whether the goals are met. Usage:
#   bash bench/run.sh [WORK_DIR]        (default /tmp/tarvelin-bench; needs about 3 GiB)
# Workloads: A, 256 MiB with 40 groups, on 1 core and on all; B, 256 MiB with 100,000 groups
# under `ulimit -n 256`; C, one 64 MiB record line; S, 16 MiB of A's kind, for instruction
# counts.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=${1:-/tmp/tarvelin-bench}
runs=${BENCH_RUNS:-5}

bash scripts/install-deps.sh hyperfine gawk mawk valgrind time gcc util-linux

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVELIN_BUILD_UI=OFF \
    -DTARVELIN_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench --target tarvelin-convert generate_export >/dev/null
convert=$root/build-bench/tarvelin-convert
generate=$root/build-bench/generate_export
per_record=$root/build-bench/per_record
gcc -O2 -o "$per_record" bench/per_record.c
write_floor=$root/build-bench/write_floor
g++ -O2 -std=c++20 -o "$write_floor" bench/write_floor.cpp

rm -rf "$work"
mkdir -p "$work"/{A,A-ref,A-mawk,A-gawk,B,B-ref,B-floor,C,S}
echo "Generating the exports in $work"
"$generate" "$work/A/export.txt" $((256 << 20)) 40 1
"$generate" "$work/B/export.txt" $((256 << 20)) 100000 2
"$generate" "$work/C/export.txt" 0 1 3 $((64 << 20))
"$generate" "$work/S/export.txt" $((16 << 20)) 40 1
for copy in A-ref A-mawk A-gawk; do cp "$work/A/export.txt" "$work/$copy/"; done
cp "$work/B/export.txt" "$work/B-ref/"

# Runs a command `runs` times; prints its median wall time in seconds and its peak RSS in KiB.
# $prepare, when set, runs untimed before each run. Each run starts with the written pages of the
# one before on disk: the kernel's writing them back would otherwise take the cores from it.
measure() {
    local count=$1
    shift
    local times=() peak=0
    for ((i = 0; i < count; i++)); do
        [[ -n ${prepare:-} ]] && bash -c "$prepare"
        sync
        /usr/bin/time -f "%e %M" -o "$work/time.log" bash -c "$*" >/dev/null
        read -r seconds kib <"$work/time.log"
        times+=("$seconds")
        ((kib > peak)) && peak=$kib
    done
    local median
    median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END {
        print (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }')
    echo "$median $peak"
}

echo "Checking our output against the per-record loop (A and B)"
read -r per_record_a _ < <(measure 1 "cd '$work/A-ref' && '$per_record' export.txt")
(cd "$work/A" && "$convert" export.txt)
diff -r "$work/A" "$work/A-ref" >/dev/null || { echo "A: outputs differ" >&2; exit 1; }
(cd "$work/B-ref" && ulimit -n 256 && "$per_record" export.txt)
(cd "$work/B" && ulimit -n 256 && "$convert" export.txt)
diff -r "$work/B" "$work/B-ref" >/dev/null || { echo "B: outputs differ" >&2; exit 1; }
groups_b=$(find "$work/B" -name 'export-*.csv' | wc -l)
[[ $groups_b == 100000 ]] || { echo "B: $groups_b group files, not 100000" >&2; exit 1; }
echo "Outputs identical; B has $groups_b group files"

echo "Timing ($runs runs each, medians)"
read -r cat_a _ < <(measure "$runs" "cat '$work/A/export.txt' > '$work/A/copy.txt'")
rm -f "$work/A/copy.txt"
read -r ours_a rss_a < <(measure "$runs" "'$convert' '$work/A/export.txt'")
read -r ours_a1 _ < <(measure "$runs" "taskset -c 0 '$convert' '$work/A/export.txt'")
awk_program=$root/bench/split.awk
read -r mawk_a _ < <(measure "$runs" \
    "LC_ALL=C mawk -F';' -v base='$work/A-mawk/export' -f '$awk_program' '$work/A-mawk/export.txt'")
read -r gawk_a _ < <(measure "$runs" \
    "LC_ALL=C gawk -F';' -v base='$work/A-gawk/export' -f '$awk_program' '$work/A-gawk/export.txt'")
read -r cat_b _ < <(measure "$runs" "cat '$work/B/export.txt' > '$work/B/copy.txt'")
rm -f "$work/B/copy.txt"
read -r ours_b rss_b < <(measure 3 "ulimit -n 256 && '$convert' '$work/B/export.txt'")
# Into a directory without the group files of a run before, as the floor writes them.
read -r fresh_b _ < <(prepare="find '$work/B' -name 'export-*.csv' -delete" \
    measure 3 "ulimit -n 256 && '$convert' '$work/B/export.txt'")
# Prints the median of three runs of write_floor with the options given.
floor() {
    local times=()
    for ((i = 0; i < 3; i++)); do
        find "$work/B-floor" -mindepth 1 -delete
        sync
        times+=("$("$write_floor" "$work/B" export- "$work/B-floor" "$@")")
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n 2p
}
floor_b=$(floor)
two_pass_b=$(floor --two-pass)
rm -rf "$work/B-floor"
read -r cat_c _ < <(measure "$runs" "cat '$work/C/export.txt' > '$work/C/copy.txt'")
rm -f "$work/C/copy.txt"
read -r ours_c rss_c < <(measure 3 "'$convert' '$work/C/export.txt'")

echo "Counting instructions on S (callgrind)"
instructions=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$convert" \
    "$work/S/export.txt" 2>&1 | awk '/Collected/ { print $NF }')
bytes_s=$(stat -c %s "$work/S/export.txt")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }
# "met" when $1 <= $2.
goal() { awk -v a="$1" -v b="$2" 'BEGIN { print (a <= b) ? "met" : "not met" }'; }
cores=$(nproc)
cat <<TABLE

| workload | command | median (s) | vs cat | peak RSS (MiB) |
|---|---|---|---|---|
| A (256 MiB, 40 groups) | cat | $cat_a | 1.00 | |
| A | tarvelin-convert, 1 core | $ours_a1 | $(ratio "$ours_a1" "$cat_a") | |
| A | tarvelin-convert, $cores cores | $ours_a | $(ratio "$ours_a" "$cat_a") | $(mib "$rss_a") |
| A | mawk | $mawk_a | $(ratio "$mawk_a" "$cat_a") | |
| A | gawk | $gawk_a | $(ratio "$gawk_a" "$cat_a") | |
| A | per-record loop (1 run) | $per_record_a | $(ratio "$per_record_a" "$cat_a") | |
| B (256 MiB, 100,000 groups, ulimit -n 256) | cat | $cat_b | 1.00 | |
| B | file-system floor: each group file created and written once | $floor_b | $(ratio "$floor_b" "$cat_b") | |
| B | the same, each file created empty first, then written (the run's order) | $two_pass_b | $(ratio "$two_pass_b" "$cat_b") | |
| B | tarvelin-convert, into a directory without earlier outputs | $fresh_b | $(ratio "$fresh_b" "$cat_b") | |
| B | tarvelin-convert, over the outputs of the run before | $ours_b | $(ratio "$ours_b" "$cat_b") | $(mib "$rss_b") |
| C (one 64 MiB line) | cat | $cat_c | 1.00 | |
| C | tarvelin-convert | $ours_c | $(ratio "$ours_c" "$cat_c") | $(mib "$rss_c") |

- A: mawk / tarvelin-convert = $(ratio "$mawk_a" "$ours_a"); gawk / tarvelin-convert = $(ratio "$gawk_a" "$ours_a")
- B / A for tarvelin-convert: $(ratio "$ours_b" "$ours_a")
- A on $cores cores / A on 1 core: $(ratio "$ours_a" "$ours_a1")
- B: creating each file when its key first comes and writing it at the end costs
  $(ratio "$two_pass_b" "$floor_b") × the floor on its own; parsing the export, $ours_a s on
  $cores cores (A), comes on top on the same cores: together $(awk -v t="$two_pass_b" -v p="$ours_a" -v f="$floor_b" 'BEGIN { printf "%.2f", (t + p) / f }') × the floor if nothing overlapped.

| goal | result | |
|---|---|---|
| A at most 2 × cat | $(ratio "$ours_a" "$cat_a") × | $(goal "$ours_a" "$(awk -v c="$cat_a" 'BEGIN { print 2 * c }')") |
| B at most 1.5 × the file-system floor | $(ratio "$fresh_b" "$floor_b") × | $(goal "$fresh_b" "$(awk -v f="$floor_b" 'BEGIN { print 1.5 * f }')") |
| peak RSS at most 100 MiB on A, B and C | $(mib "$rss_a"), $(mib "$rss_b"), $(mib "$rss_c") MiB | $(goal "$(printf '%s\n' "$rss_a" "$rss_b" "$rss_c" | sort -n | tail -1)" 102400) |
- C: peak RSS / line length = $(awk -v k="$rss_c" 'BEGIN { printf "%.2f", k * 1024 / (64 * 1048576) }')
- Instructions per input byte (callgrind, S, 16 MiB): $(ratio "$instructions" "$bytes_s")
TABLE
