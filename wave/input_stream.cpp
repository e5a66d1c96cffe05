#include "wave/input_stream.h"

#include <sys/stat.h>

#include <cstring>
#include <cwchar>

#include "wave/stream.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// Where skipped and drained bytes go. Static: the program uses no heap of its
// own, and the main thread's stack is small on Windows.
unsigned char discard[64 * 1024];

bool namesStandardInput(const FilePath& path) {
#ifdef _WIN32
    return std::wcscmp(path.wide, L"-") == 0;
#else
    return std::strcmp(path.shown, "-") == 0;
#endif
}

// Standard input on a terminal or console would only wait for someone to type
// a WAVE file. On Windows, isatty is also true for NUL and other devices, which
// read like any empty file, so only a real console counts.
bool standardInputIsTerminal() {
#ifdef _WIN32
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
#else
    return isatty(0) != 0;
#endif
}

bool isPipe(std::FILE* file) {
#ifdef _WIN32
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    return GetFileType(handle) == FILE_TYPE_PIPE;
#else
    struct stat info;
    return fstat(fileno(file), &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
#endif
}

// Remembers the tail of what was just read, for a later step back.
void recentKeep(InputStream* stream, const unsigned char* bytes, size_t count) {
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
    if (namesStandardInput(path)) {
        if (standardInputIsTerminal()) {
            return -1;
        }
#ifdef _WIN32
        // Text mode would turn CR LF in the samples into LF and stop at 0x1A.
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        stream->file = stdin;
    } else {
        stream->file = streamOpen(path, "rb");
        if (stream->file == nullptr) {
            return -1;
        }
        stream->ownsFile = true;
    }
    stream->isPipe = isPipe(stream->file);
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
        total += std::fread(bytes + total, 1, count - total, stream->file);
    }
    stream->position += static_cast<int64_t>(total);
    recentKeep(stream, bytes, total);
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
    return std::ferror(stream->file) != 0;
}

void inputDrain(InputStream* stream) {
    if (!stream->isPipe) {
        return;
    }
    while (std::fread(discard, 1, sizeof discard, stream->file) == sizeof discard) {
    }
}

void inputClose(InputStream* stream) {
    if (stream->ownsFile && stream->file != nullptr) {
        std::fclose(stream->file);
    }
    stream->file = nullptr;
}
