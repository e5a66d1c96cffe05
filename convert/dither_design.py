#!/usr/bin/python3
"""Designs the noise-shaping filters of `kenrow --dither` and writes them to
convert/dither_filters.h; also the bit-exact integer model of the loop that
convert/sample_dither.cpp runs, which the golden test's digests come from.

    /usr/bin/python3 convert/dither_design.py            # writes the table
    /usr/bin/python3 convert/dither_design.py --check    # table unchanged?
    /usr/bin/python3 convert/dither_design.py --digests  # the golden digests
    /usr/bin/python3 convert/dither_design.py --off-table  # other rates
    /usr/bin/python3 convert/dither_design.py --rate 44100  # one rate's search, printed

Needs Debian's python3-numpy and python3-scipy, and clang-format, which the
table goes through as every source does (not run by the build or the tests:
its output is committed).

The loop (per channel; x is the 16-bit sample, 256 units are one 8-bit step):

    o      = a scrambled xorshift32 draw (32 bits)
    d      = o[31..24] + o[23..16] - 255                 (triangular, -255..255)
    b      = o[15]                                       (a tie breaker)
    fb     = (sum_k c_k * eps[n-k] + 2048) >> 12         (c_k in Q12)
    y      = (x + fb + d + 127 + b) >> 8                 (round, ties split)
    eps[n] = 256*y - (x + fb)                            (error incl. dither)
    out    = clamp(y, -128, 127) + 128

The output's error is 256*y - x = eps + fb, that is N(z) eps with
N(z) = 1 + sum c_k/4096 z^-k: the quantisation error and the dither are
shaped together, by a monic minimum-phase FIR. eps is taken from the
unclamped y, so the rails never feed back (no wind-up) and eps stays within
|d| + 128. The dither is fresh every sample, triangular and two steps wide:
that makes the rounding error's first two moments independent of what is
rounded, so eps is white, 3 sigma^2 (sigma^2 = one step^2 / 12), whatever
the signal and whatever the filter, and the output's error is that white
error through N: its level and colour never follow the signal.

Design: the goal is the least audible hiss, and where the hiss is alone (in
digital silence, between notes, in a fade's tail) only the threshold of
hearing masks it. So W is the inverse of Terhardt's threshold in quiet,
taken per 1-Bark band at the band's least value (ear_weight): mean(W |N|^2)
is then the hiss's noise-to-mask ratio in silence, the same figure
bench/dither_nmr.py measures, at any playback level (the level only adds a
constant). The monic FIR that minimises mean(W |N|^2) over the white eps
is the linear-prediction error filter of W (always minimum phase). Limits
shrink it (N(z/gamma), which keeps it minimum phase):
  - rails: at -0.5 dBFS the quantiser has 1706 units (6.66 LSB) of room; the
    standard deviation of fb + d must stay below 1/kRailSigmas of that
    (1.33 steps);
  - DC: |N| at DC at most kMaxLowBoost (the DC sweep needs it held);
  - below LOW_EDGE (300 Hz) |N|^2 at most kMaxLowRise (+6 dB over a flat
    triangular dither): the threshold is high there, and without this the
    filter at low rates would pile the hiss into a rumble that a hum or a
    louder playback brings out; a penalty added to W below LOW_EDGE moves
    the noise up instead of only shrinking the filter;
  - the largest error: the error's standard deviation times ERROR_SIGMAS
    within MAX_ERROR steps (the output's error is a sum of 25 bounded
    terms, near Gaussian; at 1.25 steps 16 million samples of silence
    reach 6 steps at most).
The penalty that leaves the least weighted noise wins; the integer model
then checks what a dither is for (checks below; bench/dither.py
--measures and bench/dither_nmr.py measure everything).
"""
import argparse
import math
import os
import subprocess
import sys

import numpy as np
import scipy.linalg

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(HERE, "dither_filters.h")

ORDER = 24          # taps of every filter (lower designs are padded with 0)
SHIFT = 12          # coefficients in Q12
RAIL_ROOM = 1706    # units from a -0.5 dBFS peak to where y would pass 127
kRailSigmas = 5.0   # fb + d within RAIL_ROOM / kRailSigmas, one sigma
kMaxLowBoost = 2.0  # |N| at DC (+6 dB)
SEEDS = (0x6B656E72, 0x6F772121)  # "kenr", "ow!!": left, right

DESIGN_RATES = (8000, 11025, 12000, 16000, 22050, 32000, 37800, 44100, 48000, 88200, 96000)

# The dither: an independent triangular value two steps wide, the sum of two
# 8-bit fields of each draw less 255 (-255..255, zero mean, symmetric). Its
# variance in units, and eps's spectrum in units of SIGMA2 (white: rounding
# error 1 + dither 2, whatever the filter, as long as the rails are not met).
DITHER_VAR = 2 * (256.0**2 - 1) / 12
EPS_LEVEL = 3.0
# The most an independence measure of the integer model may move on the
# design's checks (the goal's limit is 0.3 dB; the rest is the checks' own
# noise).
MAX_SPREAD = 0.25
# The most harmonic share (%) of the error a design may show on the checks'
# sines (the goal's limit is 0.05 %).
MAX_HARMONICS = 0.05


# ----------------------------------------------------------------------------
# Weightings (power), 0 dB at 1 kHz.

def weight_a(f):
    f2 = f * f
    r = (12194.0**2 * f2 * f2) / ((f2 + 20.6**2) * np.sqrt((f2 + 107.7**2) * (f2 + 737.9**2)) *
                                  (f2 + 12194.0**2))
    return r * r


def weight_468(f):
    h1 = (-4.737338981378384e-24 * f**6 + 2.043828333606125e-15 * f**4 -
          1.363894795463638e-7 * f**2 + 1)
    h2 = 1.306612257412824e-19 * f**5 - 2.118150887518656e-11 * f**3 + 5.559488023498642e-4 * f
    r = 1.246332637532143e-4 * f / np.sqrt(h1 * h1 + h2 * h2)
    return r * r


def weights(fs, bins=8192):
    f = (np.arange(bins) + 0.5) / bins * fs / 2
    a = weight_a(f) / weight_a(np.array([1000.0]))[0]
    r = weight_468(f) / weight_468(np.array([1000.0]))[0]
    return f, a, r


# ----------------------------------------------------------------------------
# Analytic figures.

STEP = 1.0 / 128  # one 8-bit step, full scale = 1
SIGMA2 = STEP**2 / 12


def response2(taps, w):
    """|sum taps[k] e^{-jwk}|^2."""
    z = np.exp(-1j * np.outer(w, np.arange(len(taps))))
    return np.abs(z @ np.asarray(taps, dtype=float))**2


def figures(fs, ntf):
    """(A, 468, unweighted) dBFS of the total error N eps, analytic."""
    f, a, r = weights(fs)
    w = 2 * np.pi * f / fs
    s = SIGMA2 * EPS_LEVEL * response2(ntf, w)
    return tuple(10 * np.log10(np.mean(x * s)) for x in (a, r, np.ones_like(f)))


def rail_sigma(ntf):
    """Standard deviation (units) of fb + d at the quantiser."""
    eps_var = (256.0**2 / 12) * EPS_LEVEL
    return math.sqrt(eps_var * float(np.sum(np.asarray(ntf[1:])**2)) + DITHER_VAR)


def quantise(ntf):
    c = [int(round(v * (1 << SHIFT))) for v in ntf[1:]]
    return c + [0] * (ORDER - len(c))


# ----------------------------------------------------------------------------
# The ear's targets: the threshold of hearing.

LOW_EDGE = 300.0     # Hz: below it the hiss stays near a flat dither's
kMaxLowRise = 4.0    # |N|^2 below LOW_EDGE at most 4 (+6 dB over a flat TPDF dither)
MAX_ERROR = 6.0      # steps: the largest error the loop may make
NORM_POWER = 1.0     # the mean of the band NMRs to this power (choose_power sets it)
POWERS = (2.0, 1.5, 1.25, 1.0)  # tried from the first
BOUND_SLACK = 0.45   # dB: how far from the bound the hiss in silence may stay
ERROR_SIGMAS = 4.8   # the error's sigma times this within MAX_ERROR


def bark(f):
    """Zwicker's critical-band rate."""
    return 13 * np.arctan(0.00076 * f) + 3.5 * np.arctan((f / 7500.0)**2)


def threshold_quiet(f):
    """Terhardt's threshold in quiet, dB SPL."""
    k = f / 1000.0
    return 3.64 * k**-0.8 - 6.5 * np.exp(-0.6 * (k - 3.3)**2) + 1e-3 * k**4


def ear_weight(fs, bins=8192):
    """Per bin, the inverse of the threshold in quiet of its 1-Bark band
    (the band's least value): mean(weight * noise spectrum) is, up to a
    constant that depends only on the playback level, the noise-to-mask
    ratio of the hiss in digital silence, where nothing but the threshold
    masks it (bench/dither_nmr.py measures the same with frames and bands).
    The band minimum makes the weight a staircase; a noise that sits where
    the ear is least sensitive sits there for every listener level."""
    f = (np.arange(bins) + 0.5) / bins * fs / 2
    band = np.floor(bark(f)).astype(int)
    tq = threshold_quiet(f)
    low = np.array([tq[band == b].min() for b in range(band.max() + 1)])
    w = 10**(-low[band] / 10)
    return f, w / w.max(), band


def error_sigma_steps(ntf):
    """Standard deviation of the output's error (N eps), in 8-bit steps."""
    return math.sqrt(EPS_LEVEL / 12 * float(np.sum(np.asarray(ntf)**2)))


def band_nmr(fs, ntf, band, f):
    """Per 1-Bark band, the hiss's power over the band's threshold in quiet
    (linear, up to the one constant of the playback level)."""
    h2 = response2(ntf, 2 * np.pi * f / fs)
    # Above 20 kHz the threshold climbs past any float: 300 dB is as deaf.
    tq = 10**(np.minimum(threshold_quiet(f), 300.0) / 10)
    count = band.max() + 1
    low = np.array([tq[band == b].min() for b in range(count)])
    return np.bincount(band, weights=h2, minlength=count) / low


def ear_design(fs, order=ORDER, low_limit=True, top=1, power=None):
    """The design for the ear (ear_design_once), for the mean of the
    band NMRs raised to `power` (NORM_POWER): re-weighted least squares,
    each band's weight times its NMR to the power - 1, until it settles."""
    power = NORM_POWER if power is None else power
    f, w, band = ear_weight(fs)
    mult = np.ones(band.max() + 1)
    for _ in range(12 if power != 1 else 1):
        found = ear_design_once(fs, w * mult[band] / np.max(w * mult[band]), order, low_limit, top)
        best = found if top == 1 else found[0]
        r = band_nmr(fs, best["ntf"], band, f)
        mult = (r / r.max())**(power - 1)
    return found


def ear_design_once(fs, w, order=ORDER, low_limit=True, top=1):
    """The monic FIR that puts the hiss where the threshold of hearing is
    highest. For the weight W (ear_weight) plus a penalty below LOW_EDGE,
    the linear-prediction error filter of W minimises mean(W |N|^2); then
    N(z/gamma) shrinks it until the rails (feedback + dither within
    RAIL_ROOM / kRailSigmas, one sigma), the DC gain (kMaxLowBoost: the DC
    sweep needs it), the hiss below LOW_EDGE (kMaxLowRise over a flat
    triangular dither's) and the largest error (MAX_ERROR) hold; the
    penalty that leaves the least weighted noise wins. low_limit=False
    keeps only the rails: the bound of what this loop can do.
    Returns the best `top` designs (dicts with ntf, gamma, the penalty and
    the weighted noise in dB against a flat dither's)."""
    f, _, _ = ear_weight(fs)
    wgrid = 2 * np.pi * f / fs
    k = np.arange(order + 1)
    cosines = np.cos(np.outer(k, wgrid))
    phasors = np.exp(-1j * np.outer(wgrid, k))
    eps_var = (256.0**2 / 12) * EPS_LEVEL
    room = (RAIL_ROOM / kRailSigmas)**2
    low = f < LOW_EDGE
    found = []
    penalties = (0.0,) if not low_limit else (0.0, 1e-4, 3e-4, 1e-3, 3e-3, 1e-2, 3e-2, 0.1,
                                               0.3, 1.0)
    floors = (0.0, 1e-4, 1e-3)
    def predictor(wt):
        acf = cosines @ wt / len(wt)
        acf[0] *= 1 + 1e-9
        pred = scipy.linalg.solve_toeplitz(acf[:order], -acf[1:order + 1])
        return np.concatenate(([1.0], pred))

    def holds(n):
        if eps_var * float(np.sum(n[1:]**2)) + DITHER_VAR > room:
            return False
        if not low_limit:
            return True
        if abs(float(np.sum(n))) > kMaxLowBoost:
            return False
        if ERROR_SIGMAS * error_sigma_steps(n) > MAX_ERROR:
            return False
        h2 = np.abs(phasors[low] @ n)**2 if np.any(low) else np.zeros(1)
        return float(h2.max()) <= kMaxLowRise

    for pen in penalties:
        # A flat floor added to W is the Lagrange multiplier of the noise
        # power sum(n^2) that the rails and the largest error limit: the
        # least floor with which the limits hold gives the best filter
        # under them (found by bisection, in the log).
        lo, hi = -9.0, 1.0
        if holds(predictor(w + pen * low + 10**lo)):
            hi = lo
        for _ in range(40):
            mid = (lo + hi) / 2
            lo, hi = (lo, mid) if holds(predictor(w + pen * low + 10**mid)) else (mid, hi)
        for floor in floors + (10**hi,):
            wt = w + pen * low + floor
            ntf = predictor(wt)

            def ok(g):
                return holds(ntf * g**k)
            gamma = 1.0
            if not ok(1.0):
                lo, hi = 0.0, 1.0
                for _ in range(30):
                    mid = (lo + hi) / 2
                    lo, hi = (mid, hi) if ok(mid) else (lo, mid)
                gamma = lo
            n = ntf * gamma**k
            h2 = np.abs(phasors @ n)**2
            found.append(dict(ntf=n, gamma=gamma, penalty=pen, floor=floor, order=order,
                              ear=10 * np.log10(np.mean(w * h2) / np.mean(w))))
    found.sort(key=lambda d: d["ear"])
    return found[0] if top == 1 else found[:top]


def choose_power(fs):
    """The largest of POWERS whose design keeps the hiss in silence within
    BOUND_SLACK of the bound (the least the rails allow this loop, by the
    plain mean). The plain mean (power 1) lets the bands where the
    threshold is low carry the hiss; once a signal masks the bands below,
    the few at the top that nothing masks decide what is heard, and a
    higher power keeps any one band from standing out."""
    bound = ear_noise(fs, ear_design(fs, low_limit=False, power=1.0)["ntf"])
    for power in POWERS:
        d = ear_design(fs, power=power)
        n = np.concatenate(([1.0], np.array(quantise(d["ntf"])) / (1 << SHIFT)))
        if ear_noise(fs, n) <= bound + BOUND_SLACK or power == 1.0:
            return power, bound


def design(fs, verbose=False):
    """The best ear design (ear_design) whose error, in the integer model,
    stays independent of the signal (checks below)."""
    power, bound = choose_power(fs)
    for d in ear_design(fs, top=8, power=power):
        c = quantise(d["ntf"])
        n = np.concatenate(([1.0], np.array(c) / (1 << SHIFT)))
        fa, fr, fu = figures(fs, n)
        d.update(rate=fs, coefs=c, a=fa, r=fr, total=fu, ear=ear_noise(fs, n),
                 low=low_rise_db(fs, n), sigma=error_sigma_steps(n), power=power, bound=bound)
        d.update(checks(fs, d))
        if verbose:
            print("%6d: power %.2f (bound %+.2f dB) penalty %g floor %g gamma %.3f  "
                  "ear %+.2f dB  A %.2f  468 %.2f  below %d Hz %+.1f dB  sigma %.2f  "
                  "fade %+.2f dB  DC sweep %.2f dB  harmonics %.3f %%" %
                  (fs, d["power"], d["bound"], d["penalty"], d["floor"], d["gamma"], d["ear"],
                   d["a"], d["r"], LOW_EDGE, d["low"], d["sigma"], d["fade"], d["sweep"],
                   d["harmonics"]), file=sys.stderr)
        if (abs(d["fade"]) <= MAX_SPREAD and d["sweep"] <= MAX_SPREAD and
                d["harmonics"] <= MAX_HARMONICS):
            return d
    sys.exit("%d Hz: no design keeps its error independent of the signal" % fs)


def ear_noise(fs, ntf):
    """The hiss weighted by the inverse threshold in quiet, dB against a
    flat triangular dither's (its noise-to-mask ratio in silence, less the
    flat dither's)."""
    f, w, _ = ear_weight(fs)
    h2 = response2(ntf, 2 * np.pi * f / fs)
    return 10 * np.log10(np.mean(w * h2) / np.mean(w))


def low_rise_db(fs, ntf):
    """The most |N|^2 reaches below LOW_EDGE, dB over a flat dither's."""
    f = np.linspace(0, LOW_EDGE, 64)
    return 10 * np.log10(float(response2(ntf, 2 * np.pi * f / fs).max()))


# ----------------------------------------------------------------------------
# The design's checks, by the integer model: what a dither is for, on the
# signals where a loop that lets the signal through shows it.


def fade_difference(err, fs, level_db):
    """Mean error power (dB) while the fade is above -50 dBFS less that
    while it is between -80 and -90 dBFS, in 0.2 s windows."""
    w = int(0.2 * fs)
    n = len(err) // w
    power = (err[:n * w].reshape(n, w)**2).mean(axis=1)
    level = level_db[:n * w].reshape(n, w).mean(axis=1)
    loud = power[level > -50].mean()
    quiet = power[(level <= -80) & (level > -90)].mean()
    return 10 * math.log10(loud / quiet)


def period_share(err, fs, freq):
    """Share (%) of the error's power locked to a sine's period, the noise
    floor's share subtracted (as bench/dither.py measures it)."""
    period = fs // math.gcd(fs, freq)
    k = len(err) // period
    e = err[:k * period]
    avg = e.reshape(k, period).mean(axis=0)
    avg = avg - avg.mean()
    return max(0.0, float(np.mean(avg**2) - np.var(e) / k)) / float(np.mean(e**2)) * 100


def checks(fs, d):
    """fade: the error power of an exponential 440 Hz fade from -20 to
    -110 dBFS at 3 dB/s, loud against quiet windows (dB); sweep: the largest
    distance of the error power from its mean over 32 DC values across one
    step (dB); harmonics: the largest period-locked share (%) on 50, 100 and
    1000 Hz sines at -40 and -6 dBFS."""
    seconds = 30
    n = int(fs * seconds)
    t = np.arange(n) / fs
    level = -20 - 3 * t
    x = np.round(10**(level / 20) * 32767 * np.sin(2 * np.pi * 440 * t)).astype(np.int64)
    err = model_segments(x, d, SEEDS[0]) * 256.0 - x
    fade = fade_difference(err, fs, level)
    per = max(int(fs * 2), 16384)
    powers = []
    for i in range(32):
        v = 4096 + round((i + 0.5) * 256 / 32)
        x = np.full(per, v, dtype=np.int64)
        e = model_segments(x, d, SEEDS[1]) * 256.0 - x
        powers.append(float(np.mean((e - e.mean())**2)))
    powers = 10 * np.log10(np.array(powers))
    sweep = float(np.max(np.abs(powers - powers.mean())))
    harm = 0.0
    for freq in (50, 100, 1000):
        for db in (-40, -6):
            m = int(fs * 64)
            i = np.arange(m)
            x = np.round(10**(db / 20) * 32767 * np.sin(2 * np.pi * freq * i / fs)).astype(np.int64)
            e = model_segments(x, d, SEEDS[0]) * 256.0 - x
            harm = max(harm, period_share(e, fs, freq))
    return dict(fade=fade, sweep=sweep, harmonics=harm)


def model_segments(x, table, seed, segment=4096, warm=256):
    """The loop of model_channel on one long channel, cut into segments run
    side by side so that minutes of sound take seconds (for the design's
    checks and bench/dither.py --model). Segment k starts its generator at
    seed + k * 2654435761 (mod 2^32, never 0) and first runs the `warm`
    input samples before it, whose outputs are dropped, to fill the
    filter's past; one segment with warm = 0 is model_channel bit for bit.
    Returns y clamped to -128..127."""
    n = len(x)
    rows = max(1, (n + segment - 1) // segment)
    padded = np.zeros(rows * segment + warm, dtype=np.int64)
    padded[warm:warm + n] = x
    xs = padded[np.arange(rows)[:, None] * segment + np.arange(segment + warm)[None, :]]
    c = np.array(table["coefs"], dtype=np.int64)
    mask = np.uint64(M32)
    gen = (np.arange(rows, dtype=np.uint64) * np.uint64(2654435761) + np.uint64(seed)) & mask
    gen[gen == 0] = 1
    hist = np.zeros((rows, ORDER), dtype=np.int64)  # newest first
    out = np.zeros((rows, segment + warm), dtype=np.int64)
    for i in range(segment + warm):
        gen ^= (gen << np.uint64(13)) & mask
        gen ^= gen >> np.uint64(17)
        gen ^= (gen << np.uint64(5)) & mask
        o = (gen * np.uint64(0x9E3779B9)) & mask
        d = ((o >> np.uint64(24)) + ((o >> np.uint64(16)) & np.uint64(255))).astype(np.int64) - 255
        b = ((o >> np.uint64(15)) & np.uint64(1)).astype(np.int64)
        v = xs[:, i] + ((2048 + hist @ c) >> SHIFT)
        y = (v + d + 127 + b) >> 8
        hist[:, 1:] = hist[:, :-1]
        hist[:, 0] = 256 * y - v
        out[:, i] = np.clip(y, -128, 127)
    return out[:, warm:].ravel()[:n]


# ----------------------------------------------------------------------------
# The integer model, bit for bit the C++ loop.

M32 = 0xFFFFFFFF


class Channel:
    def __init__(self, seed, table):
        self.x = seed
        self.hist = [0] * ORDER
        self.c = table["coefs"]


def model_channel(samples, ch):
    out = bytearray(len(samples))
    x = ch.x
    hist = ch.hist
    c = ch.c
    for i, s in enumerate(samples):
        x ^= (x << 13) & M32
        x ^= x >> 17
        x ^= (x << 5) & M32
        o = (x * 0x9E3779B9) & M32
        d = (o >> 24) + ((o >> 16) & 255) - 255
        b = (o >> 15) & 1
        acc = 2048
        for k in range(ORDER):
            acc += c[k] * hist[k]
        fb = acc >> SHIFT
        v = s + fb
        y = (v + d + 127 + b) >> 8
        eps = 256 * y - v
        hist.pop()
        hist.insert(0, eps)
        out[i] = min(max(y, -128), 127) + 128
    ch.x = x
    return out


def model(samples16, rate, tables):
    """samples16: interleaved stereo ints. Returns the 8-bit bytes."""
    t = tables[table_index(rate, tables)]
    left = Channel(SEEDS[0], t)
    right = Channel(SEEDS[1], t)
    lo = model_channel(samples16[0::2], left)
    ro = model_channel(samples16[1::2], right)
    out = bytearray(len(samples16))
    out[0::2] = lo
    out[1::2] = ro
    return bytes(out)


def table_index(rate, tables):
    """Which table a rate uses (the C++ ditherTableForRate, bit for bit): the
    designed rate nearest in ratio, for every rate (see --off-table)."""
    best = 0
    for i in range(len(tables) - 1):
        # rate/lo against hi/rate, compared as rate^2 against lo*hi.
        lo, hi = tables[i]["rate"], tables[i + 1]["rate"]
        if rate * rate >= lo * hi:
            best = i + 1
    return best


def load_tables():
    """The committed tables, read back from the header."""
    tables = []
    with open(TABLE) as f:
        text = f.read()
    body = text.split("kDitherTables[] = {", 1)[1].split("};", 1)[0]
    # clang-format wraps a row over several lines: drop the comments, then
    # take the numbers row by row, a row being everything up to its "}},".
    body = "\n".join(line.split("//", 1)[0] for line in body.splitlines())
    for row in body.split("}},")[:-1]:
        nums = [int(t) for t in row.replace("{", " ").replace("}", " ").replace(",", " ").split()]
        tables.append(dict(rate=nums[0], coefs=nums[1:1 + ORDER]))
    return tables


def write_table(designs):
    lines = []
    lines.append("// Generated by convert/dither_design.py: do not edit. Noise-shaping")
    lines.append("// filters of `kenrow --dither`, one a row, by ascending rate: the sampling")
    lines.append("// rate it was designed for, then the %d error-feedback coefficients" % ORDER)
    lines.append("// c1..c%d in Q%d." % (ORDER, SHIFT))
    lines.append("#pragma once")
    lines.append("")
    lines.append("#include <cstdint>")
    lines.append("")
    lines.append("struct DitherTable {")
    lines.append("    uint32_t rate;")
    lines.append("    int32_t c[%d];" % ORDER)
    lines.append("};")
    lines.append("")
    lines.append("constexpr int kDitherOrder = %d;" % ORDER)
    lines.append("constexpr int kDitherShift = %d;" % SHIFT)
    lines.append("inline constexpr uint32_t kDitherSeeds[2] = {0x%08X, 0x%08X};" % SEEDS)
    lines.append("")
    lines.append("// rate, c1..c%d" % ORDER)
    lines.append("// ear: the hiss weighted by the inverse threshold in quiet, dB against a flat")
    lines.append("// triangular dither's; low: the most it rises below %d Hz over a flat" % LOW_EDGE)
    lines.append("// dither; sigma: the error's, in steps; A and 468 (dBFS) analytic; fade, DC")
    lines.append("// sweep and harmonics are the integer model's checks.")
    lines.append("inline constexpr DitherTable kDitherTables[] = {")
    for t in designs:
        lines.append("    // %d Hz: power %.2f, low penalty %g, floor %.3g, gamma %.3f, ear %+.2f dB"
                     % (t["rate"], t["power"], t["penalty"], t["floor"], t["gamma"], t["ear"]))
        lines.append("    // (bound %+.2f dB), low %+.1f dB," % (t["bound"], t["low"]))
        lines.append("    // sigma %.2f, A %.2f, 468 %.2f" % (t["sigma"], t["a"], t["r"]))
        lines.append("    // fade %+.2f dB, DC sweep %.2f dB, harmonics %.3f %%" %
                     (t["fade"], t["sweep"], t["harmonics"]))
        lines.append("    {%d, {%s}}," % (t["rate"], ", ".join(str(v) for v in t["coefs"])))
    lines.append("};")
    return "\n".join(lines) + "\n"


def clang_formatted(text):
    """The table as the repository keeps it: every source goes through
    clang-format, so the check compares against the formatted text."""
    return subprocess.run(["clang-format", "--assume-filename=" + TABLE], input=text,
                          capture_output=True, text=True, check=True,
                          cwd=os.path.dirname(HERE)).stdout


def fnv1a64(data):
    h = 0xCBF29CE484222325
    for byte in data:
        h ^= byte
        h = (h * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def golden_input(frames, seed):
    """The tests' generated input: a loud sine-like ramp plus noise, from an
    LCG (tests/dither_test.cpp makes the same)."""
    state = seed
    out = []
    for i in range(frames):
        for ch in range(2):
            state = (state * 1664525 + 1013904223) & M32
            noise = (state >> 20) - 2048                  # -2048..2047
            tri = (i * (37 + 14 * ch)) % 2048             # a sawtooth, 0..2047
            tri = (tri if tri < 1024 else 2047 - tri) * 60 - 30720  # -30720..30660
            out.append(max(-32768, min(32767, tri + noise)))
    return out


GOLDEN_RATES = (8000, 22050, 44100, 48000, 96000, 1, 12345, 4294967295, 11025, 16000, 32000,
                37800, 88200)


def design_verbose(fs):
    return design(fs, verbose=True)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--check", action="store_true")
    p.add_argument("--digests", action="store_true")
    p.add_argument("--off-table", action="store_true")
    p.add_argument("--jobs", type=int, default=2)
    p.add_argument("--rate", type=int, action="append",
                   help="design these rates only and print them (the table is left alone)")
    args = p.parse_args()
    if args.digests:
        tables = load_tables()
        for rate in GOLDEN_RATES:
            samples = golden_input(600, 7)
            print("{%du, 0x%016XULL}," % (rate, fnv1a64(model(samples, rate, tables))))
        return
    if args.off_table:
        off_table()
        return
    import multiprocessing
    with multiprocessing.Pool(args.jobs) as pool:
        designs = pool.map(design_verbose, args.rate or DESIGN_RATES)
    if args.rate:
        return
    text = clang_formatted(write_table(designs))
    if args.check:
        with open(TABLE) as f:
            if f.read() != text:
                sys.exit("convert/dither_filters.h differs from the design")
        print("unchanged")
        return
    with open(TABLE, "w") as f:
        f.write(text)


def off_table():
    """Rates between and beyond the designed ones: the analytic figures of
    the row a rate takes and of the best row there on the ear's weighting
    (ear_noise, dB against an unshaped triangular dither, whose own A and
    468 are printed too)."""
    tables = load_tables()
    for fs in (1000, 4000, 5512, 6000, 7000, 8000, 9600, 12000, 18900, 24000, 37800, 64000,
               176400, 192000, 384000):
        rows = []
        for t in tables:
            n = np.concatenate(([1.0], np.array(t["coefs"]) / (1 << SHIFT)))
            fa, fr, _ = figures(fs, n)
            rows.append((fa, fr, ear_noise(fs, n), t["rate"]))
        unshaped = figures(fs, [1.0])
        chosen = rows[table_index(fs, tables)]
        best = min(rows, key=lambda x: x[2])
        print("%6d Hz: takes the %d Hz row: ear %+.2f A %.2f 468 %.2f; best on the ear there: "
              "%d Hz row (ear %+.2f); unshaped: A %.2f 468 %.2f" %
              (fs, chosen[3], chosen[2], chosen[0], chosen[1], best[3], best[2], unshaped[0],
               unshaped[1]))


if __name__ == "__main__":
    main()
