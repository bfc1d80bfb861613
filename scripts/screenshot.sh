#!/usr/bin/env bash
# SPDX-FileCopyrightText: Copyright the Kestrin authors
# SPDX-License-Identifier: MIT
# Makes the README's screenshot, docs/screenshot.png, from the real program:
# starts Kestrin under Xvfb, opens a sample image through the menu and the
# open dialog with the keyboard, closes the verdict box and captures the window.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/xvfb.sh
source scripts/xvfb.sh

scripts/setup.sh --test
cmake --preset default >/dev/null
cmake --build --preset default --target kestrin
program=$PWD/build/default/app/kestrin
out=$PWD/docs/screenshot.png

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# A whole 2HD image (1232 sectors of 1024 bytes) whose boot sector carries an
# intact version-2 header: the reference header with the version text "2.00".
sample=$work/GAME01.XDF
{
    printf '\x60\x1cHudson soft 2.00'
    printf '\x04\x00\x01\x02\x00\x01\x00\xc0\x04\xd0\xfe\x02'
    printf '\x4f\xfa\xff\xe0\x43\xfa'
} >"$sample"
truncate -s $((1232 * 1024)) "$sample"

start_xvfb "$work" || { echo "Xvfb did not start" >&2; exit 1; }
DISPLAY=$xvfb_display
export DISPLAY

# Waits for a visible window whose whole title is $1 and prints its id.
wait_window() {
    local id
    for _ in $(seq 100); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)
        [ -n "$id" ] && { echo "$id"; return; }
        sleep 0.1
    done
    echo "no window titled \"$1\" appeared" >&2
    return 1
}
# A visible window that was not there when the main window appeared: a menu,
# a dialog, a box.
visible() { xdotool search --onlyvisible --name '' 2>/dev/null | sort || true; }
others() { comm -13 <(echo "$baseline") <(visible) | head -n 1; }
wait_other() {
    local id
    for _ in $(seq 100); do
        id=$(others)
        [ -n "$id" ] && { echo "$id"; return; }
        sleep 0.1
    done
    echo "no $1 appeared" >&2
    return 1
}
wait_no_other() {
    for _ in $(seq 100); do
        [ -z "$(others)" ] && return
        sleep 0.1
    done
    echo "the $1 did not close" >&2
    return 1
}

# A home of its own, so that the dialog starts from no remembered folder and
# the user's settings stay untouched.
mkdir -m 700 "$work/home" "$work/runtime"
HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/runtime LANG=C.UTF-8 \
    "$program" >"$work/kestrin.log" 2>&1 &
pids+=($!)
version=$(sed -n 's/^project(Kestrin VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
title="Kestrin Ver ${version//./\\.}"
main=$(wait_window "$title")
baseline=$(visible)

xdotool windowfocus --sync "$main"
xdotool key alt+f
wait_other "menu" >/dev/null
xdotool key o
dialog=$(wait_other "open dialog")
xdotool windowfocus --sync "$dialog"
sleep 0.5  # the dialog fills its folder view before it takes typing
xdotool type --delay 20 "$sample"
xdotool key Return

box=$(wait_window 'Kestrin メッセージ')
xdotool windowfocus --sync "$box"
xdotool key Return
wait_no_other "verdict box"
wait_window "$title : GAME01\\.XDF" >/dev/null
sleep 0.5  # the repaint after the box

mkdir -p "$(dirname "$out")"
import -window "$main" -strip -define png:exclude-chunks=date,time "$out"
echo "wrote $out ($(identify -format '%w x %h' "$out"))"
