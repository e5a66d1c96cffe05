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
//   |fb|  <= (2048 + sum|c_k| 383) / 2^12 (checked below per table to keep
//           y within -256..255, where the output table reaches).
// Shifts of negative values are arithmetic (C++20 defines them so).

namespace {

constexpr int64_t kMaxError = 255 + 128;

// y stays within -kMaxStep..kMaxStep - 1 (the output table's reach).
constexpr int32_t kMaxStep = 256;

constexpr bool tablesStayInRange() {
    for (const DitherTable& t : kDitherTables) {
        int64_t sum = 0;
        for (int32_t c : t.c) {
            sum += c < 0 ? -int64_t{c} : int64_t{c};
        }
        if (2048 + sum * kMaxError >= (int64_t{1} << 31)) {
            return false;
        }
        // The largest feedback either way, then the farthest y can go:
        // (x + fb + d + 127 + b) >> 8 with |x| <= 32768, |d| <= 255, b <= 1.
        const int64_t feedback = (2048 + sum * kMaxError) / 4096 + 1;
        if ((32767 + feedback + 255 + 128) / 256 >= kMaxStep ||
            (32768 + feedback + 255) / 256 + 1 > kMaxStep) {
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
    // designed rate its row still beats unshaped dither on 468 (measured
    // down to 1 kHz; on A too below 5.5 kHz), and rates 0 and 1 carry no
    // sound to weigh.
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

// A channel's generator one step on, and what the quantiser adds to round:
// the dither d, 127 and the tie bit b (see the top).
inline int32_t nextRounding(uint32_t& generator) {
    generator ^= generator << 13;
    generator ^= generator >> 17;
    generator ^= generator << 5;
    const uint32_t draw = generator * 0x9E3779B9u;
    const uint32_t tie = (draw >> 15) & 1u;
    return static_cast<int32_t>((draw >> 24) + ((draw >> 16) & 0xFFu) + tie) + 127 - 255;
}

// The quantiser of one step: y from the sample, the feedback's sum and the
// rounding term; the step's error in *error.
inline int32_t quantise(int32_t x, int32_t sum, int32_t rounding, int32_t* error) {
    const int32_t wanted = x + ((2048 + sum) >> kDitherShift);
    const int32_t y = (wanted + rounding) >> 8;
    *error = y * 256 - wanted;
    return y;
}

// The output byte of a step's y: clamped to the rails, the clamped amount
// left out of the loop. A table, read where y falls: a load costs the loop
// less than the compares it replaces, and y cannot leave it (below).
struct OutputBytes {
    unsigned char byte[2 * kMaxStep];
};

constexpr OutputBytes makeOutputBytes() {
    OutputBytes table{};
    for (int32_t y = -kMaxStep; y < kMaxStep; ++y) {
        const int32_t clamped = y < -128 ? -128 : (y > 127 ? 127 : y);
        table.byte[y + kMaxStep] = static_cast<unsigned char>(clamped + 128);
    }
    return table;
}

inline constexpr OutputBytes kOutputBytes = makeOutputBytes();

inline unsigned char outputByte(int32_t y) {
    return kOutputBytes.byte[y + kMaxStep];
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
    const int32_t rounding = nextRounding(lane.generator);
    // 16 x 16 -> 32-bit products, summed in 32 bits (see the bounds above):
    // a multiply-add the vector units have. The newest error comes from a
    // register, not from the history it was just stored into: a vector load
    // over a store still in flight would stall every sample, and the older
    // taps can be summed while the newest is still being computed.
    // `older` holds c2..c24 and a zero: a whole number of vectors, over
    // past[0..23] (past[23], the newest error's copy, meets the zero).
    const int16_t* past = lane.history + lane.newest + 1;
    int32_t sum = 0;
    for (int k = 0; k < kDitherOrder; ++k) {
        sum += int32_t{older[k]} * int32_t{past[k]};
    }
    int32_t error;
    const int32_t y = quantise(x, newestTap * lane.last + sum, rounding, &error);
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
// registers instead of memory, so that nothing is stored and loaded back
// while the chain runs (a wide load over a narrow store still in flight
// cannot be forwarded, and stalls). Moving the errors along costs byte
// shifts, which share one or two execution ports with every other shuffle,
// so they move two errors every second step: the two newest errors stay in
// scalar registers, and the taps come in two alignments, one for each step
// of a pair. Both channels' generators step together in one register. The
// sums are the same 32-bit sums and the draws the same draws, so the bytes
// are those of the portable loop.
struct VectorLane {
    int32_t newest;    // e[n-1], at the first step of a pair (step n)
    int32_t next;      // e[n-2]
    __m128i older[3];  // e[n-3], e[n-4], ..., 8 in each, newest first
};

// The older errors' sum against one alignment of the taps, as four 32-bit
// partial sums.
inline __m128i olderSums(const VectorLane& lane, const __m128i* taps) {
    return _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(lane.older[0], taps[0]),
                                       _mm_madd_epi16(lane.older[1], taps[1])),
                         _mm_madd_epi16(lane.older[2], taps[2]));
}

// Both channels' older sums added across in one go: [l0 l1 l2 l3] and
// [r0 r1 r2 r3] to l in lane 0 and r in lane 2.
inline __m128i bothSums(const VectorLane* lanes, const __m128i* taps) {
    const __m128i left = olderSums(lanes[0], taps);
    const __m128i right = olderSums(lanes[1], taps);
    const __m128i both =
        _mm_add_epi32(_mm_unpacklo_epi64(left, right), _mm_unpackhi_epi64(left, right));
    return _mm_add_epi32(both, _mm_shuffle_epi32(both, 0xB1));
}

int32_t lane0(__m128i v) {
    return _mm_cvtsi128_si32(v);
}

int32_t lane2(__m128i v) {
    return _mm_cvtsi128_si32(_mm_unpackhi_epi64(v, v));
}

// A channel's value where both are held: left in lane 0, right in lane 2.
int32_t channelLane(__m128i v, int channel) {
    return channel == 0 ? lane0(v) : lane2(v);
}

// Both channels' generators one step on (left in 32-bit lane 0, right in
// lane 2; lanes 1 and 3 stay 0), and what the quantiser adds to round: the
// dither, 127 and the tie bit, for each channel in lanes 0 and 2.
inline __m128i nextRoundings(__m128i& generators) {
    generators = _mm_xor_si128(generators, _mm_slli_epi32(generators, 13));
    generators = _mm_xor_si128(generators, _mm_srli_epi32(generators, 17));
    generators = _mm_xor_si128(generators, _mm_slli_epi32(generators, 5));
    // 32 x 32 -> 64-bit products of lanes 0 and 2: their low halves are the
    // draws, modulo 2^32.
    const __m128i draws = _mm_mul_epu32(generators, _mm_set_epi32(0, 0x9E3779B9, 0, 0x9E3779B9));
    // The two top bytes of each draw summed by a sum of absolute differences
    // against zero, which adds up the bytes of each 64-bit half.
    const __m128i fields =
        _mm_sad_epu8(_mm_and_si128(draws, _mm_set_epi32(0, static_cast<int32_t>(0xFFFF0000u), 0,
                                                        static_cast<int32_t>(0xFFFF0000u))),
                     _mm_setzero_si128());
    const __m128i tie = _mm_and_si128(_mm_srli_epi32(draws, 15), _mm_set1_epi32(1));
    return _mm_add_epi32(fields, _mm_add_epi32(tie, _mm_set1_epi32(127 - 255)));
}

// After the second step of a pair: e[n-1] and e[n-2] join the older errors
// in front, the two oldest (whose taps are zero) drop out.
inline void moveAlong(VectorLane& lane) {
    const auto pair = static_cast<int32_t>(static_cast<uint16_t>(lane.newest) |
                                           (static_cast<uint32_t>(lane.next) << 16));
    lane.older[2] =
        _mm_or_si128(_mm_slli_si128(lane.older[2], 4), _mm_srli_si128(lane.older[1], 12));
    lane.older[1] =
        _mm_or_si128(_mm_slli_si128(lane.older[1], 4), _mm_srli_si128(lane.older[0], 12));
    lane.older[0] = _mm_or_si128(_mm_slli_si128(lane.older[0], 4), _mm_cvtsi32_si128(pair));
}

// The first step of a pair (step n: c1 e[n-1] + c2 e[n-2] + the older sum)
// for one frame of both channels; their errors in errors[].
inline void firstStep(const unsigned char* frame, unsigned char* out, const VectorLane* lanes,
                      const __m128i* first, __m128i& generators, int32_t c1, int32_t c2,
                      int32_t* errors) {
    const __m128i sums = bothSums(lanes, first);
    const __m128i rounding = nextRoundings(generators);
    for (int channel = 0; channel < 2; ++channel) {
        const VectorLane& lane = lanes[channel];
        const int32_t sum = channelLane(sums, channel) + c1 * lane.newest + c2 * lane.next;
        const int32_t y = quantise(sampleAt(frame + 2 * channel), sum,
                                   channelLane(rounding, channel), &errors[channel]);
        out[channel] = outputByte(y);
    }
}

void frameBlockDitherVector(const unsigned char* input, unsigned char* output, size_t frames,
                            DitherState* state) {
    const DitherTable& table = *state->table;
    const int32_t c1 = table.c[0];
    const int32_t c2 = table.c[1];
    const int32_t c3 = table.c[2];
    // The first step of a pair sums c3.. over the older errors, the second
    // c4.. (its c3 meets e[n-2], still in a scalar).
    alignas(16) int16_t firstTaps[kDitherOrder] = {};
    alignas(16) int16_t secondTaps[kDitherOrder] = {};
    for (int k = 0; k + 2 < kDitherOrder; ++k) {
        firstTaps[k] = static_cast<int16_t>(table.c[k + 2]);
    }
    for (int k = 0; k + 3 < kDitherOrder; ++k) {
        secondTaps[k] = static_cast<int16_t>(table.c[k + 3]);
    }
    __m128i first[3];
    __m128i second[3];
    for (int v = 0; v < 3; ++v) {
        first[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(firstTaps + 8 * v));
        second[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(secondTaps + 8 * v));
    }
    VectorLane lanes[2];
    for (int channel = 0; channel < 2; ++channel) {
        const DitherChannel& from = state->channels[channel];
        // The past newest first, and zeros past the order (their taps are
        // zero too).
        alignas(16) int16_t past[32] = {};
        for (int k = 0; k < kDitherOrder; ++k) {
            past[k] = from.history[from.newest + k];
        }
        lanes[channel] = VectorLane{past[0],
                                    past[1],
                                    {_mm_loadu_si128(reinterpret_cast<const __m128i*>(past + 2)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(past + 10)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(past + 18))}};
    }
    __m128i generators = _mm_set_epi32(0, static_cast<int32_t>(state->channels[1].generator), 0,
                                       static_cast<int32_t>(state->channels[0].generator));
    size_t i = 0;
    int32_t errors[2];  // this step's, per channel
    for (; i + 1 < frames; i += 2) {
        firstStep(input + 4 * i, output + 2 * i, lanes, first, generators, c1, c2, errors);
        // Step n + 1: c1 e[n] + c2 e[n-1] + c3 e[n-2] + the older sum, one
        // tap further along.
        const __m128i sums = bothSums(lanes, second);
        const __m128i rounding = nextRoundings(generators);
        for (int channel = 0; channel < 2; ++channel) {
            VectorLane& lane = lanes[channel];
            const int32_t sum = channelLane(sums, channel) + c1 * errors[channel] +
                                c2 * lane.newest + c3 * lane.next;
            int32_t error;
            const int32_t y = quantise(sampleAt(input + 4 * (i + 1) + 2 * channel), sum,
                                       channelLane(rounding, channel), &error);
            output[2 * (i + 1) + channel] = outputByte(y);
            moveAlong(lane);
            lane.newest = error;
            lane.next = errors[channel];
        }
    }
    // The errors newest first, for the ring the portable loop keeps: after
    // an odd frame at the end, its error comes first.
    const bool odd = i < frames;
    if (odd) {
        firstStep(input + 4 * i, output + 2 * i, lanes, first, generators, c1, c2, errors);
    }
    state->channels[0].generator = static_cast<uint32_t>(lane0(generators));
    state->channels[1].generator = static_cast<uint32_t>(lane2(generators));
    for (int channel = 0; channel < 2; ++channel) {
        DitherChannel& to = state->channels[channel];
        alignas(16) int16_t older[kDitherOrder];
        for (int v = 0; v < 3; ++v) {
            _mm_store_si128(reinterpret_cast<__m128i*>(older + 8 * v), lanes[channel].older[v]);
        }
        int k = 0;
        if (odd) {
            to.history[k++] = static_cast<int16_t>(errors[channel]);
        }
        to.history[k++] = static_cast<int16_t>(lanes[channel].newest);
        to.history[k++] = static_cast<int16_t>(lanes[channel].next);
        for (int j = 0; k < kDitherOrder; ++j) {
            to.history[k++] = older[j];
        }
        to.newest = 0;
        for (k = 0; k < kDitherOrder; ++k) {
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
