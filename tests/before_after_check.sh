#!/usr/bin/env bash
# Byte identity of two builds of the command, for a change that must not
# change behaviour: every input below, given as a file and through a pipe as
# "-", with standard output and standard error apart and together, in each
# locale given. For each run it compares the report, the messages, the exit
# status and the output file (its bytes, or its absence). Not part of the
# suite: it needs the build before the change.
#
#   bash tests/before_after_check.sh BEFORE AFTER [-w WINE] [-l LOCALE]... [INPUT]...
#
# BEFORE and AFTER are the two executables. With -w, both run under that Wine
# loader (the Windows builds), from the scratch folder as their drive's
# current directory. Each -l adds a locale to run in (LC_ALL); without one,
# C and C.UTF-8. The inputs default to samples/tone.wav and every file of
# tests/corpus; /dev/null and a missing file are always added, and a few
# command lines that fail before or after the input (no arguments, the output
# the input itself, "-" as the output, an output that cannot be opened,
# standard output on a full disk). Prints one line per difference and a
# count; exits 1 if any run differs.
set -uo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
before=$(realpath "$1")
after=$(realpath "$2")
shift 2
wine=()
locales=()
inputs=()
while (($#)); do
    case $1 in
        -w) wine=("$2"); shift 2 ;;
        -l) locales+=("$2"); shift 2 ;;
        *) inputs+=("$(realpath "$1")"); shift ;;
    esac
done
((${#locales[@]})) || locales=(C C.UTF-8)
if ((${#inputs[@]} == 0)); then
    inputs=("$here/samples/tone.wav")
    for f in "$here"/tests/corpus/*.wav; do
        inputs+=("$f")
    done
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kenrow-before-after.XXXXXX")
trap 'rm -rf "$work"' EXIT
checked=0
differ=0

# Runs one build in a fresh folder: $1 the build, $2 the folder, $3 the
# locale, $4 the input file to place as in.wav (or "" for none), $5 how the
# input arrives (file or pipe), $6 combined or separate streams, then the
# arguments.
runOne() {
    local exe=$1 dir=$2 locale=$3 source=$4 way=$5 streams=$6
    shift 6
    rm -rf "$dir"
    mkdir -p "$dir"
    [[ -n $source ]] && cp "$source" "$dir/in.wav"
    (
        cd "$dir" || exit 1
        local status=0
        if [[ $streams == combined ]]; then
            if [[ $way == pipe ]]; then
                cat in.wav | LC_ALL=$locale "${wine[@]}" "$exe" "$@" >out.txt 2>&1 || status=$?
            else
                LC_ALL=$locale "${wine[@]}" "$exe" "$@" </dev/null >out.txt 2>&1 || status=$?
            fi
        elif [[ $streams == full ]]; then
            LC_ALL=$locale "${wine[@]}" "$exe" "$@" </dev/null >/dev/full 2>err.txt || status=$?
        else
            if [[ $way == pipe ]]; then
                cat in.wav | LC_ALL=$locale "${wine[@]}" "$exe" "$@" >out.txt 2>err.txt ||
                    status=$?
            else
                LC_ALL=$locale "${wine[@]}" "$exe" "$@" </dev/null >out.txt 2>err.txt || status=$?
            fi
        fi
        echo "$status" >status.txt
        # Wine's own chatter on standard error is not the command's.
        if ((${#wine[@]})) && [[ -f err.txt ]]; then
            grep -av '^[0-9a-f]\{4\}:\(err\|fixme\|warn\):' err.txt >err.kept || true
            mv err.kept err.txt
        fi
    )
}

# Runs both builds the same way and compares everything they left.
compare() {
    local label=$1
    shift
    runOne "$before" "$work/before" "$@"
    runOne "$after" "$work/after" "$@"
    checked=$((checked + 1))
    local what
    for what in out.txt err.txt status.txt out.wav in.wav; do
        local b=$work/before/$what a=$work/after/$what
        if [[ -e $b || -e $a ]] && ! cmp -s "$b" "$a"; then
            echo "DIFFERS: $label: $what"
            differ=$((differ + 1))
        fi
    done
}

for locale in "${locales[@]}"; do
    for input in "${inputs[@]}"; do
        name=$(basename "$input")
        for streams in separate combined; do
            compare "$locale $name file $streams" "$locale" "$input" file "$streams" in.wav out.wav
            compare "$locale $name pipe $streams" "$locale" "$input" pipe "$streams" - out.wav
        done
    done
    # The null device and a missing file, by name and as standard input.
    for streams in separate combined; do
        compare "$locale /dev/null $streams" "$locale" "" file "$streams" /dev/null out.wav
        compare "$locale missing $streams" "$locale" "" file "$streams" missing.wav out.wav
        compare "$locale /dev/null as - $streams" "$locale" "" file "$streams" - out.wav
        if ((${#wine[@]})); then
            compare "$locale NUL $streams" "$locale" "" file "$streams" NUL out.wav
        fi
    done
    tone=$here/samples/tone.wav
    for streams in separate combined; do
        compare "$locale no arguments $streams" "$locale" "" file "$streams"
        compare "$locale three arguments $streams" "$locale" "$tone" file "$streams" in.wav a b
        compare "$locale output is input $streams" "$locale" "$tone" file "$streams" in.wav in.wav
        compare "$locale output is - $streams" "$locale" "$tone" file "$streams" in.wav -
        compare "$locale output in no folder $streams" "$locale" "$tone" file "$streams" in.wav \
            no/such/out.wav
        compare "$locale output is a folder $streams" "$locale" "$tone" file "$streams" in.wav .
    done
    if [[ -w /dev/full ]]; then
        compare "$locale report to a full disk" "$locale" "$tone" file full in.wav out.wav
    fi
done

echo "$checked runs compared, $differ differences"
((differ == 0))
