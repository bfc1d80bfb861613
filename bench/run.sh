#!/usr/bin/env bash
# SPDX-FileCopyrightText: Copyright the Kestrin authors
# SPDX-License-Identifier: MIT
# Builds and runs every benchmark and prints one results table: the figures
# inside one process (Google Benchmark), peak memory, and start-up from exec
# to the first finished paint on the offscreen platform and under Xvfb.
# Benchmarks measure; nothing here fails on a figure.
#
#   bench/run.sh            everything (needs about 5 GiB free beside the build)
#   RUNS=30 bench/run.sh    fewer start-up runs
#   KESTRIN_BENCH_DIR=/path bench/run.sh   image files elsewhere (a real disk, not tmpfs)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --test
cmake --preset default >/dev/null
cmake --build --preset default --target kestrin_bench kestrin_memory_probe kestrin_startup_probe \
  qt_minimal_startup qt_text_startup exec_to_paint >/dev/null

bin=build/default/bench
data=${KESTRIN_BENCH_DIR:-$PWD/build/bench-data}
runs=${RUNS:-100}
mkdir -p "$data"
export KESTRIN_BENCH_DIR=$data
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp/runtime-$(id -u)}
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  # Only what the benchmarks write: the folder may be one of the user's.
  rm -f "$data"/image-*.xdf "$data"/memory-probe-*.xdf "$data"/saved-kestrin.xdf "$data"/saved-floor.xdf \
    "$data"/.saved-floor.tmp "$data"/.kestrin-save-* 2>/dev/null || true
  rmdir "$data" 2>/dev/null || true
}
trap cleanup EXIT

echo "Free space where the images go:"
df -h "$data" | tail -1
free_kib=$(df -Pk "$data" | awk 'NR == 2 { print $4 }')
sizes=(1261568 104857600 1073741824)
filter=.
if [ "$free_kib" -lt $((5 * 1024 * 1024)) ]; then
  echo "Less than 5 GiB free: the 1 GiB figures are left out."
  sizes=(1261568 104857600)
  filter=-/1073741824
fi
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

log=build/default/bench/results.log
echo "In-process figures (full output in $log)..."
"$bin/kestrin_bench" --benchmark_filter="$filter" >"$log" 2>&1
rows=$(grep '^| ' "$log" | grep -v '^| Figure' || true)

echo "Peak memory..."
for size in "${sizes[@]}"; do
  rows+=$'\n'$("$bin/kestrin_memory_probe" "$size" "$data")
done

echo "Start-up, offscreen..."
startup() {
  "$bin/exec_to_paint" "$runs" "$1" "$bin/kestrin_startup_probe" "$bin/qt_minimal_startup" "empty Qt window" "≤ 1.2×"
  "$bin/exec_to_paint" "$runs" "$1" "$bin/kestrin_startup_probe" "$bin/qt_text_startup" \
    "Qt window drawing the 4 lines" "≤ 1.1×" | head -1
}
rows+=$'\n'$(QT_QPA_PLATFORM=offscreen startup offscreen)

if command -v Xvfb >/dev/null; then
  display=90
  while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
  echo "Start-up, Xvfb :$display..."
  rows+=$'\n'$(DISPLAY=":$display" QT_QPA_PLATFORM=xcb startup "Xvfb")
  kill "$xvfb_pid" && wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
fi

source=$(findmnt -no SOURCE -T "$data" | sed 's|\[.*||')
parent=$(lsblk -no PKNAME "$source" 2>/dev/null | head -1 || true)
block=${parent:-$(basename "$source")}
disk="$block, rotational=$(cat "/sys/block/$block/queue/rotational" 2>/dev/null || echo '?')"
model=$(lsblk -dno MODEL "/dev/$block" 2>/dev/null | sed 's/ *$//' || true)
[ -n "$model" ] && disk+=", $model"
[ "$(cat "/sys/block/$block/device/vendor" 2>/dev/null)" = 0x1af4 ] && disk+=", virtio block device of a virtual machine"

cat <<EOF

Machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), \
$(awk '/MemTotal/ { printf "%.0f GiB RAM", $2 / 1048576 }' /proc/meminfo), disk ${disk:-unknown} \
($(findmnt -no FSTYPE -T "$data")), Linux $(uname -r), Qt $(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || echo '?'); \
load average $load_before before, $(cut -d' ' -f1-3 /proc/loadavg) after.
Times are medians; each figure's floor ran in turns with it in the same run.

| Figure | Kestrin | Floor | Ratio | Goal |
|---|---|---|---|---|
$rows
EOF
