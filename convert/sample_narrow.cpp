#include "convert/sample_narrow.h"

#include "platform/interrupt.h"

namespace {

// Frames moved per read and per write: 1 MiB in, 512 KiB out. Fewer, larger
// calls cost less kernel time per byte (measured: 256 KiB and 512 KiB reads
// were slower); 2 MiB was a little faster still, but its buffers would make a
// large file take 1.5 MiB more memory than a small one, and 16 MiB was slower
// again. The buffers are static: the program uses no heap of its own, and a
// Windows main thread has only 1 MiB of stack.
constexpr size_t kBlockFrames = 256 * 1024;
constexpr size_t kInputFrameBytes = 4;
constexpr size_t kOutputFrameBytes = 2;

unsigned char inputBlock[kBlockFrames * kInputFrameBytes];
unsigned char outputBlock[kBlockFrames * kOutputFrameBytes];

// The most input frames to narrow for a declared `dataSize`: its whole frames
// (1 to 3 trailing bytes are not part of any frame), or for a placeholder as
// many as the largest output can hold.
uint32_t framesToNarrow(uint32_t dataSize) {
    if (dataSizeIsPlaceholder(dataSize) && !interruptRequested()) {
        return kMaxNarrowedDataSize / static_cast<uint32_t>(kOutputFrameBytes);
    }
    return dataSize / static_cast<uint32_t>(kInputFrameBytes);
}

// The output is as large as a WAVE file can be. Only a whole frame more in
// the input means samples left out (`pastLargestFile`); an input that ends
// exactly here converted whole. Returns 0, or -1 on a read error.
int framesBeyondLargestFileCheck(InputStream* input, NarrowResult* result) {
    unsigned char next[kInputFrameBytes];
    if (inputRead(input, next, sizeof next) == sizeof next) {
        result->pastLargestFile = true;
    } else if (inputFailed(input)) {
        return -1;
    }
    return 0;
}

}  // namespace

bool dataSizeIsPlaceholder(uint32_t dataSize) {
    return dataSize == 0xFFFFFFFF || dataSize == 0x7FFFFFFF || dataSize == 0x7FFF0000;
}

uint32_t narrowedDataSize(uint32_t dataSize) {
    return framesToNarrow(dataSize) * static_cast<uint32_t>(kOutputFrameBytes);
}

void wavSampleNarrow(const unsigned char* input, unsigned char* output, size_t frames) {
    // A sample s becomes ((s >> 8) + 128) & 0xFF: its high byte (the second,
    // little-endian) with the top bit inverted. The low byte is dropped; there
    // is no rounding or dithering. Both samples of a frame are handled alike,
    // so the loop runs over samples and vectorises.
    size_t samples = frames * 2;
    for (size_t i = 0; i < samples; ++i) {
        output[i] = static_cast<unsigned char>(input[2 * i + 1] ^ 0x80);
    }
}

int wavDataWrite(InputStream* input, std::FILE* output, uint32_t dataSize, NarrowResult* result,
                 DitherState* dither) {
    *result = NarrowResult{};
    uint32_t framesLeft = framesToNarrow(dataSize);
    while (framesLeft > 0) {
        // An interrupt that came before this block (while the output was
        // opened, or the last block written) ends the samples here: a quiet
        // pipe would otherwise be waited for.
        if (interruptRequested()) {
            result->interrupted = true;
            return 0;
        }
        size_t frames = framesLeft < kBlockFrames ? framesLeft : kBlockFrames;
        size_t bytesRead = inputRead(input, inputBlock, frames * kInputFrameBytes);
        // A short read still yields every whole frame before it.
        size_t wholeFrames = bytesRead / kInputFrameBytes;
        // Chosen once a block: each is a loop of its own, and the plain one
        // keeps no branch of the other's.
        if (dither == nullptr) {
            wavSampleNarrow(inputBlock, outputBlock, wholeFrames);
        } else {
            frameBlockDither(inputBlock, outputBlock, wholeFrames, dither);
        }
        size_t outputBytes = wholeFrames * kOutputFrameBytes;
        if (std::fwrite(outputBlock, 1, outputBytes, output) != outputBytes) {
            return -1;
        }
        result->written += static_cast<uint32_t>(outputBytes);
        // An interrupt ends the samples here; the caller finishes the file.
        bool lastBlock = wholeFrames == framesLeft;
        if (wholeFrames != frames || interruptRequested()) {
            // A block cut short while a stop was asked for may have been cut
            // by it; the last block read whole was not.
            result->interrupted = interruptRequested() && !lastBlock;
            // The end of the input ends the samples; a read error fails them.
            return inputFailed(input) ? -1 : 0;
        }
        framesLeft -= static_cast<uint32_t>(frames);
    }
    if (dataSizeIsPlaceholder(dataSize) && !interruptRequested()) {
        return framesBeyondLargestFileCheck(input, result);
    }
    return 0;
}
