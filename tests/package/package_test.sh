#!/usr/bin/env bash
# Builds the Debian package and installs it with apt into a throwaway Debian
# root made by debootstrap, or, where no root can be made, on this machine
# itself (removed again at the end). Then it starts the installed program
# under Xvfb: its window must appear with the start-up title, and Alt+F, X
# must end it with exit code 0.
#
# Usage: package_test.sh CPACK BUILD_DIR WORK_DIR FILE...
#   FILE: a path the package must install, such as usr/bin/kestrin.
# Exits 77, which CTest reports as skipped, with the reason when it cannot run.
set -euo pipefail

# shellcheck source=scripts/xvfb.sh
source "$(dirname "$0")/../../scripts/xvfb.sh"

readonly SKIP=77
readonly TITLE="Kestrin Ver ${KESTRIN_VERSION:?KESTRIN_VERSION must hold the version}"
cpack=$1 build_dir=$2 work=$3
shift 3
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
for tool in dpkg-deb dpkg-shlibdeps apt-get Xvfb xdotool timeout; do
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
    if dpkg-query -W kestrin >/dev/null 2>&1; then
        say "removing the package from this machine"
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=120 kestrin >/dev/null
    fi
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

say "building the package"
timeout 120 "$cpack" --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack did not build the package"; }
debs=("$work"/package/kestrin_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    fail "expected one kestrin_*.deb, found: ${debs[*]}"
fi
deb=${debs[0]}
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for package in libqt6widgets6 libqt6gui6 libqt6core6 fonts-ipafont-gothic; do
    [[ ", $depends," == *", $package"[\ ,]* ]] || fail "Depends does not name $package"
done
contents=$(dpkg-deb -c "$deb")
for file in "${expected[@]}"; do
    grep -q " \./$file\$" <<<"$contents" || fail "the package does not hold $file"
done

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

if [ "$mode" = root ]; then
    cp "$deb" "$root/tmp/"
    say "installing the package into the root with apt"
    timeout 300 "${in_root[@]}" apt-get install -y -qq --no-install-recommends "/tmp/${deb##*/}" >"$work/apt.log" 2>&1 ||
        { tail -n 20 "$work/apt.log"; fail "apt could not install the package into the root"; }
    prefix=$root
    mkdir -m 700 "$root/tmp/runtime"
    # The root shares the network namespace, so the program reaches Xvfb
    # through its abstract socket; nothing needs to be mounted.
    run() { env -i PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 XDG_RUNTIME_DIR=/tmp/runtime DISPLAY="$display" "$chroot" "$root" "$@"; }
else
    if dpkg-query -W -f='${Status}' kestrin 2>/dev/null | grep -q 'install ok installed'; then
        skip "no throwaway root could be made, and kestrin is already installed on this machine"
    fi
    say "installing the package on this machine with apt"
    touch "$marker"
    DEBIAN_FRONTEND=noninteractive timeout 300 apt-get install -y -qq --no-install-recommends \
        -o DPkg::Lock::Timeout=120 "$deb" >"$work/apt.log" 2>&1 ||
        { tail -n 20 "$work/apt.log"; fail "apt could not install the package"; }
    prefix=""
    mkdir -m 700 "$work/runtime" "$work/home"
    run() { env -i PATH=/usr/bin:/bin HOME="$work/home" LANG=C.UTF-8 XDG_RUNTIME_DIR="$work/runtime" DISPLAY="$display" "$@"; }
fi

for file in "${expected[@]}"; do
    [ -e "$prefix/$file" ] || fail "$file is missing after the install"
done
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$prefix/usr/share/applications/kestrin.desktop" || fail "the installed desktop entry is not valid"
fi

say "starting the installed program under Xvfb"
start_xvfb "$work" || fail "Xvfb did not start"
display=$xvfb_display
x() { DISPLAY="$display" xdotool "$@"; }

if grep -q ' \./usr/bin/kestrin-check$' <<<"$contents"; then
    run /usr/bin/kestrin-check --version || fail "the installed kestrin-check does not run"
fi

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
echo "PASSED: installed from the package ($([ "$mode" = root ] && echo "throwaway $codename root" || echo "this machine")), started and ended"
