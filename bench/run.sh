#!/usr/bin/env bash
# Benchmarks tarvelin-convert against the floor of each workload (bench/write_floor: the export
# read into memory, each group file created empty at its key's first record, then written once),
# with cat beside it, and prints a table of medians and of the goals met or not. Usage, as root
# (each timed run gets a fresh ext4 file system on a loop device):
#   bash bench/run.sh [WORK_DIR]        (default /tmp/tarvelin-bench; needs about 40 GiB)
# Workloads: A, 256 MiB with 40 groups, on 1 core and on all; B, 256 MiB with 100,000 groups
# under `ulimit -n 256`; C2, 2 GiB with 1,000,000 groups of Zipf-skewed sizes; C, one 64 MiB
# record line; S, 16 MiB of A's kind, for instruction counts.
# With BENCH_BEFORE=PATH, the tarvelin-convert at PATH (an earlier build) takes its turn in A's
# and B's rounds, and converts C2 once, whose files must be those of this build, byte for byte.
# Two modes, each run in rounds whose commands take turns going first:
#   sync: a fresh file system and a `sync` before each command, so that none pays for the
#         writing back of another's files;
#   no sync: the commands of a round run back to back on one file system, each while the
#         kernel writes back what the one before wrote, as a user converting twice sees it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=${1:-/tmp/tarvelin-bench}
runs=${BENCH_RUNS:-5}          # rounds for A and B
c2_runs=${BENCH_C2_RUNS:-2}    # rounds for C2, whose runs take minutes
before=${BENCH_BEFORE:-}       # an earlier tarvelin-convert, to compare with

bash scripts/install-deps.sh gawk mawk valgrind time gcc util-linux e2fsprogs

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVELIN_BUILD_UI=OFF \
    -DTARVELIN_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench --target tarvelin-convert generate_export >/dev/null
convert=$root/build-bench/tarvelin-convert
generate=$root/build-bench/generate_export
per_record=$root/build-bench/per_record
gcc -O2 -o "$per_record" bench/per_record.c
write_floor=$root/build-bench/write_floor
g++ -O2 -std=c++20 -o "$write_floor" bench/write_floor.cpp

mnt=$work/mnt
image=$work/fs.img
cleanup() { mountpoint -q "$mnt" && umount "$mnt"; rm -f "$image"; }
trap cleanup EXIT
cleanup 2>/dev/null || true
rm -rf "$work"
mkdir -p "$work"/{A,A-ref,B,B-ref,C,C2,S,mawk,gawk} "$mnt"
echo "Generating the exports in $work"
"$generate" "$work/A/export.txt" $((256 << 20)) 40 1
"$generate" "$work/B/export.txt" $((256 << 20)) 100000 2
"$generate" "$work/C2/export.txt" $((2 << 30)) 1000000 4 zipf
"$generate" "$work/C/export.txt" 0 1 3 $((64 << 20))
"$generate" "$work/S/export.txt" $((16 << 20)) 40 1
cp "$work/A/export.txt" "$work/A-ref/"
cp "$work/B/export.txt" "$work/B-ref/"

# A fresh file system on $mnt holding workload $1's export, written back and in the page cache;
# A's twice, the second for the run on 1 core, which must not find the other's outputs (and
# for the earlier build, A's and B's once more).
fresh() {
    cleanup
    local -A sizes=([A]=4G [B]=8G [C]=1G [C2]=24G)
    truncate -s "${sizes[$1]}" "$image"
    # Inode tables written now, not by the kernel in the background of a timed run.
    mkfs.ext4 -q -F -i 4096 -E lazy_itable_init=0,lazy_journal_init=0 "$image"
    mount -o loop "$image" "$mnt"
    cp "$work/$1/export.txt" "$mnt/export.txt"
    if [[ $1 == A ]]; then
        mkdir "$mnt/one"
        cp "$work/$1/export.txt" "$mnt/one/export.txt"
    fi
    # The earlier build converts a copy of its own: in one folder, the second to run would find
    # the first's group files to set aside.
    if [[ -n $before && ($1 == A || $1 == B) ]]; then
        mkdir "$mnt/before"
        cp "$work/$1/export.txt" "$mnt/before/export.txt"
    fi
    sync
}

# Runs a command; prints its wall time in seconds and its peak RSS in KiB. The time is taken to
# the millisecond here: time's own, to the hundredth, rounds A's cat by a sixth.
timed() {
    local start=${EPOCHREALTIME/,/.} rss
    /usr/bin/time -f "%M" -o "$work/time.log" bash -c "$*" >/dev/null
    local end=${EPOCHREALTIME/,/.}
    rss=$(cat "$work/time.log")
    awk -v s="$start" -v e="$end" -v m="$rss" 'BEGIN { printf "%.3f %s\n", e - s, m }'
}

# The timed commands, by name.
declare -A command
command[cat]="cat '$mnt/export.txt' > '$mnt/copy.txt'"
# The 1-core goal compares like with like: cat on the same core, where it takes longer than on
# all of them.
command[cat1]="taskset -c 0 cat '$mnt/one/export.txt' > '$mnt/one/copy.txt'"
command[floor]="mkdir -p '$mnt/floor' && '$write_floor' '$mnt/export.txt' '$work/ref.plan' '$mnt/floor'"
command[ours]="'$convert' '$mnt/export.txt'"
command[ours1]="taskset -c 0 '$convert' '$mnt/one/export.txt'"
command[before]="'$before' '$mnt/before/export.txt'"
command[before-c2]="'$before' '$mnt/export.txt'"
# The commands of A's and B's rounds.
extra=()
[[ -n $before ]] && extra=(before)

# Runs `name` of workload $1 in mode $2, once; appends its time (and RSS) to $work/$1.$2.name.
run_one() {
    local workload=$1 mode=$2 name=$3 limit=""
    [[ $workload == B || $workload == C2 ]] && limit="ulimit -n 256 && "
    [[ $mode == sync ]] && { fresh "$workload"; }
    local line
    if [[ $name == floor ]]; then
        line="$(bash -c "${command[floor]}") 0"
    else
        line=$(timed "$limit${command[$name]}")
    fi
    echo "$line" >>"$work/$workload.$mode.$name"
}

# Rounds of workload $1 over the commands $3..., in mode $2; the first command of each round
# moves on by one from round to round, and every other round takes them backwards, so that a
# command does not always follow the same one (without a sync, it pays for its writing back).
rounds() {
    local workload=$1 mode=$2 count=$3
    shift 3
    local names=("$@") n=$#
    for ((r = 0; r < count; r++)); do
        [[ $mode == nosync ]] && fresh "$workload"
        for ((i = 0; i < n; i++)); do
            local at=$(((r + i) % n))
            ((r % 2)) && at=$(((r - i + n * n) % n))
            run_one "$workload" "$mode" "${names[at]}"
        done
    done
}

median() { sort -n | awk '{ t[NR] = $1 } END { print (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'; }
peak() { awk '$2 > m { m = $2 } END { print m + 0 }' "$1"; }

echo "Checking our output against the per-record loop (A and B)"
(cd "$work/A-ref" && "$per_record" export.txt)
(cd "$work/A" && "$convert" export.txt)
diff -r "$work/A" "$work/A-ref" >/dev/null || { echo "A: outputs differ" >&2; exit 1; }
(cd "$work/B-ref" && ulimit -n 256 && "$per_record" export.txt)
(cd "$work/B" && ulimit -n 256 && "$convert" export.txt)
diff -r "$work/B" "$work/B-ref" >/dev/null || { echo "B: outputs differ" >&2; exit 1; }
groups_b=$(find "$work/B" -name 'export-*.csv' | wc -l)
[[ $groups_b == 100000 ]] || { echo "B: $groups_b group files, not 100000" >&2; exit 1; }
echo "Outputs identical; B has $groups_b group files"

echo "C2: a first run, counting the group files it holds open at once"
fresh C2
(ulimit -n 256 && exec "$convert" "$mnt/export.txt") &
pid=$!
most_open=0
while kill -0 "$pid" 2>/dev/null; do
    # Descriptors come and go while they are listed: a failed listing counts none.
    open=$( (find "/proc/$pid/fd" -lname '*.csv' 2>/dev/null || true) | wc -l)
    ((open > most_open)) && most_open=$open
    sleep 0.05
done
wait "$pid"
rm -rf "$work/ref-C2"
mkdir "$work/ref-C2"
find "$mnt" -maxdepth 1 -name 'export-*.csv' -exec mv -t "$work/ref-C2" {} +
groups_c2=$(find "$work/ref-C2" -name 'export-*.csv' | wc -l)
echo "C2: $groups_c2 group files, at most $most_open open at once"
# Every file's name and bytes, in one sum.
sum_of() { (cd "$1" && find . -name 'export-*.csv' -print0 | sort -z | xargs -0 cat | md5sum); }
if [[ -n $before ]]; then
    echo "C2: the earlier build, once, on the same export"
    read -r before_c2 rss_before_c2 < <(fresh C2 && timed "ulimit -n 256 && ${command[before-c2]}")
    [[ $(sum_of "$mnt") == $(sum_of "$work/ref-C2") ]] ||
        { echo "C2: the earlier build's files differ" >&2; exit 1; }
    echo "C2: the same files, in $before_c2 s"
fi

for workload in A B C2; do
    rm -f "$work/ref"
    case $workload in
        A) ln -s "$work/A" "$work/ref"; count=$runs; names=(floor ours ours1 cat cat1 "${extra[@]}") ;;
        B) ln -s "$work/B" "$work/ref"; count=$runs; names=(floor ours cat "${extra[@]}") ;;
        C2) ln -s "$work/ref-C2" "$work/ref"; count=$c2_runs; names=(floor ours cat) ;;
    esac
    "$write_floor" plan "$work/ref" export- "$work/ref.plan"
    for mode in sync nosync; do
        echo "Timing $workload, $mode ($count rounds)"
        rounds "$workload" "$mode" "$count" "${names[@]}"
    done
done
rm -f "$work/ref.plan"
cleanup

echo "Timing C, and awk on A, for scale"
read -r cat_c _ < <(fresh C && timed "${command[cat]}")
read -r ours_c rss_c < <(fresh C && timed "${command[ours]}")
awk_program=$root/bench/split.awk
cp "$work/A/export.txt" "$work/mawk/"
cp "$work/A/export.txt" "$work/gawk/"
read -r mawk_a _ < <(timed \
    "LC_ALL=C mawk -F';' -v base='$work/mawk/export' -f '$awk_program' '$work/mawk/export.txt'")
read -r gawk_a _ < <(timed \
    "LC_ALL=C gawk -F';' -v base='$work/gawk/export' -f '$awk_program' '$work/gawk/export.txt'")
cleanup

echo "Counting instructions on S (callgrind): the whole run, and the parsing threads alone"
callgrind_out=$work/callgrind.out
valgrind --tool=callgrind --callgrind-out-file="$callgrind_out" "$convert" "$work/S/export.txt" \
    >/dev/null 2>&1
instructions=$(awk '/^summary:|^totals:/ { print $2; exit }' "$callgrind_out")
parsing=$(callgrind_annotate --inclusive=yes "$callgrind_out" 2>/dev/null |
    awk '/ParsePipeline::Work\(\)/ { gsub(",", "", $1); print $1; exit }')
bytes_s=$(stat -c %s "$work/S/export.txt")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }
m() { median <"$work/$1"; }
# "met" when $1 <= $2 * $3.
goal() { awk -v a="$1" -v b="$2" -v f="$3" 'BEGIN { print (a <= b * f) ? "met" : "not met" }'; }
cores=$(nproc)
rss_a=$(peak "$work/A.sync.ours")
rss_b=$(peak "$work/B.sync.ours")
rss_c2=$(peak "$work/C2.sync.ours")

echo
echo "| workload | command | sync: median (s) | vs floor | vs cat | no sync: median (s) | vs floor | vs cat |"
echo "|---|---|---|---|---|---|---|---|"
row() {
    local workload=$1 name=$2 label=$3
    local s n
    s=$(m "$workload.sync.$name")
    n=$(m "$workload.nosync.$name")
    echo "| $workload | $label | $s | $(ratio "$s" "$(m "$workload.sync.floor")") |" \
        "$(ratio "$s" "$(m "$workload.sync.cat")") | $n |" \
        "$(ratio "$n" "$(m "$workload.nosync.floor")") | $(ratio "$n" "$(m "$workload.nosync.cat")") |"
}
row A floor "floor"
row A ours "tarvelin-convert, $cores cores"
row A ours1 "tarvelin-convert, 1 core"
row A cat "cat"
row A cat1 "cat, 1 core"
[[ -n $before ]] && row A before "earlier build, $cores cores"
row B floor "floor"
row B ours "tarvelin-convert, $cores cores"
row B cat "cat"
[[ -n $before ]] && row B before "earlier build, $cores cores"
row C2 floor "floor"
row C2 ours "tarvelin-convert, $cores cores"
row C2 cat "cat"
cat <<TABLE

- A (256 MiB, 40 groups), $runs rounds; B (256 MiB, 100,000 groups, ulimit -n 256), $runs rounds;
  C2 (2 GiB, $groups_c2 groups, Zipf, ulimit -n 256), $c2_runs rounds.
- Peak RSS of tarvelin-convert: A $(mib "$rss_a") MiB, B $(mib "$rss_b") MiB, C2 $(mib "$rss_c2") MiB,
  C (one 64 MiB line) $(mib "$rss_c") MiB; C takes $ours_c s against $cat_c s for cat.
- A with awk, for scale: mawk $mawk_a s, gawk $gawk_a s.
$(if [[ -n $before ]]; then
    echo "- The earlier build: peak RSS A $(mib "$(peak "$work/A.sync.before")") MiB," \
        "B $(mib "$(peak "$work/B.sync.before")") MiB; C2 once (sync) $before_c2 s," \
        "$(mib "$rss_before_c2") MiB, the same files."
fi)
- Instructions per byte of export (callgrind, S, 16 MiB, as many parsing threads as cores): the whole
  run $(ratio "$instructions" "$bytes_s"), the parsing threads $(ratio "$parsing" "$bytes_s").

| goal | result | |
|---|---|---|
| parsing at most 4 instructions per byte (A's kind) | $(ratio "$parsing" "$bytes_s") | $(goal "$(ratio "$parsing" "$bytes_s")" 4 1) |
| A at most 1.5 × cat on $cores cores | $(ratio "$(m A.sync.ours)" "$(m A.sync.cat)") × (no sync: $(ratio "$(m A.nosync.ours)" "$(m A.nosync.cat)") ×) | $(goal "$(m A.sync.ours)" "$(m A.sync.cat)" 1.5) |
| A at most 2 × cat on 1 core, both on that core | $(ratio "$(m A.sync.ours1)" "$(m A.sync.cat1)") × (no sync: $(ratio "$(m A.nosync.ours1)" "$(m A.nosync.cat1)") ×; against cat on $cores cores: $(ratio "$(m A.sync.ours1)" "$(m A.sync.cat)") ×) | $(goal "$(m A.sync.ours1)" "$(m A.sync.cat1)" 2) |
| A at most 1.5 × its floor on $cores cores | $(ratio "$(m A.sync.ours)" "$(m A.sync.floor)") × (no sync: $(ratio "$(m A.nosync.ours)" "$(m A.nosync.floor)") ×) | $(goal "$(m A.sync.ours)" "$(m A.sync.floor)" 1.5) |
| A at most 2 × its floor on 1 core | $(ratio "$(m A.sync.ours1)" "$(m A.sync.floor)") × (no sync: $(ratio "$(m A.nosync.ours1)" "$(m A.nosync.floor)") ×) | $(goal "$(m A.sync.ours1)" "$(m A.sync.floor)" 2) |
| B at most 1.5 × its floor on $cores cores | $(ratio "$(m B.sync.ours)" "$(m B.sync.floor)") × (no sync: $(ratio "$(m B.nosync.ours)" "$(m B.nosync.floor)") ×) | $(goal "$(m B.sync.ours)" "$(m B.sync.floor)" 1.5) |
| C2 at most 2 × its floor | $(ratio "$(m C2.sync.ours)" "$(m C2.sync.floor)") × (no sync: $(ratio "$(m C2.nosync.ours)" "$(m C2.nosync.floor)") ×) | $(goal "$(m C2.sync.ours)" "$(m C2.sync.floor)" 2) |
| C2 peak RSS at most 100 MiB | $(mib "$rss_c2") MiB | $(goal "$rss_c2" 102400 1) |
| C2 at most 64 group files open | $most_open | $(goal "$most_open" 64 1) |
| peak RSS at most 100 MiB on A, B and C | $(mib "$rss_a"), $(mib "$rss_b"), $(mib "$rss_c") MiB | $(goal "$(printf '%s\n' "$rss_a" "$rss_b" "$rss_c" | sort -n | tail -1)" 102400 1) |
TABLE
