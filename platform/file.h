// Files and which file they are: what a name or an open stream leads to, and
// opening, locking, reading and positioning the input and output files.
// Positions are 64-bit on every platform: `long` is only 32 bits on Windows,
// and a WAVE file may legitimately run past 2 GiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/path.h"

// What a file or a stream is, as far as the command cares: a person at a
// terminal, a pipe that cannot go back, a disk file, or a device.
enum class FileKind {
    kMissing,      // no file by that name
    kDisk,         // a regular file: it can be read, sought and truncated
    kBlockDevice,  // a disk or partition itself (POSIX): read like a file, never an output
    kDirectory,    // never an input or an output
    kTerminal,     // a terminal or a Windows console: a person reads and types there
    kPipe,         // a pipe, FIFO or socket
    kNullDevice,   // /dev/null or NUL: reads as empty, swallows writes
    kOtherDevice,  // any other character device
    kUnknown,      // the system would not say
};

// Which file a name or a stream leads to. POSIX always knows (device and
// inode). Windows knows a volume and a file ID where the system answers; Wine
// does not answer for standard handles made from Unix descriptors, and may
// know the file ID without its volume.
struct FileIdentity {
    bool known;        // the file ID is known
    bool volumeKnown;  // the volume is known too
    uint64_t volume;
    uint64_t idHigh;
    uint64_t idLow;
};

struct FileFacts {
    FileKind kind;
    FileIdentity identity;
};

// Whether two identities are certainly, or possibly, the same file: equal
// file IDs where one volume is unknown count as the same, which can only
// refuse a run, never let one destroy its input. Unknown identities never
// match; the caller decides what an unknown identity means.
bool sameIdentity(const FileIdentity& first, const FileIdentity& second);

// What the name leads to, without opening it for reading or writing: a FIFO
// without a reader must not block the command, and nothing may be created.
// On Windows a device or a pipe is known by its name alone (GetFullPathNameW
// gives it in the device namespace: COM1, and COM1.wav where the system
// reserves it, CONOUT$, \\.\pipe\..., \\host\pipe\..., mailslots; the
// kernel's own spellings say it too: \??\pipe\...,
// \\?\GLOBALROOT\Device\NamedPipe\...) and is not opened at all: a pipe's
// server would see a connection, a device an open. Only a path in a file
// system (a drive, a volume, a share, a volume shadow copy) is asked of the
// system, with no access; any other name in the kernel's namespace is taken
// as a device.
FileFacts pathFacts(const FilePath& path);

// What an open file is.
FileFacts openFileFacts(std::FILE* file);

// What standard input (0), output (1) or error (2) leads to.
FileFacts standardStreamFacts(int descriptor);

// Whether reading a file of these facts would wait for a person or a line
// rather than give a file's bytes: a terminal or console anywhere, and on
// Windows any character device but NUL (AUX and COM ports wait like CON).
bool inputWouldWait(const FileFacts& facts);

// Whether a device of these facts must get no byte as the output: a disk
// itself (a POSIX block device: no one means a WAVE file over a partition
// table), and on Windows every character device but NUL (a serial or printer
// port, AUX). Other POSIX character devices (/dev/null, /dev/full) are
// written as files; terminals and consoles have a rule of their own.
bool outputDeviceRefused(const FileFacts& facts);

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
    void* handle;    // Windows: the handle of the open of its own
    int descriptor;  // POSIX: the descriptor of the open of its own
};

// Locks the file standard input reads, when it is a regular file, on a fresh
// open of the same file (never on the inherited descriptor: a lock there
// would be the caller's, could change a lock the caller holds, and would
// outlive the command). On POSIX the lock a named input takes; on Windows,
// where the caller's own handles may write the file (a read/write temporary
// file handed over), an open that shares everything and a shared byte-range
// lock over the whole file, which fails other handles' writes and which
// outputFileClaim tries against. Reading goes on from standard input. Returns
// -1 when another program holds the file for writing (an exclusive lock); 0
// otherwise, with `lock` held or, for a pipe, a device, a file system without
// locks or a handle that cannot be reopened, not.
int standardInputLock(StandardInputLock* lock);

// Lets go of what standardInputLock took; safe on a lock never held.
void standardInputUnlock(StandardInputLock* lock);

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
