#include "convert/sample_dither.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The loop, per channel (x: the 16-bit sample; 256 units are one 8-bit step).
// convert/dither_design.py holds the same loop in Python, bit for bit.
//
//   generator  xorshift32 (Marsaglia: << 13, >> 17, << 5), then o = state *
//              0x9E3779B9 modulo 2^32. Fixed seeds, one generator per
//              channel: independent noise.
//   dither     d = o[31..24] + o[23..16] - 255: two independent uniform
//              fields of one draw, summed, a triangular value two steps wide
//              (-255..255), exactly zero-mean and symmetric, and a fresh one
//              every sample. That is what makes the first two moments of the
//              total error independent of the signal, whatever the filter:
//              the noise neither breathes with the music nor depends on
//              where the signal sits within a step. b = o[15], the tie
//              breaker.
//   feedback   fb = (2048 + sum_k c_k eps[n-k]) >> 12 (c in Q12)
//   quantiser  y = (x + fb + d + 127 + b) >> 8: rounding to the nearest step,
//              a tie going up or down by the bit b, so that the rounding
//              itself adds no bias.
//   error      eps[n] = 256 y - (x + fb): rounding error plus dither. The
//              output's error 256 y - x is N(z) eps, N = 1 + sum c_k/4096 z^-k.
//   rails      out = clamp(y, -128, 127) + 128. eps is taken from the
//              unclamped y: the clamped amount never enters the loop, which
//              cannot wind up.
//
// Bounds (every accumulator, in int32_t):
//   |d|   <= 255;
//   |eps| <= |d| + 128 <= 383: y rounds x + fb + d to within 128 units,
//           whatever fb was, so eps is bounded for ever, whatever the input,
//           and is kept in 16 bits, as the coefficients are;
//   |acc| <= 2048 + sum|c_k| 383 < 2^31 (checked below per table);
//   |fb|  <= 2^31 / 2^12 = 2^19, and |x + fb + d + 255| < 2^20.
// Shifts of negative values are arithmetic (C++20 defines them so).

namespace {

constexpr int64_t kMaxError = 255 + 128;

constexpr bool tablesStayInRange() {
    for (const DitherTable& t : kDitherTables) {
        int64_t sum = 0;
        for (int32_t c : t.c) {
            sum += c < 0 ? -int64_t{c} : int64_t{c};
        }
        if (2048 + sum * kMaxError >= (int64_t{1} << 31)) {
            return false;
        }
        for (int32_t c : t.c) {
            if (c < -32768 || c > 32767) {
                return false;  // the loop holds coefficients in 16 bits
            }
        }
    }
    return true;
}
static_assert(tablesStayInRange(), "a dither table could overflow its accumulator");

constexpr size_t kTableCount = sizeof kDitherTables / sizeof kDitherTables[0];

}  // namespace

const DitherTable* ditherTableForRate(uint32_t sampleRate) {
    // The designed rate nearest in ratio (rate / lower against upper / rate,
    // compared as rate^2 against lower * upper, exact in 64 bits: 2^32 - 1
    // squared fits), for every rate a header may hold: below the lowest
    // designed rate its row still beats unshaped dither on both weightings
    // (measured down to 1 kHz), and rates 0 and 1 carry no sound to weigh.
    uint64_t rate = sampleRate;
    size_t best = 0;
    for (size_t i = 0; i + 1 < kTableCount; ++i) {
        if (rate * rate >= uint64_t{kDitherTables[i].rate} * kDitherTables[i + 1].rate) {
            best = i + 1;
        }
    }
    return &kDitherTables[best];
}

void ditherStart(DitherState* state, uint32_t sampleRate) {
    *state = DitherState{};
    state->table = ditherTableForRate(sampleRate);
    for (int channel = 0; channel < 2; ++channel) {
        state->channels[channel].generator = kDitherSeeds[channel];
    }
}

namespace {

// The dither's next value d from a channel's generator, and the tie bit b
// (see the top).
inline int32_t nextDither(uint32_t& generator, int32_t* tie) {
    generator ^= generator << 13;
    generator ^= generator >> 17;
    generator ^= generator << 5;
    const uint32_t draw = generator * 0x9E3779B9u;
    *tie = static_cast<int32_t>((draw >> 15) & 1u);
    return static_cast<int32_t>((draw >> 24) + ((draw >> 16) & 0xFFu)) - 255;
}

// The output byte of a step's y: clamped to the rails, the clamped amount
// left out of the loop.
inline unsigned char outputByte(int32_t y) {
    const int32_t clamped = y < -128 ? -128 : (y > 127 ? 127 : y);
    return static_cast<unsigned char>(clamped + 128);
}

// One channel's state while a block runs, with its table's values at hand.
struct Lane {
    uint32_t generator;
    int32_t newest;
    int32_t last;      // the newest error, history[newest]
    int16_t* history;  // the channel's, doubled (see DitherChannel)
};

// One sample of one channel: the loop of the comment at the top.
inline unsigned char ditherStep(int32_t x, Lane& lane, int32_t newestTap, const int16_t* older) {
    int32_t tie;
    const int32_t dither = nextDither(lane.generator, &tie);
    // 16 x 16 -> 32-bit products, summed in 32 bits (see the bounds above):
    // a multiply-add the vector units have. The newest error comes from a
    // register, not from the history it was just stored into: a vector load
    // over a store still in flight would stall every sample, and the older
    // taps can be summed while the newest is still being computed.
    // `older` holds c2..c24 and a zero: a whole number of vectors, over
    // past[1..24] (past[24], the newest error's copy, meets the zero).
    const int16_t* past = lane.history + lane.newest + 1;
    int32_t sum = 0;
    for (int k = 0; k < kDitherOrder; ++k) {
        sum += int32_t{older[k]} * int32_t{past[k]};
    }
    const int32_t acc = 2048 + newestTap * lane.last + sum;
    const int32_t wanted = x + (acc >> kDitherShift);
    const int32_t y = (wanted + dither + 127 + tie) >> 8;
    const int32_t error = y * 256 - wanted;
    lane.newest = lane.newest == 0 ? kDitherOrder - 1 : lane.newest - 1;
    lane.history[lane.newest] = static_cast<int16_t>(error);
    lane.history[lane.newest + kDitherOrder] = static_cast<int16_t>(error);
    lane.last = error;
    return outputByte(y);
}

int32_t sampleAt(const unsigned char* bytes) {
    return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
}

}  // namespace

#if defined(__SSE2__)

namespace {

// The same loop with each channel's older errors held in three vector
// registers instead of memory: a step shifts them along by one error and
// puts the previous step's error in front, so nothing is stored and loaded
// back while the chain runs (a wide load over a narrow store still in flight
// cannot be forwarded, and stalls). The sums are the same 32-bit sums, so
// the bytes are those of the portable loop.
struct VectorLane {
    uint32_t generator;
    int32_t last;      // the newest error
    __m128i older[3];  // the errors before it, newest first, 8 in each
};

// The older taps' sum of one channel, as four 32-bit partial sums.
inline __m128i olderSums(const VectorLane& lane, const __m128i* taps) {
    return _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(lane.older[0], taps[0]),
                                       _mm_madd_epi16(lane.older[1], taps[1])),
                         _mm_madd_epi16(lane.older[2], taps[2]));
}

// One sample of one channel, given its older taps' sum.
inline unsigned char ditherStepVector(int32_t x, VectorLane& lane, int32_t olderSum,
                                      int32_t newestTap) {
    int32_t tie;
    const int32_t dither = nextDither(lane.generator, &tie);
    const int32_t acc = 2048 + newestTap * lane.last + olderSum;
    const int32_t wanted = x + (acc >> kDitherShift);
    const int32_t y = (wanted + dither + 127 + tie) >> 8;
    const int32_t error = y * 256 - wanted;
    // The next step's older errors: this step's newest in front, the oldest
    // (whose tap is the zero) dropped.
    lane.older[2] =
        _mm_or_si128(_mm_slli_si128(lane.older[2], 2), _mm_srli_si128(lane.older[1], 14));
    lane.older[1] =
        _mm_or_si128(_mm_slli_si128(lane.older[1], 2), _mm_srli_si128(lane.older[0], 14));
    lane.older[0] = _mm_insert_epi16(_mm_slli_si128(lane.older[0], 2), lane.last, 0);
    lane.last = error;
    return outputByte(y);
}

void frameBlockDitherVector(const unsigned char* input, unsigned char* output, size_t frames,
                            DitherState* state) {
    const DitherTable& table = *state->table;
    const int32_t newestTap = table.c[0];
    alignas(16) int16_t olderTaps[kDitherOrder];
    for (int k = 0; k < kDitherOrder; ++k) {
        olderTaps[k] = static_cast<int16_t>(k + 1 < kDitherOrder ? table.c[k + 1] : 0);
    }
    const __m128i taps[3] = {_mm_load_si128(reinterpret_cast<const __m128i*>(olderTaps)),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(olderTaps + 8)),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(olderTaps + 16))};
    VectorLane lanes[2];
    for (int channel = 0; channel < 2; ++channel) {
        const DitherChannel& from = state->channels[channel];
        const int16_t* past = from.history + from.newest + 1;
        lanes[channel] = VectorLane{from.generator,
                                    from.history[from.newest],
                                    {_mm_loadu_si128(reinterpret_cast<const __m128i*>(past)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(past + 8)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(past + 16))}};
    }
    for (size_t i = 0; i < frames; ++i) {
        // Both channels' partial sums added across in one go: [l0 l1 l2 l3]
        // and [r0 r1 r2 r3] to [l l r r].
        const __m128i left = olderSums(lanes[0], taps);
        const __m128i right = olderSums(lanes[1], taps);
        __m128i both =
            _mm_add_epi32(_mm_unpacklo_epi64(left, right), _mm_unpackhi_epi64(left, right));
        both = _mm_add_epi32(both, _mm_shuffle_epi32(both, 0xB1));
        const int32_t leftSum = _mm_cvtsi128_si32(both);
        const int32_t rightSum = _mm_cvtsi128_si32(_mm_unpackhi_epi64(both, both));
        output[2 * i] = ditherStepVector(sampleAt(input + 4 * i), lanes[0], leftSum, newestTap);
        output[2 * i + 1] =
            ditherStepVector(sampleAt(input + 4 * i + 2), lanes[1], rightSum, newestTap);
    }
    // Back into the ring the portable loop keeps, newest first from 0.
    for (int channel = 0; channel < 2; ++channel) {
        DitherChannel& to = state->channels[channel];
        to.generator = lanes[channel].generator;
        to.newest = 0;
        alignas(16) int16_t older[kDitherOrder];
        for (int v = 0; v < 3; ++v) {
            _mm_store_si128(reinterpret_cast<__m128i*>(older + 8 * v), lanes[channel].older[v]);
        }
        to.history[0] = static_cast<int16_t>(lanes[channel].last);
        for (int k = 1; k < kDitherOrder; ++k) {
            to.history[k] = older[k - 1];
        }
        for (int k = 0; k < kDitherOrder; ++k) {
            to.history[kDitherOrder + k] = to.history[k];
        }
    }
}

}  // namespace

#endif

void frameBlockDither(const unsigned char* input, unsigned char* output, size_t frames,
                      DitherState* state) {
#if defined(__SSE2__)
    frameBlockDitherVector(input, output, frames, state);
#else
    frameBlockDitherPortable(input, output, frames, state);
#endif
}

void frameBlockDitherPortable(const unsigned char* input, unsigned char* output, size_t frames,
                              DitherState* state) {
    const DitherTable& table = *state->table;
    const int32_t newestTap = table.c[0];
    int16_t older[kDitherOrder];
    for (int k = 0; k < kDitherOrder; ++k) {
        older[k] = static_cast<int16_t>(k + 1 < kDitherOrder ? table.c[k + 1] : 0);
    }
    Lane lanes[2];
    for (int channel = 0; channel < 2; ++channel) {
        DitherChannel& from = state->channels[channel];
        lanes[channel] = Lane{from.generator, from.newest, from.history[from.newest], from.history};
    }
    // Both channels in one pass: their two chains of dependent steps (each
    // error feeds the next sample's filter) are independent, and the
    // processor overlaps them.
    for (size_t i = 0; i < frames; ++i) {
        output[2 * i] = ditherStep(sampleAt(input + 4 * i), lanes[0], newestTap, older);
        output[2 * i + 1] = ditherStep(sampleAt(input + 4 * i + 2), lanes[1], newestTap, older);
    }
    for (int channel = 0; channel < 2; ++channel) {
        DitherChannel& to = state->channels[channel];
        to.generator = lanes[channel].generator;
        to.newest = lanes[channel].newest;
    }
}
