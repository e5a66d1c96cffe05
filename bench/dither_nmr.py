#!/usr/bin/python3
"""How audible a dither's error is under the music: a noise-to-mask model
after Johnston (1988), run on recordings from Debian packages, for
`kenrow --dither` and the other converters' ways to 8 bits.

    nice -n 19 /usr/bin/python3 bench/dither_nmr.py [--quick] [--rates 8000,44100]
        [--old bench/work/kenrow-1.7.0] [--model] [--only LABEL ...] [--set unseen]
    nice -n 19 /usr/bin/python3 bench/dither_nmr.py --bound       # the loop's bound, analytic
    nice -n 19 /usr/bin/python3 bench/dither_nmr.py --spread 5    # the model's run-to-run spread

Needs Debian's python3-numpy, python3-scipy, ffmpeg, sox, espeak-ng,
abcmidi, fluidsynth, fluid-soundfont-gm, timgm6mb-soundfont and
fretsonfire-songs-muldjord (--set unseen: fretsonfire-songs-sectoid);
never used by the build or the tests.

The model, per channel (e = output / g - input, g the least-squares gain
over the whole file, both channels):
  - Hann frames of 2^round(log2(0.0232 rate)) samples (256 at 8 and
    11.025 kHz, 512 at 16 and 22.05, 1024 at 32 to 48, 2048 at 88.2 and
    96), hop one half, each frame's mean removed, input and error alike;
  - power per bin, scaled so that the bins of a frame sum to its mean
    square; summed into 1-Bark bands by Zwicker's z(f) = 13 atan(0.00076 f)
    + 3.5 atan((f / 7500)^2), band b = floor(z) (the DC bin is in band 0:
    noise near DC counts);
  - the input's band powers spread by Schroeder's function, 15.81 +
    7.5 (dz + 0.474) - 17.5 sqrt(1 + (dz + 0.474)^2) dB (dz = maskee's band
    less masker's);
  - less an offset of 14.5 + (b + 1) dB for a tonal masker and 5.5 dB for a
    noise-like one, mixed by the frame's spectral flatness (tonality
    alpha = min(SFM dB / -60, 1));
  - the mask is the larger of that and Terhardt's threshold in quiet (its
    minimum over the band's bins, DC left out), at a playback level where a
    full-scale sine is 70 or 90 dB SPL; the threshold stands for a band's
    noise power (narrowband noise is heard near a tone's threshold);
  - NMR = 10 log10 of the mean over cells (frame x band x channel) of the
    error's band power over the mask; separately over frames of digital
    silence (the input frame all zeros; there the mask is the threshold in
    quiet) and frames with signal.
Its limits: no temporal masking (pre/post-masking would lower the NMR just
after a note stops), no loudness summation across bands or frames, no
spreading-energy renormalisation, not calibrated against listeners; a
figure is a rank between methods on the same material, not a verdict of
audibility. 0 dB means "at the mask"; below the mask the model still ranks.

Recordings (--set design; every one at 44.1 kHz, resampled to each rate,
followed by 3 s of digital silence):
  speech     espeak-ng reading five sentences, 0.7 s of digital silence
             between them, peak -6 dBFS
  piano      an ABC tune through abc2midi and fluidsynth with FluidR3_GM
             (acoustic grand piano), peak -3 dBFS
  music      a mastered song (fretsonfire-songs-muldjord, "Chaos God": the
             backing and guitar tracks mixed), 20 s from 60 s in, stereo
  rails      the same 20 s at +12 dB, clipped to 16 bits (about a tenth of
             the samples on the rails)
--set unseen, for material the design never saw: espeak-ng's en-us+f3 and
de voices, a tune on TimGM6mb (strings), speech with 5 s pauses, the
speech over a 50 Hz hum (-60 dBFS, with harmonics) in place of silence,
another mastered song (fretsonfire-songs-sectoid, "Feelings") and that song at
-70 dBFS peak.
"""
import argparse
import os
import shutil
import subprocess
import sys
import wave

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
WORK = os.path.join(HERE, "work", "nmr")
sys.path.insert(0, os.path.join(ROOT, "convert"))
sys.path.insert(0, HERE)

RATES = (8000, 11025, 12000, 16000, 22050, 32000, 37800, 44100, 48000, 88200, 96000)
LEVELS = (70, 90)
SOURCE_RATE = 44100
TAIL = 3.0  # seconds of digital silence after each recording

# ----------------------------------------------------------------------------
# The model.


def frame_len(rate):
    return int(2**round(np.log2(0.0232 * rate)))


def bark(f):
    return 13 * np.arctan(0.00076 * f) + 3.5 * np.arctan((f / 7500.0)**2)


def terhardt(f):
    """Threshold in quiet, dB SPL (f in Hz, > 0)."""
    k = f / 1000.0
    return 3.64 * k**-0.8 - 6.5 * np.exp(-0.6 * (k - 3.3)**2) + 1e-3 * k**4


def schroeder(dz):
    return 15.81 + 7.5 * (dz + 0.474) - 17.5 * np.sqrt(1 + (dz + 0.474)**2)


class Bands:
    """The band layout of one rate: bin -> band, the spreading matrix, the
    threshold in quiet per band (dB SPL)."""

    def __init__(self, rate):
        self.n = frame_len(rate)
        f = np.fft.rfftfreq(self.n, 1.0 / rate)
        self.f = f
        self.band = np.floor(bark(f)).astype(int)
        self.count = int(self.band.max()) + 1
        self.onehot = np.zeros((len(f), self.count))
        self.onehot[np.arange(len(f)), self.band] = 1
        idx = np.arange(self.count)
        self.spread = 10**(schroeder(idx[:, None] - idx[None, :]) / 10)  # [maskee, masker]
        tq = np.full(self.count, np.inf)
        with np.errstate(divide="ignore"):
            t = np.where(f > 0, terhardt(np.maximum(f, 1e-3)), np.inf)
        for b in range(self.count):
            tq[b] = np.min(t[self.band == b])
        self.tq_db = tq
        self.window = np.hanning(self.n + 2)[1:-1]
        scale = np.full(len(f), 2.0)
        scale[0] = 1.0
        if self.n % 2 == 0:
            scale[-1] = 1.0
        self.scale = scale / (self.n * np.sum(self.window**2))

    def tq_power(self, level):
        """Threshold in quiet as a mean square, full scale = 1 (a
        full-scale sine, mean square 1/2, is `level` dB SPL)."""
        return 0.5 * 10**((self.tq_db - level) / 10)

    def frames(self, v):
        """Frames [count, n] of v, hop n/2, each less its mean."""
        n = self.n
        hop = n // 2
        k = max(0, (len(v) - n) // hop + 1)
        idx = np.arange(k)[:, None] * hop + np.arange(n)[None, :]
        fr = v[idx]
        return fr - fr.mean(axis=1, keepdims=True)

    def powers(self, fr):
        return np.abs(np.fft.rfft(fr * self.window, axis=1))**2 * self.scale


def nmr_cells(x, e, rate, bands=None):
    """Per frame: whether the input is digital silence, and the error's and
    the masker's band powers (full scale 1) and the mask before the
    threshold in quiet. x, e: one channel, x in 16-bit units."""
    bands = bands or Bands(rate)
    xf = x.astype(np.float64) / 32768.0
    # Silence is judged on the raw samples (a frame of DC is not silence).
    n, hop = bands.n, bands.n // 2
    k = max(0, (len(x) - n) // hop + 1)
    idx = np.arange(k)[:, None] * hop + np.arange(n)[None, :]
    silent = ~np.any(np.asarray(x)[idx] != 0, axis=1)
    px = bands.powers(bands.frames(xf))
    pe = bands.powers(bands.frames(e / 32768.0))
    ex = px @ bands.onehot
    ee = pe @ bands.onehot
    spread = ex @ bands.spread.T
    with np.errstate(divide="ignore", invalid="ignore"):
        tiny = 1e-30
        geo = np.exp(np.mean(np.log(px + tiny), axis=1))
        sfm = 10 * np.log10(geo / (np.mean(px, axis=1) + tiny))
    alpha = np.clip(sfm / -60.0, 0, 1)[:, None]
    b = np.arange(bands.count)[None, :]
    offset = alpha * (14.5 + b + 1) + (1 - alpha) * 5.5
    mask = spread * 10**(-offset / 10)
    return silent, ee, mask


def nmr(x, y, rate, gain, levels=LEVELS):
    """{level: (NMR in signal frames dB, in silent frames dB, cells)} over
    both channels. x: input [n, 2] (16-bit units), y: decoded output."""
    bands = Bands(rate)
    cells = {lv: ([], []) for lv in levels}
    for c in range(x.shape[1]):
        e = y[:, c] / gain - x[:, c]
        silent, ee, mask = nmr_cells(x[:, c], e, rate, bands)
        for lv in levels:
            m = np.maximum(mask, bands.tq_power(lv)[None, :])
            r = ee / m
            cells[lv][0].append(r[~silent].ravel())
            cells[lv][1].append(r[silent].ravel())
    out = {}
    for lv in levels:
        sig = np.concatenate(cells[lv][0])
        sil = np.concatenate(cells[lv][1])
        out[lv] = (10 * np.log10(sig.mean()) if len(sig) else float("nan"),
                   10 * np.log10(sil.mean()) if len(sil) and sil.mean() > 0 else float("-inf"))
    return out


def analytic_silence(rate, ntf, level, eps_level=3.0):
    """The silence NMR of a loop whose output error is white eps (eps_level
    sigma^2) through the monic FIR ntf, from the same bands: what the
    design aims at and what the bound is computed with."""
    bands = Bands(rate)
    fine = 64
    f = (np.arange(fine * (bands.n // 2)) + 0.5) / (fine * (bands.n // 2)) * rate / 2
    w = 2 * np.pi * f / rate
    h2 = np.abs(np.exp(-1j * np.outer(w, np.arange(len(ntf)))) @ np.asarray(ntf, float))**2
    # One-sided density of white noise of variance s: s per unit of w/pi.
    s2 = (1.0 / 128)**2 / 12 * eps_level
    band = np.floor(bark(f)).astype(int)
    power = np.bincount(band, weights=s2 * h2 / len(f), minlength=bands.count)
    tq = bands.tq_power(level)
    return 10 * np.log10(np.mean(power[:bands.count] / tq))


# ----------------------------------------------------------------------------
# Recordings.

TUNE = """X:1
T:Study
M:3/4
L:1/8
Q:1/4=96
K:D
%%MIDI program %d
A2 d2 f2 | a3 g f2 | e2 c2 A2 | d6 | z6 |
f2 a2 d'2 | c'3 b a2 | g2 e2 c2 | d4 z2 | [DFA]6 | z6 |
"""

SENTENCES = ("The quiet room held its breath before the music began.",
             "Seven small boats drifted slowly past the harbour wall.",
             "She whispered the answer, and nobody heard it.",
             "Forty thousand voices fell silent at once.",
             "Turn the lamp down low, and listen to the rain.")


def read_wave(path):
    with wave.open(path) as w:
        ch = w.getnchannels()
        r = w.getframerate()
        s = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)
    return r, s.reshape(-1, ch)


def to_source_rate(r, s):
    from scipy.signal import resample_poly
    if r == SOURCE_RATE:
        return s
    g = np.gcd(r, SOURCE_RATE)
    return resample_poly(s, SOURCE_RATE // g, r // g, axis=0)


def stereo(s):
    return np.repeat(s, 2, axis=1) if s.shape[1] == 1 else s[:, :2]


def speech(work, voice, pause, tag):
    parts = []
    for i, text in enumerate(SENTENCES):
        p = os.path.join(work, "speech-%s-%d.wav" % (tag, i))
        if not os.path.exists(p):
            subprocess.run(["espeak-ng", "-v", voice, "-w", p, text], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        r, s = read_wave(p)
        s = to_source_rate(r, s)
        parts += [s, np.zeros((int(pause * SOURCE_RATE), 1))]
    s = np.concatenate(parts)
    return stereo(s / np.max(np.abs(s)) * 32767 * 10**(-6 / 20))


def instrument(work, sf2, program, tag):
    abc = os.path.join(work, "tune-%s.abc" % tag)
    mid = os.path.join(work, "tune-%s.mid" % tag)
    wav = os.path.join(work, "tune-%s.wav" % tag)
    if not os.path.exists(wav):
        with open(abc, "w") as f:
            f.write(TUNE % program)
        subprocess.run(["abc2midi", abc, "-o", mid], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        subprocess.run(["fluidsynth", "-ni", "-g", "0.8", "-r", str(SOURCE_RATE), "-F", wav, sf2,
                        mid], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    r, s = read_wave(wav)
    s = to_source_rate(r, s)
    return stereo(s / np.max(np.abs(s)) * 32767 * 10**(-3 / 20))


SONGS = "/usr/share/games/fretsonfire/data/songs/"


def song(work, folder, tag, seconds=20):
    """A mastered song: the game's backing track and its guitar track
    mixed as the game plays them, 20 s from 60 s in, stereo; scaled down
    only if the sum passes full scale."""
    wav = os.path.join(work, "song-%s.wav" % tag)
    if not os.path.exists(wav):
        parts = []
        for stem in ("song.ogg", "guitar.ogg"):
            src = os.path.join(SONGS, folder, stem)
            if not os.path.exists(src):
                sys.exit("no %s (Debian: apt-get install fretsonfire-songs-%s)" %
                         (src, folder.split("/")[0]))
            out = os.path.join(work, "stem-%s-%s.wav" % (tag, stem))
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", src, "-ss", "60", "-t",
                            str(seconds), "-ac", "2", "-ar", str(SOURCE_RATE), "-c:a", "pcm_s16le",
                            out], check=True)
            parts.append(read_wave(out)[1])
        n = min(len(p) for p in parts)
        mix = parts[0][:n] + parts[1][:n]
        mix *= min(1.0, 32767 / np.max(np.abs(mix)))
        import dither
        with open(wav, "wb") as f:
            f.write(dither.wave_bytes(np.round(mix).astype(np.int64).ravel(), SOURCE_RATE))
    _, s = read_wave(wav)
    return s


def recordings(work, which):
    """[(name, stereo float array at SOURCE_RATE)]."""
    os.makedirs(work, exist_ok=True)
    if which == "design":
        music = song(work, "muldjord/chaos_god", "design")
        return [("speech", speech(work, "en", 0.7, "en")),
                ("piano", instrument(work, "/usr/share/sounds/sf2/FluidR3_GM.sf2", 1, "piano")),
                ("music", music),
                ("rails", np.clip(music * 4, -32768, 32767))]
    other = song(work, "sectoid/Feelings", "unseen")
    base = speech(work, "en", 0.7, "en")
    t = np.arange(len(base)) / SOURCE_RATE
    hum = sum(32767 * 10**(-60 / 20) / h * np.sin(2 * np.pi * 50 * h * t + h) for h in (1, 2, 3, 5))
    return [("voice en-us+f3", speech(work, "en-us+f3", 0.7, "f3")),
            ("voice de", speech(work, "de", 0.7, "de")),
            ("strings (TimGM6mb)", instrument(work, "/usr/share/sounds/sf2/TimGM6mb.sf2", 49,
                                              "strings")),
            ("speech, 5 s pauses", speech(work, "en", 5.0, "en5")),
            ("speech over 50 Hz hum", base + hum[:, None]),
            ("other song", other),
            ("song at -70 dBFS", other / np.max(np.abs(other)) * 32767 * 10**(-70 / 20))]


def at_rate(s, rate):
    from scipy.signal import resample_poly
    if rate != SOURCE_RATE:
        g = np.gcd(rate, SOURCE_RATE)
        s = resample_poly(s, rate // g, SOURCE_RATE // g, axis=0)
    s = np.clip(np.round(s), -32768, 32767).astype(np.int64)
    return np.concatenate((s, np.zeros((int(TAIL * rate), 2), dtype=np.int64)))


# ----------------------------------------------------------------------------
# Methods and the run.


def methods(kenrow, old, model, only):
    import dither
    m = [(label, argv) for label, argv in dither.methods(kenrow)
         if label not in ("kenrow", "ffmpeg pcm_u8", "sox -D", "sndfile-convert -pcmu8",
                          "ffmpeg rectangular")]  # no dither at all: no noise in silence
    if old:
        m.insert(0, ("kenrow 1.7.0 --dither", [old, "--dither", "{i}", "{o}"]))
    if model:
        m.insert(0, ("model", "model"))
    if only:
        m = [(label, a) for label, a in m if any(o in label for o in only)]
    return m


def convert(argv, x, rate, seed_shift=0):
    import dither
    import dither_design as dd
    if argv == "model":
        tables = dd.load_tables()
        t = tables[dd.table_index(rate, tables)]
        return np.stack([dd.model_segments(x[:, c], t, (dd.SEEDS[c] + seed_shift) & 0xFFFFFFFF)
                         for c in (0, 1)], axis=1).astype(np.float64) * 256.0
    inp = os.path.join(WORK, "in-%d.wav" % os.getpid())
    outp = os.path.join(WORK, "out-%d.wav" % os.getpid())
    with open(inp, "wb") as f:
        f.write(dither.wave_bytes(x.ravel(), rate))
    dither.run_method(argv, inp, outp)
    y = (dither.read_u8_wave(outp) - 128) * 256.0
    if len(y) != len(x):
        raise RuntimeError("%d frames out of %d" % (len(y), len(x)))
    return y


def lsq_gain(x, y):
    xf = x.astype(np.float64)
    return float(np.sum(xf * y) / np.sum(xf * xf))


def costs(x, y, gain):
    """Largest error (steps) against the input held to what 8 bits can
    hold (code 127 is 32512: the clipping every converter must do is not
    its error), and codes used in silence (per channel, the most), on one
    recording's run."""
    e = y / gain - np.minimum(x, 127 * 256)
    silent = np.all(x == 0, axis=1)
    codes = max(len(np.unique(y[silent, c])) for c in (0, 1)) if np.any(silent) else 0
    return float(np.max(np.abs(e))) / 256.0, codes


def run(args):
    rates = [int(r) for r in args.rates.split(",")] if args.rates else RATES
    kenrow = os.path.abspath(args.kenrow)
    old = os.path.abspath(args.old) if args.old else None
    meths = methods(kenrow, old, args.model, args.only)
    recs = recordings(WORK, args.set)
    if args.quick:
        recs = [(n, s[:int(6 * SOURCE_RATE)]) for n, s in recs]
    rows = []
    for rate in rates:
        pieces = [(n, at_rate(s, rate)) for n, s in recs]
        for label, argv in meths:
            for name, x in pieces:
                y = convert(argv, x, rate)
                g = lsq_gain(x, y) if np.any(x) else 1.0
                if not np.isfinite(g) or g <= 0:
                    g = 1.0
                r = nmr(x, y, rate, g)
                big, codes = costs(x, y, g)
                rows.append((rate, label, name, r, big, codes))
            print("nmr %-30s %5d Hz" % (label, rate), file=sys.stderr)
        text = table(rows)
        if args.markdown:
            with open(args.markdown, "w") as f:
                f.write(text + "\n")
    print(text)


def table(rows):
    lines = ["| rate | method | recording | signal 70 | silence 70 | signal 90 | silence 90 | "
             "largest error (steps) | codes in silence |", "|---|---|---|---|---|---|---|---|---|"]
    for rate, label, name, r, big, codes in rows:
        lines.append("| %d | %s | %s | %+.2f | %+.2f | %+.2f | %+.2f | %.2f | %d |" %
                     (rate, label, name, r[70][0], r[70][1], r[90][0], r[90][1], big, codes))
    # Per rate and method: the worst recording's figures (the goal holds
    # on every recording).
    lines += ["", "Worst over the recordings (dB):", "",
              "| rate | method | signal 70 | silence 70 | signal 90 | silence 90 | largest error |",
              "|---|---|---|---|---|---|---|"]
    keys = []
    for rate, label, _, _, _, _ in rows:
        if (rate, label) not in keys:
            keys.append((rate, label))
    for rate, label in keys:
        sel = [row for row in rows if row[0] == rate and row[1] == label]
        worst = [max(row[3][lv][i] for row in sel) for lv in LEVELS for i in (0, 1)]
        lines.append("| %d | %s | %+.2f | %+.2f | %+.2f | %+.2f | %.2f |" %
                     ((rate, label) + (worst[0], worst[1], worst[2], worst[3]) +
                      (max(row[4] for row in sel),)))
    return "\n".join(lines)


def spread(args):
    """The model's run-to-run spread: the same recordings through the
    Python model of the loop with N different pairs of seeds."""
    rates = [int(r) for r in args.rates.split(",")] if args.rates else (8000, 44100)
    recs = recordings(WORK, "design")
    if args.quick:
        recs = [(n, s[:int(6 * SOURCE_RATE)]) for n, s in recs]
    for rate in rates:
        for name, s in recs:
            x = at_rate(s, rate)
            vals = []
            for k in range(args.spread):
                y = convert("model", x, rate, seed_shift=0x01000193 * (k + 1))
                r = nmr(x, y, rate, lsq_gain(x, y))
                vals.append([r[70][0], r[70][1], r[90][0], r[90][1]])
            v = np.array(vals)
            print("%5d Hz %-8s  spread (max - min) over %d runs: signal 70 %.3f, silence 70 %.3f,"
                  " signal 90 %.3f, silence 90 %.3f dB" %
                  ((rate, name, args.spread) + tuple(v.max(axis=0) - v.min(axis=0))))


def bound(args):
    """The rail-limited bound of this loop: the least silence NMR of a
    monic FIR whose feedback plus dither keeps the rail rule (one sigma
    within 1.33 steps) and nothing else, 24 and 64 taps; beside it the
    least under every limit the design holds (also the DC gain, +6 dB below
    300 Hz, the 6-step largest error) by the plain mean over bands (the
    committed row may trade a little of it to keep any band from standing
    out: convert/dither_design.py choose_power), the committed row, and a
    flat triangular dither. Analytic (analytic_silence); at 70 dB SPL, and
    the same differences at 90."""
    import dither_design as dd
    rates = [int(r) for r in args.rates.split(",")] if args.rates else RATES
    tables = dd.load_tables()
    print("| rate | committed row | bound (rails), 24 taps | 64 taps | every design limit, "
          "plain mean | flat TPDF |")
    print("|---|---|---|---|---|---|")
    for rate in rates:
        t = tables[dd.table_index(rate, tables)]
        n = np.concatenate(([1.0], np.array(t["coefs"]) / 4096.0))
        b24 = dd.ear_design(rate, order=24, low_limit=False)
        b64 = dd.ear_design(rate, order=64, low_limit=False)
        lim = dd.ear_design(rate, order=24, power=1.0)
        print("| %d | %+.2f | %+.2f | %+.2f | %+.2f | %+.2f |" %
              (rate, analytic_silence(rate, n, 70), analytic_silence(rate, b24["ntf"], 70),
               analytic_silence(rate, b64["ntf"], 70), analytic_silence(rate, lim["ntf"], 70),
               analytic_silence(rate, [1.0], 70)))


def read_rows(path):
    """The per-recording rows of a table this script wrote (--markdown)."""
    rows = []
    with open(path) as f:
        for line in f:
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if len(cells) != 9 or not cells[0].isdigit():
                continue
            v = [float(c) for c in cells[3:7]]
            rows.append((int(cells[0]), cells[1], cells[2], {70: (v[0], v[1]), 90: (v[2], v[3])},
                         float(cells[7]), int(cells[8])))
    return rows


def summary(args):
    """Per rate: which methods qualify (bench/dither.py --measures --json
    files), the reference (the qualifying other method with the least mean
    of its four worst-over-recordings figures), and --dither's margin on
    every recording and figure against the goal: the reference's figure or
    the bound + 0.5 dB (silence only; analytic), whichever is higher."""
    import json
    import dither_measures as dm
    import dither_design as dd
    rows = read_rows(args.summary)
    qual = {}
    for path in args.qualified or ():
        with open(path) as f:
            for key, fig in json.load(f).items():
                label, rate = key.rsplit("@", 1)
                qual[(label, int(rate))] = dm.qualifies({k: tuple(v) for k, v in fig.items()})
    figs = [(lv, i) for lv in LEVELS for i in (0, 1)]
    names = {(70, 0): "signal 70", (70, 1): "silence 70", (90, 0): "signal 90",
             (90, 1): "silence 90"}
    out = ["| rate | reference (qualifying, least audible) | figure | 1.7.0 | --dither | "
           "reference | bound + 0.5 | --dither over the goal (worst recording) |",
           "|---|---|---|---|---|---|---|---|"]
    for rate in sorted({r[0] for r in rows}):
        sel = [r for r in rows if r[0] == rate]
        labels = sorted({r[1] for r in sel})

        def worst(label, lv, i):
            return max(r[3][lv][i] for r in sel if r[1] == label)
        peers = [lab for lab in labels if not lab.startswith("kenrow") and lab != "model" and
                 qual.get((lab, rate))]
        ref = min(peers, key=lambda lab: np.mean([worst(lab, lv, i) for lv, i in figs])) \
            if peers else None
        tables = dd.load_tables()
        b = dd.ear_design(rate, low_limit=False, power=1.0)["ntf"]
        for lv, i in figs:
            bound = analytic_silence(rate, b, lv) + 0.5 if i == 1 else float("nan")
            over = []
            for name in sorted({r[2] for r in sel}):
                mine = [r for r in sel if r[1] == "kenrow --dither" and r[2] == name][0][3][lv][i]
                goal = max([r for r in sel if r[1] == ref and r[2] == name][0][3][lv][i]
                           if ref else -np.inf, bound if i == 1 else -np.inf)
                over.append(mine - goal)
            out.append("| %d | %s | %s | %+.2f | %+.2f | %s | %s | %+.2f |" %
                       (rate, ref or "none", names[(lv, i)], worst("kenrow 1.7.0 --dither", lv, i),
                        worst("kenrow --dither", lv, i),
                        "%+.2f" % worst(ref, lv, i) if ref else "-",
                        "%+.2f" % bound if i == 1 else "-", max(over)))
    print("\n".join(out))


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--kenrow", default=os.path.join(ROOT, "build", "kenrow"))
    p.add_argument("--old", help="a 1.7.0 kenrow binary, run as 'kenrow 1.7.0 --dither'")
    p.add_argument("--model", action="store_true",
                   help="also the Python model of the loop with the committed filters")
    p.add_argument("--only", action="append", help="methods whose label holds this")
    p.add_argument("--rates")
    p.add_argument("--quick", action="store_true", help="the first 6 s of every recording")
    p.add_argument("--set", choices=("design", "unseen"), default="design")
    p.add_argument("--markdown")
    p.add_argument("--spread", type=int, default=0)
    p.add_argument("--bound", action="store_true")
    p.add_argument("--summary", metavar="MARKDOWN",
                   help="the goal's table from a --markdown table of this script")
    p.add_argument("--qualified", nargs="+", metavar="JSON",
                   help="with --summary: bench/dither.py --measures --json files")
    args = p.parse_args()
    if args.summary:
        summary(args)
        return
    if args.bound:
        bound(args)
        return
    for tool in ("ffmpeg", "sox", "espeak-ng", "abc2midi", "fluidsynth"):
        if shutil.which(tool) is None:
            sys.exit("needs %s" % tool)
    os.makedirs(WORK, exist_ok=True)
    if args.spread:
        spread(args)
        return
    run(args)


if __name__ == "__main__":
    main()
