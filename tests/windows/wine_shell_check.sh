#!/usr/bin/env bash
# The Windows command as a user runs it from a Unix shell under Wine, and as
# other programs beside it see it: standard handles that Wine makes from Unix
# descriptors (`< file`, `> file`, pipes), devices named as the input, files
# another run or another program holds open, and the exit status as a batch
# file reads it. The suite inside Wine cannot start a process with such
# handles; the host can.
#
#   wine_shell_check.sh WINE_LOADER KENROW_EXE HOLD_OPEN_EXE SAMPLE_WAV WORK_DIR
#
# WINEPREFIX comes from the environment; LC_ALL gives Wine code page 932, in
# which the messages are compared as Shift_JIS bytes with CR LF line ends.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/script_helpers.sh"
wine=$1
exe=$2
holder=$3
sample=$4
work=$5

rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
cp "$exe" kenrow.exe
cp "$holder" hold_open.exe
cp "$sample" tone.wav
export wine WINEDEBUG=-all
failures=0

# A run that would wait (a device read as a file, a file that never frees)
# must fail the test, not hang it.
kenrow() { timeout 60 "$wine" kenrow.exe "$@"; }

# Runs "$@" while hold_open.exe keeps FILE open in MODE (read or write), as
# another program would; the holder is ended once "$@" has returned.
holding() {
    local mode=$1 file=$2 holderPid status
    shift 2
    "$wine" hold_open.exe "$mode" "$file" 60 >hold.out 2>&1 &
    holderPid=$!
    for _ in $(seq 300); do
        grep -q held hold.out && break
        sleep 0.1
    done
    "$@"
    status=$?
    kill "$holderPid" 2>/dev/null
    wait "$holderPid" 2>/dev/null
    return $status
}
export -f kenrow holding

# The Shift_JIS bytes a line of text becomes on a redirected stream.
sjis() { printf '%s\n' "$@" | sed 's/$/\r/' | iconv -f UTF-8 -t CP932; }

report tone.wav | sed 's/$/\r/' | iconv -f UTF-8 -t CP932 >report.expected
(report tone.wav; printf '\ntone.wav を new.wavへ変換しました.\n') |
    sed 's/$/\r/' | iconv -f UTF-8 -t CP932 >success.expected

fail() {
    echo "FAILED: $1"
    shift
    printf '  %s\n' "$@"
    failures=$((failures + 1))
}

# The conversion every accepted run below must give, made by path.
kenrow tone.wav ref.wav >/dev/null 2>&1
if [[ $(wc -c <ref.wav) -ne 22094 ]]; then
    fail "the reference conversion" "ref.wav is $(wc -c <ref.wav) bytes, not 22094"
    exit 1
fi

# One case: a command line (bash, in the work folder, with kenrow and
# holding above), the status and standard error it must give, and a check
# of the files it leaves.
row() {
    local name=$1 status=$2 message=$3 command=$4 check=$5 actual expected
    bash -c "$command" >stdout.txt 2>stderr.txt
    actual=$?
    if [[ -n $message ]]; then
        expected=$(sjis "$message" | od -An -tx1 -v)
    else
        expected=
    fi
    if [[ $actual != "$status" ]]; then
        fail "$name" "status $actual, not $status" "$(iconv -f CP932 -t UTF-8 stderr.txt 2>&1)"
    elif [[ $(od -An -tx1 -v stderr.txt) != "$expected" ]]; then
        fail "$name" "standard error: $(iconv -f CP932 -t UTF-8 stderr.txt 2>&1)" "expected: $message"
    elif ! bash -c "$check"; then
        fail "$name" "the files are wrong: $check"
    else
        echo "ok: $name"
    fi
}

same='入力ファイルと出力ファイルが同じです.'
stdoutSame='出力ファイルと標準出力が同じです.'

# Standard handles made from Unix descriptors: Wine answers
# GetFileInformationByHandle for none of them, and FileIdInfo with the file
# ID but no volume, so the same file is known by its file ID alone. A file
# whose ID matches is refused before the output is opened; another existing
# file is not (refusing every existing output would be as wrong).
row "standard input is the output file" 255 "$same" \
    'cp tone.wav victim.wav && kenrow - victim.wav <victim.wav' \
    'cmp -s victim.wav tone.wav'
row "standard input is the output file, named through a link" 255 "$same" \
    'cp tone.wav victim.wav && ln -sf victim.wav link.wav && kenrow - link.wav <victim.wav' \
    'cmp -s victim.wav tone.wav'
# The shell empties so.wav before the command starts; the samples must not
# follow the report into it.
row "standard output is the output file" 255 "$stdoutSame" \
    'cp tone.wav so.wav && kenrow tone.wav so.wav >so.wav' \
    'cmp -s so.wav report.expected'
row "a piped input" 0 "" \
    'cat tone.wav | kenrow - piped.wav' \
    'cmp -s piped.wav ref.wav'
row "a redirected input, another existing file as the output" 0 "" \
    'cp tone.wav other.wav && kenrow - other.wav <tone.wav' \
    'cmp -s other.wav ref.wav'
row "a new output, the report into a file" 0 "" \
    'rm -f new.wav && kenrow tone.wav new.wav >report.txt' \
    'cmp -s new.wav ref.wav && cmp -s report.txt success.expected'
row "an existing output, the report into another file" 0 "" \
    'cp tone.wav old.wav && kenrow tone.wav old.wav >report.txt' \
    'cmp -s old.wav ref.wav'
row "NUL as the output, the report into a file" 0 "" \
    'kenrow tone.wav NUL >report.txt' \
    'cmp -s <(head -c "$(wc -c <report.expected)" report.txt) report.expected'
row "a redirected input, NUL as the output" 0 "" \
    'kenrow - NUL <tone.wav >/dev/null' \
    'true'

# Standard output closed by the shell: Wine gives the command a handle whose
# writes fail. The report is dropped as for a reader that has gone; the
# conversion stands.
row "standard output closed" 0 "" \
    'rm -f closed.wav && kenrow tone.wav closed.wav >&-' \
    'cmp -s closed.wav ref.wav'

# Devices as the input: NUL reads as an empty file, as before; any other
# character device would wait for a line or a byte that never comes.
row "NUL as the input" 255 " 0 で読み込み失敗." \
    'rm -f nul-out.wav && kenrow NUL nul-out.wav' \
    '[[ ! -e nul-out.wav ]]'
row "/dev/null as standard input" 255 " 0 で読み込み失敗." \
    'rm -f nul-out.wav && kenrow - nul-out.wav </dev/null' \
    '[[ ! -e nul-out.wav ]]'
for device in AUX COM1; do
    row "$device as the input" 255 " ${device}をオープンできません." \
        "rm -f dev-out.wav && kenrow $device dev-out.wav" \
        '[[ ! -e dev-out.wav ]]'
done

# Devices as the output get nothing: every character device but NUL is
# refused by its name, before anything is opened for writing. A serial port
# (COM5, made a pseudo-terminal that tmux reads the other end of) receives
# no byte. Names that Windows reserves in every folder are devices there too.
row "COM1 as the output" 255 "COM1 をオープンできません." 'kenrow tone.wav COM1' 'true'
row "AUX in a folder as the output" 255 'sub\AUX をオープンできません.' 'kenrow tone.wav "sub\AUX"' 'true'
if command -v tmux >/dev/null; then
    socket=kenrow-shell-$$
    tmux -L "$socket" new-session -d -x 80 -y 24 'stty raw -echo; sleep 600'
    tmux -L "$socket" pipe-pane -t 0 "cat >>'$work/com5.received'"
    : >com5.received
    ln -sfn "$(tmux -L "$socket" display-message -p -t 0 '#{pane_tty}')" "$WINEPREFIX/dosdevices/com5"
    row "a terminal as COM5, the output" 255 "COM5 をオープンできません." \
        'kenrow tone.wav COM5' \
        'sleep 1; [[ ! -s com5.received ]]'
    rm -f "$WINEPREFIX/dosdevices/com5"
    tmux -L "$socket" kill-server 2>/dev/null
else
    echo "skipped: a terminal as COM5 (no tmux here to make and read a pseudo-terminal)"
fi

# A named pipe is known by its name, in the kernel's spellings too: its
# server sees no connection from the command (the look at the name does not
# open it), only the test's own.
for pipe in '\\.\pipe\kenrow-check' '\\?\pipe\kenrow-check' '\??\pipe\kenrow-check' \
    '\\.\GLOBALROOT\Device\NamedPipe\kenrow-check' \
    '\\?\GLOBALROOT\Device\NamedPipe\kenrow-check'; do
    "$wine" hold_open.exe pipe '\\.\pipe\kenrow-check' 60 >pipe.out 2>&1 &
    server=$!
    for _ in $(seq 300); do
        grep -q held pipe.out && break
        sleep 0.1
    done
    row "the named pipe $pipe as the output" 255 "ヘッダを書き込めません: $pipe" \
        "kenrow tone.wav '$pipe'" 'true'
    "$wine" hold_open.exe send '\\.\pipe\kenrow-check' end >/dev/null 2>&1
    wait "$server"
    if [[ $(tr -d '\r' <pipe.out) != $(printf 'held\nconnection: end') ]]; then
        fail "the pipe server of $pipe" "it saw: $(tr -d '\r' <pipe.out | tr '\n' '|')"
    fi
done

# Another program holding the file: one writing it is refused as the input,
# one reading it is not; any other holder refuses it as the output, which is
# left as it was.
row "an input another program writes" 255 " busy.wavをオープンできません." \
    'cp tone.wav busy.wav && rm -f busy-out.wav && holding write busy.wav kenrow busy.wav busy-out.wav' \
    '[[ ! -e busy-out.wav ]] && cmp -s busy.wav tone.wav'
row "an input another program reads" 0 "" \
    'cp tone.wav busy.wav && holding read busy.wav kenrow busy.wav busy-out.wav' \
    'cmp -s busy-out.wav ref.wav'
for mode in read write; do
    row "an output another program ${mode}s" 255 "busy.wav をオープンできません." \
        "cp tone.wav busy.wav && holding $mode busy.wav kenrow tone.wav busy.wav" \
        'cmp -s busy.wav tone.wav'
done

# Standard input that is a file is held through a second handle that
# ReOpenFile makes, with a shared byte-range lock; below, and in the suite,
# on handles Windows programs hand over. Wine cannot reopen a handle it made
# from a Unix descriptor (ERROR_INVALID_HANDLE), so from a Unix shell the
# command reads such a file unheld, as before; it must still not refuse it
# for another reader.
row "standard input another program reads" 0 "" \
    'cp tone.wav busy.wav && rm -f busy-out.wav && holding read busy.wav kenrow - busy-out.wav <busy.wav' \
    'cmp -s busy-out.wav ref.wav'

# Standard output or error into the input file: refused before a byte of the
# report, the input left as it was; when standard error is the input, the
# status alone says so.
inputStdoutSame='入力ファイルと標準出力が同じです.'
row "standard output appended to the input" 255 "$inputStdoutSame" \
    'cp tone.wav v.wav && rm -f v-out.wav && kenrow v.wav v-out.wav >>v.wav' \
    'cmp -s v.wav tone.wav && [[ ! -e v-out.wav ]]'
row "standard output over the input" 255 "$inputStdoutSame" \
    'cp tone.wav v.wav && rm -f v-out.wav && kenrow v.wav v-out.wav 1<>v.wav' \
    'cmp -s v.wav tone.wav && [[ ! -e v-out.wav ]]'
row "standard output appended to the input on standard input" 255 "$inputStdoutSame" \
    'cp tone.wav v.wav && rm -f v-out.wav && kenrow - v-out.wav <v.wav >>v.wav' \
    'cmp -s v.wav tone.wav && [[ ! -e v-out.wav ]]'
row "standard error appended to the input" 255 "" \
    'cp tone.wav v.wav && rm -f v-out.wav && kenrow v.wav v-out.wav 2>>v.wav' \
    'cmp -s v.wav tone.wav && [[ ! -e v-out.wav ]]'

# Two runs into one output: the first reads a pipe that stops half-way
# until the second has run, so it holds its output all that time (an older
# file, held with no sharing while the new one is written beside it). The
# second (another input, all silence) must be refused before it changes a
# byte.
{ head -c 44 tone.wav; head -c 44100 /dev/zero; } >silence.wav
rm -f go .kenrow-*
printf 'an older output' >shared.wav
{ head -c 1000 tone.wav; for _ in $(seq 600); do [[ -e go ]] && break; sleep 0.1; done; tail -c +1001 tone.wav; } |
    kenrow - shared.wav >first.out 2>first.err &
first=$!
for _ in $(seq 300); do
    compgen -G '.kenrow-??????' >/dev/null && break
    sleep 0.1
done
kenrow silence.wav shared.wav >second.out 2>second.err
second=$?
: >go
wait $first
firstStatus=$?
if [[ $second != 255 || $(od -An -tx1 second.err) != $(sjis 'shared.wav をオープンできません.' | od -An -tx1) ]]; then
    fail "a second run into an output being written" "status $second" "$(iconv -f CP932 -t UTF-8 second.err 2>&1)"
elif [[ $firstStatus != 0 ]] || ! cmp -s shared.wav ref.wav; then
    fail "a second run into an output being written" "the first run: status $firstStatus" \
        "$(iconv -f CP932 -t UTF-8 first.err 2>&1)" "$(cmp shared.wav ref.wav 2>&1)"
else
    echo "ok: a second run into an output being written"
fi

# Two runs into one new output: nothing holds the name while both write
# beside it, so whichever ends first takes it (here the second), and the
# other fails with the open message, leaving that file, and nothing beside.
rm -f go shared.wav .kenrow-*
silence=$(kenrow silence.wav silence-ref.wav >/dev/null 2>&1; cat silence-ref.wav | od -An -tx1)
{ head -c 1000 tone.wav; for _ in $(seq 600); do [[ -e go ]] && break; sleep 0.1; done; tail -c +1001 tone.wav; } |
    kenrow - shared.wav >first.out 2>first.err &
first=$!
for _ in $(seq 300); do
    compgen -G '.kenrow-??????' >/dev/null && break
    sleep 0.1
done
kenrow silence.wav shared.wav >second.out 2>second.err
second=$?
: >go
wait $first
firstStatus=$?
if [[ $second != 0 || $firstStatus != 255 ||
    $(od -An -tx1 first.err) != $(sjis 'shared.wav をオープンできません.' | od -An -tx1) ]]; then
    fail "two runs into one new output" "statuses $firstStatus and $second" \
        "$(iconv -f CP932 -t UTF-8 first.err 2>&1)"
elif [[ $(od -An -tx1 shared.wav) != "$silence" ]] || compgen -G '.kenrow-*' >/dev/null; then
    fail "two runs into one new output" "shared.wav is not the second run's, or a file is left: $(ls -A | grep '^\.kenrow-')"
else
    echo "ok: two runs into one new output"
fi

# A run into the input another run is reading. The first run's input has
# thousands of empty chunks, so its report (one line each) is larger than a
# pipe holds; nobody reads that pipe until the second run has been tried, so
# the first is held in the middle of its input's chunks, the input open.
le32() { printf "$(printf '\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24)))"; }
{
    printf RIFF
    le32 $((4 + 24 + 4000 * 8 + $(wc -c <tone.wav) - 36))
    printf WAVE
    head -c 36 tone.wav | tail -c 24
    for _ in $(seq 4000); do printf 'JUNK\0\0\0\0'; done
    tail -c +37 tone.wav
} >many.wav
cp many.wav many.copy
# A second run writing many.wav while a first one, started by "$@", reads it
# and waits in the middle of its report (a FIFO nobody reads beyond its
# first bytes): refused before it changes a byte, and the first run then
# finishes exact.
second_run_refused_while_read() {
    local label=$1 first firstStatus second
    shift
    rm -f report.fifo many-out.wav
    mkfifo report.fifo
    "$@" >report.fifo 2>first.err &
    first=$!
    exec 3<report.fifo
    # The first bytes of the report: the first run has its input open.
    head -c 4096 <&3 >/dev/null
    kenrow tone.wav many.wav >second.out 2>second.err
    second=$?
    cat <&3 >/dev/null
    exec 3<&-
    wait $first
    firstStatus=$?
    if [[ $second != 255 || $(od -An -tx1 second.err) != $(sjis 'many.wav をオープンできません.' | od -An -tx1) ]] ||
        ! cmp -s many.wav many.copy; then
        fail "$label" "status $second" "$(iconv -f CP932 -t UTF-8 second.err 2>&1)"
    elif [[ $firstStatus != 0 ]] || ! cmp -s many-out.wav ref.wav; then
        fail "$label" "the first run: status $firstStatus" "$(iconv -f CP932 -t UTF-8 first.err 2>&1)"
    else
        echo "ok: $label"
    fi
}
second_run_refused_while_read "a run into the input another run reads" kenrow many.wav many-out.wav

# The same through cmd's "<", a handle Windows can reopen: the run reading
# many.wav as `-` shares it with everyone and holds it by a shared byte-range
# lock. A second run writing it by name is still refused before it changes a
# byte. (The suite shows that another program's writes fail too.)
second_run_refused_while_read "a run into the file another run reads as -" \
    timeout 60 "$wine" cmd /c 'kenrow.exe - many-out.wav <many.wav'

# cmd runs a pipeline through a temporary file that it keeps open for
# writing while the right side reads it: `-` converts all the same.
row "a cmd pipeline into -" 0 "" \
    'rm -f cmdpipe.wav && timeout 60 "$wine" cmd /c "hold_open.exe cat tone.wav | kenrow.exe - cmdpipe.wav"' \
    'cmp -s cmdpipe.wav ref.wav'

# A failure exits with -1. The forms a batch file should use see it; cmd's
# "if errorlevel 1" means 1 or more and does not, as documented. The cmd of
# Wine 8 runs what follows || after a success too (even after "cmd /c exit
# 0"), so that form is checked on the failure alone.
cat <<'EOF' | sed 's/$/\r/' >status.bat
@echo off
kenrow.exe missing.wav out.wav >nul 2>nul
if %errorlevel% neq 0 (echo neq: failure seen) else (echo neq: failure missed)
kenrow.exe missing.wav out.wav >nul 2>nul || echo or: failure seen
kenrow.exe missing.wav out.wav >nul 2>nul
if errorlevel 1 (echo errorlevel 1: failure seen) else (echo errorlevel 1: failure missed)
kenrow.exe missing.wav out.wav >nul 2>nul
echo status: %errorlevel%
kenrow.exe tone.wav out.wav >nul 2>nul
if %errorlevel% neq 0 (echo neq: success missed) else (echo neq: success seen)
EOF
expected=$(printf '%s\n' 'neq: failure seen' 'or: failure seen' 'errorlevel 1: failure missed' \
    'status: -1' 'neq: success seen')
actual=$(timeout 120 "$wine" cmd /c status.bat 2>&1 | tr -d '\r')
if [[ $actual == "$expected" ]]; then
    echo "ok: a batch file checking the status"
else
    fail "a batch file checking the status" "$(diff <(echo "$expected") <(echo "$actual"))"
fi

# One file seen through two identities: a folder mounted a second time
# through bindfs, given to Wine as drive Y:, has the same file under another
# device, so its file ID cannot tell. An existing output whose size, times
# (the change time included, to the 100 ns) and first bytes equal the
# input's is taken for it: refused, both names as they were. Skipped where
# this machine cannot mount (root and FUSE needed).
mkdir -p twin/music twin/view
cp tone.wav twin/music/song.wav
if bindfs twin/music twin/view 2>twin.mount; then
    ln -sfn "$PWD/twin/view" "$WINEPREFIX/dosdevices/y:"
    for pair in 'Y:\song.wav|twin\music\song.wav' 'twin\music\song.wav|Y:\song.wav'; do
        kenrow "${pair%%|*}" "${pair#*|}" >twin.out 2>twin.err
        status=$?
        if [[ $status != 255 || $(od -An -tx1 twin.err) != $(sjis '入力ファイルと出力ファイルが同じです.' | od -An -tx1) ]] ||
            ! cmp -s twin/music/song.wav tone.wav; then
            fail "the input through a second mount: kenrow ${pair/|/ }" "status $status" \
                "$(iconv -f CP932 -t UTF-8 twin.err 2>&1)"
        else
            echo "ok: the input through a second mount: kenrow ${pair/|/ }"
        fi
    done
    rm -f "$WINEPREFIX/dosdevices/y:"
    fusermount -u twin/view
else
    echo "skipped: the input through a second mount (bindfs: $(cat twin.mount))"
fi

exit $((failures > 0))
