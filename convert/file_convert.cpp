#include "convert/file_convert.h"

#include <cstdio>

#include "convert/output_check.h"
#include "convert/sample_narrow.h"
#include "platform/file.h"
#include "platform/file_output.h"
#include "platform/interrupt.h"
#include "platform/interrupt_input_end.h"
#include "wave/header_write.h"
#include "wave/records.h"

namespace {

// The output is always 8-bit stereo: the input's 16 bits halved.
constexpr uint16_t kOutputChannels = 2;
constexpr uint16_t kOutputBitsPerSample = 8;

int64_t outputHeaderWrite(std::FILE* output, uint32_t dataSize, const InputDescription& input) {
    return wavHeaderWrite(output, dataSize, kOutputChannels, input.sampleRate,
                          kOutputBitsPerSample);
}

// An input that ended sooner (a placeholder size from a writer streaming into
// a pipe, a copy cut short, an interrupt) gave fewer samples than its header
// promised: the header must state exactly what was written, so it is written
// again now that the length is known. Returns 0, or -1 if it was not taken.
int outputHeaderRewrite(std::FILE* output, uint32_t written, const InputDescription& input) {
    return streamSeek(output, 0) == 0 &&
                   outputHeaderWrite(output, written, input) == kWavHeaderBytes
               ? 0
               : -1;
}

// After a failure in the samples (a read error, a write error, a full disk, a
// file size limit): an output written beside is dropped, and its name keeps
// what it held. One written in place still promises every sample in its
// header: the header is written again for the whole frames the file holds,
// where the file can still be written, so that what is left is a valid,
// shorter WAVE file.
void outputFailedFinish(OutputFile* output, uint32_t declared, const InputDescription& input) {
    int64_t size = outputCloseKeepingFile(output);
    if (size < 0) {
        return;
    }
    int64_t held = size > kWavHeaderBytes ? size - kWavHeaderBytes : 0;
    held = held < declared ? held : declared;
    uint32_t dataSize =
        static_cast<uint32_t>(held - held % (kOutputChannels * kOutputBitsPerSample / 8));
    unsigned char header[kWavHeaderBytes];
    wavHeaderBytes(header, dataSize, kOutputChannels, input.sampleRate, kOutputBitsPerSample);
    keptFileFinish(output, header, sizeof header, kWavHeaderBytes + int64_t{dataSize});
}

// The last buffered bytes reach the file only when it is flushed, and a disk
// that fills up then must not end in a reported success. Some C runtimes
// report a failed final flush from fclose, others (Wine's) do not: the flush
// and the stream's error flag are tested before closing, on every platform.
// The last bytes are samples, so a failure here is the data write's. Only a
// whole file is put in place.
ConvertFailure outputClose(OutputFile* output, uint32_t declared, const InputDescription& input,
                           std::FILE* inputFile) {
    if (std::fflush(output->stream) != 0 || std::ferror(output->stream) != 0) {
        outputFailedFinish(output, declared, input);
        return ConvertFailure::kDataNotWritten;
    }
    switch (outputFilePlace(output, inputFile)) {
        case OutputPlacing::kPlaced:
            return ConvertFailure::kNone;
        case OutputPlacing::kNameChanged:
        case OutputPlacing::kRefused:
            return ConvertFailure::kOutputCannotOpen;
        case OutputPlacing::kInputFound:
            return ConvertFailure::kSameFile;
        case OutputPlacing::kFailed:
            break;
    }
    return ConvertFailure::kDataNotWritten;
}

// The conversion into `output`, which is left released on every path.
ConvertFailure convertInto(InputStream* inputStream, const FilePath& outputPath,
                           const InputDescription& input, bool dither, OutputFile& output) {
    ConvertFailure refusal = outputOpen(*inputStream, outputPath, &output);
    if (refusal != ConvertFailure::kNone) {
        return refusal;
    }

    // The header declares the most the declared size gives. Halving that
    // size instead would claim a byte too many when it is 4n + 2.
    uint32_t declared = narrowedDataSize(input.dataSize);
    if (outputHeaderWrite(output.stream, declared, input) != kWavHeaderBytes) {
        outputFileDiscard(&output);
        return ConvertFailure::kHeaderNotWritten;
    }

    NarrowResult narrowed;
    DitherState ditherState;
    if (dither) {
        ditherStart(&ditherState, input.sampleRate);
    }
    if (wavDataWrite(inputStream, output.stream, input.dataSize, &narrowed,
                     dither ? &ditherState : nullptr) != 0) {
        outputFailedFinish(&output, declared, input);
        return ConvertFailure::kDataNotWritten;
    }
    // An input that ended short of what it declared may have ended for a
    // Ctrl-C that reached its producer first (platform/interrupt_input_end.h):
    // then it is this run's interrupt, not a shorter input. A stream that
    // delivered all it declared asks nothing.
    if (!narrowed.interrupted && narrowed.written != declared && !narrowed.pastLargestFile &&
        inputEndedByInterrupt(inputStream->file)) {
        narrowed.interrupted = true;
    }
    // Interrupted before a sample was converted: a file written beside is
    // dropped, and the name keeps what it held, as if the command had never
    // started; there is nothing to say.
    if (output.beside && narrowed.written == 0 && declared != 0 && interruptRequested()) {
        outputFileDiscard(&output);
        return ConvertFailure::kInterruptedBeforeOutput;
    }
    // An input that ended sooner (a placeholder size from a writer streaming
    // into a pipe, a copy cut short, an interrupt) gave fewer samples than its
    // header promised: the header must state exactly what was written, so it
    // is written again now that the length is known. The samples still
    // buffered are flushed first, on their own: a seek would flush them too,
    // and a disk that fills or a size limit met there is the data write's
    // failure.
    if (narrowed.written != declared &&
        (std::fflush(output.stream) != 0 || std::ferror(output.stream) != 0)) {
        outputFailedFinish(&output, narrowed.written, input);
        return ConvertFailure::kDataNotWritten;
    }
    if (narrowed.written != declared &&
        outputHeaderRewrite(output.stream, narrowed.written, input) != 0) {
        outputFailedFinish(&output, narrowed.written, input);
        return ConvertFailure::kHeaderNotWritten;
    }
    ConvertFailure closed = outputClose(&output, narrowed.written, input, inputStream->file);
    if (closed != ConvertFailure::kNone) {
        return closed;
    }
    // Samples beyond the largest WAVE file were left out: the output is a
    // valid file of what it could hold, but the conversion is not whole.
    if (narrowed.pastLargestFile) {
        return ConvertFailure::kOutputTooLarge;
    }
    // A request that came after the last sample (during the final flush or
    // close) leaves a whole file: the caller says so, then ends as asked.
    if (narrowed.interrupted) {
        return ConvertFailure::kInterrupted;
    }
    return ConvertFailure::kNone;
}

}  // namespace

ConvertFailure wavFileConvert(InputStream* inputStream, const FilePath& outputPath,
                              const InputDescription& input, bool dither,
                              OutputLeftover* leftover) {
    // From here an interrupt leaves a valid, shorter file rather than one
    // whose header promises every sample, or, before the output is opened,
    // no file at all: caught before the open, so that no signal finds the
    // output opened (emptied) but not yet written. (Where the run catches
    // them from its start, as on Windows, this changes nothing.)
    interruptsCatch();
    OutputFile output{};
    ConvertFailure failure = convertInto(inputStream, outputPath, input, dither, output);
    if (leftover != nullptr) {
        std::snprintf(leftover->path, sizeof leftover->path, "%s", output.leftover);
    }
    return failure;
}
