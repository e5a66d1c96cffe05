// Opening, locking and positioning the input and output files. Positions are
// 64-bit on every platform: `long` is only 32 bits on Windows, and a WAVE file
// may legitimately run past 2 GiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/path.h"

// Opens the input for binary reading. No other program that honours locks may
// write it while it is read: on POSIX a shared lock (flock) on a regular file,
// on Windows a share mode that denies writing. A file whose lock is held for
// writing cannot be opened. Returns null on failure. (Some systems open a
// directory: the caller asks what it opened.)
std::FILE* inputFileOpen(const FilePath& path);

// Standard input's file held against writers while the command reads it:
// the same lock a named input takes, on an open of its own.
struct StandardInputLock {
    bool held;
#ifdef _WIN32
    void* handle;
#else
    int descriptor;
#endif
};

// Locks the file standard input reads, when it is a regular file, as
// inputFileOpen locks a named input, on a fresh open of the same file (never
// on the inherited descriptor: a lock there would be the caller's, could
// change a lock the caller holds, and would outlive the command). Reading
// goes on from standard input. Returns -1 when another program holds the file
// for writing; 0 otherwise, with `lock` held or, for a pipe, a device or a
// file system without locks, not.
int standardInputLock(StandardInputLock* lock);

// Lets go of what standardInputLock took; safe on a lock never held.
void standardInputUnlock(StandardInputLock* lock);

// Opens the output for binary writing, created if missing. Nothing is emptied
// until the file is the command's own: on POSIX an exclusive lock (flock) on a
// regular file, on Windows a share mode that denies reading and writing, so a
// second run on the same output is refused and leaves it as it was. The
// path must have been checked not to be a FIFO (which could block the open).
// Returns null on failure.
std::FILE* outputFileOpen(const FilePath& path);

// Binary mode for standard input (Windows would turn CR LF into LF and stop
// at 0x1A in text mode).
void standardInputBinary();

// Reads up to `count` bytes into `buffer`, waiting for a pipe that is not
// ready (a non-blocking descriptor shared with a parent: "not ready" is
// neither the end nor an error) and reading on after a signal, unless the
// signal asked the conversion to stop (interruptRequested). Returns the bytes
// read: fewer only at the end of the input, on a read error (`*failed` set)
// or after an interrupt.
size_t fileRead(std::FILE* file, void* buffer, size_t count, bool* failed);

// Absolute seek; 0 on success, -1 on failure.
int streamSeek(std::FILE* stream, int64_t position);

// Current position, or -1 if the stream cannot tell it (a pipe, for example).
int64_t streamTell(std::FILE* stream);
