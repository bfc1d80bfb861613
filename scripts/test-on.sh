#!/usr/bin/env bash
# SPDX-FileCopyrightText: Copyright the Kestrin authors
# SPDX-License-Identifier: MIT
# Runs the test command on a fresh Debian release, as a new user would meet it:
# makes a bare root of RELEASE with mmdebstrap, clones this repository's
# checked-out commit into it (what is not committed is not tested) and runs
# scripts/test.sh there, which installs what it needs itself. CXX=clang++
# builds with clang; CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL are
# passed on. Needs root (for chroot and mounts), mmdebstrap and git.
#
#     scripts/test-on.sh RELEASE        e.g. bookworm, trixie
#
# The root and the log are made below ${TMPDIR:-/var/tmp}; the root is removed
# at the end unless KEEP_ROOT=1. MIRROR names another Debian mirror.
set -euo pipefail
release=${1:?usage: scripts/test-on.sh RELEASE}
repo=$(cd "$(dirname "$0")/.." && pwd)
mirror=${MIRROR:-http://deb.debian.org/debian}

[ "$(id -u)" -eq 0 ] || { echo "test-on.sh needs root, for chroot and mounts" >&2; exit 1; }
for tool in mmdebstrap git unshare chroot; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/var/tmp}/kestrin-on-$release-XXXXXX")
root=$work/root
log=$work/test.log
cleanup() {
  [ "${KEEP_ROOT:-0}" = 1 ] && { echo "kept $root"; return; }
  # Mounts live in the namespace of the run only; refuse to remove what still has one.
  if awk -v r="$root/" 'index($2 "/", r) == 1 { found = 1 } END { exit !found }' /proc/self/mounts; then
    echo "something is still mounted below $root; leaving it" >&2
    return
  fi
  rm -rf "$root"
}
trap cleanup EXIT

start=$(date +%s)
echo "== making a $release root in $root"
mmdebstrap --variant=minbase --include=ca-certificates "$release" "$root" "$mirror" >"$work/mmdebstrap.log" 2>&1 ||
  { tail -n 20 "$work/mmdebstrap.log"; echo "mmdebstrap could not make a $release root" >&2; exit 1; }
git clone -q --no-local "$repo" "$root/root/kestrin"
echo "== $(git -C "$root/root/kestrin" log -1 --format='%h %s')"

echo "== scripts/test.sh in the $release root${CXX:+ with CXX=$CXX}, log in $log"
status=0
# A mount namespace of its own: the mounts end with the run, whatever stops it.
passed=()
for name in CXX CMAKE_BUILD_PARALLEL_LEVEL CTEST_PARALLEL_LEVEL; do
  [ -n "${!name:-}" ] && passed+=("$name=${!name}")
done
unshare --mount --propagation private bash -s "$root" "${passed[@]}" >"$log" 2>&1 <<'RUN' || status=$?
set -eu
root=$1
shift
mount -t proc proc "$root/proc"
mount -t sysfs sys "$root/sys"
mount --bind /dev "$root/dev"
mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
mount -t tmpfs shm "$root/dev/shm"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
exec chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  HOME=/root LANG=C.UTF-8 TERM=dumb "$@" /root/kestrin/scripts/test.sh
RUN
seconds=$(($(date +%s) - start))

# Each preset's ctest summary, e.g. "100% tests passed, 0 tests failed out of 520".
grep -E '^== |tests passed|^FAILED|^PASSED' "$log" || true
printf '%s: %s in %d min %d s (log: %s)\n' "$release${CXX:+ CXX=$CXX}" \
  "$([ "$status" -eq 0 ] && echo passed || echo "FAILED (exit $status)")" $((seconds / 60)) $((seconds % 60)) "$log"
exit "$status"
