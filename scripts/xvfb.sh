# SPDX-FileCopyrightText: Copyright the Kestrin authors
# SPDX-License-Identifier: MIT
# Sourced by the scripts that need an X server of their own.
#
# start_xvfb WORK: starts Xvfb on a free display, adds its pid to the caller's
# pids array and sets xvfb_display to ":N". Returns 1, with Xvfb's log on
# stderr, when the server does not come up within ten seconds.
start_xvfb() {
    local work=$1
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/xvfb-display" 2>"$work/xvfb.log" &
    pids+=($!)
    for _ in $(seq 50); do
        [ -s "$work/xvfb-display" ] && break
        sleep 0.2
    done
    [ -s "$work/xvfb-display" ] || { cat "$work/xvfb.log" >&2; return 1; }
    xvfb_display=":$(cat "$work/xvfb-display")"
}
