#!/usr/bin/env bash
# SPDX-FileCopyrightText: Copyright the Kestrin authors
# SPDX-License-Identifier: MIT
# Checks the files the packages install for desktops and manuals, without
# installing anything: each as the tool that reads it would.
#
#   files_test.sh manual-pages PAGE.1.gz...   groff renders them without a warning; each has
#                                             a date and SEE ALSO; kestrin-check's names every
#                                             option of its --help (KESTRIN_CHECK: the program)
#   files_test.sh desktop-entry FILE          desktop-file-validate passes; it claims no file types
#   files_test.sh mime-types FILE             update-mime-database takes it; xdg-mime names the
#                                             types of XDF, DIM and D88 images, in any case
#   files_test.sh appstream METAINFO...       appstreamcli validate --pedantic reports nothing but
#                                             the remarks named below
# Exits 77, which CTest reports as skipped, when a tool is missing.
set -euo pipefail

mode=$1
shift
fail() {
    echo "FAILED: $*" >&2
    exit 1
}
need() {
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is missing (scripts/setup.sh installs it)"; exit 77; }
    done
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

case $mode in
manual-pages)
    need man gzip
    for page in "$@"; do
        [[ $page == *.1.gz ]] || continue
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "$page: groff warns: $warnings"
        source=$(gzip -dc "$page")
        grep -Eq '^\.TH [^ ]+ 1 "[0-9]{4}-[0-9]{2}-[0-9]{2}" ' <<<"$source" || fail "$page: .TH has no date"
        grep -q '^\.SH SEE ALSO' <<<"$source" || fail "$page: no SEE ALSO"
        if [[ ${page##*/} == kestrin-check.1.gz ]]; then
            text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$page" 2>/dev/null)
            options=$("${KESTRIN_CHECK:?KESTRIN_CHECK must name the program}" --help |
                grep -oE '^  (-[^ ,]+, )?--[a-z0-9-]+' | grep -oE -- '--[a-z0-9-]+$')
            for option in $options; do
                grep -qF -- "$option" <<<"$text" || fail "$page does not describe $option"
            done
        fi
        echo "$page: renders cleanly, dated, with SEE ALSO"
    done
    ;;
desktop-entry)
    need desktop-file-validate
    entry=$1
    desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
    # The window takes no file argument: it must not offer to open files.
    ! grep -q '^MimeType=' "$entry" || fail "$entry claims file types"
    ! grep -Eq '^Exec=.*%[fFuU]' "$entry" || fail "$entry passes files to a program that takes none"
    echo "$entry: valid, opens no files"
    ;;
mime-types)
    need update-mime-database xdg-mime mimetype
    mkdir -p "$work/share/mime/packages" "$work/images" "$work/home"
    cp "$1" "$work/share/mime/packages/"
    update-mime-database -V "$work/share/mime" >"$work/update.log" 2>&1 || { cat "$work/update.log"; fail "update-mime-database rejects $1"; }
    ! grep -qi 'warning\|error' "$work/update.log" || { cat "$work/update.log"; fail "update-mime-database warns about $1"; }
    header=$'\x60\x1c\x48\x75\x64\x73\x6f\x6e\x20\x73\x6f\x66\x74\x20\x31\x2e\x30\x30'
    while read -r name type; do
        printf '%s' "$header" >"$work/images/$name"
        # xdg-mime outside a desktop (File::MimeInfo) and under GNOME (GLib).
        for desktop in "" GNOME; do
            found=$(env -i PATH="$PATH" HOME="$work/home" XDG_DATA_HOME="$work/home" XDG_DATA_DIRS="$work/share" \
                ${desktop:+XDG_CURRENT_DESKTOP=$desktop} xdg-mime query filetype "$work/images/$name")
            [ "$found" = "$type" ] || fail "xdg-mime${desktop:+ under $desktop} calls $name \"$found\", not $type"
        done
        echo "$name: $type"
    done <<'TABLE'
game.xdf application/x-x68k-xdf
GAME.XDF application/x-x68k-xdf
Game.Xdf application/x-x68k-xdf
disk.dim application/x-x68k-dim
DISK.DIM application/x-x68k-dim
disk.d88 application/x-d88
DISK.D88 application/x-d88
TABLE
    ;;
appstream)
    need appstreamcli
    # The remarks these files earn, each from one release of AppStream alone,
    # are accepted and no other: AppStream 0.16 does not know the developer
    # element that 1.0 asks for; the authors have no reverse-DNS id of their
    # own for it; and a file without a home page (none is configured) lacks one.
    for metainfo in "$@"; do
        accepted='unknown-tag developer|developer-id-missing'
        grep -q '<url type="homepage">' "$metainfo" || accepted+='|url-homepage-missing'
        status=0
        report=$(appstreamcli validate --pedantic --no-net "$metainfo" 2>&1) || status=$?
        remarks=$(grep -E '^[EWIP]: ' <<<"$report" || true)
        others=$(grep -vE "^[EWIP]: [^ ]+ ($accepted)\$" <<<"$remarks" || true)
        if [ -n "$others" ] || { [ "$status" -ne 0 ] && [ -z "$remarks" ]; }; then
            echo "$report"
            fail "appstreamcli has remarks on $metainfo"
        fi
        echo "$metainfo: valid${remarks:+, with the accepted remarks: $(cut -d' ' -f3- <<<"$remarks" | paste -sd,)}"
    done
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
