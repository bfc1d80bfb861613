#!/usr/bin/env bash
# SPDX-FileCopyrightText: Copyright the Kestrin authors
# SPDX-License-Identifier: MIT
# Builds the libFuzzer target with clang, writes its seed corpus and fuzzes
# for a bounded time. A crash or a broken invariant fails with the input kept
# in BUILD_DIR/artifacts.
#
#     scripts/fuzz.sh [SECONDS [BUILD_DIR]]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
build=${2:-build/fuzz}

if ! command -v clang++ >/dev/null; then
  echo "clang++ is missing: scripts/setup.sh installs it" >&2
  exit 77
fi
cmake -S tests/fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build"

rm -rf "$build/seeds" "$build/artifacts"
mkdir -p "$build/seeds" "$build/corpus" "$build/artifacts"
"$build/kestrin_fuzz_seeds" "$build/seeds"
# Each input is written to a temporary file: in memory, where there is room, it is twenty times faster.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
# The corpus grows from run to run in the build folder; the seeds are written afresh.
exec "$build/kestrin_fuzz" -max_total_time="$seconds" -max_len=36864 -timeout=10 -rss_limit_mb=2048 \
  -error_exitcode=1 -timeout_exitcode=1 -print_final_stats=1 -artifact_prefix="$build/artifacts/" "$build/corpus" "$build/seeds"
