#!/usr/bin/env bash
# Installs the Debian packages Kestrin needs to build, run and test.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev
  fonts-ipafont-gothic librsvg2-bin
  xvfb xdotool x11-utils imagemagick python3
  hyperfine
  dpkg-dev file desktop-file-utils debootstrap
  lintian appstream shared-mime-info xdg-utils libfile-mimeinfo-perl libglib2.0-bin
  bash-completion man-db
  clang libclang-rt-14-dev valgrind
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
# Another installer may hold the package lock for a while (an unattended upgrade, a parallel build).
lock=(-o DPkg::Lock::Timeout=600)
"${sudo[@]}" apt-get "${lock[@]}" update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
