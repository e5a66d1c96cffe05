// Whether the output may be written, decided twice: on what its name leads
// to before it is opened (opening it for writing could block on a FIFO, and
// some outputs must never be opened for writing at all), and again on what
// was opened, before it is locked, emptied or written (the name may lead
// elsewhere by then).
#pragma once

#include <cstdio>

#include "platform/path.h"
#include "platform/platform.h"
#include "wave/input_stream.h"

// Refuses, with the one message for the first rule it breaks, an output of
// these facts that is (in this order):
// - the file the input was opened from, by any name or link, or the file
//   standard input reads for "-" ("the same file");
// - "-", or the file or pipe standard output leads to, where the report would
//   be written over the samples or mixed into them;
// - a terminal or console, where the header's bytes would drive the screen
//   (when standard output is one too, a person sees both on one screen);
// - a pipe, FIFO or socket, which cannot go back to write the header last;
// - a device that must get nothing (outputDeviceRefused: a disk itself, and
//   on Windows every character device but NUL).
// A disk file whose identity the system does not give (Wine, for a standard
// handle made from a Unix descriptor) may be any file: an existing output
// file is then refused rather than emptied; one the command has just created
// (`outputCreated`) is not, since it cannot be a file that was there before.
// Returns 0, or -1 after printing why.
int outputRulesCheck(const InputStream& input, const FilePath& outputPath, const FileFacts& output,
                     bool outputCreated);

// Opens the output for writing, the command's own and emptied, or refuses it.
// The rules above are applied to what the name leads to (pathFacts), then to
// what was opened (openFileFacts). A name that led to no file is created
// exclusively (a link put in its place since is refused, never followed); a
// name that led to a file is opened without creating and must still be that
// file: another file, or none, in its place is refused with the open message.
// Only then is the file locked and emptied. A refusal after the open closes
// what was opened and changes nothing. Returns the stream, or null after
// printing why.
std::FILE* outputOpen(const InputStream& input, const FilePath& outputPath);
