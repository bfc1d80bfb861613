#!/usr/bin/env bash
# SPDX-FileCopyrightText: Copyright the Kestrin authors
# SPDX-License-Identifier: MIT
# Installs what is missing, builds Kestrin and starts it on the current display.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target kestrin
exec build/default/app/kestrin "$@"
