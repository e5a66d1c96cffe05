#include "wave/header_read.h"

#include <cstdio>

#include "console/console.h"
#include "platform/platform.h"
#include "wave/input_stream.h"

namespace {

// Reports a read that stopped short at the position it reached. The position
// is counted, not asked for: a pipe cannot tell it. For the RIFF header, an
// input that ends first is reported so too; in the chunk walk, only a read
// that failed (rather than met the end of the input) is.
int readFailureReport(const InputStream* stream) {
    errorPrint(KENROW_TEXT(" %ld で読み込み失敗.\n"), static_cast<long>(stream->position));
    return -1;
}

int riffHeaderCheck(InputStream* stream) {
    unsigned char bytes[kRiffHeaderBytes];
    if (inputRead(stream, bytes, sizeof bytes) != sizeof bytes) {
        return readFailureReport(stream);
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

// Walks the chunks after the RIFF header up to "data". The walk ends at the
// first header that cannot be read whole, which is the normal end of a file.
int chunkWalk(InputStream* stream, InputDescription* input) {
    bool formatSeen = false;
    bool dataSeen = false;
    for (;;) {
        unsigned char bytes[kChunkHeaderBytes];
        if (inputRead(stream, bytes, sizeof bytes) != sizeof bytes) {
            if (inputFailed(stream)) {
                return readFailureReport(stream);
            }
            break;
        }
        ChunkHeader chunk = chunkHeaderDecode(bytes);
        int64_t dataStart = stream->position;

        if (fourCcIs(chunk.chunkId, "fmt ")) {
            reportPrint(KENROW_TEXT("\"fmt \"の長さ: %ld [bytes]\n\n"),
                        chunkSizeReported(chunk.chunkSize));
            WavFormat format;
            if (wavFormatCheck(stream, chunk.chunkSize, &format) != 0) {
                // A format record cut short by the end of the input ends the
                // run without a word; one that could not be read is reported.
                // After the record, the check has said why it refused.
                bool recordUnread = stream->position < dataStart + kWavFormatBytes;
                return recordUnread && inputFailed(stream) ? readFailureReport(stream) : -1;
            }
            // A later "fmt " chunk replaces an earlier one.
            input->sampleRate = format.sampleRate;
            input->bitsPerSample = format.bitsPerSample;
            formatSeen = true;
        } else if (fourCcIs(chunk.chunkId, "data")) {
            // The report shows the size as the file declares it, placeholder
            // or not; the conversion takes what is really there.
            reportPrint(KENROW_TEXT("\n\"data\" の長さ: %ld [bytes]\n"),
                        chunkSizeReported(chunk.chunkSize));
            input->dataOffset = dataStart;
            input->dataSize = chunk.chunkSize;
            dataSeen = true;
            break;
        } else {
            const char* id = chunk.chunkId.bytes;
            reportPrint(KENROW_TEXT("\"%c%c%c%c\"の長さ: %ld [bytes]\n\n"), id[0], id[1], id[2],
                        id[3], chunkSizeReported(chunk.chunkSize));
        }

        // The size is reported signed but skipped as the unsigned count it is
        // on disk, in 64 bits: the next header is never before this one's
        // data, so the walk always ends, and a size that runs past the end of
        // the input ends it there.
        if (nextChunkMove(stream, dataStart, chunk.chunkSize) != 0) {
            if (inputFailed(stream)) {
                return readFailureReport(stream);
            }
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

// Whether standard output or error (1 or 2) is known to be the input's file:
// the report or a message would be written into the input. An unknown
// identity (Wine, for some standard handles) is no reason to refuse.
bool standardStreamIsInput(int descriptor, const FileFacts& input) {
    if (input.kind != FileKind::kDisk) {
        return false;
    }
    FileFacts facts = standardStreamFacts(descriptor);
    return facts.kind == FileKind::kDisk && sameIdentity(facts.identity, input.identity);
}

}  // namespace

int wavHeaderRead(const FilePath& path, InputStream* stream, InputDescription* input) {
    int opened = inputOpen(path, stream);
    // Before a byte of the report. When standard error is the input, a
    // message would be written into it too: the status alone says why. On
    // Windows the input may have failed to open for that very reason (the
    // stream's handle writes it), and is refused so all the same.
    if (standardStreamIsInput(2, stream->facts)) {
        return -1;
    }
    if (standardStreamIsInput(1, stream->facts)) {
        errorPrint(KENROW_TEXT("入力ファイルと標準出力が同じです.\n"));
        return -1;
    }
    if (opened != 0) {
        errorPrint(KENROW_TEXT(" %sをオープンできません.\n"), &path);
        return -1;
    }
    return wavChunksRead(path, stream, input);
}

int wavChunksRead(const FilePath& path, InputStream* stream, InputDescription* input) {
    reportPrint(KENROW_TEXT("\n%s :\n"), &path);
    if (riffHeaderCheck(stream) != 0) {
        return -1;
    }
    return chunkWalk(stream, input);
}
