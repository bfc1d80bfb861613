#!/usr/bin/env bash
# SPDX-FileCopyrightText: Copyright the Kestrin authors
# SPDX-License-Identifier: MIT
# Takes the two Debian packages of a build, kestrin-check and kestrin, checks
# their relations (kestrin depends on the package of each Qt library it links,
# by this release's name, and recommends Qt's translations) and the build's
# plain install, checks them with lintian --pedantic (no error and no warning
# may remain), and installs each alone with apt into a throwaway Debian root
# made by debootstrap, or, where no root can be made, on this machine itself
# (removed again at the end):
#
# - kestrin-check alone pulls in no Qt and runs (--version);
# - kestrin alone, installed while shared-mime-info is there, has its MIME
#   types taken into the root's database by shared-mime-info's trigger, so
#   that xdg-mime names an XDF image's type; its desktop entry and AppStream
#   metainfo are valid as installed; it starts under Xvfb with its start-up
#   title, with no session bus, and Alt+F, X ends it with exit code 0.
#
# Usage: package_test.sh BUILD_DIR WORK_DIR PACKAGE:FILE...
#   BUILD_DIR: the build whose packages cpack made in BUILD_DIR/packages
#   (KESTRIN_CMAKE: the cmake that installs it).
#   PACKAGE:FILE: a path a package must install, such as kestrin:usr/bin/kestrin.
# Exits 77, which CTest reports as skipped, with the reason when it cannot run.
set -euo pipefail

# shellcheck source=scripts/xvfb.sh
source "$(dirname "$0")/../../scripts/xvfb.sh"

readonly SKIP=77
readonly TITLE="Kestrin Ver ${KESTRIN_VERSION:?KESTRIN_VERSION must hold the version}"
build_dir=$1 work=$2
shift 2
expected=("$@")
marker="$work.installed-on-this-machine"  # outside $work, which is emptied at the start
root="$work/root"

say() { echo "== $*"; }
skip() {
    echo "SKIPPED: $*"
    exit "$SKIP"
}
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
for tool in dpkg-deb readelf ldconfig apt-get lintian appstreamcli desktop-file-validate xdg-mime mimetype Xvfb xdotool timeout; do
    command -v "$tool" >/dev/null || skip "$tool is missing (scripts/setup.sh installs it)"
done

# A root is only ever a folder with nothing mounted inside, so removing it
# cannot reach the rest of the system; refuse if that ever stops being true.
remove_root() {
    [ -d "$root" ] || return 0
    if awk -v r="$root/" 'index($2 "/", r) == 1 { found = 1 } END { exit !found }' /proc/self/mounts; then
        echo "something is mounted below $root; leaving it in place" >&2
        return 1
    fi
    rm -rf "$root"
}

uninstall_here() {
    [ -e "$marker" ] || return 0
    local package
    for package in kestrin kestrin-check; do
        if dpkg-query -W "$package" >/dev/null 2>&1; then
            say "removing $package from this machine"
            DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=120 "$package" >/dev/null
        fi
    done
    rm -f "$marker"
}

pids=()
cleanup() {
    local status=$?
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    uninstall_here || status=1
    remove_root || status=1
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# An earlier run that was killed may have left its install behind.
uninstall_here
remove_root
rm -rf "$work"
mkdir -p "$work"

version="$KESTRIN_VERSION-"
check_debs=("$build_dir"/packages/kestrin-check_"$version"*.deb)
window_debs=("$build_dir"/packages/kestrin_"$version"*.deb)
all_debs=("$build_dir"/packages/*.deb)
[ ${#all_debs[@]} -eq 2 ] && [ -f "${check_debs[0]}" ] && [ -f "${window_debs[0]}" ] ||
    fail "expected kestrin-check_$version*.deb and kestrin_$version*.deb alone, found: ${all_debs[*]##*/}"
check_deb=${check_debs[0]} window_deb=${window_debs[0]}
deb_of() { [ "$1" = kestrin-check ] && echo "$check_deb" || echo "$window_deb"; }

for package in kestrin-check kestrin; do
    deb=$(deb_of "$package")
    echo "$package $(dpkg-deb -f "$deb" Version): Depends: $(dpkg-deb -f "$deb" Depends)"
    [[ $(dpkg-deb -f "$deb" Version) =~ ^${KESTRIN_VERSION//./\\.}-[0-9]+$ ]] || fail "$package has no Debian revision"
    contents=$(dpkg-deb -c "$deb")
    for entry in "${expected[@]}"; do
        [ "${entry%%:*}" = "$package" ] || continue
        grep -q " \./${entry#*:}\$" <<<"$contents" || fail "$package does not hold ${entry#*:}"
    done
done
# kestrin-check needs the C and C++ run-times alone.
for dependency in $(dpkg-deb -f "$check_deb" Depends | sed 's/ *([^)]*)//g; s/,/ /g'); do
    [[ $dependency =~ ^(libc6|libgcc-s1|libstdc\+\+6)$ ]] || fail "kestrin-check depends on $dependency"
done
# kestrin depends on the package of each Qt library it links, by the name
# this release gives it (libqt6core6 became libqt6core6t64), on the font, and
# recommends Qt's translations.
names() { echo ", $(dpkg-deb -f "$window_deb" "$1"),"; }
window_depends=$(names Depends)
dpkg-deb -x "$window_deb" "$work/unpacked"
qt_packages=()
for soname in $(readelf -d "$work/unpacked/usr/bin/kestrin" | sed -n 's/.*(NEEDED).*\[\(libQt6[^]]*\)\]$/\1/p'); do
    library=$(ldconfig -p | awk -v name="$soname" '$1 == name { print $NF; exit }')
    [ -n "$library" ] || fail "no $soname on this machine"
    qt_packages+=("$(dpkg -S "$(realpath "$library")" | sed 's/[:,].*//')")
done
[ ${#qt_packages[@]} -ge 3 ] || fail "kestrin links ${#qt_packages[@]} Qt libraries, not Core, Gui and Widgets"
for dependency in "${qt_packages[@]}" "fonts-ipafont-gothic | fonts-japanese-gothic"; do
    [[ $window_depends == *", $dependency"[\ ,]* ]] || fail "kestrin's Depends does not name $dependency"
done
[[ $window_depends == *qt6-translations-l10n* ]] && fail "kestrin depends on qt6-translations-l10n, which it only recommends"
[[ $(names Recommends) == *", qt6-translations-l10n"[\ ,]* ]] || fail "kestrin does not recommend qt6-translations-l10n"

# A plain install (to /usr/local) has neither the packages' Debian changelog
# nor lintian's overrides: only packages carry those.
DESTDIR="$work/plain" "${KESTRIN_CMAKE:-cmake}" --install "$build_dir" --prefix /usr/local >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "cmake --install failed"; }
[ -x "$work/plain/usr/local/bin/kestrin" ] || fail "cmake --install put no kestrin in /usr/local/bin"
packages_only=$(find "$work/plain" -path '*/lintian/*' -o -name changelog.Debian.gz)
[ -z "$packages_only" ] || fail "cmake --install to /usr/local installs what only packages hold: $packages_only"

# Every compilation of the release build has Debian's hardening (lintian sees
# only what the compiler left in the binaries).
python3 - "$build_dir/compile_commands.json" <<'CHECK' || fail "a source is compiled without Debian's hardening"
import json, sys
bare = [c["file"] for c in json.load(open(sys.argv[1]))
        if not all(flag in c["command"] for flag in ("-D_FORTIFY_SOURCE=2", "-fstack-protector-strong"))
        or not ("-fPIE" in c["command"] or "-fPIC" in c["command"])]
print("\n".join(bare))
sys.exit(1 if bare else 0)
CHECK

say "lintian --pedantic"
lintian --pedantic --display-info "$check_deb" "$window_deb" >"$work/lintian.log" 2>&1 || true
grep -v '^running with root privileges' "$work/lintian.log" || true
# AppStream from 1.0 on fails a metainfo without a home page, and lintian says
# so; that is the one warning taken where none is configured, as the installed
# metainfo is validated below with no remark but those files_test.sh names.
accepted='^$'
grep -q '<url type="homepage">' "$build_dir"/packaging/*.metainfo.xml ||
    accepted='^W: kestrin(-check)?: appstream-metadata-validation-failed '
grep -E '^[EW]: ' "$work/lintian.log" | grep -qvE "$accepted" && fail "lintian reports errors or warnings"
# Fortification is proven by the compile commands above. lintian's note that a
# program calls no fortified function is what clang's builds earn: glibc
# fortifies a variadic call such as snprintf only with gcc's __va_arg_pack,
# and the programs' other such calls have sizes no compiler can know.
grep -E '^[A-Z]: [^ ]+: hardening-' "$work/lintian.log" | grep -qv ': hardening-no-fortify-functions ' &&
    fail "lintian finds a program without Debian's hardening"
echo "lintian: no error, no warning"

# The mirror the machine's apt uses for its own release, from either format
# of apt's sources.
# shellcheck source=/dev/null
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
find_mirror() {
    awk -v suite="$codename" '
        $1 == "deb" {
            i = 2
            if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
            if ($(i + 1) == suite) { print $i; exit }
        }' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null
    awk -v suite="$codename" '
        function stanza_end() {
            if (!done && (" " types " ") ~ / deb / && (" " suites " ") ~ (" " suite " ") && enabled != "no" && uri != "") {
                print uri; done = 1
            }
            types = suites = uri = enabled = ""
        }
        /^[[:space:]]*#/ { next }
        /^[[:space:]]*$/ { stanza_end(); next }
        tolower($1) == "types:" { $1 = ""; types = $0 }
        tolower($1) == "uris:" { uri = $2 }
        tolower($1) == "suites:" { $1 = ""; suites = $0 }
        tolower($1) == "enabled:" { enabled = tolower($2) }
        END { stanza_end() }' /etc/apt/sources.list.d/*.sources 2>/dev/null
}
mirror=$(find_mirror | grep -E '^(https?|ftp)://' | head -n 1 || true)

mode=""
chroot=$(command -v chroot || true)
if ! command -v debootstrap >/dev/null || [ -z "$chroot" ]; then
    echo "debootstrap or chroot is not installed"
elif [ -z "$codename" ] || [ -z "$mirror" ]; then
    echo "no release name or network mirror found in apt's sources"
else
    say "making a throwaway $codename root from $mirror"
    in_root=(env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$chroot" "$root")
    if ! timeout 300 debootstrap --variant=minbase "$codename" "$root" "$mirror" >"$work/debootstrap.log" 2>&1; then
        tail -n 5 "$work/debootstrap.log"
        echo "debootstrap could not make a root"
        remove_root
    else
        # The host's apt may accept a dated mirror (a snapshot); the root's apt must too.
        apt-config dump | grep -E '^Acquire::Check-(Valid-Until|Date) ' >"$root/etc/apt/apt.conf.d/90release-dates" || true
        if timeout 120 "${in_root[@]}" apt-get update -qq --error-on=any >"$work/apt-update.log" 2>&1; then
            mode=root
        else
            tail -n 5 "$work/apt-update.log"
            echo "the root's apt cannot read the mirror's package lists"
            remove_root
        fi
    fi
fi

# install PACKAGE... and purge PACKAGE...: apt in the root, or on this machine.
# run COMMAND...: the program with no session bus, so that it never starts one
# of its own (libdbus would, through dbus-x11 where that is installed).
if [ "$mode" = root ]; then
    cp "$check_deb" "$window_deb" "$root/tmp/"
    apt_in() { timeout 300 "${in_root[@]}" apt-get "$@"; }
    installed() { "$chroot" "$root" dpkg-query -W -f='${Package}\n' 2>/dev/null; }
    prefix=$root
    mkdir -m 700 "$root/tmp/runtime"
    # The root shares the network namespace, so the program reaches Xvfb
    # through its abstract socket; nothing needs to be mounted.
    run() { env -i PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 XDG_RUNTIME_DIR=/tmp/runtime DISPLAY="${display:-}" \
        DBUS_SESSION_BUS_ADDRESS=disabled: "$chroot" "$root" "$@"; }
    deb_path() { echo "/tmp/${1##*/}"; }
else
    for package in kestrin kestrin-check; do
        if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            skip "no throwaway root could be made, and $package is already installed on this machine"
        fi
    done
    touch "$marker"
    apt_in() { DEBIAN_FRONTEND=noninteractive timeout 300 apt-get -o DPkg::Lock::Timeout=120 "$@"; }
    installed() { dpkg-query -W -f='${Package}\n' 2>/dev/null; }
    prefix=""
    mkdir -m 700 "$work/runtime" "$work/home"
    run() { env -i PATH=/usr/bin:/bin HOME="$work/home" LANG=C.UTF-8 XDG_RUNTIME_DIR="$work/runtime" DISPLAY="${display:-}" \
        DBUS_SESSION_BUS_ADDRESS=disabled: "$@"; }
    deb_path() { echo "$1"; }
fi
install() {
    local log=$work/apt-$1.log
    apt_in install -y -qq --no-install-recommends "${@:2}" >"$log" 2>&1 ||
        { tail -n 20 "$log"; fail "apt could not install $1"; }
}
installs() {
    for entry in "${expected[@]}"; do
        [ "${entry%%:*}" = "$1" ] || continue
        [ -e "$prefix/${entry#*:}" ] || fail "${entry#*:} is missing after $1 was installed"
    done
}

say "installing kestrin-check alone"
before=$(installed | sort)
install kestrin-check "$(deb_path "$check_deb")"
pulled=$(comm -13 <(echo "$before") <(installed | sort) | paste -sd ' ')
echo "kestrin-check pulled in: $pulled"
grep -qi 'qt' <<<"$pulled" && fail "kestrin-check pulled in Qt: $pulled"
installs kestrin-check
run /usr/bin/kestrin-check --version || fail "the installed kestrin-check does not run"
[ "$(run /usr/bin/kestrin-check --version)" = "kestrin-check $KESTRIN_VERSION" ] || fail "kestrin-check --version is wrong"
apt_in purge -y -qq kestrin-check >/dev/null 2>&1 || fail "apt could not remove kestrin-check"

say "installing kestrin alone, with shared-mime-info already there"
install shared-mime-info shared-mime-info
install kestrin "$(deb_path "$window_deb")"
installs kestrin
installed | grep -qx kestrin-check && fail "installing kestrin brought kestrin-check"
grep -q 'Processing triggers for shared-mime-info' "$work/apt-kestrin.log" ||
    { cat "$work/apt-kestrin.log"; fail "shared-mime-info's trigger did not run"; }
desktop-file-validate "$prefix/usr/share/applications/kestrin.desktop" || fail "the installed desktop entry is not valid"
"$(dirname "$0")/files_test.sh" appstream "$prefix"/usr/share/metainfo/*.metainfo.xml ||
    fail "the installed metainfo is not valid"
printf '\x60\x1c' >"$work/GAME01.XDF"
mkdir -p "$work/mime-home"
mime=$(env -i PATH="$PATH" HOME="$work/mime-home" XDG_DATA_HOME="$work/mime-home" XDG_DATA_DIRS="$prefix/usr/share" \
    xdg-mime query filetype "$work/GAME01.XDF")
[ "$mime" = application/x-x68k-xdf ] || fail "xdg-mime calls an XDF image \"$mime\" in the installed root"
echo "xdg-mime: GAME01.XDF is $mime"

say "starting the installed program under Xvfb"
start_xvfb "$work" || fail "Xvfb did not start"
display=$xvfb_display
x() { DISPLAY="${display:-}" xdotool "$@"; }

run /usr/bin/kestrin >"$work/kestrin.log" 2>&1 &
app=$!
pids+=("$app")
window=""
for _ in $(seq 150); do
    kill -0 "$app" 2>/dev/null || { cat "$work/kestrin.log"; fail "kestrin ended before its window appeared"; }
    window=$(x search --onlyvisible --name "^${TITLE//./\\.}\$" 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || { cat "$work/kestrin.log"; fail "no window titled \"$TITLE\" appeared"; }
[ "$(x getwindowname "$window")" = "$TITLE" ] || fail "the window's title is \"$(x getwindowname "$window")\""
echo "window $window: \"$TITLE\""

say "ending it with Alt+F, X"
visible() { x search --onlyvisible --name '' 2>/dev/null | wc -l; }
before=$(visible)
x windowfocus --sync "$window"
x key alt+f
for _ in $(seq 50); do
    [ "$(visible)" -gt "$before" ] && break
    sleep 0.1
done
[ "$(visible)" -gt "$before" ] || fail "Alt+F opened no menu"
x key x
for _ in $(seq 100); do
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$app" 2>/dev/null && fail "kestrin was still running 10 seconds after Alt+F, X"
status=0
wait "$app" || status=$?
[ "$status" -eq 0 ] || { cat "$work/kestrin.log"; fail "kestrin ended with exit code $status"; }
echo "kestrin ended with exit code 0"
echo "PASSED: each package installed alone ($([ "$mode" = root ] && echo "throwaway $codename root" || echo "this machine")), lintian-clean, and ran"
