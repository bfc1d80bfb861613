#!/usr/bin/env bash
# SPDX-FileCopyrightText: Copyright the Kestrin authors
# SPDX-License-Identifier: MIT
# Makes the packages twice from the same build, the second time later, and
# compares them byte for byte: every time in a package is the release's date
# (SOURCE_DATE_EPOCH, which the packages' CPack configuration sets when the
# environment does not), the documents are compressed without names or
# times, and nothing else may change from one run to the next.
#
# Usage: reproducible_test.sh CPACK BUILD_DIR WORK_DIR
# Exits 77, which CTest reports as skipped, when dpkg's tools are missing.
set -euo pipefail
cpack=$1 build_dir=$2 work=$3
for tool in dpkg-deb dpkg-shlibdeps cmp; do
    command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is missing (scripts/setup.sh installs it)"; exit 77; }
done
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

rm -rf "$work"
mkdir -p "$work"
for run in first second; do
    [ "$run" = second ] && sleep 1.1  # a later second, which a wall-clock time would show
    env -u SOURCE_DATE_EPOCH timeout 120 "$cpack" --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work/$run" \
        >"$work/$run.log" 2>&1 || { cat "$work/$run.log"; fail "cpack did not build the packages"; }
done
count=0
for deb in "$work"/first/*.deb; do
    name=${deb##*/}
    [ -f "$work/second/$name" ] || fail "the second run made no $name"
    if ! cmp -s "$deb" "$work/second/$name"; then
        mkdir -p "$work/contents"
        dpkg-deb -c "$deb" >"$work/contents/first"
        dpkg-deb -c "$work/second/$name" >"$work/contents/second"
        diff "$work/contents/first" "$work/contents/second" || true
        fail "$name differs between two runs"
    fi
    echo "$name: identical ($(stat -c %s "$deb") bytes)"
    count=$((count + 1))
done
[ "$count" -gt 0 ] || fail "cpack made no package"
echo "PASSED: $count packages, identical from run to run"
