#!/usr/bin/env bash
# SPDX-FileCopyrightText: Copyright the Kestrin authors
# SPDX-License-Identifier: MIT
# Loads kestrin-check's bash completion the way bash-completion finds it (by
# the command's name, below XDG_DATA_DIRS) and checks what it completes:
# options from the program's --help, the values of --progress and --format, folders after
# -o, and images and folders as paths (any file with --all).
#
# Usage: completion_test.sh COMPLETION_FILE KESTRIN_CHECK
set -euo pipefail
completion=$1 program=$2
library=/usr/share/bash-completion/bash_completion
[ -r "$library" ] || { echo "SKIPPED: bash-completion is missing (scripts/setup.sh installs it)"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/share/bash-completion/completions" "$work/bin" "$work/images/folder"
cp "$completion" "$work/share/bash-completion/completions/kestrin-check"
ln -s "$program" "$work/bin/kestrin-check"
touch "$work/images/"{a.xdf,B.XDF,c.dim,d.D88,e.hdm,f.2HD,notes.txt}
cd "$work/images"

# Each line: the words typed so far (the last is being completed), a tab, and
# the completions expected, sorted.
table=$(cat <<'TABLE'
kestrin-check --pro	--progress
kestrin-check --progress 	always auto never
kestrin-check --progress=a	always auto
kestrin-check --format 	auto d88 dim raw
kestrin-check --format=d	d88 dim
kestrin-check -o 	folder
kestrin-check --output 	folder
kestrin-check 	B.XDF a.xdf c.dim d.D88 e.hdm f.2HD folder
kestrin-check -r --all 	B.XDF a.xdf c.dim d.D88 e.hdm f.2HD folder notes.txt
kestrin-check --files-from 	B.XDF a.xdf c.dim d.D88 e.hdm f.2HD folder notes.txt
kestrin-check --help 	
kestrin-check -q --fi	--files-from
TABLE
)
results=$(env -i PATH="$work/bin:/usr/bin:/bin" HOME="$work" XDG_DATA_DIRS="$work/share" LC_ALL=C \
    bash --norc --noprofile -c '
    source "$1"
    __load_completion kestrin-check || { echo "not loaded"; exit 1; }
    complete -p kestrin-check
    while IFS=$'"'\t'"' read -r typed _; do
        # bash splits the line at COMP_WORDBREAKS, "=" among them.
        read -ra COMP_WORDS <<<"${typed//=/ = }"
        [[ $typed == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMP_LINE=$typed COMP_POINT=${#typed} COMPREPLY=()
        _kestrin_check kestrin-check "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\t%s\n" "$typed" "$(printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd " ")"
    done' bash "$library" <<<"$table")
echo "$results"
grep -qx 'complete -F _kestrin_check kestrin-check' <<<"$results" || { echo "FAILED: the completion was not loaded"; exit 1; }
status=0
while IFS=$'\t' read -r typed expected; do
    got=$(awk -F '\t' -v typed="$typed" '$1 == typed { print $2; exit }' <<<"$results")
    [ "$got" = "$expected" ] || { echo "FAILED: '$typed' completes to '$got', not '$expected'"; status=1; }
done <<<"$table"

# Every option the completion offers is one of --help's, each once, and none
# comes from a description (a line of --help that continues one).
offered=$(env -i PATH="$work/bin:/usr/bin:/bin" bash --norc --noprofile -c '
    source "$1"; source "$2"; _kestrin_check_options kestrin-check' bash "$library" "$completion" | sort)
listed=$("$program" --help | sed -n '/^Options:$/,/^$/p' | grep -oE '^  -[^ ]+(, --[^ ]+)?' | tr ',' '\n' | tr -d ' ' | sort)
[ "$offered" = "$listed" ] || { echo "FAILED: offered options differ from --help's:"; diff <(echo "$offered") <(echo "$listed"); status=1; }
for option in --recursive --all --json --explain --output --force --files-from --null --quiet --progress --format --jobs --help --version -V; do
    grep -qx -- "$option" <<<"$offered" || { echo "FAILED: $option is not offered"; status=1; }
done
[ "$status" -eq 0 ] && echo "PASSED: the completion loads and completes options, values and paths"
exit "$status"
