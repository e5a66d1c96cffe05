#include "platform/pipe_read_windows.h"

#include <cstring>

#include "platform/interrupt.h"
#include "platform/interrupt_windows.h"

namespace {

// One read of the pipe, up to a piece; what the caller did not ask for yet
// waits here for the next call. Static, as every buffer of the program: no
// heap of its own. The reader thread writes the piece only between `asked`
// and `answered`, so a read left waiting at an interrupt can never land in
// the caller's buffer.
constexpr DWORD kPieceBytes = 64 * 1024;
unsigned char piece[kPieceBytes];
size_t pieceStart = 0;
size_t pieceEnd = 0;

// The reader thread and the one request it serves at a time. The events
// order every access to the fields between the two threads.
HANDLE reader = nullptr;
HANDLE asked = nullptr;     // auto-reset: read `pipe` into the piece
HANDLE answered = nullptr;  // auto-reset: the read has returned
HANDLE pipe = nullptr;      // the pipe the thread reads; once chosen, the only one
bool waiting = false;       // a read asked for and not yet answered
DWORD got = 0;
DWORD readError = 0;

// The pipe whose end a read has met; null until then.
HANDLE endedPipe = nullptr;

DWORD WINAPI readerRun(void*) {
    for (;;) {
        WaitForSingleObject(asked, INFINITE);
        got = 0;
        readError = ReadFile(pipe, piece, kPieceBytes, &got, nullptr) != 0 ? 0 : GetLastError();
        SetEvent(answered);
    }
}

// Starts the reader thread for `handle` the first time; false if it cannot
// be had (no thread, or already serving another pipe).
bool readerReady(HANDLE handle) {
    if (reader != nullptr) {
        return pipe == handle;
    }
    if (asked == nullptr) {
        asked = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    if (answered == nullptr) {
        answered = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    if (asked == nullptr || answered == nullptr) {
        return false;
    }
    pipe = handle;
    // A small stack: the thread only waits and reads into the piece.
    reader = CreateThread(nullptr, 64 * 1024, readerRun, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION,
                          nullptr);
    return reader != nullptr;
}

// Reads on the calling thread, for a pipe no thread can serve: not ended by
// an interrupt, as every read was before.
size_t pipeReadHere(HANDLE handle, unsigned char* bytes, size_t count, bool* failed) {
    size_t total = 0;
    while (total < count) {
        size_t left = count - total;
        DWORD step = left < kPieceBytes ? static_cast<DWORD>(left) : kPieceBytes;
        DWORD read = 0;
        if (ReadFile(handle, bytes + total, step, &read, nullptr) == 0) {
            bool broken = GetLastError() == ERROR_BROKEN_PIPE;
            endedPipe = broken ? handle : endedPipe;
            *failed = *failed || !broken;
            break;
        }
        if (read == 0) {
            endedPipe = handle;
            break;
        }
        total += read;
    }
    return total;
}

}  // namespace

bool pipeReadTakes(HANDLE handle) {
    // The thread's pipe is known without asking: on Windows a query on a
    // synchronous handle waits for a read in progress on it, and one may be
    // left waiting after an interrupt.
    return (reader != nullptr && handle == pipe) || GetFileType(handle) == FILE_TYPE_PIPE;
}

size_t pipeRead(HANDLE handle, void* buffer, size_t count, bool* failed) {
    unsigned char* bytes = static_cast<unsigned char*>(buffer);
    if (!readerReady(handle)) {
        return pipeReadHere(handle, bytes, count, failed);
    }
    size_t total = 0;
    while (total < count) {
        if (pieceStart < pieceEnd) {
            size_t step =
                pieceEnd - pieceStart < count - total ? pieceEnd - pieceStart : count - total;
            std::memcpy(bytes + total, piece + pieceStart, step);
            pieceStart += step;
            total += step;
            continue;
        }
        if (interruptRequested()) {
            break;
        }
        if (!waiting) {
            waiting = true;
            SetEvent(asked);
        }
        // The answer first: bytes that came with the interrupt are kept.
        HANDLE events[2] = {answered, interruptRequestEvent()};
        DWORD watched = events[1] != nullptr ? 2 : 1;
        if (WaitForMultipleObjects(watched, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
            // The interrupt: the read stays waiting, and is never taken.
            break;
        }
        waiting = false;
        if (readError != 0) {
            // The writer's end closed is the end of the input, as the C
            // runtime has it; a read cut short for the interrupt is the
            // interrupt's, not a failure.
            bool stopped = readError == ERROR_OPERATION_ABORTED && interruptRequested();
            bool broken = readError == ERROR_BROKEN_PIPE;
            endedPipe = broken ? handle : endedPipe;
            *failed = *failed || (!broken && !stopped);
            break;
        }
        if (got == 0) {
            endedPipe = handle;
            break;
        }
        pieceStart = 0;
        pieceEnd = got;
    }
    return total;
}

bool pipeEnded(HANDLE handle) {
    return endedPipe != nullptr && endedPipe == handle;
}
