#!/usr/bin/env bash
# What a person sees when the Windows command writes to a console: it runs
# under Wine inside a terminal (tmux), where Wine's console hands the Unix
# terminal, in UTF-8, the characters the program gave WriteConsoleW. The
# rendered screen (tmux capture-pane) must show the report and the messages
# as their characters, and each path as it was typed, in code page 932
# (LC_ALL=ja_JP.UTF-8), 437 (LC_ALL=C.UTF-8) and after chcp 65001. A stream
# redirected to a file must still get exactly the Shift_JIS bytes.
#
#   wine_console_check.sh WINE_LOADER KENROW_EXE SAMPLE_WAV WORK_DIR
#
# WINEPREFIX comes from the environment. The screen is read as rendered,
# not stripped of escape sequences: Wine's console moves the cursor with them.
set -euo pipefail
wine=$1
exe=$2
sample=$3
work=$4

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

# The report of samples/tone.wav under the name $1.
report() {
    printf '\n%s :\n' "$1"
    printf '"fmt "の長さ: 16 [bytes]\n\n'
    printf '             データ形式: 1 (1 = PCM)\n'
    printf '           チャンネル数: 2\n'
    printf '     サンプリング周波数: 22050 [Hz]\n'
    printf '          バイト数 / 秒: 88200 [bytes/sec]\n'
    printf ' バイト数×チャンネル数: 4 [bytes]\n'
    printf '    ビット数 / サンプル: 16 [bits/sample]\n'
    printf '\n"data" の長さ: 44100 [bytes]\n'
}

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

# Redirected, the streams are for programs: the Shift_JIS bytes, CR LF line
# ends, and the name in the ANSI code page, exactly as before.
LC_ALL=ja_JP.UTF-8 WINEDEBUG=-all "$wine" kenrow.exe 音声.wav out.wav >redirected.txt 2>&1 || true
expected_bytes=$( (report 音声.wav; printf '\n音声.wav を out.wavへ変換しました.\n') |
    iconv -f UTF-8 -t CP932 | sed 's/$/\r/' | od -An -tx1 -v)
expect "redirected to a file in code page 932" "$expected_bytes" "$(od -An -tx1 -v redirected.txt)"

# ... and a name keeps every byte there, controls included.
hostile=$(printf 'x\033]0;PWNED\007\033[2Jred.wav')
LC_ALL=ja_JP.UTF-8 WINEDEBUG=-all "$wine" kenrow.exe "$hostile" out.wav 2>redirected-name.txt || true
expected_bytes=$(printf ' %sをオープンできません.\r\n' "$hostile" | iconv -f UTF-8 -t CP932 | od -An -tx1 -v)
expect "a name's controls redirected to a file" "$expected_bytes" "$(od -An -tx1 -v redirected-name.txt)"

exit $((failures > 0))
