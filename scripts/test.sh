#!/usr/bin/env bash
# SPDX-FileCopyrightText: Copyright the Kestrin authors
# SPDX-License-Identifier: MIT
# Installs what is missing, then builds and runs every test twice: once in
# the release build and once under the address and undefined-behaviour
# sanitizers; then builds kestrin-check and its tests alone, without Qt, and
# once more under the thread sanitizer for its parallel run. Every stage runs
# even when one before it failed; the end says which failed. As many tests run
# at once as this process may use processors (taskset and cgroups included),
# or CTEST_PARALLEL_LEVEL. CXX=clang++ builds with clang instead of the system's c++.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

scripts/setup.sh --test || { echo "set-up failed: scripts/setup.sh --test" >&2; exit 1; }
jobs=${CTEST_PARALLEL_LEVEL:-$(nproc)}
failed=()
for preset in default sanitize check-only tsan; do
  echo "== $preset"
  if ! cmake --preset "$preset" >/dev/null; then
    failed+=("$preset (configure)")
  elif ! cmake --build --preset "$preset"; then
    failed+=("$preset (build)")
  elif ! ctest --preset "$preset" --parallel "$jobs"; then
    failed+=("$preset (tests)")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED stages: ${failed[*]}" >&2
  exit 1
fi
echo "PASSED: default, sanitize, check-only and tsan"
