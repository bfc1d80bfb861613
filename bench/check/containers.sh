#!/usr/bin/env bash
# Measures kestrin-check on 10,000 images of one 2HD disk in each container,
# raw XDF, DIM and D88, with the same four headers in turn:
#   kestrin-check -r DIM_FOLDER and kestrin-check -r D88_FOLDER  vs  kestrin-check -r RAW_FOLDER
# Goal: a container costs at most 1.3 × a raw image.
# Usage: bench/check/containers.sh [BUILD_DIR] [WORK_DIR]
# The images keep their disk's length but only their first 32 KiB take room
# (about 1 GB in all); they stay in WORK_DIR/containers for the next run.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build/default}
work=${2:-/tmp/kestrin-bench}
count=${COUNT:-10000}
runs=${CHECK_RUNS:-20}

command -v hyperfine >/dev/null || { echo "hyperfine is missing: run scripts/setup.sh" >&2; exit 1; }
cmake --build "$build" --target kestrin-check kestrin_bench_make_containers >/dev/null

kc=$(realpath "$build/tools/kestrin-check/kestrin-check")
images=$work/containers
if [ "$(find "$images/d88" -maxdepth 1 -name '*.d88' 2>/dev/null | wc -l)" -ne "$count" ]; then
  rm -rf "$images"
  echo "Writing $count images of each container into $images ..."
  "$build/bench/check/kestrin_bench_make_containers" "$images" "$count"
  sync
fi

# Half the images are altered, so a good run exits with 1 and gives a line an image.
for kind in raw dim d88; do
  set +e
  lines=$("$kc" -r "$images/$kind" | grep -c -e '-ok' -e '-altered')
  status=${PIPESTATUS[0]}
  set -e
  [ "$status" -eq 1 ] && [ "$lines" -eq "$count" ] || { echo "$kind: kestrin-check gave $status and $lines verdicts" >&2; exit 1; }
done

echo "== check: $count images of each container"
hyperfine --warmup 3 --runs "$runs" -N -i \
  --export-json "$work/containers.json" \
  -n raw "$kc -r $images/raw" \
  -n dim "$kc -r $images/dim" \
  -n d88 "$kc -r $images/d88"
