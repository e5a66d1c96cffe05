// Narrowing the input's 16-bit stereo frames to 8-bit stereo frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "wave/input_stream.h"

// Checks that the input stands at `dataOffset`, where the header reader left
// it, and narrows floor(`dataSize` / 4) frames from there into the output, or
// every whole frame up to the end of the input if it ends sooner; `written` receives the bytes of
// 8-bit data written. Returns 0, or -1 if the input cannot be read or the output not written.
// Prints nothing.
int wavDataWrite(InputStream* input, std::FILE* output, int64_t dataOffset, uint32_t dataSize,
                 uint32_t* written);

// Narrows floor(`dataSize` / 4) frames from the input's position into the
// output; 1 to 3 trailing bytes are not converted. An input that ends sooner
// gives every whole frame it holds: a writer streaming into a pipe leaves a
// placeholder size, and a copy cut short declares more than it holds. An
// interrupt ends it after the block in hand, as if the input had ended. On a
// failure the output has received every whole frame before the one that
// failed. `written` receives the bytes of 8-bit data written. Returns 0, or -1
// on a read error or a short write.
int wavSampleNarrow(InputStream* input, std::FILE* output, uint32_t dataSize, uint32_t* written);

// The bytes of 8-bit data that `wavSampleNarrow` writes for `dataSize` bytes
// of 16-bit data: two for every whole 4-byte frame. The output header must
// declare exactly this.
uint32_t narrowedDataSize(uint32_t dataSize);

// Converts `frames` 4-byte input frames into 2-byte output frames in memory.
void frameBlockNarrow(const unsigned char* input, unsigned char* output, size_t frames);
