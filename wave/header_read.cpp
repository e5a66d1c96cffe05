#include "wave/header_read.h"

#include <cstdio>

#include "console/console.h"
#include "wave/stream.h"

namespace {

int riffHeaderCheck(std::FILE* stream) {
    unsigned char bytes[kRiffHeaderBytes];
    if (std::fread(bytes, sizeof bytes, 1, stream) != 1) {
        // The position after the failed read is how much of the file there was.
        errorPrint(KENROW_TEXT(" %ld で読み込み失敗.\n"), static_cast<long>(streamTell(stream)));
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

// Where the next chunk header starts after the chunk whose data starts at
// `dataStart`, with the stream moved there. RIFF follows a chunk of odd size
// with one zero pad byte that the size does not count, but some writers leave
// the pad out. A chunk identifier never starts with a zero byte, so a zero
// there is the pad and anything else is already the next header. Returns -1
// if the stream cannot be moved.
int64_t nextChunkPosition(std::FILE* stream, int64_t dataStart, uint32_t chunkBytes) {
    int64_t chunkEnd = dataStart + chunkBytes;
    if (streamSeek(stream, chunkEnd) != 0) {
        return -1;
    }
    if (chunkBytes % 2 == 1) {
        int next = std::fgetc(stream);
        if (next == 0) {
            return chunkEnd + 1;
        }
        // The next header's first byte (or the end of the file): put it back.
        if (next != EOF) {
            std::ungetc(next, stream);
        }
    }
    return chunkEnd;
}

// The bytes of sample data the file really holds, given the size its "data"
// chunk declares. A writer that streams into a pipe cannot go back and fix the
// size once the samples are written, so it leaves a placeholder (0xFFFFFFFF,
// 0x7FFFFFFF, 0x7FFF0000, ...), and a copy cut short by a full disk or an
// interrupted download declares more than it holds. In every such case the
// bytes that are there are the data: the output header must then declare what
// is really converted, not what was promised. A size that fits stays as
// declared, 0 included, since chunks may follow the data. If the file cannot
// be measured the size stays as declared too, and the conversion fails at the
// end of the data as it would for any short file.
uint32_t dataBytesPresent(std::FILE* stream, int64_t dataOffset, uint32_t declared) {
    int64_t end = streamSeekEnd(stream);
    if (end < 0) {
        return declared;
    }
    int64_t available = end > dataOffset ? end - dataOffset : 0;
    return available < int64_t{declared} ? static_cast<uint32_t>(available) : declared;
}

// Walks the chunks after the RIFF header up to "data". The walk ends at the
// first header that cannot be read whole, which is the normal end of a file.
int chunkWalk(std::FILE* stream, InputDescription* input) {
    bool formatSeen = false;
    bool dataSeen = false;
    int64_t position = kRiffHeaderBytes;
    for (;;) {
        unsigned char bytes[kChunkHeaderBytes];
        if (std::fread(bytes, sizeof bytes, 1, stream) != 1) {
            break;
        }
        ChunkHeader chunk = chunkHeaderDecode(bytes);
        position += kChunkHeaderBytes;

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
            input->dataOffset = position;
            input->dataSize = dataBytesPresent(stream, position, chunkByteCount(chunk));
            dataSeen = true;
            break;
        } else {
            const char* id = chunk.chunkId.bytes;
            reportPrint(KENROW_TEXT("\"%c%c%c%c\"の長さ: %ld [bytes]\n\n"), id[0], id[1], id[2],
                        id[3], static_cast<long>(chunk.chunkSize));
        }

        // The size is reported signed but skipped as the unsigned count it is
        // on disk, in 64 bits: the walk only ever moves forwards, so it always
        // ends, and a size that runs past the end of the file simply makes the
        // next header read fail.
        position = nextChunkPosition(stream, position, chunkByteCount(chunk));
        if (position < 0) {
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

int wavHeaderRead(const FilePath& path, InputDescription* input) {
    std::FILE* stream = streamOpen(path, "rb");
    if (stream == nullptr) {
        errorPrint(KENROW_TEXT(" %sをオープンできません.\n"), &path);
        return -1;
    }
    reportPrint(KENROW_TEXT("\n%s :\n"), &path);
    int result = riffHeaderCheck(stream);
    if (result == 0) {
        result = chunkWalk(stream, input);
    }
    std::fclose(stream);
    return result;
}
