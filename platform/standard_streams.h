// The three standard streams: what each leads to when the command starts, and
// the rules for writing the report to standard output.
#pragma once

#include <cstdio>

#include "platform/file.h"

// A standard stream that is closed when the command starts must not lend its
// descriptor to the first file opened (the output would then receive the
// report). Each closed one gets the null device. Called first thing.
void standardStreamsPrepare();

// Whether standard output or error (1 or 2) is a terminal or console.
bool standardStreamIsTerminal(int descriptor);

// Binary mode for standard input (Windows would turn CR LF into LF and stop
// at 0x1A in text mode).
void standardInputBinary();

// The stream the command writes standard output or error (1 or 2) through.
// On POSIX a stream of its own over write: it waits for a descriptor that is
// not ready (one a parent made non-blocking, read slowly: "not ready" is not
// a failure), writes on after a signal unless the signal asked to stop, and
// waits no more once a stop was asked for. Buffered as the C library buffers
// the standard stream. On Windows stdout and stderr themselves.
std::FILE* standardStreamWriter(int descriptor);

// Whether writing standard output failed because its reader has gone (a
// closed pipe): a report nobody reads is dropped, not a failure.
bool writeFailedForGoneReader(int error);
