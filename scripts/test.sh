#!/usr/bin/env bash
# SPDX-FileCopyrightText: Copyright the Kestrin authors
# SPDX-License-Identifier: MIT
# Installs what is missing, then builds and runs every test twice: once in
# the release build and once under the address and undefined-behaviour
# sanitizers; then builds kestrin-check and its tests alone, without Qt, and
# once more under the thread sanitizer for its parallel run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
for preset in default sanitize check-only tsan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
