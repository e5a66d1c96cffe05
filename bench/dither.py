#!/usr/bin/python3
"""Measures `kenrow --dither` against kenrow's plain narrowing and the other
converters' ways to 8 bits, and prints the goal's one table.

    /usr/bin/python3 bench/dither.py [--kenrow build/kenrow] [--png doc/dither-error.png]
                                     [--markdown doc/dither.md] [--cpu] [--runs 5]

Needs Debian's python3-numpy, python3-scipy, python3-matplotlib, ffmpeg,
sox, sndfile-programs and, for --measures, espeak-ng (used only here, never
by the build or the tests).

Inputs, 4 s of stereo 16-bit each, at 8000, 22050, 44100 and 48000 Hz, under
bench/work/dither/: a -40, -6 and -0.5 dBFS 1 kHz sine, a 440 Hz tone fading
from -20 dBFS to silence (3 s, then 1 s of silence), -20 dBFS white noise
(Gaussian, RMS 0.1 of full scale), a full-scale sine. Left and right hold
the same signal.

Error = decoded output / gain - input, gain measured on the noise (least
squares). Figures, both channels together:
  DC        mean error on the -40 dBFS sine, in 8-bit steps (LSB)
  gain      the method's own gain, dB
  total     RMS error, dBFS (0 dB = a full-scale DC level)
  A, 468    the error weighted per bin of the whole signal's spectrum by the
            analytic A and ITU-R 468 curves (each 0 dB at 1 kHz), RMS, dBFS
  harm      share of the error in harmonics of the signal: synchronous
            average over the sine's period (DC removed), less the noise
            floor's share (variance / periods), as % of the error's power
  mod       noise modulation over the fade: spread (max - min, dB) of the
            error's variance in 0.2 s windows while the tone sounds
  rails     samples at 0 or 255 on the -0.5 dBFS sine
  clip%     share of samples of the full-scale sine with an error above
            2 LSB
A method is "held" when its harmonics stay below 0.1 % on both sines and its
modulation at most 1.5 dB: a coarse screen that 4 s can make. Whether the
error depends on the signal, and the goal's verdict, are --measures'.

The picture (--png) has two panels: the error spectra of the plain
narrowing, --dither and the best held other method on 468 (the -40 dBFS
sine at 44.1 kHz), and the error's A-weighted level over time on a 440 Hz
tone fading exponentially at 44.1 kHz (3 dB/s from -20 dBFS to -110 dBFS,
then silence) for the plain narrowing, --dither and two other converters'
methods with the lowest A and 468 figures there (ffmpeg triangular_hp, sox
dither -f low-shibata; neither qualifies under --measures).

With --measures it runs bench/dither_measures.py's measures instead:
whether the error depends on the signal (fades, a DC value swept across a
step, small sines' level and harmonics, the slope near a code, harmonics at
four frequencies and two levels, a passage on the rails, chords and speech
stopping into silence) and the figures that held in 1.5.0, each with its
standard error, at 11 rates, for every method above; a method "qualifies"
when every independence line holds and it clamps nothing
(dither_measures.independence_lines), and the bench prints every line for
every method. Lengths and definitions are at the top of that file.

    /usr/bin/python3 bench/dither.py --measures [--quick] [--rates 8000,44100]
        [--longer N] [--only LABEL ...] [--model] [--json F] [--markdown F]

--quick shortens every piece (16 times, the fades 4 times) for development;
--model runs convert/dither_design.py's model of the loop with the
committed tables in place of kenrow --dither, so that a design is measured
before any C++.
Run it under `nice -n 19`: it is one process, and a full run takes long.

With --cpu it also times (user + system, median of --runs) every converter
on bench/compare.py's 256 MiB input (random samples, 44.1 kHz).
"""
import argparse
import os
import shutil
import statistics
import struct
import subprocess
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
WORK = os.path.join(HERE, "work", "dither")
sys.path.insert(0, os.path.join(ROOT, "convert"))
import dither_design  # noqa: E402  (the weighting curves)

RATES = (8000, 22050, 44100, 48000)
SECONDS = 4
FS = 32768.0
LSB = 256.0

FFMPEG_DITHERS = ("rectangular", "triangular", "triangular_hp", "lipshitz", "shibata",
                  "low_shibata", "high_shibata", "f_weighted", "modified_e_weighted",
                  "improved_e_weighted")
SOX_FILTERS = ("lipshitz", "f-weighted", "modified-e-weighted", "improved-e-weighted",
               "gesemann", "shibata", "low-shibata", "high-shibata")


OLD = None  # --old: a 1.7.0 binary, run as "kenrow 1.7.0 --dither"


def methods(kenrow):
    m = [("kenrow", [kenrow, "{i}", "{o}"]),
         ("kenrow --dither", [kenrow, "--dither", "{i}", "{o}"])]
    if OLD:
        m.append(("kenrow 1.7.0 --dither", [OLD, "--dither", "{i}", "{o}"]))
    m.append(("ffmpeg pcm_u8", ["ffmpeg", "-v", "error", "-y", "-i", "{i}", "-c:a", "pcm_u8",
                                "{o}"]))
    for d in FFMPEG_DITHERS:
        m.append(("ffmpeg " + d, ["ffmpeg", "-v", "error", "-y", "-i", "{i}", "-af",
                                  "aresample=osf=u8:dither_method=" + d, "-c:a", "pcm_u8", "{o}"]))
    sox = ["sox", "-R", "-V1", "{i}", "-e", "unsigned-integer", "-b", "8", "{o}"]
    m.append(("sox (default)", sox))
    m.append(("sox -D", sox[:3] + ["-D"] + sox[3:]))
    m.append(("sox dither -S", sox + ["dither", "-S"]))
    m.append(("sox dither -s", sox + ["dither", "-s"]))
    for f in SOX_FILTERS:
        m.append(("sox dither -f " + f, sox + ["dither", "-f", f]))
    m.append(("sndfile-convert -pcmu8", ["sndfile-convert", "-pcmu8", "{i}", "{o}"]))
    return m


# ----------------------------------------------------------------------------
# Inputs and WAVE files.

def wave_bytes(samples, rate):
    data = samples.astype("<i2").tobytes()
    fmt = struct.pack("<HHIIHH", 1, 2, rate, rate * 4, 4, 16)
    return (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE" + b"fmt " +
            struct.pack("<I", 16) + fmt + b"data" + struct.pack("<I", len(data)) + data)


def signals(rate):
    n = rate * SECONDS
    t = np.arange(n) / rate
    rng = np.random.default_rng(32)

    def sine(db, f=1000.0):
        return 32767 * 10**(db / 20) * np.sin(2 * np.pi * f * t)
    fade_len = 3 * rate
    envelope = np.concatenate((1 - np.arange(fade_len) / fade_len, np.zeros(n - fade_len)))
    sigs = {
        "sine-40": sine(-40),
        "sine-6": sine(-6),
        "sine-0.5": sine(-0.5),
        "fade": sine(-20, 440.0) * envelope,
        "noise": rng.normal(0, 0.1 * FS, n),
        "sine0": sine(0),
    }
    return {k: np.clip(np.round(v), -32768, 32767).astype(np.int64) for k, v in sigs.items()}


def read_u8_wave(path):
    with open(path, "rb") as f:
        b = f.read()
    if b[:4] != b"RIFF" or b[8:12] != b"WAVE":
        raise ValueError(path + ": not WAVE")
    pos = 12
    channels = bits = None
    while pos + 8 <= len(b):
        cid = b[pos:pos + 4]
        size = struct.unpack("<I", b[pos + 4:pos + 8])[0]
        body = pos + 8
        if cid == b"fmt ":
            _, channels, _, _, _, bits = struct.unpack("<HHIIHH", b[body:body + 16])
        elif cid == b"data":
            if size == 0xFFFFFFFF or body + size > len(b):
                size = len(b) - body
            if channels != 2 or bits != 8:
                raise ValueError("%s: %s channels, %s bits" % (path, channels, bits))
            d = np.frombuffer(b[body:body + size], dtype=np.uint8).astype(np.int64)
            return d.reshape(-1, 2)
        pos = body + size + (size & 1)
    raise ValueError(path + ": no data")


# ----------------------------------------------------------------------------
# Figures.

def weighted_db(err, rate, curve):
    """RMS of err weighted per bin by a power curve (0 dB at 1 kHz), dBFS."""
    n = len(err)
    bins = np.fft.rfft(err / FS)
    f = np.fft.rfftfreq(n, 1.0 / rate)
    f[0] = 1e-9
    w = curve(f) / curve(np.array([1000.0]))[0]
    p = np.abs(bins)**2 * w
    # Parseval over the one-sided spectrum: bins other than DC and Nyquist
    # stand for two.
    scale = np.full(len(p), 2.0)
    scale[0] = 1.0
    if n % 2 == 0:
        scale[-1] = 1.0
    return 10 * np.log10(np.sum(p * scale) / n**2)


def harmonic_share(err, rate, freq):
    period = rate // np.gcd(rate, int(freq))
    k = len(err) // period
    e = err[:k * period]
    avg = e.reshape(k, period).mean(axis=0)
    avg = avg - avg.mean()
    locked = np.mean(avg**2) - np.var(e) / k
    return max(0.0, locked) / np.mean(e**2) * 100


def figures(results, rate):
    """results: signal -> (input int array, decoded 16-bit-unit array (n, 2))."""
    x_noise, y_noise = results["noise"]
    xn = np.repeat(x_noise[:, None], 2, axis=1).astype(np.float64)
    gain = float(np.sum(xn * y_noise) / np.sum(xn * xn))
    out = {"gain": 20 * np.log10(gain)}

    def err(sig):
        x, y = results[sig]
        return y / gain - x[:, None]
    e = err("sine-40")
    out["dc"] = float(np.mean(e)) / LSB
    for sig in ("sine-40", "sine-6", "noise"):
        e = err(sig)
        out[sig] = (10 * np.log10(np.mean((e / FS)**2)),
                    np.mean([weighted_db(e[:, c], rate, dither_design.weight_a) for c in (0, 1)]),
                    np.mean([weighted_db(e[:, c], rate, dither_design.weight_468)
                             for c in (0, 1)]))
    out["harm"] = max(np.mean([harmonic_share(err(s)[:, c], rate, 1000) for c in (0, 1)])
                      for s in ("sine-40", "sine-6"))
    e = err("fade")
    w = int(0.2 * rate)
    spreads = []
    for c in (0, 1):
        v = [np.var(e[k:k + w, c]) for k in range(0, 3 * rate - w + 1, w)]
        v = 10 * np.log10(np.maximum(v, 1e-12))
        spreads.append(v.max() - v.min())
    out["mod"] = max(spreads)
    _, y = results["sine-0.5"]
    out["rails"] = int(np.sum((y == -128 * LSB) | (y == 127 * LSB)))
    x, y = results["sine0"]
    out["clip"] = float(np.mean(np.abs(y - x[:, None]) > 2 * LSB)) * 100
    out["held"] = out["harm"] < 0.1 and out["mod"] <= 1.5
    return out


def run_method(argv, inp, outp):
    cmd = [a.replace("{i}", inp).replace("{o}", outp) for a in argv]
    if os.path.exists(outp):
        os.remove(outp)
    r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if r.returncode != 0:
        raise RuntimeError(" ".join(cmd) + ": " + r.stderr.decode(errors="replace"))


def measure(kenrow):
    os.makedirs(WORK, exist_ok=True)
    table = {}
    spectra = {}
    for rate in RATES:
        sigs = signals(rate)
        paths = {}
        for name, x in sigs.items():
            p = os.path.join(WORK, "%s-%d.wav" % (name, rate))
            with open(p, "wb") as f:
                f.write(wave_bytes(np.repeat(x[:, None], 2, axis=1).ravel(), rate))
            paths[name] = p
        for label, argv in methods(kenrow):
            results = {}
            for name, x in sigs.items():
                outp = os.path.join(WORK, "out.wav")
                run_method(argv, paths[name], outp)
                y = (read_u8_wave(outp) - 128) * LSB
                if len(y) != len(x):
                    raise RuntimeError("%s: %d frames out of %d" % (label, len(y), len(x)))
                results[name] = (x, y.astype(np.float64))
            fig = figures(results, rate)
            table[(label, rate)] = fig
            if rate == 44100:
                x, y = results["sine-40"]
                spectra[label] = y[:, 0] / (10**(fig["gain"] / 20)) - x
            print("measured %-32s %5d Hz" % (label, rate), file=sys.stderr)
    return table, spectra


# ----------------------------------------------------------------------------
# The table and the verdict.

COLUMNS = ("DC LSB", "gain dB", "-40: total", "A", "468", "-6: total", "A", "468",
           "noise: total", "A", "468", "harm %", "mod dB", "rails", "clip %", "held")


def row(label, rate, f):
    cells = [label, str(rate), "%+.3f" % f["dc"], "%+.2f" % f["gain"]]
    for sig in ("sine-40", "sine-6", "noise"):
        cells += ["%.1f" % v for v in f[sig]]
    cells += ["%.3f" % f["harm"], "%.2f" % f["mod"], str(f["rails"]), "%.2f" % f["clip"],
              "yes" if f["held"] else "no"]
    return cells


def markdown(table, kenrow):
    head = ["method", "rate"] + list(COLUMNS)
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for rate in RATES:
        for label, _ in methods(kenrow):
            lines.append("| " + " | ".join(row(label, rate, table[(label, rate)])) + " |")
    return "\n".join(lines)


def best_held_label(table, kenrow, rate=44100):
    held = [(lab, table[(lab, rate)]) for lab, _ in methods(kenrow)
            if not lab.startswith("kenrow") and table[(lab, rate)]["held"]]
    return min(held, key=lambda h: h[1]["sine-40"][2])[0]


def color(label):
    """The same colour for a method in both panels."""
    known = ("kenrow", "kenrow --dither", "ffmpeg triangular_hp", "sox dither -f low-shibata")
    return "C%d" % known.index(label) if label in known else "C4"


def draw(spectra, table, kenrow, png):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from scipy.signal import welch
    other = best_held_label(table, kenrow)
    fig, (ax, fade_ax) = plt.subplots(2, 1, figsize=(9, 10), dpi=100)
    for label in ("kenrow", "kenrow --dither", other):
        f, p = welch(spectra[label] / FS, fs=44100, nperseg=4096)
        f2 = table[(label, 44100)]["sine-40"]
        ax.semilogx(f[1:], 10 * np.log10(p[1:] * 44100 / 4096 * 2), color=color(label),
                    label="%s (A %.1f, 468 %.1f dBFS)" % (label, f2[1], f2[2]))
    ax.set_xlim(20, 22050)
    ax.set_xlabel("frequency (Hz)")
    ax.set_ylabel("error per 4096-point bin (dBFS)")
    ax.set_title("Error spectra, -40 dBFS 1 kHz sine, 44.1 kHz, 8-bit output")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend()
    draw_fade(kenrow, fade_ax)
    fig.tight_layout()
    fig.savefig(png, metadata={"Software": None})


def draw_fade(kenrow, ax):
    """The error's level over time on a 440 Hz tone fading exponentially at
    44.1 kHz, for the plain narrowing, --dither and two other converters'
    methods with low A and 468 figures there."""
    import dither_design as dd
    rate = 44100
    t = np.arange(34 * rate) / rate
    level = np.where(t < 30, -20 - 3 * t, -np.inf)
    x = np.round(32767 * 10**(level / 20) * np.sin(2 * np.pi * 440 * t))
    inp = os.path.join(WORK, "fade-44100.wav")
    os.makedirs(WORK, exist_ok=True)
    with open(inp, "wb") as f:
        f.write(wave_bytes(np.repeat(x[:, None], 2, axis=1).ravel(), rate))
    chosen = ("kenrow", "kenrow --dither", "ffmpeg triangular_hp", "sox dither -f low-shibata")
    window = int(0.2 * rate)
    n = len(x) // window
    for label, argv in methods(kenrow):
        if label not in chosen:
            continue
        outp = os.path.join(WORK, "fade-out.wav")
        run_method(argv, inp, outp)
        e = ((read_u8_wave(outp) - 128) * LSB)[:, 0] - x
        with np.errstate(divide="ignore"):  # the plain narrowing's silence
            levels = [weighted_db(e[k * window:(k + 1) * window], rate, dd.weight_a)
                      for k in range(n)]
        ax.plot((np.arange(n) + 0.5) * 0.2, levels, color=color(label), label=label)
    ax.set_xlabel("time (s); the tone at -20 dBFS falls 3 dB/s to -110 dBFS at 30 s, then silence")
    ax.set_ylabel("A-weighted error in 0.2 s windows (dBFS)")
    ax.set_title("Error level over a fade, 440 Hz, 44.1 kHz, 8-bit output (left channel)")
    ax.set_ylim(-62, -38)
    ax.grid(True, alpha=0.3)
    ax.legend()


# ----------------------------------------------------------------------------
# CPU time.

def cpu_seconds(argv):
    err = os.path.join(WORK, "cpu-stderr.txt")
    with open(os.devnull, "wb") as null, open(err, "wb") as errors:
        p = subprocess.Popen(argv, stdout=null, stderr=errors)
        _, status, usage = os.wait4(p.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        with open(err, "rb") as errors:
            sys.exit("failed (%d): %s\n%s" % (os.waitstatus_to_exitcode(status), " ".join(argv),
                                               errors.read().decode(errors="replace")))
    return usage.ru_utime + usage.ru_stime


def cpu(kenrow, runs, size_mib):
    sys.path.insert(0, HERE)
    import compare
    os.makedirs(compare.WORK, exist_ok=True)
    os.makedirs(WORK, exist_ok=True)
    big = os.path.join(compare.WORK, "in-%dM.wav" % size_mib)
    compare.make_input(big, size_mib * 1024 * 1024)
    compare.warm(big)
    out = os.path.join(compare.WORK, "dither-out.wav")
    chosen = ["kenrow", "kenrow --dither", "ffmpeg pcm_u8", "ffmpeg triangular",
              "ffmpeg triangular_hp", "ffmpeg shibata", "sox -D", "sox (default)",
              "sox dither -s", "sox dither -f low-shibata", "sndfile-convert -pcmu8"]
    argvs = dict(methods(kenrow))
    times = {c: [] for c in chosen}
    for _ in range(runs):
        for c in chosen:
            times[c].append(cpu_seconds([a.replace("{i}", big).replace("{o}", out)
                                         for a in argvs[c]]))
    os.remove(out)
    lines = ["| converter | CPU s (median of %d) | runs |" % runs, "|---|---|---|"]
    for c in chosen:
        lines.append("| %s | %.3f | %s |" % (c, statistics.median(times[c]),
                                          " ".join("%.2f" % t for t in times[c])))
    return lines


# ----------------------------------------------------------------------------
# --measures: whether the error depends on the signal (bench/dither_measures.py).

MEASURE_RATES = (8000, 11025, 12000, 16000, 22050, 32000, 37800, 44100, 48000, 88200, 96000)
REFERENCE = "ffmpeg triangular_hp"


def measure_methods(kenrow, models, only):
    m = [(label, argv) for label, argv in methods(kenrow)
         if not (models and label == "kenrow --dither")]
    if models:
        m.append(("model", "model"))
    if only:
        m = [(label, a) for label, a in m if any(o in label for o in only) or label == REFERENCE]
    return m


def convert_joined(argv, joined, rate, path):
    import dither_measures as dm
    if isinstance(argv, str):
        return dm.model_convert(joined, rate)
    with open(path, "wb") as f:
        f.write(wave_bytes(np.repeat(joined[:, None], 2, axis=1).ravel(), rate))
    # Per process: two runs side by side must not share their files.
    outp = os.path.join(WORK, "measures-out-%d.wav" % os.getpid())
    run_method(argv, path, outp)
    y = (read_u8_wave(outp) - 128) * LSB
    if len(y) != len(joined):
        raise RuntimeError("%d frames out of %d" % (len(y), len(joined)))
    return y.astype(np.float64)


MEASURE_COLUMNS = (
    ("fade", "fade dB", "%+.2f"), ("dcsweep", "DC sweep dB", "%+.2f"),
    ("level60", "-60 level dB", "%+.2f"), ("level50", "-50 level dB", "%+.2f"),
    ("h100", "h100 dB", "%+.1f"), ("slope", "slope", "%.3f"), ("harm", "harm %", "%.3f"),
    ("railsA", "rails A", "%.2f"), ("railsRise", "rails rise", "%+.2f"),
    ("railsVsRef", "vs tri_hp", "%+.2f"),
    ("chords-pause", "chords: sound-pause dB", "%+.2f"), ("chords-rho", "rho", "%+.2f"),
    ("speech-pause", "speech: sound-pause dB", "%+.2f"), ("speech-rho", "rho", "%+.2f"),
    ("dc", "DC LSB", "%+.4f"), ("gain", "gain dB", "%+.4f"), ("rails", "rails", "%d"),
    ("-40A", "-40: A", "%.2f"), ("-40468", "468", "%.2f"), ("-6A", "-6: A", "%.2f"),
    ("-6468", "468", "%.2f"), ("noiseA", "noise: A", "%.2f"), ("noise468", "468", "%.2f"))


def cell(fmt, v):
    value, se = v
    if fmt == "%d":
        return "%d" % value
    return (fmt % value) + " ± " + (fmt.replace("+", "") % se)


def measure_checks(f):
    import dither_measures as dm
    return dm.independence_lines(f) + [
            ("DC within 0.01 LSB", abs(f["dc"][0]) <= 0.01, f["dc"]),
            ("gain within 0.01 dB", abs(f["gain"][0]) <= 0.01, f["gain"])]


def own(label):
    return label.startswith("kenrow ") or label.startswith("model")


def noise_checks(f, peers):
    """The weighted noise against the best qualifying method measured (the
    lowest figure among them, signal by signal): 468 no higher, A within
    0.5 dB; and on the rails passage, A no higher than ffmpeg
    triangular_hp. Each value is the largest excess over the limit (<= 0
    holds)."""
    checks = []
    for weighting, slack in (("468", 0.0), ("A", 0.5)):
        worst = None
        for signal in ("-40", "-6", "noise"):
            key = signal + weighting
            if not peers:
                continue
            best = min(peers, key=lambda p: p[key][0])[key]
            over = (f[key][0] - best[0] - slack, float(np.hypot(f[key][1], best[1])))
            worst = over if worst is None or over[0] > worst[0] else worst
        if worst is not None:
            checks.append(("%s vs best qualifying%s" % (weighting, " + 0.5 dB" if slack else ""),
                           worst[0] <= 0, worst))
    if not np.isnan(f["railsVsRef"][0]):
        checks.append(("rails A vs triangular_hp", f["railsVsRef"][0] <= 0, f["railsVsRef"]))
    return checks


def measures_text(args, rates, meths, results):
    import dither_measures as dm
    head = ["method", "rate"] + [c[1] for c in MEASURE_COLUMNS] + ["qualifies"]
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for rate in rates:
        for label, _ in meths:
            f = results[(label, rate)]
            cells = [label, str(rate)] + [cell(fmt, f[key]) for key, _, fmt in MEASURE_COLUMNS]
            lines.append("| " + " | ".join(cells + ["yes" if dm.qualifies(f) else "no"]) + " |")
    text = ["%s run: lengths %s" % ("quick" if args.quick else "full",
                                     "divided by %d" % dm.QUICK if args.quick else
                                     "times %d" % args.longer if args.longer > 1 else "in full"),
            ""] + lines + ["", "```"]
    for rate in rates:
        peers = [results[(label, rate)] for label, _ in meths
                 if not own(label) and dm.qualifies(results[(label, rate)])]
        # Every method's whole line; the weighted noise against the peers
        # is a figure, not a verdict (the goal is bench/dither_nmr.py's).
        for label, _ in meths:
            f = results[(label, rate)]
            lines = [(what, "ok" if ok else "MISS", v) for what, ok, v in measure_checks(f)]
            if own(label):
                lines += [(what, "fig", v) for what, _, v in noise_checks(f, peers)]
            for what, verdict, v in lines:
                text.append("%5d Hz  %-28s %-4s %-40s %s" % (rate, label, verdict, what,
                                                            cell("%+.4f", v)))
    text.append("```")
    return text


def run_harmonics(args, kenrow):
    """The harmonics measure alone, each tone its own file N times as long
    as in --measures: where the shaped noise piles up under the harmonics of
    low tones (8 and 11.025 kHz), 128 s at 8 kHz leave the figure within two
    standard errors of its limit, and the whole --measures file cannot grow
    that much."""
    import dither_measures as dm
    os.makedirs(WORK, exist_ok=True)
    rates = [int(r) for r in args.rates.split(",")] if args.rates else (8000, 11025)
    n = dm.n8k(128, False) * args.harmonics
    path = os.path.join(WORK, "harmonics-in.wav")
    outp = os.path.join(WORK, "harmonics-out.wav")
    for rate in rates:
        worst = (0.0, 0.0, "")
        for db in (-40, -6):
            for f in (50, 100, 1000, dm.fade_freqs(rate)[3]):
                x = np.clip(np.round(dm.tone(n, rate, f, 32767 * 10**(db / 20), 0.3)),
                            -32768, 32767).astype(np.int64)
                with open(path, "wb") as fh:
                    fh.write(wave_bytes(np.repeat(x[:, None], 2, axis=1).ravel(), rate))
                run_method([kenrow, "--dither", "{i}", "{o}"], path, outp)
                y = (read_u8_wave(outp) - 128) * LSB
                e = y - x[:, None]
                m, s = dm.harm_figure(e, rate, f, [0, 1])
                print("%5d Hz  %5d Hz at %3d dBFS  harmonics %.4f ± %.4f %%  (%d samples)" %
                      (rate, f, db, m, s, n))
                if m >= worst[0]:
                    worst = (m, s, "%d Hz at %d dBFS" % (f, db))
        print("%5d Hz  worst: %s, %.4f ± %.4f %% (limit 0.05)" % (rate, worst[2], worst[0],
                                                                 worst[1]))


def run_measures(args, kenrow):
    """Measures rate by rate; the files (--markdown, --json) are written
    again after each rate, so that a long run that is stopped keeps what
    it measured."""
    import json
    import dither_measures as dm
    os.makedirs(WORK, exist_ok=True)
    rates = [int(r) for r in args.rates.split(",")] if args.rates else MEASURE_RATES
    dm.LONGER = args.longer
    meths = measure_methods(kenrow, args.model, args.only)
    results = {}
    for n, rate in enumerate(rates):
        pieces = dm.build(rate, args.quick, WORK)
        starts, joined = dm.layout(pieces)
        path = os.path.join(WORK, "measures-%d-%d.wav" % (rate, os.getpid()))
        for label, argv in meths:
            y = convert_joined(argv, joined, rate, path)
            results[(label, rate)] = dm.figures(pieces, starts, joined, y, rate)
            print("measured %-32s %5d Hz (%d samples)" % (label, rate, len(joined)),
                  file=sys.stderr)
        if os.path.exists(path):
            os.remove(path)
        ref = results.get((REFERENCE, rate))
        for label, _ in meths:
            f = results[(label, rate)]
            f["railsVsRef"] = ((f["railsA"][0] - ref["railsA"][0],
                                float(np.hypot(f["railsA"][1], ref["railsA"][1])))
                               if ref else (float("nan"), 0.0))
        text = measures_text(args, rates[:n + 1], meths, results)
        if args.markdown:
            with open(args.markdown, "w") as f:
                f.write("\n".join(text) + "\n")
        if args.json:
            with open(args.json, "w") as f:
                json.dump({"%s@%d" % k: {m: list(map(float, v)) for m, v in fig.items()}
                           for k, fig in results.items()}, f, indent=1)
    print("\n".join(text))


def qualifying_table(paths):
    """The qualifying table from --measures --json files: per rate and
    method, whether it qualifies, and the lines it misses with their
    figures and standard errors."""
    import json
    import dither_measures as dm
    results = {}
    for path in paths:
        with open(path) as f:
            for key, fig in json.load(f).items():
                label, rate = key.rsplit("@", 1)
                results[(label, int(rate))] = {k: tuple(v) for k, v in fig.items()}
    lines = ["| rate | method | qualifies | lines missed (value ± standard error) |",
             "|---|---|---|---|"]
    for (label, rate) in sorted(results, key=lambda k: (k[1], k[0])):
        f = results[(label, rate)]
        missed = ["%s: %s" % (what, cell("%+.3f", v))
                  for what, ok, v in dm.independence_lines(f) if not ok]
        lines.append("| %d | %s | %s | %s |" % (rate, label, "yes" if not missed else "no",
                                               "; ".join(missed)))
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--kenrow", default=os.path.join(ROOT, "build", "kenrow"))
    parser.add_argument("--png", default=os.path.join(ROOT, "doc", "dither-error.png"))
    parser.add_argument("--markdown", help="also write the table (with --measures, and the verdict) here")
    parser.add_argument("--cpu", action="store_true", help="time the converters too")
    parser.add_argument("--cpu-only", action="store_true", help="only time the converters")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--size-mib", type=int, default=256)
    parser.add_argument("--measures", action="store_true",
                        help="the signal-dependence measures (bench/dither_measures.py) "
                        "instead of the 4 s table")
    parser.add_argument("--quick", action="store_true", help="--measures with short pieces")
    parser.add_argument("--longer", type=int, default=1,
                        help="--measures with every piece N times as long (not the music)")
    parser.add_argument("--model", action="store_true",
                        help="--measures: the Python model of the loop with the committed "
                        "filters in place of kenrow --dither")
    parser.add_argument("--rates", help="--measures: comma-separated rates")
    parser.add_argument("--only", action="append",
                        help="--measures: methods whose label holds this (repeatable); "
                        + REFERENCE + " always runs")
    parser.add_argument("--json", help="--measures: also write every figure here")
    parser.add_argument("--old", help="a 1.7.0 kenrow binary, measured as 'kenrow 1.7.0 --dither'")
    parser.add_argument("--harmonics", type=int, default=0, metavar="N",
                        help="the harmonics measure alone for kenrow --dither, every tone N "
                        "times its --measures length, at --rates (default 8000,11025)")
    parser.add_argument("--qualifying", nargs="+", metavar="JSON",
                        help="print the qualifying table from --measures --json files")
    args = parser.parse_args()
    if args.qualifying:
        sys.path.insert(0, HERE)
        print(qualifying_table(args.qualifying))
        return
    global OLD
    OLD = os.path.abspath(args.old) if args.old else None
    tools = () if args.harmonics else ("ffmpeg", "sox", "sndfile-convert")
    for tool in tools + (("espeak-ng",) if args.measures else ()):
        if shutil.which(tool) is None:
            sys.exit("needs %s (Debian: apt-get install ffmpeg sox sndfile-programs espeak-ng)"
                     % tool)
    if args.harmonics:
        sys.path.insert(0, HERE)
        run_harmonics(args, os.path.abspath(args.kenrow))
        return
    if args.measures:
        sys.path.insert(0, HERE)
        run_measures(args, os.path.abspath(args.kenrow))
        return
    kenrow = os.path.abspath(args.kenrow)
    if args.cpu_only:
        print("\n".join(cpu(kenrow, args.runs, args.size_mib)))
        return
    table, spectra = measure(kenrow)
    text = [markdown(table, kenrow)]
    if args.png:
        draw(spectra, table, kenrow, args.png)
    if args.cpu:
        text += ["", "CPU time on bench/compare.py's %d MiB input (user + system):" %
                 args.size_mib, ""] + cpu(kenrow, args.runs, args.size_mib)
    print("\n".join(text))
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write("\n".join(text) + "\n")


if __name__ == "__main__":
    main()
