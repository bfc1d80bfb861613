#!/usr/bin/env bash
# SPDX-FileCopyrightText: Copyright the Kestrin authors
# SPDX-License-Identifier: MIT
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
rounds=${ROUNDS:-30}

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

# In turns, the order rotated each round, so that the three meet the same load; medians.
echo "== check: $count images of each container, $rounds rounds"
python3 - "$kc" "$images" "$rounds" <<'PY'
import statistics, subprocess, sys, time
kc, images, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
kinds = ["raw", "dim", "d88"]
times = {kind: [] for kind in kinds}
def run(kind):
    start = time.perf_counter()
    subprocess.run([kc, "-r", f"{images}/{kind}"], stdout=subprocess.DEVNULL)
    return time.perf_counter() - start
for kind in kinds * 3:  # warm-up
    run(kind)
for r in range(rounds):
    order = kinds[r % 3:] + kinds[:r % 3]
    for kind in order:
        times[kind].append(run(kind))
raw = statistics.median(times["raw"])
for kind in kinds:
    t = sorted(times[kind])
    median = statistics.median(t)
    q1, q3 = t[len(t) // 4], t[(3 * len(t)) // 4]
    print(f"{kind}: median {median * 1e3:.1f} ms (quartiles {q1 * 1e3:.1f} to {q3 * 1e3:.1f}), "
          f"{median / raw:.2f} x raw")
PY
