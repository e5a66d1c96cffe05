// Narrowing the input's 16-bit stereo frames to 8-bit stereo frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "convert/sample_dither.h"
#include "wave/input_stream.h"

// The most bytes of 8-bit data a WAVE file can state: the RIFF size, 36 bytes
// more than the data, must fit in 32 bits, and the data holds whole 2-byte
// frames.
constexpr uint32_t kMaxNarrowedDataSize = 0xFFFFFFDA;

// Whether a "data" size is one that writers streaming into a pipe leave,
// unable to go back: it says nothing about the length, so the samples run to
// the end of the input, however long.
bool dataSizeIsPlaceholder(uint32_t dataSize);

// What a narrowing did.
struct NarrowResult {
    uint32_t written;  // bytes of 8-bit data written
    // The input held whole frames beyond the most a WAVE file can state; they
    // were not converted.
    bool pastLargestFile;
    // A stop request ended the samples before the input did: the output
    // holds fewer than the conversion would have given. A request that came
    // after the last sample leaves this false: the conversion is whole.
    bool interrupted;
};

// Writes the output's sample data: narrows floor(`dataSize` / 4) frames from
// the input's position (where the header reader left it, at the first
// sample) into the output; 1 to 3 trailing bytes are not converted. An input
// that ends sooner gives every whole frame it holds: a copy cut short declares
// more than it holds. A placeholder size narrows every whole frame to the end
// of the input, up to the most a WAVE file can state; a whole frame beyond
// that sets `pastLargestFile`. An interrupt ends it after the block in hand,
// as if the input had ended. On a failure the output has received every whole
// frame before the one that failed. Returns 0, or -1 on a read error or a
// short write.
// With `dither`, the samples are narrowed by frameBlockDither, carrying that
// state from block to block, instead of wavSampleNarrow.
int wavDataWrite(InputStream* input, std::FILE* output, uint32_t dataSize, NarrowResult* result,
                 DitherState* dither = nullptr);

// The most bytes of 8-bit data that `wavDataWrite` writes for `dataSize`
// bytes of 16-bit data: two for every whole 4-byte frame, or for a
// placeholder the most a WAVE file can state. The output header must declare
// what was really written, which an input that ends sooner makes less.
uint32_t narrowedDataSize(uint32_t dataSize);

// Narrows `frames` 4-byte input frames into 2-byte output frames in memory.
void wavSampleNarrow(const unsigned char* input, unsigned char* output, size_t frames);
