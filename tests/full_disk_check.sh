#!/usr/bin/env bash
# A disk that fills at the last bytes of the output: the final flush fails,
# and the command must say so and fail, on every C runtime (Wine's fclose
# returns 0 when its final flush fails). A 1 MiB tmpfs is filled so that the
# output overflows it by 2, 44 or 600 bytes; a row where it just fits
# succeeds; rows with an older output at the name, one where the old and the
# new file do not fit at once.
#
#   full_disk_check.sh ENCODING KENROW [WINE_LOADER]
#
# ENCODING is the build's text encoding (CP932 or UTF-8). With WINE_LOADER,
# KENROW is a Windows executable, run with the file system as drive K: of
# WINEPREFIX. Mounting needs root: where it cannot mount, it skips (77).
set -euo pipefail
encoding=$1
kenrow=$2
wine=${3:-}

work=$(mktemp -d)
mnt=$work/disk
mkdir "$mnt"
cleanup() {
    umount "$mnt" 2>/dev/null || true
    if [[ -n $wine ]]; then
        rm -f "$WINEPREFIX/dosdevices/k:"
    fi
    rm -rf "$work"
}
trap cleanup EXIT
if ! mount -t tmpfs -o size=1m,mode=0777 kenrow-full "$mnt" 2>"$work/mount.err"; then
    echo "skipped: cannot mount a small file system here ($(tr -d '\n' <"$work/mount.err")); needs root"
    exit 77
fi

if [[ -n $wine ]]; then
    ln -sfn "$mnt" "$WINEPREFIX/dosdevices/k:"
    output='k:\out.wav'
    run() { WINEDEBUG=-all "$wine" "$kenrow" "$@"; }
else
    output=$mnt/out.wav
    run() { "$kenrow" "$@"; }
fi

# The data-write message in the build's bytes, with the platform's line end.
expected_message() {
    local message
    message=$(printf 'wavDataWriteでエラー発生.')
    if [[ $encoding == CP932 ]]; then
        message=$(iconv -f UTF-8 -t CP932 <<<"$message")
    fi
    if [[ -n $wine ]]; then
        printf '%s\r\n' "$message"
    else
        printf '%s\n' "$message"
    fi
}

# A canonical 16-bit stereo WAVE file whose 8-bit output is $1 bytes long.
make_input() {
    local output_bytes=$1
    local data=$(((output_bytes - 44) * 2))
    {
        printf 'RIFF'
        printf '%08x' $((data + 36)) | sed 's/\(..\)\(..\)\(..\)\(..\)/\\x\4\\x\3\\x\2\\x\1/' | xargs -0 printf
        printf 'WAVEfmt \x10\x00\x00\x00\x01\x00\x02\x00\x22\x56\x00\x00\x88\x58\x01\x00\x04\x00\x10\x00data'
        printf '%08x' $data | sed 's/\(..\)\(..\)\(..\)\(..\)/\\x\4\\x\3\\x\2\\x\1/' | xargs -0 printf
        head -c "$data" /dev/urandom
    } >"$work/in.wav"
}

# A 32-bit little-endian field of the output at offset $1.
field() {
    od -An -tu4 -j "$1" -N4 "$mnt/out.wav" | tr -d ' '
}

# The output is written beside its name, on Linux and on Windows alike: a
# failure leaves the name as it was, nothing where there was nothing, the
# older file where there was one, and nothing else on the disk.
# Each row: how many bytes the new output runs past the free space, and the
# size of an older output at the name (0: none). The free space counts the
# older file as taken: in the rows with one, the new output would fit once
# the old one had gone (written in place, it would), but old and new do not
# fit at once, and a file written beside needs both.
free_bytes=65536
failures=0
rows=("0 0" "2 0" "44 0" "600 0" "0 4096" "600 40960")
for row in "${rows[@]}"; do
    read -r overflow old <<<"$row"
    name="output $overflow bytes past a full disk, older output of $old bytes"
    rm -f "$mnt"/* "$work/old.wav"
    if ((old > 0)); then
        head -c "$old" /dev/urandom >"$work/old.wav"
        cp "$work/old.wav" "$mnt/out.wav"
    fi
    # tmpfs counts whole pages: leave exactly $free_bytes.
    head -c $((1048576 - free_bytes - old)) /dev/zero >"$mnt/fill"
    make_input $((free_bytes + overflow))
    status=0
    (cd "$work" && run in.wav "$output" >"$work/out.txt" 2>"$work/err.txt") || status=$?
    if ((overflow <= 0)); then
        want_status=0
        want_err=''
    else
        want_status=255
        want_err=$(expected_message | od -An -tx1)
    fi
    got_err=$(od -An -tx1 <"$work/err.txt")
    if [[ $want_status != 0 ]]; then
        # The name as it was, and no file left beside it.
        if ((old > 0)) && ! cmp -s "$work/old.wav" "$mnt/out.wav"; then
            echo "FAIL: $name: the older output was changed"
            failures=$((failures + 1))
        fi
        want_files="fill"
        if ((old > 0)); then
            want_files="fill out.wav"
        fi
        got_files=$(ls -A "$mnt" | tr '\n' ' ' | sed 's/ $//')
        if [[ $got_files != "$want_files" ]]; then
            echo "FAIL: $name: the disk holds '$got_files', not '$want_files'"
            failures=$((failures + 1))
        fi
    else
        # The header matches the file: its RIFF and data sizes, and whole frames.
        size=$(stat -c %s "$mnt/out.wav")
        riff=$(field 4)
        data=$(field 40)
        if ((riff + 8 != size || data + 44 != size || data % 2 != 0)); then
            echo "FAIL: $name: a file of $size bytes whose header states RIFF $riff, data $data"
            failures=$((failures + 1))
        fi
    fi
    if [[ $status != "$want_status" || $got_err != "$want_err" ]]; then
        echo "FAIL: $name: status $status (want $want_status), standard error:"
        cat "$work/err.txt"
        failures=$((failures + 1))
    else
        echo "ok: $name: status $status"
    fi
done
exit $((failures > 0))
