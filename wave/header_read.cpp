#include "wave/header_read.h"

namespace {

HeaderStep stepOf(HeaderStepKind kind) {
    HeaderStep step{};
    step.kind = kind;
    return step;
}

// Ends the reader with `kind` at the position the stream reached, which is
// counted, not asked for: a pipe cannot tell it.
void readerFail(HeaderReader* reader, HeaderFailureKind kind, uint32_t value = 0) {
    reader->last = stepOf(HeaderStepKind::kFailure);
    reader->last.failure = HeaderFailure{kind, reader->stream->position, value};
    reader->stage = HeaderReadStage::kOver;
}

HeaderFailureKind riffHeaderCheck(InputStream* stream) {
    // An input that ends inside the RIFF header is a read that stopped short
    // too, not only one that failed.
    unsigned char bytes[kRiffHeaderBytes];
    if (inputRead(stream, bytes, sizeof bytes) != sizeof bytes) {
        return HeaderFailureKind::kReadFailed;
    }
    RiffHeader riff = riffHeaderDecode(bytes);
    if (!fourCcIs(riff.riffId, "RIFF")) {
        return HeaderFailureKind::kNotRiff;
    }
    if (!fourCcIs(riff.waveId, "WAVE")) {
        return HeaderFailureKind::kNoWave;
    }
    // riffSize is not trusted: writers often leave it wrong, and the chunk
    // walk stops at the real end of the file anyway.
    return HeaderFailureKind::kNone;
}

// Moves the stream to the next chunk header after the chunk whose data starts
// at `dataStart`. RIFF follows a chunk of odd size with one zero pad byte that
// the size does not count, but some writers leave the pad out. A chunk
// identifier never starts with a zero byte, so a zero there is the pad and
// anything else is already the next header. Returns -1 if the input ends
// before that position or cannot be read.
int nextChunkMove(InputStream* stream, int64_t dataStart, uint32_t chunkBytes) {
    int64_t chunkEnd = dataStart + chunkBytes;
    if (inputMoveTo(stream, chunkEnd) != 0) {
        return -1;
    }
    if (chunkBytes % 2 == 1) {
        unsigned char next = 0;
        if (inputRead(stream, &next, 1) == 1 && next == 0) {
            return 0;
        }
        // The next header's first byte (or the end of the input): put it back.
        // One byte was just read, and the stream keeps far more than one for
        // stepping back, so this cannot fail.
        inputMoveTo(stream, chunkEnd);
    }
    return 0;
}

// Reads the next chunk header. Returns whether there was one; if not, the
// walk is over: at the first header that cannot be read whole, which is the
// normal end of a file, or at a failure, when only a read that failed (rather
// than met the end of the input) is one.
bool chunkHeaderRead(HeaderReader* reader) {
    InputStream* stream = reader->stream;
    unsigned char bytes[kChunkHeaderBytes];
    if (inputRead(stream, bytes, sizeof bytes) != sizeof bytes) {
        if (inputFailed(stream)) {
            readerFail(reader, HeaderFailureKind::kReadFailed);
        } else {
            reader->stage = HeaderReadStage::kWalkEnd;
        }
        return false;
    }
    reader->chunk = chunkHeaderDecode(bytes);
    reader->dataStart = stream->position;
    if (fourCcIs(reader->chunk.chunkId, "fmt ")) {
        reader->stage = HeaderReadStage::kFormatRecord;
    } else if (fourCcIs(reader->chunk.chunkId, "data")) {
        // The size as the file declares it, placeholder or not; the
        // conversion takes what is really there. Nothing after this header
        // belongs to the header.
        reader->description.dataSize = reader->chunk.chunkSize;
        reader->dataSeen = true;
        reader->stage = HeaderReadStage::kWalkEnd;
    } else {
        reader->stage = HeaderReadStage::kChunkSkip;
    }
    return true;
}

// Reads the record of the "fmt " chunk just met. Returns whether it was read.
bool formatRecordRead(HeaderReader* reader) {
    InputStream* stream = reader->stream;
    if (wavFormatRead(stream, &reader->format) != 0) {
        // A record cut short by the end of the input is a failure of its
        // own; one that could not be read is a read failure.
        readerFail(reader, inputFailed(stream) ? HeaderFailureKind::kReadFailed
                                               : HeaderFailureKind::kFormatCutShort);
        return false;
    }
    reader->stage = HeaderReadStage::kFormatCheck;
    return true;
}

// Checks the record just shown; a good one replaces an earlier chunk's.
void formatRecordCheck(HeaderReader* reader) {
    WavFormatExtension extension;
    bool extensionRead =
        wavFormatExtensionWanted(reader->format) &&
        wavFormatExtensionRead(reader->stream, reader->chunk.chunkSize, &extension) == 0;
    HeaderFailure refusal = wavFormatCheck(reader->format, extensionRead ? &extension : nullptr);
    if (refusal.kind != HeaderFailureKind::kNone) {
        readerFail(reader, refusal.kind, refusal.value);
        return;
    }
    reader->description.sampleRate = reader->format.sampleRate;
    reader->description.bitsPerSample = reader->format.bitsPerSample;
    reader->formatSeen = true;
    reader->stage = HeaderReadStage::kChunkSkip;
}

// The size is skipped as the unsigned count it is on disk, in 64 bits: the
// next header is never before this one's data, so the walk always ends, and
// a size that runs past the end of the input ends it there.
void chunkSkip(HeaderReader* reader) {
    if (nextChunkMove(reader->stream, reader->dataStart, reader->chunk.chunkSize) == 0) {
        reader->stage = HeaderReadStage::kChunkHeader;
    } else if (inputFailed(reader->stream)) {
        readerFail(reader, HeaderFailureKind::kReadFailed);
    } else {
        reader->stage = HeaderReadStage::kWalkEnd;
    }
}

// The walk is over: the header is good if it held a format and the data.
void walkEnd(HeaderReader* reader) {
    if (!reader->formatSeen) {
        readerFail(reader, HeaderFailureKind::kNoFormat);
    } else if (!reader->dataSeen) {
        readerFail(reader, HeaderFailureKind::kNoData);
    } else {
        reader->last = stepOf(HeaderStepKind::kEnd);
        reader->last.description = reader->description;
        reader->stage = HeaderReadStage::kOver;
    }
}

}  // namespace

HeaderReader headerReaderStart(InputStream* stream) {
    HeaderReader reader{};
    reader.stream = stream;
    reader.stage = HeaderReadStage::kRiffHeader;
    return reader;
}

HeaderStep wavHeaderRead(HeaderReader* reader) {
    // The stages that show nothing (the RIFF header, the check of a format,
    // a skip, the end's checks) run on to the next one that does.
    for (;;) {
        switch (reader->stage) {
            case HeaderReadStage::kRiffHeader: {
                HeaderFailureKind failure = riffHeaderCheck(reader->stream);
                if (failure != HeaderFailureKind::kNone) {
                    readerFail(reader, failure);
                } else {
                    reader->stage = HeaderReadStage::kChunkHeader;
                }
                break;
            }
            case HeaderReadStage::kChunkHeader:
                if (chunkHeaderRead(reader)) {
                    HeaderStep step = stepOf(HeaderStepKind::kChunk);
                    step.chunk = reader->chunk;
                    return step;
                }
                break;
            case HeaderReadStage::kFormatRecord:
                if (formatRecordRead(reader)) {
                    HeaderStep step = stepOf(HeaderStepKind::kFormat);
                    step.format = reader->format;
                    return step;
                }
                break;
            case HeaderReadStage::kFormatCheck:
                formatRecordCheck(reader);
                break;
            case HeaderReadStage::kChunkSkip:
                chunkSkip(reader);
                break;
            case HeaderReadStage::kWalkEnd:
                walkEnd(reader);
                break;
            case HeaderReadStage::kOver:
                return reader->last;
        }
    }
}
