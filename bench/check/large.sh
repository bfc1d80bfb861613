#!/usr/bin/env bash
# SPDX-FileCopyrightText: Copyright the Kestrin authors
# SPDX-License-Identifier: MIT
# Measures kestrin-check's repair of one large image (1 GiB by default) on the
# file system of WORK_DIR:
#   memory: peak resident memory of the repair, beside that of a check of the same image
#   time:   kestrin-check -o OUT IMAGE   vs  cp IMAGE OUT/ then sync of the copy
# and says what the file system offers for copies (a reflink clone, a copy
# inside the kernel). Usage: bench/check/large.sh [BUILD_DIR] [WORK_DIR]
# The image (SIZE_MIB of pseudo-random bytes) stays in WORK_DIR for the next run.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build/default}
work=${2:-/tmp/kestrin-bench-large}
size_mib=${SIZE_MIB:-1024}
runs=${RUNS:-5}

command -v hyperfine >/dev/null || { echo "hyperfine is missing: run scripts/setup.sh --test" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time is missing: run scripts/setup.sh --test" >&2; exit 1; }
cmake --build "$build" --target kestrin-check >/dev/null
kc=$(realpath "$build/tools/kestrin-check/kestrin-check")
image=$work/large.xdf
out=$work/out
mkdir -p "$work"

if [ "$(stat -c %s "$image" 2>/dev/null || echo 0)" -ne $((size_mib << 20)) ]; then
  echo "Writing a $size_mib MiB image into $image ..."
  python3 - "$image" "$size_mib" <<'EOF'
import os, random, sys
path, mib = sys.argv[1], int(sys.argv[2])
header = bytes.fromhex("601c") + b"Hudson soft 1.00" + bytes.fromhex("04000102000100c004d0fe024ffaffe043fa")
random.seed(5)
block = random.randbytes(1 << 20)
with open(path, "wb") as f:
    f.write(header + block[len(header):])
    for i in range(1, mib):
        f.write(block[i % 251:] + block[:i % 251])
EOF
  sync
fi

# Peak resident memory of a program, in KiB, as GNU time reads it from the kernel.
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

fs_type=$(findmnt -n -o FSTYPE -T "$work")
rm -rf "$out" && mkdir "$out"
if cp --reflink=always "$image" "$out/probe" 2>/dev/null; then reflink=yes; else reflink=no; fi
rm -rf "$out" && mkdir "$out"
kernel_copy=$(python3 -c 'import os, sys
src = os.open(sys.argv[1], os.O_RDONLY); dst = os.open(sys.argv[2], os.O_WRONLY | os.O_CREAT, 0o644)
try:
    print("yes" if os.copy_file_range(src, dst, 1 << 20) > 0 else "no")
except OSError as e:
    print("no (%s)" % e.strerror)' "$image" "$out/probe")
rm -rf "$out"

echo "== file system of $work: $fs_type; reflink clone: $reflink; copy inside the kernel: $kernel_copy"
echo "== peak memory, $size_mib MiB image"
mkdir "$out"
check_kib=$(peak "$kc" "$image")
repair_kib=$(peak "$kc" -o "$out" "$image")
rm -rf "$out"
echo "check:  $check_kib KiB"
echo "repair: $repair_kib KiB (the repair's own: $((repair_kib - check_kib)) KiB)"

echo "== repair time, $size_mib MiB image, the copy flushed to disk"
hyperfine --runs "$runs" \
  --prepare "rm -rf $out && mkdir $out && sync" \
  --cleanup "rm -rf $out" \
  --export-json "$work/large.json" \
  -n "cp + sync" "cp $image $out/ && sync $out/large.xdf" \
  -n "kestrin-check -o" "$kc -o $out $image"
