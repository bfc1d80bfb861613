#!/usr/bin/env bash
# SPDX-FileCopyrightText: Copyright the Kestrin authors
# SPDX-License-Identifier: MIT
# Measures kestrin-check against its floors, every figure in turns with its
# floors in one run (medians; ratios, since the machine may be shared):
#   check:  kestrin-check -r with -j 1, -j 4 and the default, over 10^3 to 10^6
#           images of 1,261,568 bytes in nested folders, warm and from a cold
#           cache, against the serial C floor (walk, open, read 36 bytes,
#           close, print the same line), against the parallel floor (the same
#           work in as many threads as the run may use, and in 64 threads, taking
#           folders from one queue), against `find | xargs -P` running head and
#           fd -X head where fd is installed, and against `file -b`
#   empty:  kestrin-check -r over an empty folder against the serial floor
#   json:   --json against the text lines, -j 1 and the default
#   repair: kestrin-check -r -o OUT against cp of the same files and a sync of
#           each copy, for 1,000 images and for one image of 1 GiB, with peak memory
# Usage: bench/check/run.sh [BUILD_DIR] [WORK_DIR]
#   COUNTS="1000 10000"   the tree sizes (default 1000 10000 100000 1000000)
#   SPARSE_FROM=100000    from this size on the images are sparse: full length,
#                         one block each (10^6 real images would take 1.26 TB)
#   COLD=0                warm figures only
#   FILE=0                file -b left out (it takes about 3 ms an image)
# The trees stay in WORK_DIR for the next run (10^4 real images take 12.6 GB).
# Cold figures need root, to write /proc/sys/vm/drop_caches.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build/default}
work=${2:-/tmp/kestrin-bench}
counts=${COUNTS:-1000 10000 100000 1000000}
sparse_from=${SPARSE_FROM:-100000}
cold=${COLD:-1}
with_file=${FILE:-1}

cmake --build "$build" --target kestrin-check kestrin_bench_floor kestrin_bench_parallel_floor kestrin_bench_make_images kestrin_bench_batch >/dev/null
kc=$(realpath "$build/tools/kestrin-check/kestrin-check")
floor=$(realpath "$build/bench/check/kestrin_bench_floor")
pfloor=$(realpath "$build/bench/check/kestrin_bench_parallel_floor")
make=$(realpath "$build/bench/check/kestrin_bench_make_images")
batch=$(realpath "$build/bench/check/kestrin_bench_batch")
mkdir -p "$work"
work=$(realpath "$work")
jobs=$(nproc)
default_jobs=$((jobs < 16 ? jobs : 16))

if [ "$cold" = 1 ] && ! (sync && echo 3 >/proc/sys/vm/drop_caches) 2>/dev/null; then
  echo "Cannot drop the caches here (needs root): warm figures only." >&2
  cold=0
fi

# Rounds of each figure by size; file -b takes about 3 ms an image, so it runs
# in the first rounds only on the large trees.
rounds() { case $1 in 1000) echo 20 ;; 10000) echo 10 ;; 100000) echo 5 ;; *) echo 3 ;; esac; }
cold_rounds() { case $1 in 1000) echo 10 ;; 10000) echo 5 ;; *) echo 3 ;; esac; }
file_rounds() { case $1 in 1000) echo 0 ;; 10000) echo 3 ;; *) echo 1 ;; esac; }

# The tree of n images, made if missing; kind real or sparse, by size unless given.
tree_of() {
  local n=$1 kind=${2:-real}
  [ $# -eq 1 ] && [ "$n" -ge "$sparse_from" ] && kind=sparse
  local tree=$work/images-$n-$kind
  if [ ! -e "$tree/.complete" ]; then
    rm -rf "$tree"
    echo "Writing $n $kind images into $tree ..." >&2
    "$make" "$tree" "$n" $([ $kind = sparse ] && echo --sparse)
    sync
    touch "$tree/.complete"
  fi
  echo "$tree"
}

# The floors must say what kestrin-check says (in Japanese, the window's texts); only the order differs.
same_lines() {
  local tree=$1
  if ! cmp -s <("$floor" "$tree" | LC_ALL=C sort) <(LANGUAGE= LC_ALL=ja_JP.UTF-8 "$kc" -j 1 -r "$tree") ||
     ! cmp -s <("$pfloor" "$jobs" "$tree" | LC_ALL=C sort) <(LANGUAGE= LC_ALL=ja_JP.UTF-8 "$kc" -j 1 -r "$tree"); then
    echo "the floors and kestrin-check disagree on $tree" >&2
    exit 1
  fi
}
fd=$(command -v fdfind || command -v fd || true)

# From the results (name, median, q1, q3, user, system, peak KiB, runs): a median, a ratio of medians, a peak.
ms() { awk -F'\t' -v n="$2" '$1 == n { printf "%.1f ms", $2 }' "$1"; }
ratio() { awk -F'\t' -v a="$2" -v b="$3" '$1 == a { x = $2 } $1 == b { y = $2 } END { printf "%.2f×", x / y }' "$1"; }
peak() { awk -F'\t' -v n="$2" '$1 == n { printf "%.1f MiB", $7 / 1024 }' "$1"; }

rows=()
other_rows=()
check_rows() {
  local n=$1 tree=$2 when=$3 results=$4
  local kind; kind=$(basename "$tree" | sed 's/.*-//')
  local label="Check, $n $kind images, $when"
  for run in j1 j4 default; do
    local what goal=–
    case $run in
      j1) what="-j 1"; goal="≤ 1.1× serial" ;;
      j4) what="-j 4" ;;
      default) what="default (-j $default_jobs)"; [ "$n" -ge 10000 ] && goal="≤ 1.2× parallel" ;;
    esac
    local against_file=–
    grep -q "^file"$'\t' "$results" && against_file="$(ratio "$results" "$run" file) of $(ms "$results" file)"
    rows+=("| $label, $what | $(ms "$results" $run) | $(ratio "$results" $run pfloor) | $(ratio "$results" $run pfloor64) | $(ratio "$results" $run floor) | $against_file | $goal |")
  done
  for peer in pfloor pfloor64 xargs fd; do
    grep -q "^$peer"$'\t' "$results" || continue
    rows+=("| $label, $peer | $(ms "$results" $peer) | $(ratio "$results" $peer pfloor) | $(ratio "$results" $peer pfloor64) | $(ratio "$results" $peer floor) | – | – |")
  done
}

for n in $counts; do
  tree=$(tree_of "$n")
  same_lines "$tree"
  commands=$work/check-$n.commands
  {
    printf 'floor\t0\t%s\t%s\n' "$floor" "$tree"
    printf 'pfloor\t0\t%s\t%s\t%s\n' "$pfloor" "$jobs" "$tree"
    printf 'pfloor64\t0\t%s\t64\t%s\n' "$pfloor" "$tree"
    printf 'xargs\t0\tsh\t-c\tfind "$0" -iname "*.xdf" -type f -print0 | xargs -0 -P "$1" -n 256 head -qc 36 >/dev/null\t%s\t%s\n' "$tree" "$jobs"
    [ -n "$fd" ] && printf 'fd\t0\tsh\t-c\t"$1" -u -t f -e xdf . "$0" -X head -qc 36 >/dev/null\t%s\t%s\n' "$tree" "$fd"
    [ "$with_file" = 1 ] && printf 'file\t%s\tsh\t-c\tfind "$0" -name "*.xdf" -type f -print0 | xargs -0 file -b\t%s\n' "$(file_rounds "$n")" "$tree"
    printf 'j1\t0\t%s\t-j\t1\t-r\t%s\n' "$kc" "$tree"
    printf 'j4\t0\t%s\t-j\t4\t-r\t%s\n' "$kc" "$tree"
    printf 'default\t0\t%s\t-r\t%s\n' "$kc" "$tree"
  } >"$commands"
  echo "== check, $n images, warm" >&2
  "$batch" "$(rounds "$n")" <"$commands" | tee "$work/warm-$n.tsv" >&2
  check_rows "$n" "$tree" warm "$work/warm-$n.tsv"
  if [ "$cold" = 1 ]; then
    echo "== check, $n images, cold" >&2
    "$batch" "$(cold_rounds "$n")" --cold <"$commands" | tee "$work/cold-$n.tsv" >&2
    check_rows "$n" "$tree" cold "$work/cold-$n.tsv"
  fi
done

# An empty folder: what a run costs before its first path.
empty=$work/empty
mkdir -p "$empty"
commands=$work/empty.commands
{
  printf 'floor\t0\t%s\t%s\n' "$floor" "$empty"
  printf 'default\t0\t%s\t-r\t%s\n' "$kc" "$empty"
} >"$commands"
echo "== an empty folder" >&2
"$batch" 50 <"$commands" | tee "$work/empty.tsv" >&2
other_rows+=("| Check, an empty folder, default | $(ms "$work/empty.tsv" default) | $(ms "$work/empty.tsv" floor) (serial floor) | $(ratio "$work/empty.tsv" default floor) | ≤ 1.2× |")

# --json against the text lines, on the largest tree of at most 10^5 images.
json_n=
for n in $counts; do [ "$n" -le 100000 ] && json_n=$n; done
if [ -n "$json_n" ]; then
  tree=$(tree_of "$json_n")
  commands=$work/json.commands
  {
    printf 'text-j1\t0\t%s\t-j\t1\t-r\t%s\n' "$kc" "$tree"
    printf 'json-j1\t0\t%s\t-j\t1\t--json\t-r\t%s\n' "$kc" "$tree"
    printf 'text\t0\t%s\t-r\t%s\n' "$kc" "$tree"
    printf 'json\t0\t%s\t--json\t-r\t%s\n' "$kc" "$tree"
  } >"$commands"
  echo "== --json, $json_n images, warm" >&2
  "$batch" "$(rounds "$json_n")" <"$commands" | tee "$work/json.tsv" >&2
  other_rows+=("| --json, $json_n images, warm, -j 1 | $(ms "$work/json.tsv" json-j1) | $(ms "$work/json.tsv" text-j1) (text lines) | $(ratio "$work/json.tsv" json-j1 text-j1) | ≤ 1.1× |")
  other_rows+=("| --json, $json_n images, warm, default | $(ms "$work/json.tsv" json) | $(ms "$work/json.tsv" text) (text lines) | $(ratio "$work/json.tsv" json text) | ≤ 1.1× |")
fi

# Repair: 1,000 real images, and one real image of 1 GiB.
out=$work/out
repair_rows() {
  local label=$1 results=$2
  for run in j1 default; do
    local what="-j 1"
    [ $run = default ] && what="default (-j $default_jobs)"
    other_rows+=("| $label, $what | $(ms "$results" $run), peak $(peak "$results" $run) | $(ms "$results" cp), peak $(peak "$results" cp) (cp + sync of each copy) | $(ratio "$results" $run cp) | ≤ 1.0× |")
  done
}
tree=$(tree_of 1000 real)
commands=$work/repair.commands
{
  printf 'cp\t0\tsh\t-c\tcp -R "$0/." "$1" && find "$1" -type f -exec sync -- {} +\t%s\t%s\n' "$tree" "$out"
  printf 'j1\t0\t%s\t-j\t1\t-r\t-o\t%s\t%s\n' "$kc" "$out" "$tree"
  printf 'default\t0\t%s\t-r\t-o\t%s\t%s\n' "$kc" "$out" "$tree"
} >"$commands"
echo "== repair, 1000 images" >&2
"$batch" 5 --before "rm -rf '$out' && mkdir '$out' && sync" <"$commands" | tee "$work/repair.tsv" >&2
repair_rows "Repair, 1000 real images" "$work/repair.tsv"

big=$work/big/image.xdf
if [ ! -e "$work/big/.complete" ]; then
  mkdir -p "$work/big"
  head -c 1073741824 /dev/urandom >"$big"
  "$make" "$work/big/header" 1
  dd if="$(find "$work/big/header" -name '*.xdf')" of="$big" bs=36 count=1 conv=notrunc status=none
  rm -rf "$work/big/header"
  sync
  touch "$work/big/.complete"
fi
commands=$work/repair-big.commands
{
  printf 'cp\t0\tsh\t-c\tcp "$0" "$1" && sync "$1/image.xdf"\t%s\t%s\n' "$big" "$out"
  printf 'j1\t0\t%s\t-j\t1\t-o\t%s\t%s\n' "$kc" "$out" "$big"
  printf 'default\t0\t%s\t-o\t%s\t%s\n' "$kc" "$out" "$big"
} >"$commands"
echo "== repair, one image of 1 GiB" >&2
"$batch" 5 --before "rm -rf '$out' && mkdir '$out' && sync" <"$commands" | tee "$work/repair-big.tsv" >&2
repair_rows "Repair, one real image of 1 GiB" "$work/repair-big.tsv"
rm -rf "$out"

source=$(findmnt -no SOURCE -T "$work" | sed 's|\[.*||')
parent=$(lsblk -no PKNAME "$source" 2>/dev/null | head -1 || true)
block=${parent:-$(basename "$source")}
cat <<EOF

Machine: $jobs CPUs online, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), \
$(awk '/MemTotal/ { printf "%.0f GiB RAM", $2 / 1048576 }' /proc/meminfo), disk $block \
(rotational=$(cat "/sys/block/$block/queue/rotational" 2>/dev/null || echo '?'), $(findmnt -no FSTYPE -T "$work")), \
Linux $(uname -r); load average $(cut -d' ' -f1-3 /proc/loadavg) at the end.
Medians of runs in turns; cold runs each start after sync and drop_caches.

Ratios of medians: against the parallel floor in $jobs threads (the processors
this run may use), in 64 threads, and against the serial floor.

| Figure | Median | ÷ parallel floor | ÷ parallel floor, 64 threads | ÷ serial floor | Against file -b | Goal |
|---|---|---|---|---|---|---|
EOF
printf '%s\n' "${rows[@]}"
printf '\n| Figure | kestrin-check | Against | Ratio | Goal |\n|---|---|---|---|---|\n'
printf '%s\n' "${other_rows[@]}"
