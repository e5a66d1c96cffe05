// The input, read forward once from its first byte to its last sample. A
// pipe, a FIFO or standard input cannot seek or be opened twice, so every
// input is read the same way: chunks are skipped by reading past them, and
// the position is the count of bytes read, which any stream can tell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/file.h"
#include "platform/path.h"
#include "platform/platform.h"

// How far the reader can step back. The largest step it takes is 16 bytes: a
// "fmt " chunk may declare fewer bytes than the 16 of the record read from it
// (and an odd-sized chunk's missing pad byte, one byte, is read before it is
// known to belong to the next header). 64 is headroom over that, not a bound
// any rule needs.
constexpr size_t kInputLookBehind = 64;

struct InputStream {
    std::FILE* file;
    bool ownsFile;     // false for standard input, which stays open
    FileFacts facts;   // what the input is and which file, asked once when it is opened
    bool failed;       // a read failed for a reason other than the end of the input
    int64_t position;  // bytes consumed from the start of the input
    // Standard input's file locked through an open of its own, for "-" on a
    // file; read through standard input all the same.
    StandardInputLock standardLock;
    // The last bytes consumed, newest last, for stepping back.
    unsigned char recent[kInputLookBehind];
    size_t recentCount;
    // Bytes stepped back over, read again before the file's next bytes.
    unsigned char pending[kInputLookBehind];
    size_t pendingStart;
    size_t pendingEnd;
};

// Opens the input named `path`, or standard input for "-" (in binary mode on
// Windows). A directory, a file another run is writing, and a terminal or
// console (which would only wait for keystrokes), cannot be opened. Standard
// input that is a file is locked as a named input is, and read from where
// its caller left it. Returns 0 or -1; the stream is left for inputClose
// either way, its facts set whenever the name leads to something, opened or
// not.
int inputOpen(const FilePath& path, InputStream* stream);

// Reads up to `count` bytes; fewer only at the end of the input, on a read
// error (see inputFailed), or when an interrupt asked the conversion to stop.
size_t inputRead(InputStream* stream, void* buffer, size_t count);

// Moves to the absolute position `target`: forwards by reading past the bytes
// in between, backwards by at most kInputLookBehind bytes. Returns 0, or -1 if
// the input ends first, a read fails, or the step back is too far.
int inputMoveTo(InputStream* stream, int64_t target);

// Whether a read failed for a reason other than the end of the input.
bool inputFailed(const InputStream* stream);

// Reads and discards the rest of a pipe, so that a producer still writing
// (chunks after the samples) is not killed by a broken pipe. Other inputs
// have nobody waiting and are left as they are.
void inputDrain(InputStream* stream);

// Closes what inputOpen opened; safe on a stream that failed to open.
void inputClose(InputStream* stream);
