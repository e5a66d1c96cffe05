// Whether the output may be written, decided twice: on what its name leads
// to before it is opened (opening it for writing could block on a FIFO, and
// some outputs must never be opened for writing at all), and again on what
// was opened, before it is locked, emptied or written (the name may lead
// elsewhere by then).
#pragma once

#include <cstdio>

#include "convert/file_convert.h"
#include "platform/file.h"
#include "platform/file_output.h"
#include "platform/path.h"
#include "wave/input_stream.h"

// Refuses, with the failure for the first rule it breaks, an output of these
// facts that is (in this order):
// - the file the input was opened from, by any name or link, or the file
//   standard input reads for "-" (kSameFile);
// - "-", or the file or pipe standard output leads to, where the report would
//   be written over the samples or mixed into them (kSameAsStandardOutput);
// - a terminal or console, where the header's bytes would drive the screen
//   (kSameAsStandardOutput when standard output is one too, a person seeing
//   both on one screen; kOutputCannotOpen otherwise);
// - a pipe, FIFO or socket, which cannot go back to write the header last
//   (kHeaderNotWritten);
// - a device that must get nothing (outputDeviceRefused: a disk itself, and
//   on Windows every character device but NUL; kOutputCannotOpen).
// A disk file whose identity the system does not give (Wine, for a standard
// handle made from a Unix descriptor) may be any file: an existing output
// file is then refused rather than emptied; one the command has just created
// (`outputCreated`) is not, since it cannot be a file that was there before.
// Returns kNone if the output may be written.
ConvertFailure outputRulesCheck(const InputStream& input, const FilePath& outputPath,
                                const FileFacts& output, bool outputCreated);

// Opens the output for writing, the command's own, or refuses it. The rules
// above are applied to what the name leads to (pathFacts), then to what was
// opened (outputFileFacts). A name that led to no file must still lead to
// none (a link put in its place since is refused, never followed); a name
// that led to a file is opened without creating and must still be that file:
// another file, or none, in its place is refused with the open message. An
// existing output that looks exactly like the input (size, times to the
// nanosecond, first bytes) is the input seen another way (kSameFile). Only
// then is the output locked and its new file made beside it, or, written in
// place, emptied (platform/file_output.h). A refusal after the open closes
// what was opened and changes nothing; an open that fails, or a file other
// than the one looked at, is kOutputCannotOpen. A signal that came by the
// time the look is over leaves no file (kInterruptedBeforeOutput). Returns
// kNone with the output in `output`, or the failure.
ConvertFailure outputOpen(const InputStream& input, const FilePath& outputPath, OutputFile* output);
