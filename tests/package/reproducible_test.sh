#!/usr/bin/env bash
# SPDX-FileCopyrightText: Copyright the Kestrin authors
# SPDX-License-Identifier: MIT
# Builds the project twice from its sources, in two folders of different
# names, with SOURCE_DATE_EPOCH neither in the build's environment nor in
# cpack's, makes the packages of each build and compares them byte for byte:
# the packages' times default to the release's date (the changelog's newest
# entry), the compiler records no folder, the documents are compressed without
# names or times, and nothing else may change from one build to the next.
# The first build's packages stay in WORK_DIR/one/packages for the package test.
#
# Usage: reproducible_test.sh CMAKE CPACK SOURCE_DIR WORK_DIR CMAKE_ARGUMENT...
#   CMAKE_ARGUMENT: how the build under test was configured (generator, compiler, type, options).
# Exits 77, which CTest reports as skipped, when dpkg's tools are missing.
set -euo pipefail
cmake=$1 cpack=$2 source_dir=$3 work=$4
shift 4
for tool in dpkg-deb dpkg-shlibdeps cmp; do
    command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is missing (scripts/setup.sh installs it)"; exit 77; }
done
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# A maintainer of the test's own: no package made here is given to anyone.
maintainer="Kestrin package test <package-test@kestrin.invalid>"
rm -rf "$work"
mkdir -p "$work"
for build in one second-build; do
    dir=$work/$build
    {
        env -u SOURCE_DATE_EPOCH "$cmake" -S "$source_dir" -B "$dir" "$@" -DBUILD_TESTING=OFF \
            -DKESTRIN_BUILD_BENCHMARKS=OFF "-DKESTRIN_PACKAGE_MAINTAINER=$maintainer" &&
            env -u SOURCE_DATE_EPOCH "$cmake" --build "$dir" &&
            env -u SOURCE_DATE_EPOCH "$cpack" --config "$dir/CPackConfig.cmake" -G DEB -B "$dir/packages"
    } >"$work/$build.log" 2>&1 || { tail -n 30 "$work/$build.log"; fail "the build in $dir made no packages"; }
done
count=0
for deb in "$work"/one/packages/*.deb; do
    name=${deb##*/}
    other=$work/second-build/packages/$name
    [ -f "$other" ] || fail "the second build made no $name"
    if ! cmp -s "$deb" "$other"; then
        mkdir -p "$work/contents"
        dpkg-deb -c "$deb" >"$work/contents/one"
        dpkg-deb -c "$other" >"$work/contents/second-build"
        diff "$work/contents/one" "$work/contents/second-build" || true
        fail "$name differs between two builds"
    fi
    echo "$name: identical ($(stat -c %s "$deb") bytes)"
    count=$((count + 1))
done
[ "$count" -gt 0 ] || fail "cpack made no package"
echo "PASSED: $count packages, identical from two builds in two folders"
