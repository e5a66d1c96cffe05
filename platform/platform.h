// platform/: what only the operating system can say about files and streams.
//
// Each question is answered once here, for POSIX and Windows side by side.
//
// The rest of the command asks these questions and decides what to do with
// the answers. `_WIN32` still shapes code in three places outside this
// folder, where Windows changes the code itself rather than an answer: the
// entry point (driver/main.cpp, wmain), the console writer (console/print.cpp
// and the console handle in console/terminal.cpp), and the driver's
// spelling of the two names (driver/kenrow.cpp). Inside this folder, the path
// record (path.h) holds a UTF-16 name on Windows.
#pragma once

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

// "-" names a standard stream (standard input as the input, standard output
// as the output), by the convention of command-line tools.
bool namesStandardStream(const FilePath& path);

// What the name leads to, without opening it for reading or writing: a FIFO
// without a reader must not block the command, and nothing may be created.
// On Windows a device or a pipe is known by its name alone (GetFullPathNameW
// gives it in the device namespace: COM1, and COM1.wav where the system
// reserves it, CONOUT$, \\.\pipe\..., \\host\pipe\..., mailslots) and
// is not opened at all: a pipe's server would see a connection, a device an
// open. What another name leads to is asked of the system with no access.
FileFacts pathFacts(const FilePath& path);

// What an open file is.
FileFacts openFileFacts(std::FILE* file);

// What standard input (0), output (1) or error (2) leads to.
FileFacts standardStreamFacts(int descriptor);

// Whether standard output or error (1 or 2) is a terminal or console.
bool standardStreamIsTerminal(int descriptor);

// A standard stream that is closed when the command starts must not lend its
// descriptor to the first file opened (the output would then receive the
// report). Each closed one gets the null device. A report reader that goes
// away must not kill the command: writing to its pipe then fails (EPIPE)
// instead, as a write past a file size limit does (EFBIG). Called first thing.
void standardStreamsPrepare();

// Whether writing standard output failed because its reader has gone (a
// closed pipe): a report nobody reads is dropped, not a failure.
bool writeFailedForGoneReader(int error);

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
