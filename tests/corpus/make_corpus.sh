#!/usr/bin/env bash
# Regenerates the WAVE files in this folder with the programs that real users
# convert from, and beside each file that converts, decoded/<name>.s16: its
# 16-bit samples as SoX reads them, the independent decoding the tests compare
# the command's output with. Needed only to regenerate them, never to build or
# test. The programs come from Debian packages, which this script installs
# with apt-get when one is missing (run it as root, or install them first):
PACKAGES=(ffmpeg sox sndfile-programs python3 lame mpg123 flac vorbis-tools wavpack
    gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good)
# Every file is a hundredth of a second of a 440 Hz / 660 Hz stereo tone, so
# that the whole corpus stays a few KiB a file. README.md here lists which
# program and options wrote each file.
set -euo pipefail
cd "$(dirname "$0")"

missing=()
for package in "${PACKAGES[@]}"; do
    # dpkg-query, unlike dpkg -s, answers for a package installed for two
    # architectures too.
    grep -qx installed <<<"$(dpkg-query -W -f='${db:Status-Status}\n' "$package" 2>/dev/null)" ||
        missing+=("$package")
done
if ((${#missing[@]})); then
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The source every writer starts from: 16-bit stereo at 48 kHz.
sox -D -n -r 48000 -c 2 -b 16 "$work/source.wav" synth 0.01 sine 440 sine 660 vol 0.5

# -fflags +bitexact keeps ffmpeg's version string out of the files, so that
# regenerating them with the same tools gives the same bytes.
ff() {
    ffmpeg -nostdin -hide_banner -loglevel error -y -i "$work/source.wav" -fflags +bitexact "$@"
}

# Plain 16-bit stereo PCM at the common rates.
for rate in 8000 22050 44100 48000; do
    ff -ar "$rate" -c:a pcm_s16le "ffmpeg-s16-$rate.wav"
done
# Tags in a LIST/INFO chunk before the data.
ff -c:a pcm_s16le -metadata title="Tone" -metadata artist="kenrow tests" \
    -metadata comment="odd" ffmpeg-s16-list-info.wav
# A broadcast-wave "bext" chunk before the data. Its coding history (with the
# terminating zero that ffmpeg writes, 7 bytes) makes the chunk's size odd, so
# a pad byte follows it.
ff -c:a pcm_s16le -write_bext 1 -metadata description="tone" -metadata coding_history="A=PCMx" \
    ffmpeg-s16-bext.wav
# A peak-envelope "levl" chunk after the data.
ff -c:a pcm_s16le -write_peak on ffmpeg-s16-peak.wav
# Above 48 kHz ffmpeg writes the extensible header.
ff -ar 96000 -c:a pcm_s16le ffmpeg-s16-96000-extensible.wav
# Written to a pipe: ffmpeg cannot seek back, so both sizes stay 0xFFFFFFFF.
ff -c:a pcm_s16le -f wav - >ffmpeg-s16-pipe.wav

sox -D "$work/source.wav" -r 22050 -b 16 sox-s16-22050.wav
sndfile-convert -pcm16 "$work/source.wav" sndfile-s16.wav
cp sndfile-s16.wav sndfile-s16-metadata.wav
sndfile-metadata-set --str-title "Tone" --str-artist "kenrow" --str-comment "odd" \
    sndfile-s16-metadata.wav

python3 - "$work/source.wav" python-wave-s16.wav <<'PY'
import sys
import wave

with wave.open(sys.argv[1], "rb") as source, wave.open(sys.argv[2], "wb") as target:
    target.setnchannels(2)
    target.setsampwidth(2)
    target.setframerate(source.getframerate())
    target.writeframes(source.readframes(source.getnframes()))
PY

# Decoders writing WAVE into a pipe, as users run them to feed other
# programs. They start from compressed copies of the source; the "| cat" makes
# standard output a pipe, so the writer cannot seek back to fix its header.
lame --quiet -b 128 "$work/source.wav" "$work/tone.mp3"
flac --silent -o "$work/tone.flac" "$work/source.wav"
oggenc --quiet --serial 1 -o "$work/tone.ogg" "$work/source.wav"
wavpack -q "$work/source.wav" -o "$work/tone.wv"
# Placeholder sizes: "data" 0x7FFFFFFF (RIFF 0x80000023), nothing after.
lame --quiet --decode "$work/tone.mp3" - | cat >lame-decode-pipe.wav
# "data" 0x7FFF0000, then an empty LIST chunk that nothing tells from samples.
# wavenc reports that it could not seek back; its status is not the point.
{ gst-launch-1.0 -q filesrc location="$work/tone.mp3" ! decodebin ! audioconvert ! \
    audio/x-raw,format=S16LE ! wavenc ! fdsink fd=1 2>/dev/null || true; } |
    cat >gstreamer-wavenc-pipe.wav
# "data" 0, with all the samples after it.
mpg123 -q -w - "$work/tone.mp3" | cat >mpg123-pipe.wav
# These know the length before they write, and state true sizes.
flac --silent -d -c "$work/tone.flac" | cat >flac-decode-pipe.wav
oggdec --quiet -o - "$work/tone.ogg" | cat >oggdec-pipe.wav
wvunpack -q "$work/tone.wv" -o - | cat >wvunpack-pipe.wav
# A copy cut short inside a frame, as a full disk or a broken download leaves
# it: the header declares 1920 bytes of data, 957 are there.
head -c 1001 ffmpeg-s16-48000.wav >cut-short-ffmpeg-s16.wav

# The independent decoding of every file that converts.
rm -rf decoded
mkdir decoded
for file in *.wav; do
    case $file in refuse-*) continue ;; esac
    sox -D -V1 "$file" -t raw -e signed-integer -b 16 "decoded/${file%.wav}.s16"
done

# Files the command must refuse.
sox -D "$work/source.wav" -c 1 refuse-sox-mono.wav
sox -D "$work/source.wav" -b 24 refuse-sox-s24.wav
ff -c:a pcm_s24le refuse-ffmpeg-s24-extensible.wav
sox -D "$work/source.wav" -e floating-point -b 32 refuse-sox-f32.wav
sox -D "$work/source.wav" -e unsigned-integer -b 8 refuse-sox-u8.wav
sox -D "$work/source.wav" -e a-law refuse-sox-alaw.wav
ff -c:a pcm_s16le -rf64 always refuse-ffmpeg-rf64.wav
