"""The measures of whether a dither's error depends on the signal, for
bench/dither.py --measures. Every figure comes with its standard error.

Lengths: every measure takes the same number of samples at every rate (its
length is given in seconds at 8000 Hz), so each figure's own noise is the
same at every rate; at 96 kHz the same piece lasts 1/12 as long (the fades
then fall 12 times as fast per second, but over the same number of
samples). --quick divides every length by QUICK (the fades by 4 only: their
quiet end must still hold enough windows); --longer N multiplies them by N,
for a figure whose limit lies within two standard errors of it.

The signals of one rate are laid end to end in one stereo file (the same
signal left and right, a short silence between pieces, trimmed off) so that
each converter runs once per rate; the model runs the same file.

Measures (limits in brackets; e = decoded output / gain - input):
  fade      exponential fades from -20 to -110 dBFS at 50, 440, 1000 and
            5000 Hz (3000 Hz below 11 kHz), 30 s at 8 kHz (3 dB/s): mean
            error power over 800-sample windows where the tone is above
            -50 dBFS minus that where it is between -80 and -90 dBFS, dB,
            worst frequency [+-0.3]
  dcsweep   a DC value at 32 positions across one 8-bit step, off the codes
            (4, 12, ..., 252 units above code 128), 16 s each at 8 kHz: the
            largest deviation of a position's error power from the mean over
            positions, dB [+-0.3]
  level     -50 and -60 dBFS sines at 100 Hz and 1 kHz, 200 s at 8 kHz:
            the output's power at the tone's bin less the mean power of the
            bins beside it (the noise there), against the input's, dB,
            worst of the two frequencies [+-0.2 at -60]
  h100      harmonics of the -50 dBFS 100 Hz sine: the highest harmonic bin
            over the median of the 50 bins either side, dB [< 6]
  slope     mean output (over the gain) against input at DC values 1/16 to 1/4 step either
            side of a code, 60 s a level at 8 kHz: least-squares slope
            [1.00 +- 0.02]
  harm      share of the error at the tone's harmonics 2 to 10 (folded
            where they alias; each bin less the mean of its neighbours, the
            shaped noise there), %, at 50, 100,
            1000 and 5000 (3000) Hz at -40 and -6 dBFS, 128 s at 8 kHz,
            worst [< 0.05]
  rails     a 440 Hz tone with noise, clipped so that a tenth of its samples
            are on the 16-bit rails, 16 s at 8 kHz: A-weighted error against
            the input held to 8 bits' top (code 127, 32512: the clipping
            every converter must do is left out), dBFS; its rise over the
            method's own A-weighted error on -20 dBFS noise; and the
            difference from ffmpeg's triangular_hp on the same piece
  music     a chord sequence with decays and pauses of digital silence,
            and espeak-ng speech with pauses, 60 s each at every rate: error power while sounding
            minus in the pauses (dB), and the Spearman correlation of the
            windowed error level with the windowed signal level over the
            sounding windows
  held      what held in 1.5.0: DC on the -40 dBFS 1 kHz sine (8-bit
            steps, +-0.01), the gain measured on -20 dBFS noise (dB, +-0.01),
            samples on a rail on a -0.5 dBFS sine (0), and A and ITU-R 468
            weighted error on the -40 and -6 dBFS 1 kHz sines and the noise

A method qualifies when every independence line holds (independence_lines:
fade, DC sweep, -60 dBFS level, slope, harmonics, h100, sound against pause
on the chords and the speech, within 0.3 dB) and it clamps nothing: no
sample on a rail over 60 s of a -0.5 dBFS sine (8 s quick).

Standard errors: from independent pieces of each measure (windows, blocks
or segments, both channels when the two outputs differ), by the spread of
the per-piece figures; for a worst-of figure, the standard error of the
worst item.
"""
import os
import shutil
import subprocess

import numpy as np

FS = 32768.0
LSB = 256.0
QUICK = 16
LONGER = 1  # --longer: every n8k length times this
GAP = 2048  # silence between pieces, not measured

LIMITS = {"fade": 0.3, "dcsweep": 0.3, "level60": 0.2, "h100": 6.0, "slope": 0.02,
          "harm": 0.05, "pause": 0.3}


def n8k(seconds, quick, quick_div=QUICK):
    """Samples for a length given in seconds at 8 kHz."""
    n = int(seconds * 8000 * LONGER)
    return n // quick_div if quick else n


def se_db(values):
    """dB of the mean of positive values, with the standard error."""
    v = np.asarray(values, dtype=np.float64)
    m = v.mean()
    se = v.std(ddof=1) / np.sqrt(len(v)) if len(v) > 1 else 0.0
    return 10 * np.log10(m), 10 / np.log(10) * se / m


def diff_db(a, b):
    """(dB of mean a over mean b, standard error) for independent samples."""
    da, sa = se_db(a)
    db, sb = se_db(b)
    return da - db, float(np.hypot(sa, sb))


def mean_se(values):
    v = np.asarray(values, dtype=np.float64)
    return float(v.mean()), float(v.std(ddof=1) / np.sqrt(len(v))) if len(v) > 1 else 0.0


# ----------------------------------------------------------------------------
# Signals.

def tone(n, rate, freq, amp, phase=0.0):
    return amp * np.sin(2 * np.pi * freq * np.arange(n) / rate + phase)


def fade_freqs(rate):
    return (50, 440, 1000, 5000 if rate >= 11000 else 3000)


def chords(n, rate, rng):
    """A sequence of chords (a few partials each, exponential decay), each
    followed by a pause of digital silence."""
    out = np.zeros(n)
    pos = 0
    roots = (220.0, 246.9, 196.0, 261.6, 174.6, 293.7)
    k = 0
    while pos < n:
        sound = int(rate * rng.uniform(0.6, 1.4))
        pause = int(rate * rng.uniform(0.3, 0.8))
        t = np.arange(min(sound, n - pos)) / rate
        root = roots[k % len(roots)]
        chord = np.zeros(len(t))
        for ratio in (1.0, 1.26, 1.5, 2.0):
            for h in (1, 2, 3, 4):
                f = root * ratio * h
                if f < rate / 2.2:
                    chord += np.sin(2 * np.pi * f * t + rng.uniform(0, 6.3)) / h**1.5
        decay = rng.uniform(3.0, 8.0)  # nepers a second: 26 to 70 dB/s
        env = np.exp(-decay * t) * np.minimum(1.0, t * rate / 64)
        level = 10**(rng.uniform(-30, -6) / 20)
        chord *= level * 32767 * env / np.max(np.abs(chord) + 1e-9)
        out[pos:pos + len(t)] = chord
        pos += sound + pause
        k += 1
    return out


_speech_cache = {}


def speech(n, rate, work):
    """espeak-ng's voice reading a few sentences, peak -6 dBFS, with pauses
    of digital silence between them; repeated to n samples."""
    if rate in _speech_cache:
        base = _speech_cache[rate]
    else:
        from scipy.signal import resample_poly
        import wave
        parts = []
        for i, text in enumerate(("The quiet room held its breath before the music began.",
                                  "Seven small boats drifted slowly past the harbour wall.",
                                  "She whispered the answer, and nobody heard it.")):
            p = os.path.join(work, "speech-%d.wav" % i)
            if not os.path.exists(p):
                subprocess.run(["espeak-ng", "-w", p, text], check=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            with wave.open(p) as w:
                r = w.getframerate()
                s = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)
            g = np.gcd(rate, r)
            s = resample_poly(s, rate // g, r // g)
            parts += [s / np.max(np.abs(s)) * 0.5 * 32767, np.zeros(int(0.7 * rate))]
        base = np.concatenate(parts)
        _speech_cache[rate] = base
    reps = int(np.ceil(n / len(base)))
    return np.tile(base, reps)[:n]


def build(rate, quick, work):
    """The pieces of one rate: (name, samples as float, info), in order."""
    rng = np.random.default_rng(rate)
    pieces = []

    def add(name, x, **info):
        pieces.append((name, np.clip(np.round(x), -32768, 32767).astype(np.int64), info))

    # Fades: -20 to -110 dBFS, exponential (linear in dB).
    nf = n8k(30, quick, 4)  # the quiet end needs enough windows even when quick
    for f in fade_freqs(rate):
        db = -20 - 90 * np.arange(nf) / nf
        add("fade-%d" % f, 32767 * 10**(db / 20) * np.sin(2 * np.pi * f * np.arange(nf) / rate),
            freq=f, db=db)
    # DC sweep across one step above code 128 (16-bit 0).
    nd = n8k(16, quick)
    for k in range(32):
        add("dc-%d" % k, np.full(nd, 4 + 8 * k), value=4 + 8 * k)
    # Small sines, level and harmonics.
    nl = n8k(200, quick)
    for db in (-50, -60):
        for f in (100, 1000):
            add("sine%d-%d" % (db, f), tone(nl, rate, f, 32767 * 10**(db / 20)), freq=f, level=db)
    # Slope near a code (code 131: 768 units).
    ns = n8k(60, quick)
    for off in (-64, -32, -16, 16, 32, 64):
        add("slope%+d" % off, np.full(ns, 768 + off), value=768 + off)
    # Harmonics.
    # Longer than the 32 s the limit asks: at low rates the shaped noise
    # piles up at low frequencies, where the harmonics of 50 and 100 Hz
    # fall, and 0.05 % of the error needs that many periodograms.
    nh = n8k(128, quick)
    for db in (-40, -6):
        for f in (50, 100, 1000, fade_freqs(rate)[3]):
            add("harm%d-%d" % (db, f), tone(nh, rate, f, 32767 * 10**(db / 20), 0.3),
                freq=f, level=db)
    # Rails: a tone with noise, a tenth of the samples clipped.
    nr = n8k(16, quick)
    x = tone(nr, rate, 440, 1.0) + 0.05 * rng.normal(size=nr)
    thr = np.quantile(np.abs(x), 0.9)
    add("rails", x * 32767.5 / thr)
    # Music-like and speech.
    # These run in seconds at the rate (their chords and pauses last
    # seconds): 60 s, 8 s when quick.
    nm = (8 if quick else 60) * rate
    add("chords", chords(nm, rate, rng))
    add("speech", speech(nm, rate, work))
    # Held figures: noise (gain), -0.5 dBFS sine (rails).
    add("noise", rng.normal(0, 0.1 * FS, n8k(32, quick)))
    # The clamp line: 60 s of a -0.5 dBFS sine at the rate (8 s quick); not
    # one sample may reach a rail.
    add("sine-0.5", tone((8 if quick else 60) * rate, rate, 1000, 32767 * 10**(-0.5 / 20)))
    return pieces


def layout(pieces):
    """Start of each piece in the joined signal, and the joined signal."""
    starts = []
    pos = GAP
    for _, x, _ in pieces:
        starts.append(pos)
        pos += len(x) + GAP
    joined = np.zeros(pos, dtype=np.int64)
    for (_, x, _), s in zip(pieces, starts):
        joined[s:s + len(x)] = x
    return starts, joined


# ----------------------------------------------------------------------------
# The Python model of the loop (convert/dither_design.py), for --model.

def model_convert(joined, rate):
    """Both channels through the model with the rate's table."""
    import dither_design
    tables = dither_design.load_tables()
    t = tables[dither_design.table_index(rate, tables)]
    return np.stack([dither_design.model_segments(joined, t, dither_design.SEEDS[ch])
                     for ch in (0, 1)], axis=1).astype(np.float64) * LSB


# ----------------------------------------------------------------------------
# Figures.

def channels(y):
    """Both channels when their outputs differ (independent dither), else one."""
    return [0, 1] if not np.array_equal(y[:, 0], y[:, 1]) else [0]


def fade_figure(e, info, chs, win=800):
    db = info["db"]
    hi, lo = [], []
    for c in chs:
        for k in range(0, len(db) - win + 1, win):
            p = np.mean(e[k:k + win, c]**2)
            level = db[k + win // 2]
            if level > -50:
                hi.append(p)
            elif -90 <= level <= -80:
                lo.append(p)
    return diff_db(hi, lo)


def blocks(v, k):
    n = len(v) // k
    return v[:n * k].reshape(k, n)


def dcsweep_figure(errs, chs, trim=512):
    pos_db, pos_se = [], []
    for e in errs:
        per = []
        for c in chs:
            per += list(np.mean(blocks(e[trim:, c]**2, 16), axis=1))
        d, s = se_db(per)
        pos_db.append(d)
        pos_se.append(s)
    pos_db = np.array(pos_db)
    mean_db = 10 * np.log10(np.mean(10**(pos_db / 10)))
    dev = pos_db - mean_db
    k = int(np.argmax(np.abs(dev)))
    return float(dev[k]), float(pos_se[k])


def bin_powers(y, rate, freq, chs, seg_periods=None):
    """Per-segment periodograms over segments holding whole periods of freq:
    (powers [segments, bins], the tone's bin, bin width Hz)."""
    period = rate // np.gcd(rate, int(freq))
    seg = period * max(1, int(np.ceil(4096 / period)))
    segs = []
    for c in chs:
        v = y[:, c]
        k = len(v) // seg
        segs.append(v[:k * seg].reshape(k, seg))
    s = np.concatenate(segs)
    p = np.abs(np.fft.rfft(s, axis=1))**2 / seg**2 * 2
    return p, int(round(freq * seg / rate)), rate / seg


def level_figure(x, y, rate, freq, chs):
    py, b, _ = bin_powers(y, rate, freq, chs)
    px, _, _ = bin_powers(np.stack([x, x], axis=1).astype(np.float64), rate, freq, [0])
    noise = np.mean(np.concatenate([py[:, b - 6:b - 1], py[:, b + 2:b + 7]], axis=1), axis=1)
    sig = py[:, b] - noise
    ref = np.mean(px[:, b])
    m, s = mean_se(sig)
    m = max(m, 1e-30)
    return 10 * np.log10(m / ref), 10 / np.log(10) * s / m


def h100_figure(y, rate, chs):
    p, b, _ = bin_powers(y, rate, 100, chs)
    mean = p.mean(axis=0)
    worst = None
    for h in range(2, 11):
        hb = h * b
        if hb + 51 >= p.shape[1]:
            break
        nb = np.concatenate([mean[hb - 50:hb - 1], mean[hb + 2:hb + 51]])
        ratio = 10 * np.log10(mean[hb] / np.median(nb))
        se = 10 / np.log(10) * p[:, hb].std(ddof=1) / np.sqrt(len(p)) / mean[hb]
        if worst is None or ratio > worst[0]:
            worst = (float(ratio), float(se), h)
    return worst


def slope_figure(xs, ys, chs, trim=512):
    xv, yv, wv = [], [], []
    for x, y in zip(xs, ys):
        per = []
        for c in chs:
            per += list(np.mean(blocks(y[trim:, c], 16), axis=1))
        m, s = mean_se(per)
        xv.append(x)
        yv.append(m)
        wv.append(s)
    xv, yv, wv = map(np.array, (xv, yv, wv))
    w = 1 / np.maximum(wv, 1e-6)**2
    xm = np.sum(w * xv) / np.sum(w)
    sxx = np.sum(w * (xv - xm)**2)
    slope = np.sum(w * (xv - xm) * (yv - np.sum(w * yv) / np.sum(w))) / sxx
    return float(slope), float(1 / np.sqrt(sxx))


def harm_figure(e, rate, freq, chs):
    """Share (%) of the error's power at the tone's harmonics 2 to 10
    (folded back below half the rate where they alias; the fundamental is
    left to the gain and level figures, since the gain's own estimate
    leaves some of the tone there), each bin less the mean of the bins
    beside it (the shaped noise there), from periodograms over whole
    periods; standard error over segments."""
    p, b, _ = bin_powers(e, rate, freq, chs)
    seg = 2 * (p.shape[1] - 1)
    total = np.mean(e[:, chs]**2)
    per = np.zeros(len(p))
    done = set()
    for h in range(2, 11):
        k = (h * b) % seg
        k = min(k, seg - k)
        if k < 8 or k + 7 >= p.shape[1] or abs(k - b) < 8 or k in done:
            continue
        done.add(k)
        noise = np.mean(np.concatenate([p[:, k - 6:k - 1], p[:, k + 2:k + 7]], axis=1), axis=1)
        per += p[:, k] - noise
    m, s = mean_se(per / total * 100)
    return max(m, 0.0), s


def weighted(e, rate, curve, chs, k=8):
    from dither import weighted_db
    vals = [10**(weighted_db(part, rate, curve) / 10) for c in chs for part in blocks(e[:, c], k)]
    return se_db(vals)


def music_figure(x, e, rate, chs, win=None):
    from scipy.stats import spearmanr
    win = win or max(256, rate // 20)
    sound, pause, lev_s, lev_e = [], [], [], []
    for c in chs:
        for k in range(0, len(x) - win + 1, win):
            xs = x[k:k + win]
            p = np.mean(e[k:k + win, c]**2)
            if not np.any(xs):
                pause.append(p)
            elif np.all(xs != 0) or np.mean(xs != 0) > 0.99:
                ps = np.mean(xs.astype(np.float64)**2)
                if ps > 0:
                    sound.append(p)
                    lev_s.append(ps)
                    lev_e.append(p)
    d, s = diff_db(sound, pause)
    rho = spearmanr(lev_s, lev_e).statistic if hasattr(spearmanr(lev_s, lev_e), "statistic") \
        else spearmanr(lev_s, lev_e)[0]
    n = len(lev_s)
    rse = (1 - rho**2) * np.sqrt((1 + rho**2 / 2) / max(n - 3, 1))
    return d, s, float(rho), float(rse)


def figures(pieces, starts, joined, y, rate):
    """Every figure of one converter at one rate, as name -> (value, se).
    (An undithered converter's error is zero on some pieces: its dB figures
    come out infinite, which the table shows as such.)"""
    with np.errstate(divide="ignore", invalid="ignore"):
        return _figures(pieces, starts, joined, y, rate)


def _figures(pieces, starts, joined, y, rate):
    import dither_design
    chs = channels(y)
    part = {}
    for (name, x, info), s in zip(pieces, starts):
        part[name] = (x, y[s:s + len(x)], info)
    f = {}
    # Gain from the noise (least squares), then the error everywhere.
    x, yn, _ = part["noise"]
    gains = [np.sum(x * yn[:, c]) / np.sum(x * x) for c in chs]
    gain = float(np.mean(gains))
    per = []
    for c in chs:
        for b_x, b_y in zip(blocks(x.astype(np.float64), 8), blocks(yn[:, c], 8)):
            per.append(20 * np.log10(np.sum(b_x * b_y) / np.sum(b_x * b_x)))
    f["gain"] = (20 * np.log10(gain), mean_se(per)[1])

    def err(name):
        x, yy, _ = part[name]
        return yy / gain - x[:, None]
    worst = None
    for fr in fade_freqs(rate):
        name = "fade-%d" % fr
        v = fade_figure(err(name), part[name][2], chs)
        f[name] = v
        if worst is None or abs(v[0]) > abs(worst[0]):
            worst = v
    f["fade"] = worst
    f["dcsweep"] = dcsweep_figure([err("dc-%d" % k) for k in range(32)], chs)
    for db in (-50, -60):
        worst = None
        for fr in (100, 1000):
            name = "sine%d-%d" % (db, fr)
            x, yy, _ = part[name]
            v = level_figure(x, yy / gain, rate, fr, chs)
            f[name] = v
            if worst is None or abs(v[0]) > abs(worst[0]):
                worst = v
        f["level%d" % -db] = worst
    f["h100"] = h100_figure(err("sine-50-100"), rate, chs)[:2]
    names = [n for n, _, _ in pieces if n.startswith("slope")]
    f["slope"] = slope_figure([part[n][0][0] for n in names], [part[n][1] / gain for n in names],
                              chs)
    worst = None
    for n, _, info in pieces:
        if n.startswith("harm"):
            v = harm_figure(err(n), rate, info["freq"], chs)
            f[n] = v
            if worst is None or v[0] > worst[0]:
                worst = v
    f["harm"] = worst
    # Against the input held to what 8 bits can hold (code 127 is 32512):
    # the clipping every converter must do is not the dither's error.
    x, yy, _ = part["rails"]
    er = yy / gain - np.minimum(x, 127 * LSB)[:, None]
    f["railsA"] = weighted(er, rate, dither_design.weight_a, chs)
    for n in ("chords", "speech"):
        d, s, rho, rse = music_figure(part[n][0], err(n), rate, chs)
        f[n + "-pause"] = (d, s)
        f[n + "-rho"] = (rho, rse)
    e = err("harm-40-1000")
    f["dc"] = mean_se([np.mean(p) / LSB for c in chs for p in blocks(e[:, c], 8)])
    for sig, name in (("harm-40-1000", "-40"), ("harm-6-1000", "-6"), ("noise", "noise")):
        e = err(sig)
        f[name + "A"] = weighted(e, rate, dither_design.weight_a, chs)
        f[name + "468"] = weighted(e, rate, dither_design.weight_468, chs)
    f["railsRise"] = (f["railsA"][0] - f["noiseA"][0], float(np.hypot(f["railsA"][1],
                                                                      f["noiseA"][1])))
    yr = part["sine-0.5"][1]
    f["rails"] = (int(np.sum((yr == -128 * LSB) | (yr == 127 * LSB))), 0)
    return f


def independence_lines(f):
    """Every line a method must hold to qualify, one rule for all: (what,
    holds, (value, se)). A value over its limit fails even within two
    standard errors of it (only a longer run may settle it)."""
    L = LIMITS
    return [("fade within 0.3 dB (worst frequency)", abs(f["fade"][0]) <= L["fade"], f["fade"]),
            ("DC sweep within 0.3 dB", abs(f["dcsweep"][0]) <= L["dcsweep"], f["dcsweep"]),
            ("-60 dBFS level within 0.2 dB", abs(f["level60"][0]) <= L["level60"], f["level60"]),
            ("slope 1.00 +- 0.02", abs(f["slope"][0] - 1) <= L["slope"], f["slope"]),
            ("harmonics under 0.05 %", f["harm"][0] < L["harm"], f["harm"]),
            ("h100 harmonics under 6 dB", f["h100"][0] < L["h100"], f["h100"]),
            ("chords: sound - pause within 0.3 dB", abs(f["chords-pause"][0]) <= L["pause"],
             f["chords-pause"]),
            ("speech: sound - pause within 0.3 dB", abs(f["speech-pause"][0]) <= L["pause"],
             f["speech-pause"]),
            ("no clamp on 60 s of -0.5 dBFS", f["rails"][0] == 0, f["rails"])]


def qualifies(f):
    return all(ok for _, ok, _ in independence_lines(f))


def have(tool):
    return shutil.which(tool) is not None
