#include "wave/header_read.h"

#include <cstdio>

#include "console/console.h"
#include "wave/input_stream.h"

namespace {

int riffHeaderCheck(InputStream* stream) {
    unsigned char bytes[kRiffHeaderBytes];
    if (inputRead(stream, bytes, sizeof bytes) != sizeof bytes) {
        // The position after the failed read is how much of the input there
        // was. It is counted, not asked for: a pipe cannot tell it.
        errorPrint(KENROW_TEXT(" %ld で読み込み失敗.\n"), static_cast<long>(stream->position));
        return -1;
    }
    RiffHeader riff = riffHeaderDecode(bytes);
    if (!fourCcIs(riff.riffId, "RIFF")) {
        errorPrint(KENROW_TEXT("'RIFF' フォーマットでない.\n"));
        return -1;
    }
    if (!fourCcIs(riff.waveId, "WAVE")) {
        errorPrint(KENROW_TEXT("'WAVE' が無い.\n"));
        return -1;
    }
    // riffSize is not trusted: writers often leave it wrong, and the chunk
    // walk stops at the real end of the file anyway.
    return 0;
}

// Moves the stream to the next chunk header after the chunk whose data starts
// at `dataStart`. RIFF follows a chunk of odd size with one zero pad byte that
// the size does not count, but some writers leave the pad out. A chunk
// identifier never starts with a zero byte, so a zero there is the pad and
// anything else is already the next header. Returns -1 if the input ends
// before that position.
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
        inputMoveTo(stream, chunkEnd);
    }
    return 0;
}

// Walks the chunks after the RIFF header up to "data". The walk ends at the
// first header that cannot be read whole, which is the normal end of a file.
int chunkWalk(InputStream* stream, InputDescription* input) {
    bool formatSeen = false;
    bool dataSeen = false;
    for (;;) {
        unsigned char bytes[kChunkHeaderBytes];
        if (inputRead(stream, bytes, sizeof bytes) != sizeof bytes) {
            break;
        }
        ChunkHeader chunk = chunkHeaderDecode(bytes);
        int64_t dataStart = stream->position;

        if (fourCcIs(chunk.chunkId, "fmt ")) {
            reportPrint(KENROW_TEXT("\"fmt \"の長さ: %ld [bytes]\n\n"),
                        static_cast<long>(chunk.chunkSize));
            WavFormat format;
            if (wavFormatCheck(stream, chunkByteCount(chunk), &format) != 0) {
                return -1;
            }
            // A later "fmt " chunk replaces an earlier one.
            input->sampleRate = format.sampleRate;
            input->bitsPerSample = format.bitsPerSample;
            formatSeen = true;
        } else if (fourCcIs(chunk.chunkId, "data")) {
            // The report shows the size as the file declares it, placeholder
            // or not; the conversion takes what is really there.
            reportPrint(KENROW_TEXT("\n\"data\" の長さ: %ld [bytes]\n"),
                        static_cast<long>(chunk.chunkSize));
            input->dataOffset = dataStart;
            input->dataSize = chunkByteCount(chunk);
            dataSeen = true;
            break;
        } else {
            const char* id = chunk.chunkId.bytes;
            reportPrint(KENROW_TEXT("\"%c%c%c%c\"の長さ: %ld [bytes]\n\n"), id[0], id[1], id[2],
                        id[3], static_cast<long>(chunk.chunkSize));
        }

        // The size is reported signed but skipped as the unsigned count it is
        // on disk, in 64 bits: the next header is never before this one's
        // data, so the walk always ends, and a size that runs past the end of
        // the input ends it there.
        if (nextChunkMove(stream, dataStart, chunkByteCount(chunk)) != 0) {
            break;
        }
    }

    if (!formatSeen) {
        errorPrint(KENROW_TEXT("'fmt ' が無い.\n"));
        return -1;
    }
    if (!dataSeen) {
        errorPrint(KENROW_TEXT("'data' が無い.\n"));
        return -1;
    }
    return 0;
}

}  // namespace

int wavHeaderRead(const FilePath& path, InputStream* stream, InputDescription* input) {
    if (inputOpen(path, stream) != 0) {
        errorPrint(KENROW_TEXT(" %sをオープンできません.\n"), &path);
        return -1;
    }
    reportPrint(KENROW_TEXT("\n%s :\n"), &path);
    int result = riffHeaderCheck(stream);
    if (result == 0) {
        result = chunkWalk(stream, input);
    }
    // A refused input is done with; an accepted one stays open at its
    // samples, which the conversion reads next.
    if (result != 0) {
        inputClose(stream);
    }
    return result;
}
