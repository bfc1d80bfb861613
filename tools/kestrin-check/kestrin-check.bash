# SPDX-FileCopyrightText: Copyright the Kestrin authors
# SPDX-License-Identifier: MIT
# bash completion for kestrin-check                        -*- shell-script -*-
#
# The options come from the program's own --help, so that the list is always
# the program's: every line of its "Options:" list that starts with two
# blanks and a dash names an option ("  -r, --recursive ..."); the lines that
# continue a description are indented further.

_kestrin_check_options()
{
    local line
    LC_ALL=C "$1" --help 2>/dev/null | sed -n '/^Options:$/,/^$/p' | while IFS= read -r line; do
        [[ $line =~ ^\ \ (-[^\ ,]+)(,\ (--[^\ ,]+))? ]] || continue
        printf '%s\n' "${BASH_REMATCH[1]}"
        [[ ${BASH_REMATCH[3]} ]] && printf '%s\n' "${BASH_REMATCH[3]}"
    done
}

_kestrin_check()
{
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        -h | --help | -V | --version)
            return
            ;;
        -o | --output)
            _filedir -d
            return
            ;;
        --files-from)
            _filedir
            return
            ;;
        --progress)
            COMPREPLY=($(compgen -W 'auto always never' -- "$cur"))
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W 'auto raw dim d88' -- "$cur"))
            return
            ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '$(_kestrin_check_options "$1")' -- "$cur"))
        return
    fi

    # Images, and folders to search with -r; with --all any file.
    local word
    for word in "${words[@]:1:cword-1}"; do
        if [[ $word == --all ]]; then
            _filedir
            return
        fi
    done
    _filedir 'xdf|hdm|2hd|dim|d88'
} &&
    complete -F _kestrin_check kestrin-check

# ex: filetype=sh
