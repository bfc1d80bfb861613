#!/usr/bin/env bash
# SPDX-FileCopyrightText: Copyright the Kestrin authors
# SPDX-License-Identifier: MIT
# Installs what building and running need, builds Kestrin and kestrin-check
# and starts Kestrin on the current display.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --run
cmake --preset default >/dev/null
cmake --build --preset default --target kestrin kestrin-check
# Qt alone would abort with a hint to reinstall; say what is missing instead.
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<TEXT
Kestrin is a window and needs a display: run this from a desktop session,
or give it a virtual one with xvfb-run (package xvfb): xvfb-run scripts/run.sh
Without a display, kestrin-check checks and repairs images from the terminal:
  $PWD/build/default/tools/kestrin-check/kestrin-check --help
TEXT
  exit 1
fi
exec build/default/app/kestrin "$@"
