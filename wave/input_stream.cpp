#include "wave/input_stream.h"

#include <cstring>

#include "platform/file.h"
#include "platform/platform.h"

namespace {

// Where skipped and drained bytes go. Static: the program uses no heap of its
// own, and the main thread's stack is small on Windows.
unsigned char discard[64 * 1024];

// Remembers the tail of what was just read, the bytes a later step back
// gives again.
void readTailRemember(InputStream* stream, const unsigned char* bytes, size_t count) {
    if (count >= kInputLookBehind) {
        std::memcpy(stream->recent, bytes + count - kInputLookBehind, kInputLookBehind);
        stream->recentCount = kInputLookBehind;
        return;
    }
    size_t keep = stream->recentCount + count > kInputLookBehind ? kInputLookBehind - count
                                                                 : stream->recentCount;
    std::memmove(stream->recent, stream->recent + stream->recentCount - keep, keep);
    std::memcpy(stream->recent + keep, bytes, count);
    stream->recentCount = keep + count;
}

}  // namespace

int inputOpen(const FilePath& path, InputStream* stream) {
    *stream = InputStream{};
    bool standard = namesStandardStream(path);
    if (standard) {
        stream->file = stdin;
        standardInputBinary();
    } else {
        stream->file = inputFileOpen(path);
        if (stream->file == nullptr) {
            // What the name leads to all the same: the caller tells a file
            // that standard output holds from one that cannot be read.
            stream->facts = pathFacts(path);
            return -1;
        }
        stream->ownsFile = true;
    }
    // A directory can only fail to read (some systems let it open). A
    // terminal or console (/dev/tty, CON, or "-" typed at a prompt) would
    // only wait for someone to type a WAVE file.
    stream->facts = openFileFacts(stream->file);
    if (stream->facts.kind == FileKind::kDirectory || inputWouldWait(stream->facts)) {
        return -1;
    }
    // Locked on an open of its own while it is read; read on from standard
    // input itself, whose position is where the caller left it and where the
    // caller finds it after the command.
    if (standard && standardInputLock(&stream->standardLock) != 0) {
        return -1;
    }
    // The reader asks for what it needs: a few header bytes, then the samples
    // in large blocks. A buffer in between would copy its 4 KiB remainder into
    // every block and read once more for it.
    std::setvbuf(stream->file, nullptr, _IONBF, 0);
    return 0;
}

size_t inputRead(InputStream* stream, void* buffer, size_t count) {
    unsigned char* bytes = static_cast<unsigned char*>(buffer);
    size_t fromPending = stream->pendingEnd - stream->pendingStart;
    if (fromPending > count) {
        fromPending = count;
    }
    std::memcpy(bytes, stream->pending + stream->pendingStart, fromPending);
    stream->pendingStart += fromPending;
    size_t total = fromPending;
    if (total < count) {
        bool failed = false;
        total += fileRead(stream->file, bytes + total, count - total, &failed);
        stream->failed = stream->failed || failed;
    }
    stream->position += static_cast<int64_t>(total);
    readTailRemember(stream, bytes, total);
    return total;
}

int inputMoveTo(InputStream* stream, int64_t target) {
    if (target < stream->position) {
        // Give the last bytes back: they are read again before the file's.
        size_t back = static_cast<size_t>(stream->position - target);
        size_t pending = stream->pendingEnd - stream->pendingStart;
        if (back > stream->recentCount || back + pending > kInputLookBehind) {
            return -1;
        }
        std::memmove(stream->pending + back, stream->pending + stream->pendingStart, pending);
        std::memcpy(stream->pending, stream->recent + stream->recentCount - back, back);
        stream->pendingStart = 0;
        stream->pendingEnd = back + pending;
        stream->recentCount -= back;
        stream->position = target;
        return 0;
    }
    while (stream->position < target) {
        int64_t left = target - stream->position;
        size_t step = left < int64_t{sizeof discard} ? static_cast<size_t>(left) : sizeof discard;
        if (inputRead(stream, discard, step) != step) {
            return -1;
        }
    }
    return 0;
}

bool inputFailed(const InputStream* stream) {
    return stream->failed;
}

void inputDrain(InputStream* stream) {
    // A pipe, FIFO or socket has a producer that may still be writing.
    if (stream->facts.kind != FileKind::kPipe) {
        return;
    }
    bool failed = false;
    while (fileRead(stream->file, discard, sizeof discard, &failed) == sizeof discard) {
    }
}

void inputClose(InputStream* stream) {
    if (stream->ownsFile && stream->file != nullptr) {
        std::fclose(stream->file);
    }
    standardInputUnlock(&stream->standardLock);
    stream->file = nullptr;
}
