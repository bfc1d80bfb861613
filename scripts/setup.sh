#!/usr/bin/env bash
# SPDX-FileCopyrightText: Copyright the Kestrin authors
# SPDX-License-Identifier: MIT
# Installs the Debian packages Kestrin needs, the one list of them.
#
#     scripts/setup.sh --run    what builds and runs kestrin and kestrin-check
#     scripts/setup.sh --test   that and what the tests, packages and benchmarks need
#     scripts/setup.sh --list-run, --list-test   print the list, one per line
#
# Every name exists on Debian 12 and 13 alike (no compiler or Qt version in a
# name). llvm brings llvm-symbolizer, without which clang's sanitizers report
# leaks without function names, and no suppression can name the function.
set -euo pipefail

run_packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libgl-dev libfontconfig-dev gettext librsvg2-bin
  fonts-ipafont-gothic qt6-translations-l10n
)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  xvfb xdotool x11-utils imagemagick python3
  hyperfine
  time
  dpkg-dev file desktop-file-utils debootstrap
  lintian appstream shared-mime-info xdg-utils libfile-mimeinfo-perl libglib2.0-bin
  bash-completion man-db
  clang libclang-rt-dev llvm valgrind
  fuse3 libfuse3-dev
  locales
  qt6-gtk-platformtheme qt6-xdgdesktopportal-platformtheme xdg-desktop-portal xdg-desktop-portal-gtk
  qt6-wayland weston openbox xclip dbus at-spi2-core python3-gi gir1.2-atspi-2.0
)

case ${1:-} in
  --run) packages=("${run_packages[@]}") ;;
  --test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  --list-run) printf '%s\n' "${run_packages[@]}"; exit ;;
  --list-test) printf '%s\n' "${run_packages[@]}" "${test_packages[@]}"; exit ;;
  *) echo "usage: $0 --run | --test | --list-run | --list-test" >&2; exit 64 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
if [ ${#missing[@]} -gt 0 ]; then
echo "Installing: ${missing[*]}"
# Another installer may hold the package lock for a while (an unattended upgrade, a parallel build).
lock=(-o DPkg::Lock::Timeout=600)
"${sudo[@]}" apt-get "${lock[@]}" update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi

# The English and Japanese sessions the end-to-end tests start.
if [ "$1" = --test ]; then
  for locale in en_US.UTF-8 ja_JP.UTF-8; do
    if ! locale -a | grep -qix "${locale/UTF-8/utf8}"; then
      "${sudo[@]}" sed -i "s/^# *\(${locale} UTF-8\)/\1/" /etc/locale.gen
      "${sudo[@]}" locale-gen
    fi
  done
fi
