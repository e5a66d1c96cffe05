// Whether the output path may be written, decided before it is opened:
// opening it for writing empties it, and some outputs must never receive a
// byte.
#pragma once

#include "convert/file_convert.h"
#include "platform/path.h"
#include "wave/input_stream.h"

// Refuses, with the failure for the first rule it breaks, an output that is
// (in this order):
// - the file the input was opened from, by any name or link, or the file
//   standard input reads for "-" (kSameFile);
// - "-", or the file or pipe standard output leads to, where the report would
//   be written over the samples or mixed into them (kSameAsStandardOutput);
// - a terminal or console, where the header's bytes would drive the screen
//   (kSameAsStandardOutput when standard output is one too, a person seeing
//   both on one screen; kOutputCannotOpen otherwise);
// - a pipe, FIFO or socket, which cannot go back to write the header last
//   (kHeaderNotWritten).
// A disk file whose identity the system does not give (Wine, for a standard
// handle made from a Unix descriptor) may be any file: an existing output
// file is then refused rather than emptied. Returns kNone if the output may
// be written.
ConvertFailure outputCheck(const InputStream& input, const FilePath& outputPath);
