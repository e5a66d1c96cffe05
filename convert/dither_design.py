#!/usr/bin/python3
"""Designs the noise-shaping filters of `kenrow --dither` and writes them to
convert/dither_filters.h; also the bit-exact integer model of the loop that
convert/sample_dither.cpp runs, which the golden test's digests come from.

    /usr/bin/python3 convert/dither_design.py            # writes the table
    /usr/bin/python3 convert/dither_design.py --check    # table unchanged?
    /usr/bin/python3 convert/dither_design.py --digests  # the golden digests
    /usr/bin/python3 convert/dither_design.py --off-table  # other rates

Needs Debian's python3-numpy and python3-scipy, and clang-format, which the
table goes through as every source does (not run by the build or the tests:
its output is committed).

The loop (per channel; x is the 16-bit sample, 256 units are one 8-bit step):

    r      = top m bits of a scrambled xorshift32 draw   (the dither's source)
    b      = the next bit of the same draw               (a tie breaker)
    d      = g0*r[n] + g1*r[n-1] + g2*r[n-2]             (sum g = 0: zero mean)
    fb     = (sum_k c_k * eps[n-k] + 2048) >> 12         (c_k in Q12)
    y      = (x + fb + d + 127 + b) >> 8                 (round, ties split)
    eps[n] = 256*y - (x + fb)                            (error incl. dither)
    out    = clamp(y, -128, 127) + 128

The output's error is 256*y - x = eps + fb, that is N(z) eps with
N(z) = 1 + sum c_k/4096 z^-k: the quantisation error and the dither are
shaped together, by a monic minimum-phase FIR. eps is taken from the
unclamped y, so the rails never feed back (no wind-up) and eps stays within
|d| + 128.

Design: for a weighting W (a convex mix of the A and ITU-R 468 power curves,
each 0 dB at 1 kHz) and the spectrum S of eps (white quantisation error plus
the dither's own shape), the monic FIR that minimises mean(W S |N|^2) is the
linear-prediction error filter of W S (always minimum phase). Then two
limits shrink it (N(z/gamma), which keeps it minimum phase), the rails and
the low-frequency boost:
  - rails: at -0.5 dBFS the quantiser has 1706 units (6.66 LSB) of room; the
    standard deviation of fb + d must stay below 1/kRailSigmas of that;
  - low frequencies: |N| at DC at most kMaxLowBoost (ear weightings push
    noise towards DC at low rates; the DC limit needs it held).
Candidates are scored with the analytic weighted noise; the chosen ones are
checked by the integer model (bench/dither.py measures everything).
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
ORDERS = (16, 24)   # the orders tried
SHIFT = 12          # coefficients in Q12
RAIL_ROOM = 1706    # units from a -0.5 dBFS peak to where y would pass 127
kRailSigmas = 5.0   # fb + d within RAIL_ROOM / kRailSigmas, one sigma
kMaxLowBoost = 2.0  # |N| at DC (+6 dB)
SEEDS = (0x6B656E72, 0x6F772121)  # "kenr", "ow!!": left, right

DESIGN_RATES = (8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000)

# The best held peer at the four rates the bench measures, (A, 468) in dBFS
# on the -40 and -6 dBFS sines and the noise, the lowest of the three each;
# from bench/dither.py on this machine kind. Elsewhere
# the reference is the best unshaped proper dither, computed.
PEERS = {
    8000: (-49.7, -44.6),
    22050: (-50.3, -40.2),
    44100: (-52.9, -48.6),
    48000: (-53.4, -50.2),
}

# Dither shapes: taps over the m-bit source r, and m. The level is
# |g| 2^m / 256 of a full triangular dither's source.
DITHERS = {
    "hp1": ((1, -1, 0), 8),        # high-pass triangular, full level
    "hp1-7/8": ((7, -7, 0), 5),    # the same at 7/8 of the level
    "hp1-3/4": ((3, -3, 0), 6),
    "hp1-5/8": ((5, -5, 0), 5),
    "fresh-2": ((2, -1, -1), 7),   # a whole step of fresh noise, less memory
    "fresh-4": ((4, -3, -1), 6),
    "fresh-7": ((7, -4, -3), 5),   # 7/8 of a step fresh
    "fresh-3": ((3, -2, -1), 6),   # 3/4 of a step fresh
    "hp2-3/4": ((3, -6, 3), 6),    # second-order high-pass, level 3/4
    "hp2-5/8": ((5, -10, 5), 5),
    "hp2-1/2": ((1, -2, 1), 7),
    "hp2-7/16": ((7, -14, 7), 4),
}
# The most noise modulation a design may show on the fade, measured by the
# integer model (the goal's limit is 1.5 dB; the rest is for other seeds).
MAX_MODULATION = 1.2
# Weight added to the ear's before the prediction: none, a little
# everywhere (keeps the filter from extremes), or a penalty below 1/160,
# 1/80 or 1/40 of the rate (50 to 200 Hz at 8 kHz), which keeps the boost
# that the weightings ask for at low rates away from DC, where the DC limit
# and kMaxLowBoost hold it.
FLOORS = ((0.0, 1.0), (1e-2, 1.0)) + tuple((b, u) for u in (1 / 160, 1 / 80, 1 / 40)
                                          for b in (0.01, 0.03, 0.1, 0.3))
# The most harmonic share (%) of the error a design may show on a -40 or
# -6 dBFS sine (the goal's limit is 0.1 %).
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


def eps_spectrum(dither, w):
    """Spectrum of eps in units of SIGMA2: white rounding error + dither."""
    taps, m = DITHERS[dither]
    level = (2.0**m / 256.0)**2
    return 1.0 + level * response2(taps, w)


def dither_sigma_units(dither):
    taps, m = DITHERS[dither]
    return math.sqrt(sum(t * t for t in taps) * ((2.0**m)**2 - 1) / 12)


def figures(fs, ntf, dither):
    """(A, 468, unweighted) dBFS of the total error N eps, analytic."""
    f, a, r = weights(fs)
    w = 2 * np.pi * f / fs
    s = SIGMA2 * eps_spectrum(dither, w) * response2(ntf, w)
    return tuple(10 * np.log10(np.mean(x * s)) for x in (a, r, np.ones_like(f)))


def lpc(weight, w, order):
    """Monic minimum-phase FIR minimising mean(weight |N|^2)."""
    k = np.arange(order + 1)
    acf = (weight[None, :] * np.cos(np.outer(k, w))).mean(axis=1)
    acf[0] *= 1 + 1e-9
    a = scipy.linalg.solve_toeplitz(acf[:order], -acf[1:order + 1])
    return np.concatenate(([1.0], a))


def rail_sigma(ntf, dither):
    """Standard deviation (units) of fb + d at the quantiser."""
    taps, m = DITHERS[dither]
    f = np.linspace(0, math.pi, 4096)
    eps_var = (256.0**2 / 12) * np.mean(eps_spectrum(dither, f))
    return math.sqrt(eps_var * float(np.sum(np.asarray(ntf[1:])**2)) +
                     dither_sigma_units(dither)**2)


def limit(ntf, dither):
    """Shrinks N(z) to N(z/gamma) until the rails and the DC boost hold."""
    def ok(g):
        n = ntf * g**np.arange(len(ntf))
        return (rail_sigma(n, dither) <= RAIL_ROOM / kRailSigmas and
                abs(np.sum(n)) <= kMaxLowBoost)
    if ok(1.0):
        return ntf, 1.0
    lo, hi = 0.0, 1.0
    for _ in range(25):
        mid = (lo + hi) / 2
        lo, hi = (mid, hi) if ok(mid) else (lo, mid)
    return ntf * lo**np.arange(len(ntf)), lo


def quantise(ntf):
    c = [int(round(v * (1 << SHIFT))) for v in ntf[1:]]
    return c + [0] * (ORDER - len(c))


def unshaped_reference(fs):
    """Best unshaped proper dither (plain or high-pass triangular)."""
    f, a, r = weights(fs)
    w = 2 * np.pi * f / fs
    best = None
    for s in (3 * np.ones_like(f), 1 + response2((1, -1), w)):
        fa = 10 * np.log10(np.mean(a * s * SIGMA2))
        fr = 10 * np.log10(np.mean(r * s * SIGMA2))
        best = (fa, fr) if best is None else (min(best[0], fa), min(best[1], fr))
    return best


def targets(fs):
    """(A limit, 468 limit) the design aims under."""
    if fs in PEERS:
        pa, pr = PEERS[fs]
        if fs >= 44100:
            return pa + 0.5, pr - 1.0
        return pa, pr
    ua, ur = unshaped_reference(fs)
    return (ua + 0.5, ur - 1.0) if fs >= 32000 else (ua, ur)


def floor_text(floor, fs):
    share, upto = floor
    return "%g" % share if upto >= 1 else "%g below %g Hz" % (share, upto * fs)


def best_filter(fs, dither):
    """The best analytic design for one dither shape at one rate. (The same
    arithmetic as lpc, limit and figures, with the rate's matrices made
    once.)"""
    f, a, r = weights(fs)
    w = 2 * np.pi * f / fs
    ta, tr = targets(fs)
    s = eps_spectrum(dither, w)
    k = np.arange(ORDER + 1)
    cosines = np.cos(np.outer(k, w))
    phasors = np.exp(-1j * np.outer(w, k))
    weighted_a = SIGMA2 * a * s
    weighted_r = SIGMA2 * r * s
    eps_var = (256.0**2 / 12) * float(np.mean(s))
    d_var = dither_sigma_units(dither)**2
    room = (RAIL_ROOM / kRailSigmas)**2
    best = None
    for order in ORDERS:
        powers = k[:order + 1]
        for lam in np.linspace(0, 1, 11):
            weight = (lam * a / a.mean() + (1 - lam) * r / r.mean()) * s
            for floor in FLOORS:
                # A floor: (share of the weight's peak, up to which
                # frequency as a share of the rate); 1 = everywhere.
                share, upto = floor
                wt = weight + share * weight.max() * (f < upto * fs)
                acf = cosines[:order + 1] @ wt / len(wt)
                acf[0] *= 1 + 1e-9
                pred = scipy.linalg.solve_toeplitz(acf[:order], -acf[1:order + 1])
                ntf = np.concatenate(([1.0], pred))

                def ok(g):
                    n = ntf * g**powers
                    return (eps_var * float(np.sum(n[1:]**2)) + d_var <= room and
                            abs(float(np.sum(n))) <= kMaxLowBoost)
                gamma = 1.0
                if not ok(1.0):
                    lo, hi = 0.0, 1.0
                    for _ in range(25):
                        mid = (lo + hi) / 2
                        lo, hi = (mid, hi) if ok(mid) else (lo, mid)
                    gamma = lo
                c = quantise(ntf * gamma**powers)
                q = np.concatenate(([1.0], np.array(c[:order]) / (1 << SHIFT)))
                h2 = np.abs(phasors[:, :order + 1] @ q)**2
                fa = 10 * np.log10(np.mean(weighted_a * h2))
                fr = 10 * np.log10(np.mean(weighted_r * h2))
                margin = min(ta - fa, tr - fr)
                # Prefer the margin, then the 468 figure, then fewer taps.
                score = (round(margin, 2), -round(fr, 2), -order)
                if best is None or score > best[0]:
                    best = (score, dict(rate=fs, dither=dither, order=order, lam=lam,
                                        floor=floor, gamma=gamma, coefs=c, a=fa, r=fr,
                                        margin=margin))
    return best


def design(fs, verbose=False, dithers=None):
    """The best design whose fade modulation and harmonics (integer model)
    stay within MAX_MODULATION and MAX_HARMONICS."""
    ta, tr = targets(fs)
    candidates = [best_filter(fs, d) for d in (dithers or DITHERS)]
    checks = simulate(fs, [with_source(c[1]) for c in candidates])
    best = None
    for (score, d), (spread, harm) in zip(candidates, checks):
        d["modulation"] = spread
        d["harmonics"] = harm
        if verbose:
            print("%6d: %-8s order %2d lambda %.2f floor %s gamma %.3f  A %.2f (<= %.2f)  "
                  "468 %.2f (<= %.2f)  margin %+.2f  modulation %.2f dB  harmonics %.3f %%" %
                  (fs, d["dither"], d["order"], d["lam"], floor_text(d["floor"], fs), d["gamma"], d["a"], ta,
                   d["r"], tr, d["margin"], spread, harm), file=sys.stderr)
        if (spread <= MAX_MODULATION and harm <= MAX_HARMONICS and
                (best is None or score > best[0])):
            best = (score, d)
    if verbose:
        print("%6d: chose %s" % (fs, best[1]["dither"]), file=sys.stderr)
    return best[1]


def fade_signal(fs):
    """The goal's fade: 440 Hz from -20 dBFS to silence over 3 s (the part
    where the tone sounds)."""
    n = int(fs * 3)
    i = np.arange(n)
    amp = 10**(-20 / 20) * 32767 * (1 - i / n)
    return np.round(amp * np.sin(2 * np.pi * 440 * i / fs)).astype(np.int64)


def sine_signal(fs, db, seconds=2):
    i = np.arange(int(fs * seconds))
    return np.round(10**(db / 20) * 32767 * np.sin(2 * np.pi * 1000 * i / fs)).astype(np.int64)


def harmonic_share(err, fs):
    """Share (%) of the error's power locked to the 1 kHz sine's period, the
    noise floor's share subtracted (as bench/dither.py measures it)."""
    period = fs // math.gcd(fs, 1000)
    k = len(err) // period
    e = err[:k * period]
    avg = e.reshape(k, period).mean(axis=0)
    avg = avg - avg.mean()
    return max(0.0, float(np.mean(avg**2) - np.var(e) / k)) / float(np.mean(e**2)) * 100


def simulate(fs, tables):
    """(fade modulation dB, worst harmonic share %) per table, by the integer
    model vectorised over the tables: the fade's error variance in 0.2 s
    windows (spread, max - min), and the -40 and -6 dBFS 1 kHz sines."""
    x = fade_signal(fs)
    err = model_many(x, tables, SEEDS[0]).astype(np.float64) * 256 - 32768 - x[None, :]
    w = int(0.2 * fs)
    spreads = []
    for e in err:
        v = [np.var(e[k:k + w]) for k in range(0, len(e) - w + 1, w)]
        v = 10 * np.log10(v)
        spreads.append(float(v.max() - v.min()))
    harms = [0.0] * len(tables)
    for db in (-40, -6):
        x = sine_signal(fs, db)
        err = model_many(x, tables, SEEDS[1]).astype(np.float64) * 256 - 32768 - x[None, :]
        for i, e in enumerate(err):
            harms[i] = max(harms[i], harmonic_share(e, fs))
    return list(zip(spreads, harms))


def model_many(x, tables, seed):
    """The loop of model_channel on one channel for several tables at once:
    the same integers, in numpy int64 (no value comes near 2^62)."""
    k = len(tables)
    c = np.array([t["coefs"] for t in tables], dtype=np.int64)
    g = np.array([t["g"] for t in tables], dtype=np.int64)
    m = np.array([t["m"] for t in tables], dtype=np.uint64)
    gen = np.full(k, seed, dtype=np.uint64)
    r1 = np.zeros(k, dtype=np.int64)
    r2 = np.zeros(k, dtype=np.int64)
    hist = np.zeros((k, 2 * ORDER), dtype=np.int64)
    newest = 0
    out = np.zeros((k, len(x)), dtype=np.int64)
    mask = np.uint64(M32)
    for i, s in enumerate(x.tolist()):
        gen ^= (gen << np.uint64(13)) & mask
        gen ^= gen >> np.uint64(17)
        gen ^= (gen << np.uint64(5)) & mask
        o = (gen * np.uint64(0x9E3779B9)) & mask
        r = (o >> (np.uint64(32) - m)).astype(np.int64)
        b = ((o >> (np.uint64(31) - m)) & np.uint64(1)).astype(np.int64)
        d = g[:, 0] * r + g[:, 1] * r1 + g[:, 2] * r2
        r2 = r1
        r1 = r
        acc = 2048 + (c * hist[:, newest:newest + ORDER]).sum(axis=1)
        v = s + (acc >> SHIFT)
        y = (v + d + 127 + b) >> 8
        eps = 256 * y - v
        newest = ORDER - 1 if newest == 0 else newest - 1
        hist[:, newest] = eps
        hist[:, newest + ORDER] = eps
        out[:, i] = np.clip(y, -128, 127) + 128
    return out


def model_segments(x, table, seed, variant="table", segment=4096, warm=256):
    """The loop of model_channel on one long channel, cut into segments run
    side by side so that minutes of sound take seconds (for
    bench/dither.py --model). Segment k starts its generator at
    seed + k * 2654435761 (mod 2^32, never 0) and first runs the `warm`
    input samples before it, whose outputs are dropped, to fill the
    filter's past; one segment with warm = 0 is model_channel bit for bit.
    variant "table": the table's dither (g over an m-bit source); "tpdf":
    an independent triangular dither two steps wide, the sum of two 8-bit
    fields of each draw (bits 31..24 and 23..16; the tie breaker is bit
    15), which keeps the error's first two moments free of the signal
    whatever the filter. Returns y clamped to -128..127."""
    n = len(x)
    rows = max(1, (n + segment - 1) // segment)
    padded = np.zeros(rows * segment + warm, dtype=np.int64)
    padded[warm:warm + n] = x
    xs = padded[np.arange(rows)[:, None] * segment + np.arange(segment + warm)[None, :]]
    c = np.array(table["coefs"], dtype=np.int64)
    g = np.array(table["g"], dtype=np.int64)
    m = np.uint64(table["m"])
    mask = np.uint64(M32)
    gen = (np.arange(rows, dtype=np.uint64) * np.uint64(2654435761) + np.uint64(seed)) & mask
    gen[gen == 0] = 1
    r1 = np.zeros(rows, dtype=np.int64)
    r2 = np.zeros(rows, dtype=np.int64)
    hist = np.zeros((rows, ORDER), dtype=np.int64)  # newest first
    out = np.zeros((rows, segment + warm), dtype=np.int64)
    for i in range(segment + warm):
        gen ^= (gen << np.uint64(13)) & mask
        gen ^= gen >> np.uint64(17)
        gen ^= (gen << np.uint64(5)) & mask
        o = (gen * np.uint64(0x9E3779B9)) & mask
        if variant == "tpdf":
            d = ((o >> np.uint64(24)) + ((o >> np.uint64(16)) & np.uint64(255))).astype(
                np.int64) - 255
            b = ((o >> np.uint64(15)) & np.uint64(1)).astype(np.int64)
        else:
            r = (o >> (np.uint64(32) - m)).astype(np.int64)
            b = ((o >> (np.uint64(31) - m)) & np.uint64(1)).astype(np.int64)
            d = g[0] * r + g[1] * r1 + g[2] * r2
            r2 = r1
            r1 = r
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
        self.r1 = 0
        self.r2 = 0
        self.hist = [0] * ORDER
        self.g, self.m = table["g"], table["m"]
        self.c = table["coefs"]


def model_channel(samples, ch):
    out = bytearray(len(samples))
    x = ch.x
    r1, r2 = ch.r1, ch.r2
    hist = ch.hist
    g0, g1, g2 = ch.g
    m = ch.m
    c = ch.c
    for i, s in enumerate(samples):
        x ^= (x << 13) & M32
        x ^= x >> 17
        x ^= (x << 5) & M32
        o = (x * 0x9E3779B9) & M32
        r = o >> (32 - m)
        b = (o >> (31 - m)) & 1
        d = g0 * r + g1 * r1 + g2 * r2
        r2, r1 = r1, r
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
    ch.x, ch.r1, ch.r2 = x, r1, r2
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
        rate, g0, g1, g2, m = nums[:5]
        tables.append(dict(rate=rate, g=(g0, g1, g2), m=m, coefs=nums[5:5 + ORDER]))
    return tables


def with_source(t):
    g, m = DITHERS[t["dither"]]
    return dict(t, g=g, m=m)


def write_table(designs):
    lines = []
    lines.append("// Generated by convert/dither_design.py: do not edit. Noise-shaping")
    lines.append("// filters of `kenrow --dither`, one a row, by ascending rate: the sampling")
    lines.append("// rate it was designed for, the dither's taps g0..g2 over its source, the")
    lines.append("// source's bits m, then the %d error-feedback coefficients c1..c%d in Q%d." %
                 (ORDER, ORDER, SHIFT))
    lines.append("#pragma once")
    lines.append("")
    lines.append("#include <cstdint>")
    lines.append("")
    lines.append("struct DitherTable {")
    lines.append("    uint32_t rate;")
    lines.append("    int32_t g[3];")
    lines.append("    int32_t sourceBits;")
    lines.append("    int32_t c[%d];" % ORDER)
    lines.append("};")
    lines.append("")
    lines.append("constexpr int kDitherOrder = %d;" % ORDER)
    lines.append("constexpr int kDitherShift = %d;" % SHIFT)
    lines.append("inline constexpr uint32_t kDitherSeeds[2] = {0x%08X, 0x%08X};" % SEEDS)
    lines.append("")
    lines.append("// rate, g0, g1, g2, m, c1..c%d" % ORDER)
    lines.append("// A (dB) and 468 (dB) are the design's analytic figures on white input.")
    lines.append("inline constexpr DitherTable kDitherTables[] = {")
    for t in designs:
        g, m = DITHERS[t["dither"]]
        if t["rate"]:
            lines.append("    // %d Hz: %s dither, order %d, A/468 mix %.2f, floor %s, "
                         "A %.2f, 468 %.2f" % (t["rate"], t["dither"], t["order"], t["lam"],
                                               floor_text(t["floor"], t["rate"]),
                                               t["a"], t["r"]))
            lines.append("    // fade modulation %.2f dB, harmonics %.3f %% (integer model)" %
                         (t["modulation"], t["harmonics"]))
        else:
            lines.append("    // unshaped: high-pass triangular dither alone")
        lines.append("    {%d, {%d, %d, %d}, %d, {%s}}," % (t["rate"], g[0], g[1], g[2], m,
                                                          ", ".join(str(v) for v in t["coefs"])))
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


GOLDEN_RATES = (8000, 22050, 44100, 48000, 96000, 1, 12345, 4294967295)


def design_verbose(fs):
    return design(fs, verbose=True)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--check", action="store_true")
    p.add_argument("--digests", action="store_true")
    p.add_argument("--off-table", action="store_true")
    p.add_argument("--jobs", type=int, default=2)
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
        designs = pool.map(design_verbose, DESIGN_RATES)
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
    the row a rate takes, of the best row there, and of an unshaped
    high-pass triangular dither."""
    tables = load_tables()
    for fs in (1000, 4000, 5512, 6000, 7000, 8000, 9600, 12000, 18900, 24000, 37800, 64000,
               176400, 192000, 384000):
        f, a, r = weights(fs)
        w = 2 * np.pi * f / fs
        rows = []
        for t in tables:
            n = np.concatenate(([1.0], np.array(t["coefs"]) / (1 << SHIFT)))
            s = SIGMA2 * (1 + (2.0**t["m"] / 256)**2 * response2(t["g"], w)) * response2(n, w)
            rows.append((10 * np.log10(np.mean(a * s)), 10 * np.log10(np.mean(r * s)),
                         t["rate"]))
        s = SIGMA2 * (1 + response2((1, -1), w))
        unshaped = (10 * np.log10(np.mean(a * s)), 10 * np.log10(np.mean(r * s)))
        chosen = rows[table_index(fs, tables)]
        best = min(rows, key=lambda x: x[1])
        print("%6d Hz: takes the %d Hz row: A %.2f 468 %.2f; best 468 there: %d Hz row "
              "(A %.2f 468 %.2f); unshaped: A %.2f 468 %.2f" %
              (fs, chosen[2], chosen[0], chosen[1], best[2], best[0], best[1], unshaped[0],
               unshaped[1]))


if __name__ == "__main__":
    main()
