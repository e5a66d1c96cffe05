#!/usr/bin/env bash
# What a person sees when the Windows command writes to a console: it runs
# under Wine inside a terminal (tmux), where Wine's console hands the Unix
# terminal, in UTF-8, the characters the program gave WriteConsoleW. The
# rendered screen (tmux capture-pane) must show the report and the messages
# as their characters, and each path as it was typed, in code page 932
# (LC_ALL=ja_JP.UTF-8), 437 (LC_ALL=C.UTF-8) and after chcp 65001. A stream
# redirected to a file must still get exactly the Shift_JIS bytes.
#
#   wine_console_check.sh WINE_LOADER KENROW_EXE SAMPLE_WAV WORK_DIR [TESTS_EXE [RUN_UNITS_EXE]]
#
# With TESTS_EXE (the suite), its cases that need a console run on this one;
# with RUN_UNITS_EXE (tests/windows/run_units.cpp), names of lone surrogates
# that no terminal can type reach the command through CreateProcessW.
#
# WINEPREFIX comes from the environment. The screen is read as rendered,
# not stripped of escape sequences: Wine's console moves the cursor with them.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/script_helpers.sh"
wine=$1
exe=$2
sample=$3
work=$4
testsExe=${5:-}
unitsExe=${6:-}

rm -rf "$work"
mkdir -p "$work"
cd "$work"
# The command is run from the folder by its name, as a person at a prompt
# would run it, so that cmd finds it too.
cp "$exe" kenrow.exe
cp "$sample" café.wav
cp "$sample" 音声.wav
socket=kenrow-wine-$$
trap 'tmux -L "$socket" kill-server 2>/dev/null || true' EXIT
failures=0


# Runs a command line in a fresh terminal with LC_ALL=$2 and prints the
# rendered screen up to the line that marks the end, without that line.
screen() {
    local locale=$1 command=$2 rendered=
    tmux -L "$socket" kill-server 2>/dev/null || true
    tmux -L "$socket" new-session -d -x 200 -y 60 \
        "cd '$work' && env LC_ALL=$locale WINEDEBUG=-all $command; echo '@@end' \$?; sleep 600"
    for _ in $(seq 600); do
        rendered=$(tmux -L "$socket" capture-pane -p -t 0)
        grep -q '^@@end' <<<"$rendered" && break
        sleep 0.1
    done
    tmux -L "$socket" kill-server 2>/dev/null || true
    sed -n '/^@@end/q;p' <<<"$rendered"
    sed -n 's/^@@end \([0-9]*\).*/exit status \1/p' <<<"$rendered"
}

expect() {
    local name=$1 expected=$2 actual=$3
    if [[ $actual == "$expected" ]]; then
        echo "ok: $name"
    else
        echo "FAILED: $name"
        diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") || true
        failures=$((failures + 1))
    fi
}

q() { printf '%q' "$1"; }

expect "café.wav in code page 932" \
    "$(report café.wav; printf '\ncafé.wav を out.wavへ変換しました.\nexit status 0')" \
    "$(screen ja_JP.UTF-8 "$(q "$wine") kenrow.exe café.wav out.wav")"

expect "a Japanese name in code page 437" \
    "$(report 音声.wav; printf '\n音声.wav を out.wavへ変換しました.\nexit status 0')" \
    "$(screen C.UTF-8 "$(q "$wine") kenrow.exe 音声.wav out.wav")"

# Wine's console draws each half of a surrogate pair on its own, as U+FFFD;
# a Windows console of today draws the emoji. Either way it is not the "??"
# of the ANSI code page: the name went to the console in UTF-16.
expect "a missing name with an emoji, in code page 932" \
    "$(printf ' \xef\xbf\xbd\xef\xbf\xbd.wavをオープンできません.\nexit status 255')" \
    "$(screen ja_JP.UTF-8 "$(q "$wine") kenrow.exe 🎵.wav out.wav")"

expect "the usage text in code page 437" \
    "$(printf '16ビットサンプルの wav ファイルを8ビットサンプルに変換します.\n引数に <入力ファイル名> <出力ファイル名> を指定してください.\n\n例 : kenrow  foo.wav bar.wav\nexit status 255')" \
    "$(screen C.UTF-8 "$(q "$wine") kenrow.exe")"

# cmd echoes nothing of its own with chcp's output discarded.
expect "a Japanese name after chcp 65001" \
    "$(report 音声.wav; printf '\n音声.wav を out.wavへ変換しました.\nexit status 0')" \
    "$(screen ja_JP.UTF-8 "$(q "$wine") cmd /c $(q "chcp 65001 >nul & kenrow.exe 音声.wav out.wav")")"

# A name is shown as typed, but no control in it reaches the console: C0,
# DEL and C1 show as '?', whatever the name asks the terminal to do. The
# names are made by printf in the shell tmux starts, which need not be bash.
expect "a name that would retitle the window and clear the screen" \
    "$(printf ' x?]0;PWNED??[2Jred.wavをオープンできません.\nexit status 255')" \
    "$(screen ja_JP.UTF-8 "$(q "$wine") kenrow.exe \"\$(printf 'x\\033]0;PWNED\\007\\033[2Jred.wav')\" out.wav")"

# Each side of each edge: U+001F, space, tilde, U+007F, U+0080, U+009F, U+00A0.
expect "the edges of the controls in a name" \
    "$(printf ' a?b c~d?e?f?g\302\240h.wavをオープンできません.\nexit status 255')" \
    "$(screen ja_JP.UTF-8 "$(q "$wine") kenrow.exe \"\$(printf 'a\\037b c~d\\177e\\302\\200f\\302\\237g\\302\\240h.wav')\" out.wav")"

# The bidirectional controls, which would make a name read in another order
# than its characters (a<U+202E>vaw.exe as aexe.wav), and the line and
# paragraph separators show as '?' too: U+202A-U+202E, U+2066-U+2069, U+200E,
# U+200F, U+061C, U+2028, U+2029. U+2027 beside them passes.
expect "the bidirectional controls and separators in a name" \
    "$(printf ' a?b?c?d?e?f?g?h?i?j?k?l?m?n?\342\200\247o.wavをオープンできません.\nexit status 255')" \
    "$(screen ja_JP.UTF-8 "$(q "$wine") kenrow.exe \"\$(printf 'a\\342\\200\\252b\\342\\200\\253c\\342\\200\\254d\\342\\200\\255e\\342\\200\\256f\\342\\201\\246g\\342\\201\\247h\\342\\201\\250i\\342\\201\\251j\\342\\200\\216k\\342\\200\\217l\\330\\234m\\342\\200\\250n\\342\\200\\251\\342\\200\\247o.wav')\" out.wav")"

# Redirected, the streams are for programs: the Shift_JIS bytes, CR LF line
# ends, and the name in code page 932, exactly as before.
LC_ALL=ja_JP.UTF-8 WINEDEBUG=-all "$wine" kenrow.exe 音声.wav out.wav >redirected.txt 2>&1 || true
expected_bytes=$( (report 音声.wav; printf '\n音声.wav を out.wavへ変換しました.\n') |
    iconv -f UTF-8 -t CP932 | sed 's/$/\r/' | od -An -tx1 -v)
expect "redirected to a file in code page 932" "$expected_bytes" "$(od -An -tx1 -v redirected.txt)"

# A Windows whose ANSI code page is not 932 (1252 with LC_ALL=C.UTF-8) gets
# the same report: a name is spelled in code page 932 there too, as a
# Japanese Windows spells it, so the file is Shift_JIS from end to end. A
# character that code page lacks takes Windows's best fit (e for é), or '?'.
LC_ALL=C.UTF-8 WINEDEBUG=-all "$wine" kenrow.exe 音声.wav out.wav >redirected-1252.txt 2>&1 || true
expect "redirected to a file in code page 1252" "$expected_bytes" "$(od -An -tx1 -v redirected-1252.txt)"
LC_ALL=C.UTF-8 WINEDEBUG=-all "$wine" kenrow.exe café.wav out.wav >redirected-1252.txt 2>&1 || true
expect "an accented name redirected in code page 1252" \
    "$( (report cafe.wav; printf '\ncafe.wav を out.wavへ変換しました.\n') |
        iconv -f UTF-8 -t CP932 | sed 's/$/\r/' | od -An -tx1 -v)" \
    "$(od -An -tx1 -v redirected-1252.txt)"
LC_ALL=C.UTF-8 WINEDEBUG=-all "$wine" kenrow.exe 🎵音.wav out.wav 2>redirected-1252.txt || true
expect "a name with an emoji redirected in code page 1252" \
    "$(printf ' ??音.wavをオープンできません.\r\n' | iconv -f UTF-8 -t CP932 | od -An -tx1 -v)" \
    "$(od -An -tx1 -v redirected-1252.txt)"

# ... and a name keeps every byte there, controls included.
hostile=$(printf 'x\033]0;PWNED\007\033[2Jred.wav')
LC_ALL=ja_JP.UTF-8 WINEDEBUG=-all "$wine" kenrow.exe "$hostile" out.wav 2>redirected-name.txt || true
expected_bytes=$(printf ' %sをオープンできません.\r\n' "$hostile" | iconv -f UTF-8 -t CP932 | od -An -tx1 -v)
expect "a name's controls redirected to a file" "$expected_bytes" "$(od -An -tx1 -v redirected-name.txt)"


# Devices named as the input or the output, on a console. A console as the
# input would wait for keystrokes; as the output it would get the binary
# header, on the screen the report is on when standard output is there too.
# NUL stays a file like any other.
cp "$sample" tone.wav
deviceCases=(
    # name | report on the screen | command line | the screen after it | status
    "CON as the input|-|kenrow.exe CON out.wav| CONをオープンできません.|255"
    "CONIN\$ as the input|-|kenrow.exe 'CONIN\$' out.wav| CONIN\$をオープンできません.|255"
    "CON as the output|yes|kenrow.exe tone.wav CON|出力ファイルと標準出力が同じです.|255"
    "CONOUT\$ as the output|yes|kenrow.exe tone.wav 'CONOUT\$'|出力ファイルと標準出力が同じです.|255"
    "CON as the output, standard output a file|-|kenrow.exe tone.wav CON >report.txt|CON をオープンできません.|255"
    "CONOUT\$ as the output, standard output a file|-|kenrow.exe tone.wav 'CONOUT\$' >report.txt|CONOUT\$ をオープンできません.|255"
    "NUL as the output|yes|kenrow.exe tone.wav NUL|\ntone.wav を NULへ変換しました.|0"
)
for row in "${deviceCases[@]}"; do
    IFS='|' read -r name shown command tail status <<<"$row"
    expected=$([[ $shown == yes ]] && report tone.wav; printf '%b\nexit status %s' "$tail" "$status")
    expect "$name" "$expected" "$(screen ja_JP.UTF-8 "$(q "$wine") $command")"
done

# Names of any UTF-16 units, as long as a command line holds, shown on a
# console: each lone surrogate (high or low, alone or in runs, at either
# end) as '?', a valid pair as its character, whatever the pieces the
# console is written in. The names reach the command as UTF-16 through
# run_units.exe, which prints the command's exit code; Wine cannot make
# files with such names, so a name that must convert leads to tone.wav
# through a folder that is not there ("<units>\..\tone.wav").
if [[ -n $unitsExe ]]; then
    cp "$unitsExe" run_units.exe
    # Everything the command wrote, on one line: the terminal keeps what
    # scrolled away, and Wine's console breaks a long line itself, at the
    # terminal's width, where no character of the name or message is lost.
    printf 'set -g history-limit 200000\n' >tmux.conf
    longScreen() {
        local command=$1 rendered=
        tmux -L "$socket" kill-server 2>/dev/null || true
        tmux -L "$socket" -f "$work/tmux.conf" new-session -d -x 200 -y 60 \
            "cd '$work' && env LC_ALL=ja_JP.UTF-8 WINEDEBUG=-all $command; echo '@@end' \$?; sleep 600"
        for _ in $(seq 1200); do
            rendered=$(tmux -L "$socket" capture-pane -p -S - -t 0)
            grep -q '^@@end' <<<"$rendered" && break
            sleep 0.1
        done
        tmux -L "$socket" kill-server 2>/dev/null || true
        sed -n '/^@@end/q;s/ *$//;p' <<<"$rendered" | tr -d '\n'
    }
    # What a console shows of a run_units spelling: a '?' for each surrogate
    # of {XXXX*N}, every one of them a lone one here; an ASCII unit as itself.
    shownOf() {
        local spelling=$1 shown= unit
        while [[ $spelling =~ ^([^{]*)\{([0-9A-Fa-f]+)(\*([0-9]+))?\}(.*)$ ]]; do
            unit=?
            if ((16#${BASH_REMATCH[2]} < 0x80)); then
                unit=$(printf "\\x${BASH_REMATCH[2]}")
            fi
            shown+=${BASH_REMATCH[1]}$(printf "%${BASH_REMATCH[4]:-1}s" '' | tr ' ' "$unit")
            spelling=${BASH_REMATCH[5]}
        done
        printf '%s' "$shown$spelling"
    }
    "$wine" kenrow.exe tone.wav units-ref.wav >/dev/null 2>&1
    unitRows=(
        # name | input | output | what happens: the input or the output is
        # refused, or the conversion is made
        "a high surrogate in the input's name|{D800}.wav|out.wav|input"
        "a low surrogate alone in the input's name|{DC00}|out.wav|input"
        "a low then a high at the start in the input's name|{DC00}{D800}a.wav|out.wav|input"
        "254 units then 16 highs in the input's name|{61*254}{D800*16}.wav|out.wav|input"
        "255 highs in the input's name|{D800*255}|out.wav|input"
        "256 highs in the input's name|{D800*256}|out.wav|input"
        "300 highs in the input's name|{D800*300}.wav|out.wav|input"
        "2,304 highs in the input's name|{D800*2304}|out.wav|input"
        "32,000 highs in the input's name|{DBFF*32000}.wav|out.wav|input"
        "300 lows in the middle in the input's name|a{DC00*300}b.wav|out.wav|input"
        "300 highs leading to the input|{D800*300}\\..\\tone.wav|out.wav|converts"
        "2,304 highs leading to the input|{D800*2304}\\..\\tone.wav|out.wav|converts"
        "32,000 lows leading to the input|{DFFF*32000}\\..\\tone.wav|out.wav|converts"
        "300 highs leading to the output|tone.wav|{D800*300}\\..\\out.wav|converts"
        "2,304 highs leading to the output|tone.wav|{DBFF*2304}\\..\\out.wav|converts"
        "32,000 highs leading to the output|tone.wav|{D800*32000}\\..\\out.wav|converts"
        "300 highs as a missing folder of the output|tone.wav|{D800*300}\\out.wav|output"
        "a high at the end of the output, in a missing folder|tone.wav|sub\\out{D800}|output"
    )
    for row in "${unitRows[@]}"; do
        IFS='|' read -r name input output outcome <<<"$row"
        shownInput=$(shownOf "$input")
        shownOutput=$(shownOf "$output")
        case $outcome in
            input) expected=$(printf ' %sをオープンできません.\nstatus 0xFFFFFFFF' "$shownInput") ;;
            output) expected=$(report "$shownInput"; printf '%s をオープンできません.\nstatus 0xFFFFFFFF' "$shownOutput") ;;
            converts) expected=$(report "$shownInput"; printf '\n%s を %sへ変換しました.\nstatus 0x00000000' "$shownInput" "$shownOutput") ;;
        esac
        rm -f out.wav
        actual=$(longScreen "$(q "$wine") run_units.exe kenrow.exe $(q "$input") $(q "$output")")
        if [[ $outcome == converts ]] && ! cmp -s out.wav units-ref.wav; then
            actual+=$'\n'"(out.wav is not the conversion)"
        fi
        expect "$name, on a console" "$(tr -d '\n' <<<"$expected")" "$actual"
    done
    # A pair across the edge of the writer's buffer: Wine draws each half as
    # U+FFFD (a console of today, the character), never as '?'.
    expect "a pair across the console writer's buffer" \
        "$(printf ' %s\xef\xbf\xbd\xef\xbf\xbd%sをオープンできません.status 0xFFFFFFFF' \
            "$(printf '%255s' '' | tr ' ' a)" "$(printf '%300s' '' | tr ' ' '?')")" \
        "$(longScreen "$(q "$wine") run_units.exe kenrow.exe '{61*255}{D83C}{DFB5}{D800*300}' out.wav")"
else
    echo "skipped: names of lone surrogates (no run_units.exe given)"
fi

# The suite's own cases that only a process with a console can run: the
# output rules on an opened console handle, and a pipe's end against the
# console's Ctrl-C in both orders (the event made as the console makes it).
if [[ -n $testsExe ]]; then
    cp "$testsExe" kenrow_tests.exe
    shown=$(screen ja_JP.UTF-8 "$(q "$wine") kenrow_tests.exe --gtest_color=no --gtest_filter=OpenedOutputTest.TerminalOrConsoleIsRefused")
    expect "the output rules on an opened console" "passed" \
        "$(grep -q '^\[  PASSED  \] 1 test' <<<"$shown" && ! grep -q SKIPPED <<<"$shown" &&
            grep -qx 'exit status 0' <<<"$shown" && echo passed || echo "$shown")"
    shown=$(screen ja_JP.UTF-8 "$(q "$wine") kenrow_tests.exe --gtest_color=no --gtest_brief=1 --gtest_filter='Windows/PipeEndInterruptTest.*:PipeEndWait.*'")
    expect "a pipe's end against the console's Ctrl-C" "passed" \
        "$(grep -q '^\[  PASSED  \] 10 tests' <<<"$shown" && ! grep -q SKIPPED <<<"$shown" &&
            grep -qx 'exit status 0' <<<"$shown" && echo passed || echo "$shown")"
fi

# Ctrl-C typed on the console while the command reads a pipe, a producer
# writing slowly or one gone quiet. The producer and the shell ignore Ctrl-C
# themselves, so the pipe stays open and the status is the command's.
"$wine" kenrow.exe tone.wav ref.wav >/dev/null 2>&1
{ head -c 40 tone.wav; printf '\377\377\377\377'; } >endless-head.bin
{ head -c 12 tone.wav; printf 'LIST\377\377\377\177'; } >list-head.bin
tail -c +45 tone.wav >samples.bin

# Runs `kenrow.exe - cut.wav` in a fresh terminal reading what the producer
# (a bash command line) writes, types Ctrl-C once the ready check (a bash
# condition) holds, and prints the screen's last line and the status; the
# milliseconds from the keypress to the end go into interrupt.ms. A producer
# that never ends feeds a process substitution, which the shell does not
# wait for, rather than a pipeline. The producer ignores Ctrl-C, so that the
# pipe stays open, unless `dies` is given: then the keypress ends it too, as
# it ends most producers, and the pipe closes with it.
interrupted() {
    local producer=$1 ready=$2 endless=${3:-} dies=${4:-} rendered= typed ignore="trap '' INT"
    rm -f cut.wav reading interrupt.ms
    if [[ -n $dies ]]; then
        ignore="trap - INT"
    fi
    if [[ -n $endless ]]; then
        printf '%s\n' 'trap : INT' \
            "\"\$1\" kenrow.exe - cut.wav < <( $ignore; $producer )" \
            'status=$?; echo; echo "@@end $status"' >interrupt.sh
    else
        printf '%s\n' 'trap : INT' \
            "( $ignore; $producer ) 2>/dev/null | \"\$1\" kenrow.exe - cut.wav" \
            'status=$?; echo; echo "@@end $status"' >interrupt.sh
    fi
    tmux -L "$socket" kill-server 2>/dev/null || true
    tmux -L "$socket" new-session -d -x 200 -y 60 \
        "cd '$work' && env LC_ALL=ja_JP.UTF-8 WINEDEBUG=-all bash interrupt.sh $(q "$wine"); sleep 600"
    for _ in $(seq 300); do
        bash -c "$ready" && break
        sleep 0.1
    done
    typed=$(date +%s%N)
    tmux -L "$socket" send-keys -t 0 C-c
    for _ in $(seq 300); do
        rendered=$(tmux -L "$socket" capture-pane -p -t 0)
        grep -q '^@@end' <<<"$rendered" && break
        sleep 0.05
    done
    echo $((($(date +%s%N) - typed) / 1000000)) >interrupt.ms
    tmux -L "$socket" kill-server 2>/dev/null || true
    sed -n '/^@@end/q;s/^^C//;/./p' <<<"$rendered" | tail -n 1
    sed -n 's/^@@end \([0-9]*\).*/exit status \1/p' <<<"$rendered"
}

# 32-bit little-endian number at offset $2 of file $1.
field() { od -An -tu4 -j"$2" -N4 "$1" | tr -d ' '; }

# Once the output is open: the samples so far, under a header that states
# them, the message, and the status of a process ended by Ctrl-C (0xC000013A,
# whose low byte the Unix side sees).
# The output is written into a new file beside its name, .kenrow-XXXXXX,
# until the samples end: the ready checks watch that file.
screenLines=$(interrupted \
    'cat endless-head.bin; while :; do cat samples.bin || exit; sleep 0.1; done' \
    '[[ $(stat -c %s .kenrow-?????? 2>/dev/null | head -n 1) -ge 65536 ]]')
expect "Ctrl-C while converting a stream" \
    "$(printf '中断しました: cut.wav は途中までの変換です.\nexit status 58')" "$screenLines"
size=$(stat -c %s cut.wav 2>/dev/null || echo 0)
expect "the interrupted output's header" \
    "data $((size - 44)), RIFF $((size - 8)), samples as converted" \
    "data $(field cut.wav 40), RIFF $(field cut.wav 4), samples $(
        cmp -s <(tail -c +45 cut.wav) \
            <(for _ in $(seq $((size / 22050 + 1))); do tail -c +45 ref.wav; done | head -c $((size - 44))) &&
            echo as converted || echo differ)"

# A producer gone quiet, the pipe left open: the read waiting on it ends at
# the keypress, and the file is finished as for any interrupt, within a
# second. The producer writes all it ever will before the output is made.
screenLines=$(interrupted \
    'cat endless-head.bin samples.bin; exec sleep 600' 'compgen -G ".kenrow-??????" >/dev/null' endless)
expect "Ctrl-C on a quiet pipe" \
    "$(printf '中断しました: cut.wav は途中までの変換です.\nexit status 58\nwithin a second')" \
    "$screenLines
$([[ $(cat interrupt.ms 2>/dev/null || echo 99999) -le 1000 ]] && echo within a second || echo "$(cat interrupt.ms) ms")"
size=$(stat -c %s cut.wav 2>/dev/null || echo 0)
expect "the header of the output interrupted on a quiet pipe" \
    "data $((size - 44)), RIFF $((size - 8)), samples as converted" \
    "data $(field cut.wav 40), RIFF $(field cut.wav 4), samples $(
        cmp -s <(tail -c +45 cut.wav) <(tail -c +45 ref.wav | head -c $((size - 44))) &&
            echo as converted || echo differ)"
echo "Ctrl-C on a quiet pipe: ended $(cat interrupt.ms 2>/dev/null) ms after the keypress, $((size - 44)) bytes of samples"

# Ctrl-C once the new file is made, before any sample reached it: the name
# is left as it was (here, no file), with nothing beside it; the command
# ends as Ctrl-C ends it.
screenLines=$(interrupted 'cat endless-head.bin; exec sleep 600' 'compgen -G ".kenrow-??????" >/dev/null' endless)
expect "Ctrl-C before the first sample" "exit status 58, no output, nothing beside" \
    "$(tail -n 1 <<<"$screenLines"), $([[ -e cut.wav ]] && echo cut.wav made || echo no output), $(
        compgen -G '.kenrow-*' >/dev/null && echo "left: $(ls -A | grep '^\.kenrow-')" || echo nothing beside)"

# Before the output is opened (the input's chunks still being walked) the
# command is caught all the same: it ends as Ctrl-C ends it, with no message
# of its own (the read the keypress cut short is not a failure), and there
# is no output. Before the handler was in place from the start, Wine's
# default ended it with status 0.
screenLines=$(interrupted \
    'cat list-head.bin; head -c 70000 /dev/zero; : >reading; while :; do head -c 4096 /dev/zero || exit; sleep 0.02; done' \
    '[[ -e reading ]]')
expect "Ctrl-C before the output is opened" \
    "$(printf '"LIST"の長さ: 2147483647 [bytes]\nexit status 58, no output')" \
    "$screenLines, $([[ -e cut.wav ]] && echo cut.wav made || echo no output)"

# One Ctrl-C that ends the producer too: its pipe closes, under Wine before
# the command's handler has run (Wine passes the terminal's signal on to
# the command's handler on a thread it starts). The pipe's end is the
# interrupt's, not a shorter input: before the first sample the command
# ends as Ctrl-C ends it, with no output and nothing beside; after samples,
# with the valid shorter file and the message.
screenLines=$(interrupted 'cat endless-head.bin; exec sleep 600' \
    'compgen -G ".kenrow-??????" >/dev/null' endless dies)
expect "Ctrl-C ending the producer before the first sample" \
    "exit status 58, no output, nothing beside" \
    "$(tail -n 1 <<<"$screenLines"), $([[ -e cut.wav ]] && echo cut.wav made || echo no output), $(
        compgen -G '.kenrow-*' >/dev/null && echo "left: $(ls -A | grep '^\.kenrow-')" || echo nothing beside)"
screenLines=$(interrupted 'cat endless-head.bin samples.bin; exec sleep 600' \
    'compgen -G ".kenrow-??????" >/dev/null' endless dies)
expect "Ctrl-C ending the producer after samples" \
    "$(printf '中断しました: cut.wav は途中までの変換です.\nexit status 58')" "$screenLines"
size=$(stat -c %s cut.wav 2>/dev/null || echo 0)
expect "the header of the output whose producer Ctrl-C ended" \
    "data $((size - 44)), RIFF $((size - 8)), samples as converted" \
    "data $(field cut.wav 40), RIFF $(field cut.wav 4), samples $(
        cmp -s <(tail -c +45 cut.wav) <(tail -c +45 ref.wav | head -c $((size - 44))) &&
            echo as converted || echo differ)"

exit $((failures > 0))
