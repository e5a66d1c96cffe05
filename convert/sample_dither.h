// The opt-in narrowing of `kenrow --dither`: dither and error-feedback noise
// shaping in the 8-bit domain, in integers only, the same bytes on every
// platform. The design (shapes, filters, why) is convert/dither_design.py's;
// its tables are convert/dither_filters.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/dither_filters.h"

// One channel's loop state, carried from one block to the next.
struct DitherChannel {
    uint32_t generator;  // xorshift32 state, never 0
    int32_t newest;      // where the newest error stands in `history`
    // The last kDitherOrder errors (eps, see sample_dither.cpp), newest
    // first from `newest`, stored twice so that they are always contiguous.
    int16_t history[2 * kDitherOrder];
};

struct DitherState {
    const DitherTable* table;
    DitherChannel channels[2];  // left, right
};

// The table a sampling rate uses: the designed rate nearest in ratio, for
// every rate (0, 1 and 2^32 - 1 included).
const DitherTable* ditherTableForRate(uint32_t sampleRate);

// The state at the first sample of a file at `sampleRate`.
void ditherStart(DitherState* state, uint32_t sampleRate);

// Narrows `frames` 4-byte input frames into 2-byte output frames with dither
// and noise shaping, carrying `state` on: the same bytes whatever the blocks.
void frameBlockDither(const unsigned char* input, unsigned char* output, size_t frames,
                      DitherState* state);

// The same loop in plain integers, which frameBlockDither is where the
// processor has no vector instructions it uses (SSE2): the same bytes, and
// the tests hold the two together.
void frameBlockDitherPortable(const unsigned char* input, unsigned char* output, size_t frames,
                              DitherState* state);
