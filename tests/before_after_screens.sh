#!/usr/bin/env bash
# What a person sees, before and after a change that must not change it: two
# builds of the command run on the same command lines in a terminal (tmux),
# in each locale given, and the rendered screens must be the same. The
# partner of before_after_check.sh, which compares bytes in pipes and files.
# Not part of the suite: it needs the build before the change.
#
#   bash tests/before_after_screens.sh BEFORE AFTER [-w WINE] [-p LOCPATH] LOCALE...
#
# With -w both run under that Wine loader (its console draws on the
# terminal); -p sets LOCPATH, for locales the build made in its own folder
# (EUC-JP). Each screen is run in a fresh folder holding the sample and a
# few refused inputs; the names include one with an escape sequence. Prints
# one line per difference and a count; exits 1 if any screen differs.
set -uo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
before=$(realpath "$1")
after=$(realpath "$2")
shift 2
wine=()
locpath=
while [[ ${1:-} == -* ]]; do
    case $1 in
        -w) wine=("$2"); shift 2 ;;
        -p) locpath=$2; shift 2 ;;
    esac
done
locales=("$@")

work=$(mktemp -d "${TMPDIR:-/tmp}/kenrow-screens.XXXXXX")
socket=kenrow-screens-$$
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
escape=$'a\e[2Jb.wav'

# The rendered screen of one command line in a fresh terminal and folder.
screen() {
    local exe=$1 locale=$2 dir=$3
    shift 3
    rm -rf "$dir"
    mkdir -p "$dir"
    cp "$here/samples/tone.wav" "$dir/tone.wav"
    cp "$here/tests/corpus/refuse-sox-mono.wav" "$dir/mono.wav"
    cp "$here/tests/corpus/refuse-sox-u8.wav" "$dir/u8.wav"
    cp "$here/tests/corpus/ffmpeg-s16-list-info.wav" "$dir/list.wav"
    cp "$here/samples/tone.wav" "$dir/$escape"
    local line rendered= quoted=
    for line in "${wine[@]}" "$exe" "$@"; do
        quoted+=" $(printf '%q' "$line")"
    done
    tmux -L "$socket" kill-server 2>/dev/null || true
    tmux -L "$socket" new-session -d -x 160 -y 50 \
        "cd $(printf '%q' "$dir") && env LC_ALL=$locale ${locpath:+LOCPATH=$locpath} WINEDEBUG=-all $quoted; echo '@@end' \$?; sleep 600"
    for _ in $(seq 600); do
        rendered=$(tmux -L "$socket" capture-pane -p -t 0)
        grep -q '^@@end' <<<"$rendered" && break
        sleep 0.1
    done
    tmux -L "$socket" kill-server 2>/dev/null || true
    printf '%s\n' "$rendered"
}

checked=0
differ=0
for locale in "${locales[@]}"; do
    for args in "tone.wav out.wav" "mono.wav out.wav" "u8.wav out.wav" "list.wav out.wav" \
        "missing.wav out.wav" "tone.wav tone.wav" "" "ESCAPE out.wav" "tone.wav ESCAPE"; do
        read -r -a argv <<<"$args"
        for i in "${!argv[@]}"; do
            [[ ${argv[$i]} == ESCAPE ]] && argv[$i]=$escape
        done
        b=$(screen "$before" "$locale" "$work/before" "${argv[@]}")
        a=$(screen "$after" "$locale" "$work/after" "${argv[@]}")
        checked=$((checked + 1))
        if [[ $a != "$b" ]]; then
            echo "DIFFERS: $locale: kenrow $args"
            diff <(printf '%s\n' "$b") <(printf '%s\n' "$a")
            differ=$((differ + 1))
        elif [[ -n ${SHOW:-} ]]; then
            echo "== $locale: kenrow $args"
            printf '%s\n' "$a" | sed '/^$/N;/^\n$/D'
        fi
    done
done
echo "$checked screens compared, $differ differences"
((differ == 0))
