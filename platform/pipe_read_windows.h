// Reading a pipe on Windows in a way an interrupt can end: a synchronous
// read of a quiet pipe cannot be cut short (CancelSynchronousIo and
// PeekNamedPipe fail on some pipes, and inherited anonymous pipes have no
// overlapped reads), so a thread of its own waits in the read and the
// command waits for it or for the interrupt, whichever comes first.
#pragma once

#include <windows.h>

#include <cstddef>

// Whether `handle` is a pipe, to be read through pipeRead.
bool pipeReadTakes(HANDLE handle);

// Reads up to `count` bytes of the pipe `handle` into `buffer`, on until
// `count`, the pipe's end, a read error (`*failed` set) or an interrupt. An
// interrupt ends a read waiting on a quiet pipe at once: that read is left to
// its thread, is never taken as a failure, and nothing reads the pipe after
// it. Returns the bytes read.
size_t pipeRead(HANDLE handle, void* buffer, size_t count, bool* failed);

// Whether a read of the pipe `handle` has met its end: its writing end
// closed (ERROR_BROKEN_PIPE, or a read of no bytes, as Wine gives the end of
// a Unix pipe). That is how every pipe ends, and also how one ends whose
// producer a Ctrl-C has just ended.
bool pipeEnded(HANDLE handle);
