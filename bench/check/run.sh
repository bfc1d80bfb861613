#!/usr/bin/env bash
# Measures kestrin-check on 10,000 images of 1,261,568 bytes against two floors:
#   check:  kestrin-check -r FOLDER          vs  read36 FOLDER (open, read 36 bytes, close)
#   repair: kestrin-check -r -o OUT FOLDER   vs  cp of the same files into OUT, then sync of each copy
# Usage: bench/check/run.sh [BUILD_DIR] [WORK_DIR]
# The images (about 12.6 GB) stay in WORK_DIR/images for the next run; the
# copies need as much again.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build/default}
work=${2:-/tmp/kestrin-bench}
count=${COUNT:-10000}
check_runs=${CHECK_RUNS:-20}
repair_runs=${REPAIR_RUNS:-3}

command -v hyperfine >/dev/null || { echo "hyperfine is missing: run scripts/setup.sh" >&2; exit 1; }
cmake --build "$build" --target kestrin-check kestrin_bench_read36 kestrin_bench_make_images >/dev/null

kc=$(realpath "$build/tools/kestrin-check/kestrin-check")
read36=$(realpath "$build/bench/check/kestrin_bench_read36")
images=$work/images
out=$work/out
mkdir -p "$work"

if [ "$(find "$images" -maxdepth 1 -name '*.xdf' 2>/dev/null | wc -l)" -ne "$count" ]; then
  rm -rf "$images"
  echo "Writing $count images into $images ..."
  "$build/bench/check/kestrin_bench_make_images" "$images" "$count"
  sync
fi

# Half the images are altered, so a good run exits with 1; anything else is a fault.
set +e
lines=$("$kc" -r "$images" | wc -l)
status=${PIPESTATUS[0]}
set -e
[ "$status" -eq 1 ] && [ "$lines" -eq "$count" ] || { echo "kestrin-check gave $status and $lines lines" >&2; exit 1; }

echo "== check: $count images"
# Without a shell; hyperfine sends both programs' output to /dev/null.
hyperfine --warmup 3 --runs "$check_runs" -N -i \
  --export-json "$work/check.json" \
  -n read36 "$read36 $images" \
  -n kestrin-check "$kc -r $images"

echo "== repair: $count images, every copy flushed to disk"
hyperfine --runs "$repair_runs" -i \
  --prepare "rm -rf $out && mkdir $out && sync" \
  --cleanup "rm -rf $out" \
  --export-json "$work/repair.json" \
  -n "cp + sync" "cp -t $out $images/*.xdf && sync $out/*.xdf" \
  -n "kestrin-check -o" "$kc -r -o $out $images"
