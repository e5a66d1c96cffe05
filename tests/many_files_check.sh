#!/usr/bin/env bash
# The many-files commands for Linux (doc/many-files.md), run as written: a shell loop,
# find | xargs -P, and GNU parallel with --halt, --joblog and --resume-failed,
# each on three WAVE files of different samples (one with a space in its
# name) and one file the command refuses, in a folder of their own. Every
# output must be exactly what the command writes for that input alone, and
# the refused file must show where each form says it does. Each command line
# run here must also stand, character for character, in both languages' pages,
# so the documents cannot drift from what was tested.
#
#   many_files_check.sh KENROW SAMPLE_WAV WORK_DIR many-files.md many-files.ja.md
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/support/script_helpers.sh"
kenrow=$1
sample=$2
work=$3
pages=("$4" "$5")

rm -rf "$work"
mkdir -p "$work/bin" "$work/reference"
ln -s "$(realpath "$kenrow")" "$work/bin/kenrow"
export PATH="$work/bin:$PATH"
# GNU parallel keeps files under $HOME; the test's own, not the user's.
export HOME=$work/home
mkdir -p "$HOME/.parallel"
touch "$HOME/.parallel/will-cite"
failures=0

good=(a.wav 'b c.wav' d.wav)
# Three inputs whose samples differ (in a high byte, which the conversion
# keeps), so that an output written from the wrong input cannot pass, and a
# file the command refuses, named $2.
make_inputs() {
    local folder=$1 refused=$2 i=0 name
    mkdir -p "$folder"
    for name in "${good[@]}"; do
        cp "$sample" "$folder/$name"
        printf "\\x$((i * 40 + 17))" | dd of="$folder/$name" bs=1 seek=$((101 + 2 * i)) conv=notrunc status=none
        i=$((i + 1))
    done
    printf 'not a WAVE file\n' >"$folder/$refused"
}
# What the command writes for each input alone.
make_inputs "$work/reference" notes.wav
for name in "${good[@]}"; do
    kenrow "$work/reference/$name" "$work/reference/8bit-$name" >/dev/null
done
if cmp -s "$work/reference/8bit-a.wav" "$work/reference/8bit-d.wav"; then
    echo "the inputs are not different enough to tell the outputs apart"
    exit 1
fi


# The outputs in $1/8bit are exactly the three references, and nothing was
# written for the refused file ($2).
outputs_right() {
    local folder=$1 refused=$2 name
    for name in "${good[@]}"; do
        cmp "$work/reference/8bit-$name" "$folder/8bit/$name" || return 1
    done
    test ! -e "$folder/8bit/$refused" || { echo "an output for the refused file"; return 1; }
}

# A command line as tested stands in both pages.
documented() {
    local line=$1 page
    for page in "${pages[@]}"; do
        check "in $(basename "$page"): $line" grep -qxF -- "$line" "$page"
    done
}

# Runs the documented command line $2 with bash in folder $work/$1 (made with inputs
# and an empty 8bit/ unless it exists), leaving its status in $status and its
# streams in stdout.txt and stderr.txt there.
run() {
    local line=$2
    folder=$work/$1
    if [[ ! -d $folder ]]; then
        make_inputs "$folder" notes.wav
        mkdir "$folder/8bit"
    fi
    documented "$line"
    status=0
    (cd "$folder" && bash -c "$line" >stdout.txt 2>stderr.txt) || status=$?
}

# The shell loop: every file converted, the refused one listed, none left out.
run loop 'for f in *.wav; do kenrow "$f" "8bit/$f" >/dev/null || echo "$f" >>refused.txt; done'
check "loop: each file converted" outputs_right "$folder" notes.wav
check "loop: the refused file listed" test "$(cat "$folder/refused.txt")" = notes.wav

# xargs in parallel stops launching at a status of 255, the command's failure
# status, with a status of its own, 124; without the refused file it
# converts them all.
xargs_line='find . -maxdepth 1 -name '\''*.wav'\'' -print0 | xargs -0 -P "$(nproc)" -I{} kenrow {} 8bit/{} >/dev/null'
run xargs "$xargs_line"
check "xargs: status 124 after a status of 255" test "$status" -eq 124
check "xargs: says why" grep -q 'exited with status 255' "$folder/stderr.txt"
rm "$folder/notes.wav" "$folder"/8bit/*
run xargs "$xargs_line"
check "xargs: status 0 when none is refused" test "$status" -eq 0
check "xargs: each file converted" outputs_right "$folder" notes.wav

# GNU parallel goes on past a refused file by default; its status counts the
# failed jobs.
run parallel 'parallel kenrow {} 8bit/{} ::: *.wav >/dev/null'
check "parallel: each file converted" outputs_right "$folder" notes.wav
check "parallel: status 1 for one failed job" test "$status" -eq 1

# --halt now,fail=1 stops at the first failure. One job at a time (options in
# the PARALLEL variable add to the command line's) and the refused file first
# in the glob's order make what it leaves undone certain.
make_inputs "$work/halt" 0-notes.wav
mkdir "$work/halt/8bit"
PARALLEL=-j1 run halt 'parallel --halt now,fail=1 kenrow {} 8bit/{} ::: *.wav'
check "parallel --halt now,fail=1: the run fails" test "$status" -ne 0
check "parallel --halt now,fail=1: nothing started after the refused file" \
    test -z "$(ls -A "$folder/8bit")"

# --joblog names the failed file; --resume-failed, once it is mended, runs
# that file alone.
run joblog 'parallel --joblog convert.log kenrow {} 8bit/{} ::: *.wav >/dev/null'
check "joblog: status 1 for one failed job" test "$status" -eq 1
check "joblog: a line for each job" test "$(($(wc -l <"$folder/convert.log") - 1))" -eq 4
# Columns: Seq Host Starttime JobRuntime Send Receive Exitval Signal Command.
check "joblog: the refused file's status" \
    test "$(awk -F'\t' '$9 ~ /notes/ { print $7 }' "$folder/convert.log")" -eq 255
run joblog 'awk -F'\''\t'\'' '\''NR > 1 && $7 != 0 { print $9 }'\'' convert.log'
check "joblog: the documented awk names the refused file's command" \
    test "$(cat "$folder/stdout.txt")" = "kenrow notes.wav 8bit/notes.wav"
cp "$work/reference/a.wav" "$folder/notes.wav"
touch -d 2001-01-01 "$folder"/8bit/*
run joblog 'parallel --joblog convert.log --resume-failed kenrow {} 8bit/{} ::: *.wav >/dev/null'
check "resume-failed: status 0 once the file is mended" test "$status" -eq 0
check "resume-failed: the mended file converted" \
    cmp "$work/reference/8bit-a.wav" "$folder/8bit/notes.wav"
check "resume-failed: the others not run again" \
    test -z "$(find "$folder/8bit" -type f -newermt 2001-01-02 ! -name notes.wav)"
check "resume-failed: one more line in the log" \
    test "$(($(wc -l <"$folder/convert.log") - 1))" -eq 5

if ((failures)); then
    echo "$failures checks failed"
    exit 1
fi
