# Shell helpers shared by the host-side test scripts; sourced, not run.

# The report of samples/tone.wav under the name $1, in UTF-8 with "\n" line
# ends (a caller turns it into the bytes its stream gets).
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

# Runs a check ("$@") named $1, says how it went, and counts the failures in
# `failures`, which the caller sets to 0 first.
check() {
    local name=$1
    shift
    if "$@"; then
        echo "ok: $name"
    else
        echo "FAILED: $name"
        failures=$((failures + 1))
    fi
}
